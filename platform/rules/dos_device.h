// DOS's own character devices: the names DOS finds them by, and the device
// information words (function 44h, subfunction 00h) of devices and disk
// files. Both machines that carry DOS out on the host (POSIX, in memory) find
// devices through this one unit. Freestanding: no heap, no library code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/machine.h"

namespace platform::dos_device {

enum class Device : std::uint8_t { kNone, kConsole, kNull, kSerial, kPrinter };

// Console output through INT 29h.
inline constexpr std::uint16_t kDeviceSpecial = 0x0010;
inline constexpr std::uint16_t kConsoleInfo =
    kDeviceCharacter | kDeviceSpecial | kDeviceConsoleOutput | kDeviceConsoleInput;
inline constexpr std::uint16_t kNullInfo = kDeviceCharacter | kDeviceNull;
inline constexpr std::uint16_t kOtherDeviceInfo = kDeviceCharacter;
// A disk file's word holds its drive, counted from A = 0.
constexpr std::uint16_t disk_file_info(char drive_letter) {
  return drive_counted_from_0(drive_letter);
}

struct NamedDevice {
  Device device;
  std::size_t directory_length;  // the bytes of the path before the device's name
};

// DOS finds its devices by the last component of a path, with any extension,
// in any directory; the directory must exist, which the machine checks.
NamedDevice device_in(std::string_view dos_path);

}  // namespace platform::dos_device
