// File names: devices and full paths.
#include "runtime/file_name.h"

#include <span>
#include <string_view>

#include "platform/machine.h"
#include "platform/rules/dos_name.h"
#include "runtime/run_end.h"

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

// The directory that DOS gives: at most 64 bytes with its NUL.
constexpr std::uint8_t kDirectorySize = 64;

namespace dos_name = platform::dos_name;

bool begins_with(std::span<const std::uint8_t> name, const DeviceName& device) {
  for (std::size_t i = 0; i < 4; ++i) {
    if (dos_name::upper(static_cast<char>(name[i])) != device.text[i]) return false;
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

void append(FileName& path, char c) {
  if (path.path_length == kMaxFullPath) raise_error(error::kBadFileName);
  path.path[path.path_length++] = c;
}

void append_current_directory(FileName& path, char drive_letter) {
  // Only A to Z name drives; DOS would take the number of "@" for the current one.
  if (drive_letter < 'A' || drive_letter > 'Z') raise_error(error::kDeviceUnavailable);
  char directory[kDirectorySize];
  // INT 21h function 47h: current directory of a drive.
  const platform::DosResult result =
      platform::current_directory(platform::drive_counted_from_1(drive_letter), directory);
  if (result.error != 0) raise_error(error::kDeviceUnavailable);
  append(path, '\\');
  for (std::uint8_t i = 0; i < kDirectorySize && directory[i] != '\0'; ++i) {
    append(path, directory[i]);
  }
  if (path.path[path.path_length - 1] != '\\') append(path, '\\');
}

// Drops the component before the one being read, up to its separator. The
// separator after the drive is the root, which has nothing before it.
void drop_previous_component(FileName& path) {
  std::uint8_t end = path.path_length;
  if (end <= 3) raise_error(error::kBadFileName);
  end -= 2;
  while (!dos_name::is_separator(path.path[end])) --end;
  path.path_length = static_cast<std::uint8_t>(end + 1);
}

bool is_dots(std::string_view component, std::size_t count) {
  if (component.size() != count) return false;
  for (const char c : component) {
    if (c != '.') return false;
  }
  return true;
}

struct Added {
  bool stays;     // the separator after the component goes into the path
  bool wildcard;  // the component holds a star or a question mark
};

// Adds one component in its 8.3 form: "." is dropped and ".." takes the one
// before it with it.
Added add_component(FileName& path, std::string_view component) {
  if (is_dots(component, 1)) return {false, false};
  if (is_dots(component, 2)) {
    drop_previous_component(path);
    return {false, false};
  }
  dos_name::Form form{};
  const dos_name::Cut cut = dos_name::cut(component, form);
  if (cut == dos_name::Cut::kRefused) raise_error(error::kBadFileName);
  for (const char c : form.text()) append(path, c);
  return {true, cut == dos_name::Cut::kWildcard};
}

void make_full_path(std::string_view name, FileName& result) {
  char drive_letter;
  if (name.size() >= 2 && name[1] == ':') {
    drive_letter = dos_name::upper(name[0]);
    name.remove_prefix(2);
  } else {
    // INT 21h function 19h: current drive.
    drive_letter = platform::letter_of_drive_counted_from_0(platform::current_drive());
  }
  append(result, drive_letter);
  append(result, ':');
  if (name.empty() || !dos_name::is_separator(name[0])) {
    append_current_directory(result, drive_letter);
  }
  bool wildcard = false;
  for (;;) {
    std::size_t length = 0;
    while (length < name.size() && !dos_name::is_separator(name[length])) ++length;
    const Added added = add_component(result, {name.data(), length});
    wildcard = wildcard || added.wildcard;
    if (length == name.size()) break;
    // A separator goes into the path as typed.
    if (added.stays) append(result, name[length]);
    name.remove_prefix(length + 1);
  }
  if (wildcard) raise_error(error::kBadFileName);
  result.path[result.path_length] = '\0';
}

}  // namespace

void classify_file_name(StringValue name, FileName& result) {
  const std::span<const std::uint8_t> bytes = bytes_of(name);
  result.device = device_named(bytes);
  result.path_length = 0;
  result.path[0] = '\0';
  if (result.device == Device::kNone) {
    make_full_path({reinterpret_cast<const char*>(bytes.data()), bytes.size()}, result);
  }
  release(name);
}

}  // namespace runtime
