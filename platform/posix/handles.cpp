// DOS handles over host descriptors: the process's handle table, the
// standard handles, DOS's character devices, opening and creating files on
// the host, and the commit at close.
#include "platform/posix/handles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <utility>

#include "platform/machine.h"
#include "platform/posix/critical_errors.h"
#include "platform/posix/diagnostics.h"
#include "platform/posix/directory.h"
#include "platform/posix/host_calls.h"
#include "platform/posix/host_errors.h"
#include "platform/posix/node_check.h"
#include "platform/posix/paths.h"
#include "platform/posix/stream_text.h"
#include "platform/posix/terminal.h"
#include "platform/posix/transfers.h"
#include "platform/rules/dos_device.h"

namespace platform::posix {

FileState& files() {
  static FileState state;
  return state;
}

namespace {

constexpr std::uint16_t kDiskFileInfo = dos_device::disk_file_info(kDriveLetter);
using dos_device::kConsoleInfo;
using dos_device::kNullInfo;
using dos_device::kOtherDeviceInfo;
using dos_handle::kReadOnlyAttribute;

// --- The handle table ----------------------------------------------------------

int free_handle() {
  for (std::size_t i = 0; i < kHandleCount; ++i) {
    if (files().handles[i].kind == HandleKind::kFree) return static_cast<int>(i);
  }
  return -1;
}

DosHandle unused_handle() {
  DosHandle handle{};
  handle.fd = -1;
  return handle;
}

DosHandle device_handle(HandleKind kind, std::uint16_t info, std::uint8_t access) {
  DosHandle handle = unused_handle();
  handle.kind = kind;
  handle.info = info;
  handle.access = access;
  return handle;
}

void release(DosHandle& handle) {
  if (handle.owns_fd) hosts().close(handle.fd);
  handle = unused_handle();
}

std::uint8_t access_of(int fd) {
  const int flags = hosts().fcntl(fd, F_GETFL, 0);
  if (flags < 0) return kBothAccess;
  if ((flags & O_ACCMODE) == O_RDONLY) return kReadAccess;
  if ((flags & O_ACCMODE) == O_WRONLY) return kWriteAccess;
  return kBothAccess;
}

bool is_null_device(const struct stat& status) {
  return S_ISCHR(status.st_mode) && major(status.st_rdev) == 1 && minor(status.st_rdev) == 3;
}

std::uint16_t info_of(const struct stat& status) {
  if (S_ISREG(status.st_mode)) return kDiskFileInfo;
  return is_null_device(status) ? kNullInfo : kOtherDeviceInfo;
}

// A descriptor that the process was given: a terminal is the console, a
// regular file a disk file, anything else a device that is not the console;
// a pipe or socket takes text.
DosHandle host_handle(int fd) {
  if (hosts().isatty(fd)) {
    DosHandle console = device_handle(HandleKind::kConsole, kConsoleInfo, kBothAccess);
    console.fd = fd;
    return console;
  }
  struct stat status;
  const bool known = hosts().fstat(fd, &status) == 0;
  DosHandle handle =
      device_handle(HandleKind::kStream, known ? info_of(status) : kOtherDeviceInfo, access_of(fd));
  handle.fd = fd;
  if (is_pipe_or_socket(fd)) handle.as_text = terminal_charset();
  return handle;
}

// --- Opening ---------------------------------------------------------------------

struct OpenRequest {
  std::uint8_t access;
  bool create;  // 3Ch: create or truncate
  bool read_only;
};

struct OpenOutcome {
  std::uint16_t error;  // 0: the handle is set up, unless the host failed
  std::uint16_t extended;
  bool host_failed;
  int host_error;
};

OpenOutcome refusal(std::uint16_t error, std::uint16_t extended) {
  return {error, extended, false, 0};
}
OpenOutcome refusal(std::uint16_t error) {
  return refusal(error, error);
}
OpenOutcome host_refusal(int host_error) {
  return {0, 0, true, host_error};
}

OpenOutcome open_device(DosDevice device, std::uint8_t access, DosHandle& handle) {
  if (device == DosDevice::kConsole) {
    handle = device_handle(HandleKind::kConsole, kConsoleInfo, access);
    handle.fd = files().terminal_fd;
  } else if (device == DosDevice::kNull) {
    handle = device_handle(HandleKind::kNull, kNullInfo, access);
  } else {
    handle = device_handle(HandleKind::kAbsent, kOtherDeviceInfo, access);
  }
  return {};
}

// A DOS file name that stands for something other than a regular file on the
// host: DOS's access denied, and the sysop is told what is there.
OpenOutcome not_a_file(const std::string& path, mode_t mode) {
  diagnose(path + ": " + kind_of_entry(mode) + ", not a regular file; Tamrix opens only files");
  return refusal(kDosAccessDenied);
}

// In a check, a file the run would write is a handle that takes and counts
// the writes, with no host file behind it.
OpenOutcome checked_file(const std::string& path, const char* change, DosHandle& handle) {
  handle = device_handle(HandleKind::kChecked, kDiskFileInfo, kBothAccess);
  handle.host_path = path;
  note_created(path, std::string(change) + " " + path);
  return {};
}

// The create that a check only notes fails as the run's would where this
// user may not make an entry in the directory.
OpenOutcome created_in_check(const std::string& path, DosHandle& handle) {
  if (hosts().access(directory_of(path).c_str(), W_OK | X_OK) != 0) return host_refusal(errno);
  return checked_file(path, "create", handle);
}

// A host descriptor just opened becomes the DOS handle.
OpenOutcome install(int fd, const OpenRequest& request, bool created, const std::string& path,
                    DosHandle& handle) {
  struct stat status;
  if (hosts().fstat(fd, &status) != 0) {
    const int host_error = errno;
    hosts().close(fd);
    return host_refusal(host_error);
  }
  if (!S_ISREG(status.st_mode)) {
    hosts().close(fd);
    return not_a_file(path, status.st_mode);
  }
  // Opened without waiting for a writer (a FIFO); a file reads as it always does.
  const int flags = hosts().fcntl(fd, F_GETFL, 0);
  if ((flags & O_NONBLOCK) != 0) hosts().fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  handle = device_handle(HandleKind::kFile, info_of(status),
                         request.create ? kBothAccess : request.access);
  handle.fd = fd;
  handle.owns_fd = true;
  handle.device = status.st_dev;
  handle.inode = status.st_ino;
  handle.written = request.create;
  handle.created = created;
  handle.host_path = path;
  if (checking()) note_opened(path);
  return {};
}

int open_flags(std::uint8_t access) {
  if (access == kReadAccess) return O_RDONLY;
  return access == kWriteAccess ? O_WRONLY : O_RDWR;
}

bool has_write_bits(const struct stat& status) {
  return (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
}

int host_open(const std::string& path, int flags, mode_t mode) {
  return hosts().open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY, mode);
}

// A file is never written through a link, and a FIFO or device is never
// waited on: O_NONBLOCK until the descriptor is known to be a regular file.
OpenOutcome open_existing(const std::string& path, const OpenRequest& request, DosHandle& handle) {
  struct stat status;
  const bool writing = request.access != kReadAccess;
  if (hosts().stat(path.c_str(), &status) == 0) {
    if (!S_ISREG(status.st_mode)) return not_a_file(path, status.st_mode);
    // A file without write bits has DOS's read-only attribute: it is never
    // opened for writing.
    if (writing && !has_write_bits(status)) return refusal(kDosAccessDenied);
  }
  if (writing && checking()) return checked_file(path, "write", handle);
  const int flags = open_flags(request.access) | O_NONBLOCK | (writing ? O_NOFOLLOW : 0);
  const int fd = host_open(path, flags, 0);
  if (fd < 0) return host_refusal(errno);
  return install(fd, request, false, path, handle);
}

// 3Ch of an existing name: DOS's rules first (a read-only file or a directory
// is access denied), then the old entry goes, whatever it is; a link is
// removed, never followed.
OpenOutcome remove_old_entry(const std::string& path) {
  struct stat status;
  if (as_check_sees({path, 0}).error != 0) return {};
  if (hosts().lstat(path.c_str(), &status) != 0) {
    return errno == ENOENT ? OpenOutcome{} : host_refusal(errno);
  }
  if (S_ISDIR(status.st_mode)) return not_a_file(path, status.st_mode);
  if (S_ISREG(status.st_mode) && !has_write_bits(status)) return refusal(kDosAccessDenied);
  if (checking()) {
    note_change("remove " + path + " (" + kind_of_entry(status.st_mode) + " that stands there)");
    return {};
  }
  if (hosts().unlink(path.c_str()) != 0 && errno != ENOENT) return host_refusal(errno);
  return {};
}

// A created file is always new: made with O_EXCL, so that nothing planted
// under its name is written through, and private to its owner until the
// program gives it the access rights of another file (copy_file_access).
OpenOutcome create_file_new(const std::string& path, const OpenRequest& request,
                            DosHandle& handle) {
  constexpr int kTries = 3;
  for (int attempt = 0; attempt < kTries; ++attempt) {
    const OpenOutcome removed = remove_old_entry(path);
    if (removed.error != 0 || removed.host_failed) return removed;
    if (checking()) return created_in_check(path, handle);
    const mode_t mode = request.read_only ? 0400 : 0600;
    const int fd = host_open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
    if (fd >= 0) return install(fd, request, true, path, handle);
    // Another process made the name meanwhile: its entry goes too.
    if (errno == EEXIST) continue;
    // No room for a new directory entry.
    if (is_full_disk(errno)) return refusal(kDosAccessDenied, kDosNoDirectoryEntry);
    return host_refusal(errno);
  }
  diagnose(path + ": made anew by another process while it was being created");
  return refusal(kDosAccessDenied);
}

OpenOutcome attempt_open(const char* path, const OpenRequest& request, DosHandle& handle) {
  const DeviceLookup device = find_device(path);
  if (device.error != 0) return refusal(device.error);
  if (device.device != DosDevice::kNone) return open_device(device.device, request.access, handle);
  const HostPath host = as_check_sees(resolve_dos_path(path));
  files().failed_path = host.path;
  if (request.create && (host.error == 0 || host.error == kDosFileNotFound)) {
    return create_file_new(host.path, request, handle);
  }
  if (host.error != 0) return refusal(host.error);
  return open_existing(host.path, request, handle);
}

DosResult open_or_create(const char* path, const OpenRequest& request) {
  const bool writes = request.create || request.access != kReadAccess;
  int slot = -1;
  OpenOutcome outcome{};
  const std::uint16_t error = with_retry(writes ? kCreating : kOpening, [&] {
    slot = free_handle();
    outcome = slot < 0 ? refusal(kDosTooManyOpenFiles)
                       : attempt_open(path, request, files().handles[slot]);
    files().failed_host_error = outcome.host_failed ? outcome.host_error : 0;
    return outcome.host_failed ? outcome.host_error : 0;
  });
  if (error != 0) return {0, error};
  if (outcome.error != 0) return {0, fail(outcome.error, outcome.extended)};
  return {static_cast<std::uint16_t>(slot), 0};
}

// --- Closing -------------------------------------------------------------------

// A written disk file, and a new directory entry, reach stable storage. Gives
// 0 or the host error.
int commit(const DosHandle& handle) {
  if (handle.fd < 0 || !is_disk(handle)) return 0;
  if ((handle.written || handle.created) && hosts().fsync(handle.fd) != 0) return errno;
  return handle.created ? commit_directory(directory_of(handle.host_path)) : 0;
}

// The commit at close, made again while the critical-error handler asks. A
// close that the handler makes meanwhile lets the handle go at once: it finds
// nothing to commit, and this close ends with it.
DosResult commit_and_release(std::uint16_t handle) {
  bool failed_before = false;
  bool gone = false;
  bool written = false;
  bool created = false;
  const std::uint16_t error = with_retry(kWritingData, [&] {
    DosHandle* entry = handle_of(handle);
    if (entry == nullptr) {
      gone = true;
      return 0;
    }
    if (failed_before) {
      entry->written = written;
      entry->created = created;
    }
    const int host_error = commit(*entry);
    if (host_error != 0) {
      failed_before = true;
      written = std::exchange(entry->written, false);
      created = std::exchange(entry->created, false);
    }
    return host_error;
  });
  if (gone && !failed_before) return {0, record_dos_error(kDosInvalidHandle)};
  if (DosHandle* entry = handle_of(handle)) release(*entry);
  return {0, error};
}

}  // namespace

const char* kind_of_entry(mode_t mode) {
  if (S_ISREG(mode)) return "a regular file";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISLNK(mode)) return "a symbolic link";
  return "not a regular file";
}

DosHandle* handle_of(std::uint16_t handle) {
  if (handle >= kHandleCount) return nullptr;
  DosHandle& entry = files().handles[handle];
  return entry.kind == HandleKind::kFree ? nullptr : &entry;
}

void boot_files(const MachineSetup& setup) {
  for (DosHandle& handle : files().handles) {
    if (handle.kind != HandleKind::kFree) release(handle);
  }
  files() = FileState{};
  FileState& state = files();
  for (DosHandle& handle : state.handles) handle = unused_handle();
  if (checking()) {
    // A check keeps what the run writes there and gives it no keys.
    state.handles[0] = device_handle(HandleKind::kNull, kNullInfo, kBothAccess);
    state.handles[1] = device_handle(HandleKind::kChecked, kOtherDeviceInfo, kBothAccess);
    state.handles[2] = state.handles[1];
  } else {
    state.handles[0] = host_handle(setup.input_fd);
    state.handles[1] = host_handle(setup.output_fd);
    state.handles[2] = host_handle(setup.error_fd);
  }
  // AUX and PRN.
  state.handles[3] = device_handle(HandleKind::kAbsent, kOtherDeviceInfo, kBothAccess);
  state.handles[4] = device_handle(HandleKind::kAbsent, kOtherDeviceInfo, kBothAccess);
  state.terminal_fd = !checking() && hosts().isatty(setup.input_fd) ? setup.input_fd : -1;
  // A file-size limit ends a write as a full disk does (EFBIG, a short
  // write), not the process; the command interpreter gets the default back.
  signal(SIGXFSZ, SIG_IGN);
}

int host_error_of_open(const std::string& host_path) {
  return files().failed_path == host_path ? files().failed_host_error : 0;
}

DosHandle* open_disk_file(const char* dos_path) {
  const HostPath host = as_check_sees(resolve_dos_path(dos_path));
  if (host.error != 0) return nullptr;
  for (DosHandle& handle : files().handles) {
    if (handle.kind == HandleKind::kFile && handle.host_path == host.path) return &handle;
  }
  return nullptr;
}

}  // namespace platform::posix

namespace platform {

using posix::record_dos_error;

// 3Ch: create or truncate a file.
DosResult create_file(const char* path, std::uint16_t attributes) {
  if (const std::uint16_t refusal = dos_handle::create_refusal(attributes)) {
    return {0, record_dos_error(refusal)};
  }
  const bool read_only = (attributes & posix::kReadOnlyAttribute) != 0;
  return posix::open_or_create(path, {posix::kBothAccess, true, read_only});
}

// 3Dh: open a file.
DosResult open_file(const char* path, std::uint8_t access) {
  const DosResult mode = dos_handle::open_access(access);
  if (mode.error != 0) return {0, record_dos_error(mode.error)};
  return posix::open_or_create(path, {static_cast<std::uint8_t>(mode.value), false, false});
}

// 3Eh: close a file handle.
DosResult close_handle(std::uint16_t handle) {
  if (posix::handle_of(handle) == nullptr) return {0, record_dos_error(posix::kDosInvalidHandle)};
  if (handle == 1) posix::send_standard_output();
  if (const std::uint16_t error = posix::write_out(handle)) {
    if (posix::DosHandle* entry = posix::handle_of(handle)) posix::release(*entry);
    return {0, error};
  }
  // A critical-error handler that closed the file meanwhile has let it go.
  if (posix::DosHandle* entry = posix::handle_of(handle)) posix::give_back_reserved(*entry);
  return posix::commit_and_release(handle);
}

// 4400h: IOCTL, get device information.
DosResult device_information(std::uint16_t handle) {
  const posix::DosHandle* entry = posix::handle_of(handle);
  if (entry == nullptr) return {0, record_dos_error(posix::kDosInvalidHandle)};
  return {entry->info, 0};
}

// 4401h: IOCTL, set device information.
DosResult set_device_information(std::uint16_t handle, std::uint16_t info) {
  posix::DosHandle* entry = posix::handle_of(handle);
  if (entry == nullptr) return {0, record_dos_error(posix::kDosInvalidHandle)};
  const DosResult changed = dos_handle::set_information(entry->info, info, dos_version().major);
  if (changed.error != 0) return {0, record_dos_error(changed.error)};
  entry->info = changed.value;
  return {0, 0};
}

// 59h: get extended error information.
ExtendedError extended_error() {
  return posix::files().last_error;
}

}  // namespace platform
