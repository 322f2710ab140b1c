// DOS directory calls on the host: the current drive and directory
// (functions 19h and 47h), deleting a file (41h), the rename that never
// replaces a file, and the commit of a directory's entries.
#include "platform/posix/directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/machine.h"
#include "platform/posix/critical_errors.h"
#include "platform/posix/host_calls.h"
#include "platform/posix/host_errors.h"
#include "platform/posix/node_check.h"
#include "platform/posix/paths.h"
#include "platform/rules/dos_handle.h"

namespace platform::posix {
namespace {

constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;
using dos_handle::kDosInvalidDrive;

// The entry named is removed itself: a regular file, or a symbolic link,
// never what the link names. A file without write bits has DOS's read-only
// attribute and stays; a directory or a device is no file to delete. Gives 0,
// the DOS error, or the host's error (refused: true).
int remove_entry(const std::string& path, bool& refused) {
  struct stat status;
  if (checking() && is_checked_file(path)) {
    note_change("delete " + path);
    return 0;
  }
  if (hosts().lstat(path.c_str(), &status) != 0) return errno;
  const bool read_only = S_ISREG(status.st_mode) && (status.st_mode & kWriteBits) == 0;
  if (read_only || !(S_ISREG(status.st_mode) || S_ISLNK(status.st_mode))) {
    refused = true;
    return 0;
  }
  if (checking()) {
    note_change("delete " + path);
    return 0;
  }
  return hosts().unlink(path.c_str()) == 0 ? 0 : errno;
}

}  // namespace

bool rename_without_replacing(const std::string& from, const std::string& to) {
  if (hosts().renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  if (errno != EINVAL && errno != ENOSYS) return false;
  if (hosts().link(from.c_str(), to.c_str()) != 0) return false;
  if (hosts().unlink(from.c_str()) == 0) return true;
  const int host_error = errno;
  hosts().unlink(to.c_str());
  errno = host_error;
  return false;
}

int commit_directory(const std::string& directory) {
  const int fd = hosts().open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return errno;
  const int result = hosts().fsync(fd) == 0 ? 0 : errno;
  hosts().close(fd);
  return result;
}

}  // namespace platform::posix

namespace platform {

using posix::record_dos_error;

// 19h: get current default drive.
std::uint8_t current_drive() {
  return drive_counted_from_0(posix::current_drive_letter());
}

// 47h: get current directory.
DosResult current_directory(std::uint8_t drive, char* directory) {
  const char letter = drive == kDefaultDrive ? posix::current_drive_letter()
                                             : letter_of_drive_counted_from_0(drive - 1);
  std::string text;
  if (!posix::dos_current_directory(letter, text)) {
    return {0, record_dos_error(posix::kDosInvalidDrive)};
  }
  std::memcpy(directory, text.c_str(), text.size() + 1);
  return {0, 0};
}

// 41h: delete a file.
DosResult delete_file(const char* path) {
  const posix::DeviceLookup device = posix::find_device(path);
  if (device.error != 0) return {0, record_dos_error(device.error)};
  if (device.device != posix::DosDevice::kNone) return {0, record_dos_error(kDosAccessDenied)};
  std::uint16_t refusal = 0;
  const std::uint16_t error = posix::with_retry(posix::kCreating, [&] {
    const posix::HostPath host = posix::as_check_sees(posix::resolve_dos_path(path));
    if (host.error != 0) {
      refusal = host.error;
      return 0;
    }
    bool refused = false;
    const int host_error = posix::remove_entry(host.path, refused);
    if (refused) refusal = kDosAccessDenied;
    return host_error;
  });
  if (refusal != 0) return {0, record_dos_error(refusal)};
  return {0, error};
}

}  // namespace platform
