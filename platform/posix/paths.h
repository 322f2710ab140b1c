// DOS names on the host, as the POSIX machine and the shipped command
// interpreter both take them: a DOS path resolved to a host path, a host
// path's directory and name, DOS's character devices by name, the two
// drives' current directories, and the drop-file path that the command line
// gives DOS. The 8.3 forms are platform/rules/dos_name.h.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "platform/rules/dos_device.h"

namespace platform::posix {

// Drive C: is the host's root directory; drive D: the working directory,
// for a working directory too long for C:'s current directory.
inline constexpr char kDriveLetter = 'C';
inline constexpr char kNodeDriveLetter = 'D';

// A DOS path made into a host path, one component at a time. A file (the
// last component) is the one entry equal to it without regard to case: when
// several are, the name is ambiguous and reaches none of them (error 5 and a
// line for the sysop naming each). A directory on the way is an entry of
// exactly that name, else the first in byte order of those equal without
// regard to case; a directory is also found by the 8.3 form of a longer
// name, when no other directory has that form (two give error 3 and a line
// for the sysop). A component that names the next directory on the way to
// the working directory (as function 47h gives it) is that directory. The
// last component may be missing (error 2, with the host path it would have:
// its 8.3 form in lower case); a missing directory gives error 3.
struct HostPath {
  std::string path;
  std::uint16_t error;
};
// The path is a full DOS path ("C:\DIR\NAME.EXT" from the host's root,
// "D:\NAME.EXT" from the working directory), a host path from the root, or
// relative to the current drive's current directory, which is the working
// directory.
HostPath resolve_dos_path(const char* dos_path);

// The directory of a host path ("/" for one at the root, "." for a bare
// name), and its last component.
std::string directory_of(const std::string& path);
std::string name_of(const std::string& path);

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
