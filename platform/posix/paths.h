// DOS names on the host: DOS's character devices by name, the two drives'
// current directories, and the drop-file path that the command line gives
// DOS. The resolution of a whole DOS path is resolve_dos_path()
// (host_names.h); the 8.3 forms are platform/rules/dos_name.h.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "platform/rules/dos_device.h"
#include "platform/posix/host_names.h"

namespace platform::posix {

// Drive C: is the host's root directory; drive D: the working directory,
// for a working directory too long for C:'s current directory.
inline constexpr char kDriveLetter = 'C';
inline constexpr char kNodeDriveLetter = 'D';

using DosDevice = dos_device::Device;

struct DeviceLookup {
  DosDevice device;
  std::uint16_t error;  // 3 when the directory before the device name is missing
};
DeviceLookup find_device(const char* dos_path);

// The current drive: C:, the host's root, while the working directory's 8.3
// form fits DOS's current directory (63 characters); else D:, whose root is
// the working directory.
char current_drive_letter();

// A drive's current directory as function 47h gives it: upper-case, with
// backslashes, without drive and leading backslash ("" at the root). On C:
// the working directory in 8.3 form, on D: its root. False when the host
// cannot tell it, or C:'s cannot be the working directory.
bool dos_current_directory(char drive, std::string& directory);

// A file's time as the lines for the sysop give it: local, to the second.
std::string modified_text(const timespec& time);

// The line for the sysop when the host cannot give the working directory's
// path (one longer than PATH_MAX), which every name of a run starts from;
// else "".
std::string working_directory_refusal();

// The drop-file path of the command line made ready for DOS: leading blanks
// dropped, a host path from the root put on drive C:. Gives the line for the
// sysop when DOS cannot name it (longer than its command line or its full
// path allows, or above drive D:'s root), else "".
std::string drop_file_refusal(std::string& path);

}  // namespace platform::posix
