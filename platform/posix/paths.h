// DOS names on the host: the 8.3 form of a host name, DOS's character devices
// by name, and drive C:'s current directory. The resolution of a whole DOS
// path is resolve_dos_path() (internal.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::posix {

// The 8.3 form that the file-name service makes of a host name: letters a to z
// upper-cased, the extension cut to three characters, a ninth character before
// any dot beginning the extension. None for a name that the service refuses
// (a forbidden character, a leading dot, a second dot).
std::optional<std::string> short_name(std::string_view host_name);

// A path component as DOS reads it: letters upper-cased, the name cut to eight
// characters and the extension to three, blanks at their ends dropped.
std::string dos_form(std::string_view component);

// DOS's own character devices, which DOS finds by the last component of a
// path, with any extension, in any directory.
enum class DosDevice : std::uint8_t { none, console, null, serial, printer };

struct DeviceLookup {
  DosDevice device;
  std::uint16_t error;  // 3 when the directory before the device name is missing
};
DeviceLookup find_device(const char* dos_path);

// Drive C:'s current directory: the host's working directory in 8.3 form,
// upper-case, with backslashes, without drive and leading backslash ("" at
// the root). False when the host cannot tell it.
bool dos_current_directory(std::string& directory);

}  // namespace platform::posix
