// File names: devices and full paths.
#include "runtime/file_name.h"

#include <span>

#include "platform/machine.h"
#include "runtime/fatal.h"

namespace runtime {
namespace {

struct DeviceName {
  char text[5];  // the four characters before the colon
  Device device;
};

constexpr DeviceName kDevices[] = {
    {"KYBD", Device::kKeyboard}, {"SCRN", Device::kScreen}, {"CONS", Device::kConsole},
    {"COM1", Device::kCom1},     {"COM2", Device::kCom2},   {"LPT1", Device::kLpt1},
    {"LPT2", Device::kLpt2},     {"LPT3", Device::kLpt3},   {"PIPE", Device::kPipe},
};

// Besides the control characters, these never stand in a name.
constexpr char kForbidden[] = {'"', '+', ',', ':', ';', '<', '=', '>', '[', ']', '|'};

constexpr std::uint8_t kExtensionLength = 3;
constexpr std::uint8_t kNameLength = 8;
// The directory that DOS gives: at most 64 bytes with its NUL.
constexpr std::uint8_t kDirectorySize = 64;

constexpr std::uint8_t upper_case(std::uint8_t byte) {
  return byte >= 'a' && byte <= 'z' ? static_cast<std::uint8_t>(byte - 32) : byte;
}

constexpr bool is_separator(std::uint8_t byte) {
  return byte == '\\' || byte == '/';
}

constexpr bool is_forbidden(std::uint8_t byte) {
  if (byte < 32) return true;
  for (char forbidden : kForbidden) {
    if (byte == static_cast<std::uint8_t>(forbidden)) return true;
  }
  return false;
}

bool begins_with(std::span<const std::uint8_t> name, const DeviceName& device) {
  for (std::size_t i = 0; i < 4; ++i) {
    if (upper_case(name[i]) != static_cast<std::uint8_t>(device.text[i])) return false;
  }
  return true;
}

// A device name is four characters of the table, any case, then a colon;
// what follows the colon is the device's options.
Device device_named(std::span<const std::uint8_t> name) {
  if (name.size() < 5 || name[4] != ':') return Device::kNone;
  for (const DeviceName& entry : kDevices) {
    if (begins_with(name, entry)) return entry.device;
  }
  return Device::kNone;
}

// The full path as it is built, and the component being read.
struct PathBuilder {
  FileName& result;
  std::uint8_t name_characters = 0;  // before the extension
  std::uint8_t leading_dots = 0;     // the dots a component begins with
  std::uint8_t extension_room = 0;   // characters the extension may still take
  bool in_extension = false;
  bool wildcard = false;
};

void append(PathBuilder& path, std::uint8_t byte) {
  if (path.result.path_length == kMaxFullPath) raise_error(error::kBadFileName);
  path.result.path[path.result.path_length++] = static_cast<char>(byte);
}

void append_current_directory(PathBuilder& path, std::uint8_t drive_letter) {
  // Only A to Z name drives; DOS would take the number of "@" for the current one.
  if (drive_letter < 'A' || drive_letter > 'Z') raise_error(error::kDeviceUnavailable);
  char directory[kDirectorySize];
  // INT 21h function 47h: current directory of a drive (1 = A).
  const platform::DosResult result =
      platform::current_directory(static_cast<std::uint8_t>(drive_letter - 'A' + 1), directory);
  if (result.error != 0) raise_error(error::kDeviceUnavailable);
  append(path, '\\');
  for (std::uint8_t i = 0; i < kDirectorySize && directory[i] != '\0'; ++i) {
    append(path, static_cast<std::uint8_t>(directory[i]));
  }
  if (path.result.path[path.result.path_length - 1] != '\\') append(path, '\\');
}

// Drops the component before the one being read, up to its separator. The
// separator after the drive is the root, which has nothing before it.
void drop_previous_component(PathBuilder& path) {
  std::uint8_t end = path.result.path_length;
  if (end <= 3) raise_error(error::kBadFileName);
  end -= 2;
  while (!is_separator(static_cast<std::uint8_t>(path.result.path[end]))) --end;
  path.result.path_length = static_cast<std::uint8_t>(end + 1);
}

// Ends a component: "." is dropped and ".." takes the one before it with it.
// Gives whether the component stays in the path.
bool end_component(PathBuilder& path) {
  const std::uint8_t dots = path.leading_dots;
  if (dots == 2) drop_previous_component(path);
  path.name_characters = 0;
  path.leading_dots = 0;
  path.in_extension = false;
  return dots == 0;
}

void add_dot(PathBuilder& path) {
  if (path.name_characters == 0) {
    if (++path.leading_dots > 2) raise_error(error::kBadFileName);
    return;
  }
  if (path.in_extension) raise_error(error::kBadFileName);
  append(path, '.');
  path.in_extension = true;
  path.extension_room = kExtensionLength;
}

void add_character(PathBuilder& path, std::uint8_t byte) {
  if (path.leading_dots != 0) raise_error(error::kBadFileName);
  if (path.in_extension) {
    if (path.extension_room == 0) return;
    --path.extension_room;
  } else if (path.name_characters == kNameLength) {
    // A ninth character before any dot begins the extension and stays in it.
    append(path, '.');
    path.in_extension = true;
    path.extension_room = kExtensionLength;
  } else {
    ++path.name_characters;
  }
  append(path, upper_case(byte));
}

void add_byte(PathBuilder& path, std::uint8_t byte) {
  if (is_forbidden(byte)) raise_error(error::kBadFileName);
  if (is_separator(byte)) {
    if (end_component(path)) append(path, byte);
    return;
  }
  if (byte == '.') {
    add_dot(path);
    return;
  }
  if (byte == '*' || byte == '?') path.wildcard = true;
  add_character(path, byte);
}

void make_full_path(std::span<const std::uint8_t> name, FileName& result) {
  PathBuilder path{result};
  std::uint8_t drive_letter;
  if (name.size() >= 2 && name[1] == ':') {
    drive_letter = upper_case(name[0]);
    name = name.subspan(2);
  } else {
    // INT 21h function 19h: current drive (0 = A).
    drive_letter = static_cast<std::uint8_t>('A' + platform::current_drive());
  }
  append(path, drive_letter);
  append(path, ':');
  if (name.empty() || !is_separator(name[0])) append_current_directory(path, drive_letter);
  for (std::uint8_t byte : name) add_byte(path, byte);
  end_component(path);
  if (path.wildcard) raise_error(error::kBadFileName);
  result.path[result.path_length] = '\0';
}

}  // namespace

void classify_file_name(StringValue name, FileName& result) {
  const std::span<const std::uint8_t> bytes = bytes_of(name);
  result.device = device_named(bytes);
  result.path_length = 0;
  result.path[0] = '\0';
  if (result.device == Device::kNone) make_full_path(bytes, result);
  release(name);
}

}  // namespace runtime
