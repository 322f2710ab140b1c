// The file-name rules: a name is a device, a full path that keeps the rules
// (at most 129 characters, upper case, 8.3 components, no forbidden
// character), or one of the errors; and it is exactly what the rules, worked
// out here on their own, make of it.
//
// Input: one byte that picks the current directory (the root, the work
// directory, or one nested nearly as deep as DOS allows), then the name.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/machine.h"
#include "platform/memory/memory_machine.h"
#include "runtime/run_end.h"
#include "runtime/file_name.h"
#include "runtime/run_end.h"
#include "runtime/string_value.h"
#include "tests/fuzz/fuzz_run.h"
#include "tests/fuzz/line_model.h"

namespace {

using runtime::Device;
using tamrix::fuzz::finding;

constexpr std::size_t kMaxFullPath = 129;
// The directory that DOS gives holds at most 63 characters.
constexpr std::size_t kMaxDirectory = 63;
constexpr std::string_view kForbidden = "\"+,:;<=>[]|";

struct DeviceName {
  std::string_view name;
  Device device;
};
constexpr DeviceName kDevices[] = {
    {"KYBD", Device::kKeyboard}, {"SCRN", Device::kScreen}, {"CONS", Device::kConsole},
    {"COM1", Device::kCom1},     {"COM2", Device::kCom2},   {"LPT1", Device::kLpt1},
    {"LPT2", Device::kLpt2},     {"LPT3", Device::kLpt3},   {"PIPE", Device::kPipe},
};

struct Outcome {
  std::uint16_t error = 0;
  Device device = Device::kNone;
  std::string path;
};

struct Directory {
  std::string path;  // on the disk, from the root
  std::string dos;   // as DOS gives it: no drive, no leading backslash
};

std::array<Directory, 3> directories;
std::string_view name;
Outcome expected;
runtime::FileName result;

char upper(char byte) {
  return byte >= 'a' && byte <= 'z' ? static_cast<char>(byte - ('a' - 'A')) : byte;
}

bool is_separator(char byte) {
  return byte == '\\' || byte == '/';
}

bool is_forbidden(char byte) {
  return static_cast<unsigned char>(byte) < 32 || kForbidden.find(byte) != std::string_view::npos;
}

bool is_wildcard(char byte) {
  return byte == '*' || byte == '?';
}

Device device_of(std::string_view text) {
  if (text.size() < 5 || text[4] != ':') return Device::kNone;
  std::string first(text.substr(0, 4));
  for (char& byte : first) byte = upper(byte);
  for (const DeviceName& device : kDevices) {
    if (device.name == first) return device.device;
  }
  return Device::kNone;
}

// A component that does not begin with a dot, in its 8.3 form: eight
// characters, then an extension of three after a dot, or of the ninth
// character and three more; false on a second dot.
bool short_form(std::string_view component, std::string& form) {
  std::size_t name_length = 0;
  std::size_t extension_room = 0;
  bool in_extension = false;
  for (const char byte : component) {
    if (byte == '.') {
      if (in_extension) return false;
      form += '.';
      in_extension = true;
      extension_room = 3;
    } else if (in_extension) {
      if (extension_room == 0) continue;
      --extension_room;
      form += upper(byte);
    } else if (name_length == 8) {
      form += '.';
      form += upper(byte);
      in_extension = true;
      extension_room = 3;
    } else {
      ++name_length;
      form += upper(byte);
    }
  }
  return true;
}

// The path ends in a separator; the component before it goes, up to the
// separator in front of it. Nothing goes from "X:\" on its own.
bool drop_last_component(std::string& path) {
  if (path.size() <= 3) return false;
  std::size_t end = path.size() - 1;
  while (!is_separator(path[end - 1])) --end;
  path.resize(end);
  return true;
}

Outcome failed(std::uint16_t error) {
  Outcome outcome;
  outcome.error = error;
  return outcome;
}

// One component of the name and the separator after it (none at the end).
std::uint16_t add_component(std::string_view component, char separator, std::string& path) {
  constexpr std::uint16_t kBadFileName = runtime::error::kBadFileName;
  for (const char byte : component) {
    if (is_forbidden(byte)) return kBadFileName;
  }
  if (component == "..") return drop_last_component(path) ? 0 : kBadFileName;
  if (component == ".") return 0;
  if (!component.empty() && component[0] == '.') return kBadFileName;
  if (!short_form(component, path)) return kBadFileName;
  if (separator != '\0') path += separator;
  return path.size() > kMaxFullPath ? kBadFileName : 0;
}

Outcome model(std::string_view text, const std::string& directory) {
  Outcome outcome;
  outcome.device = device_of(text);
  if (outcome.device != Device::kNone) return outcome;
  char drive = 'C';
  if (text.size() >= 2 && text[1] == ':') {
    drive = upper(text[0]);
    text.remove_prefix(2);
  }
  std::string& path = outcome.path;
  path = drive;
  path += ':';
  if (text.empty() || !is_separator(text[0])) {
    if (drive != 'C') return failed(runtime::error::kDeviceUnavailable);
    path += '\\';
    path += directory;
    if (path.back() != '\\') path += '\\';
  }
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t end = start;
    while (end < text.size() && !is_separator(text[end])) ++end;
    const char separator = end < text.size() ? text[end] : '\0';
    const std::uint16_t error = add_component(text.substr(start, end - start), separator, path);
    if (error != 0) return failed(error);
    start = end + 1;
  }
  if (text.find_first_of("*?") != std::string_view::npos) {
    return failed(runtime::error::kBadFileName);
  }
  return outcome;
}

std::string dos_directory() {
  char directory[64];
  // INT 21h function 47h, drive 0: the default drive.
  if (platform::current_directory(0, directory).error != 0) std::abort();
  return directory;
}

Directory directory_at(const std::string& path) {
  platform::memory::set_current_directory(path);
  return {path, dos_directory()};
}

// The root, the work directory, and one as deep as DOS allows below it.
void find_directories() {
  if (!directories[1].path.empty()) return;
  directories[0] = directory_at("");
  directories[1] = directory_at(tamrix::fuzz::work_directory());
  Directory deep = directories[1];
  for (char level = '1'; deep.dos.size() + 9 <= kMaxDirectory; ++level) {
    deep = directory_at(deep.path + "\\NESTING" + level);
  }
  directories[2] = deep;
}

bool is_lower_letter(char byte) {
  return byte >= 'a' && byte <= 'z';
}

// The rules that every full path keeps, whatever made it.
void check_full_path(std::string_view path) {
  std::string_view broken;
  if (path.size() > kMaxFullPath) broken = "longer than 129 characters";
  if (path.size() < 3 || path[1] != ':' || !is_separator(path[2])) broken = "no drive and root";
  for (std::size_t i = 1; i < path.size() && broken.empty(); ++i) {
    const char byte = path[i];
    if (is_lower_letter(byte)) broken = "a small letter";
    if (i > 1 && (is_forbidden(byte) || is_wildcard(byte))) broken = "a forbidden character";
  }
  std::size_t start = 3;
  while (start < path.size() && broken.empty()) {
    std::size_t end = start;
    while (end < path.size() && !is_separator(path[end])) ++end;
    const std::string_view component = path.substr(start, end - start);
    const std::size_t dot = component.find('.');
    const std::size_t base = dot == std::string_view::npos ? component.size() : dot;
    const std::size_t extension = dot == std::string_view::npos ? 0 : component.size() - dot - 1;
    if (base == 0 && !component.empty()) broken = "a component that begins with a dot";
    if (base > 8 || extension > 4) broken = "a component longer than 8.3";
    if (dot != std::string_view::npos && component.find('.', dot + 1) != std::string_view::npos) {
      broken = "a component with two dots";
    }
    start = end + 1;
  }
  if (!broken.empty()) finding("the full path has " + std::string(broken), name, "", path);
}

void classify() {
  runtime::classify_file_name(runtime::literal(name), result);
}

bool same_outcome(const tamrix::fuzz::RunEnd& end, const Outcome& outcome) {
  if (end.error != outcome.error) return false;
  if (end.error != 0 || result.device != outcome.device) return end.error != 0;
  return result.device != Device::kNone ||
         std::string_view(result.path, result.path_length) == outcome.path;
}

void check_result(const tamrix::fuzz::RunEnd& end) {
  const std::string_view path{result.path, result.path_length};
  if (end.code != 0) finding("exit code " + std::to_string(end.code), name, "0", "");
  if (end.error == 0 && result.device == Device::kNone) {
    check_full_path(path);
    if (result.path[result.path_length] != '\0') finding("no NUL after the path", name, "", path);
  }
  if (same_outcome(end, expected)) return;
  finding("error " + std::to_string(end.error) + ", device " +
              std::to_string(static_cast<int>(result.device)) + ", expected error " +
              std::to_string(expected.error) + ", device " +
              std::to_string(static_cast<int>(expected.device)),
          name, expected.path, path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  find_directories();
  const Directory& directory = directories[data[0] % directories.size()];
  name = {reinterpret_cast<const char*>(data) + 1, size - 1};
  expected = model(name, directory.dos);
  result = {};
  check_result(tamrix::fuzz::run_program(classify, directory.path.c_str()));
  return 0;
}
