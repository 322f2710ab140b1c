// Directory entries on the host (directory.cpp): the rename that never
// replaces a file, and the entries committed; the POSIX machine and the
// shipped command interpreter both use them.
#pragma once

#include <string>

namespace platform::posix {

// A rename that never replaces a file of the new name (where the file system
// cannot, a new link and the old one removed). False with errno when it
// failed.
bool rename_without_replacing(const std::string& from, const std::string& to);

// A host directory's entries reach stable storage. Gives 0 or the host error.
int commit_directory(const std::string& directory);

}  // namespace platform::posix
