// DOS names on the host, as the POSIX machine and the shipped command
// interpreter both take them (paths.cpp): a DOS path resolved to a host path,
// and a host path's directory and name.
#pragma once

#include <cstdint>
#include <string>

namespace platform::posix {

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

}  // namespace platform::posix
