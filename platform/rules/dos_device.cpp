// DOS's own character devices, by name.
#include "platform/rules/dos_device.h"

#include "platform/rules/dos_name.h"

namespace platform::dos_device {
namespace {

// Recognises a device by cutting a path down to its bare name: last_component_start skips the
// directories or the drive, before_dot drops the extension, and device_named compares the rest
// with the table. No text is copied; the pieces are views into the caller's path.
struct Entry {
  std::string_view name;
  Device device;
};

constexpr Entry kDevices[] = {
    {"CON", Device::kConsole},  {"NUL", Device::kNull},     {"AUX", Device::kSerial},
    {"COM1", Device::kSerial},  {"COM2", Device::kSerial},  {"COM3", Device::kSerial},
    {"COM4", Device::kSerial},  {"PRN", Device::kPrinter},  {"LPT1", Device::kPrinter},
    {"LPT2", Device::kPrinter}, {"LPT3", Device::kPrinter},
};

Device device_named(std::string_view name) {
  for (const Entry& entry : kDevices) {
    if (dos_name::equal_ignoring_case(entry.name, name)) return entry.device;
  }
  return Device::kNone;
}

// After the last separator, else after a drive.
std::size_t last_component_start(std::string_view path) {
  for (std::size_t i = path.size(); i > 0; --i) {
    if (dos_name::is_separator(path[i - 1])) return i;
  }
  // Reached only without a separator: A:CON.TXT gives 2, so device_in looks up CON and returns
  // kConsole with length 2.
  return path.size() >= 2 && path[1] == ':' ? 2 : 0;
}

std::string_view before_dot(std::string_view name) {
  // The first dot ends the name, so NUL.A.B is still NUL.
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '.') return {name.data(), i};
  }
  return name;
}

}  // namespace

NamedDevice device_in(std::string_view dos_path) {
  const std::size_t start = last_component_start(dos_path);
  const std::string_view last(dos_path.data() + start, dos_path.size() - start);
  return {device_named(before_dot(last)), start};
}

}  // namespace platform::dos_device
