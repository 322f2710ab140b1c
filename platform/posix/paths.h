// DOS names on the host: DOS's character devices by name, and drive C:'s
// current directory. The resolution of a whole DOS path is resolve_dos_path()
// (host_names.h); the 8.3 forms are platform/dos_name.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos_device.h"
#include "platform/posix/host_names.h"

namespace platform::posix {

using DosDevice = dos_device::Device;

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
