// DOS file calls over host descriptors: the process's handle table, the
// standard handles, DOS's character devices, read-ahead behind DOS reads,
// commits at close, and host failures as DOS reports them.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/machine.h"
#include "platform/posix/diagnostics.h"
#include "platform/posix/dos_errors.h"
#include "platform/posix/internal.h"
#include "platform/posix/machine_state.h"
#include "platform/posix/paths.h"

namespace platform::posix {
namespace {

constexpr std::uint16_t kDosInvalidFunction = 0x01;
constexpr std::uint16_t kDosInvalidHandle = 0x06;
constexpr std::uint16_t kDosInvalidAccess = 0x0C;
constexpr std::uint16_t kDosInvalidData = 0x0D;
constexpr std::uint16_t kDosInvalidDrive = 0x0F;
constexpr std::uint16_t kDiskFileInfo = drive_counted_from_0(kDriveLetter);
constexpr std::uint16_t kDeviceSpecial = 0x0010;  // console output through INT 29h
constexpr std::uint16_t kConsoleInfo =
    kDeviceCharacter | kDeviceSpecial | kDeviceConsoleOutput | kDeviceConsoleInput;
constexpr std::uint16_t kNullInfo = kDeviceCharacter | kDeviceNull;
constexpr std::uint16_t kOtherDeviceInfo = kDeviceCharacter;

constexpr std::uint8_t kReadAccess = 0;
constexpr std::uint8_t kWriteAccess = 1;
constexpr std::uint8_t kBothAccess = 2;
constexpr std::uint16_t kReadOnlyAttribute = 0x01;
constexpr std::uint16_t kVolumeOrDirectoryAttribute = 0x18;
constexpr std::size_t kDirectorySize = 64;  // function 47h's buffer, NUL included
constexpr std::uint32_t kWriteOutSize = 1 << 20;
// DOS writes to a file gather behind it up to this many bytes, for one host
// write; room for them is reserved on the disk this far ahead.
constexpr std::uint32_t kWriteBehindSize = 64 * 1024;
constexpr std::uint64_t kReserveStep = 1 << 20;

// What DOS tells the critical-error handler in AH: ignore, retry and fail
// allowed; the disk area; bit 0 for a write; bit 7 for a character device.
constexpr std::uint8_t kAllAnswersAllowed = 0x38;
constexpr std::uint8_t kCharacterDeviceError = 0x80;
constexpr std::uint16_t kCharacterDeviceAttributes = 0x8000;
constexpr std::uint8_t kRetryAnswer = 1;
constexpr std::uint8_t kAbortAnswer = 2;

// The machine stays where it is for the whole process: its file state is
// looked up at the first DOS call, not at every step of one.
FileState* file_state = nullptr;

FileState& files() {
  if (file_state == nullptr) file_state = &machine().files;
  return *file_state;
}

std::uint16_t write_out_file(const DosHandle& of);

bool is_disk(const DosHandle& handle) {
  return (handle.info & kDeviceCharacter) == 0;
}

// --- Host calls, each of which a test can make fail ---------------------------

bool faulted(HostCall call) {
  HostFault& fault = files().faults[static_cast<std::size_t>(call)];
  if (fault.times == 0) return false;
  --fault.times;
  errno = fault.host_error;
  return true;
}

int host_open(const char* path, int flags, mode_t mode) {
  if (faulted(HostCall::open)) return -1;
  return open(path, flags | O_CLOEXEC | O_NOCTTY, mode);
}

// At the offset, or where the descriptor stands when the offset is negative.
ssize_t host_read(int fd, void* buffer, std::size_t count, off_t offset) {
  if (faulted(HostCall::read)) return -1;
  ++files().host_reads;
  return offset < 0 ? read(fd, buffer, count) : pread(fd, buffer, count, offset);
}

ssize_t host_write(int fd, const void* data, std::size_t count, off_t offset) {
  if (faulted(HostCall::write)) return -1;
  return offset < 0 ? write(fd, data, count) : pwrite(fd, data, count, offset);
}

// Room on the disk for the bytes from offset on, without changing the size.
int host_reserve(int fd, off_t offset, off_t length) {
  if (faulted(HostCall::reserve)) return -1;
  return fallocate(fd, FALLOC_FL_KEEP_SIZE, offset, length);
}

int host_truncate(int fd, off_t length) {
  if (faulted(HostCall::write)) return -1;
  return ftruncate(fd, length);
}

int host_commit(int fd) {
  if (faulted(HostCall::commit)) return -1;
  ++files().host_commits;
  return fsync(fd);
}

// --- DOS errors and critical errors -------------------------------------------

std::uint16_t fail(std::uint16_t code, std::uint16_t extended) {
  files().last_error = extended_error_of(extended);
  return code;
}

CriticalError critical_error_on(std::uint8_t code, std::uint8_t operation, bool character_device) {
  if (character_device) {
    return {static_cast<std::uint8_t>(kCharacterDeviceError | kAllAnswersAllowed | (operation & 1)),
            0, code, kCharacterDeviceAttributes};
  }
  return {static_cast<std::uint8_t>(kAllAnswersAllowed | operation),
          drive_counted_from_0(kDriveLetter), code, 0};
}

// DOS meets a critical error: the handler that vector 24h names answers. Gives
// kRetry, or the DOS error that the call fails with (ignore counts as fail:
// nothing on the host was done).
std::uint16_t meet_critical_error(const CriticalError& error) {
  const std::uint8_t answer = raise_critical_error(error);
  if (answer == kRetryAnswer) return kRetry;
  if (answer == kAbortAnswer) exit_process(0);
  return record_dos_error(dos_error_of_critical(static_cast<std::uint8_t>(error.code)));
}

// The critical error that a test made the next file call meet: 0 when there
// is none or the handler asked to go on, else the DOS error the call gives.
std::uint16_t injected_critical_error() {
  FileState& state = files();
  if (!state.critical_pending) return 0;
  state.critical_pending = false;
  const CriticalError error = state.injected;
  const std::uint16_t result = meet_critical_error(error);
  return result == kRetry ? 0 : result;
}

// AUX, PRN and the ports: DOS's driver finds no device there.
DosResult device_not_ready(std::uint8_t operation) {
  for (;;) {
    const std::uint16_t error =
        meet_critical_error(critical_error_on(kCriticalNotReady, operation, true));
    if (error != kRetry) return {0, error};
  }
}

// --- The handle table ----------------------------------------------------------

DosHandle* handle_of(std::uint16_t handle) {
  if (handle >= kHandleCount) return nullptr;
  DosHandle& entry = files().handles[handle];
  return entry.kind == HandleKind::free ? nullptr : &entry;
}

int free_handle() {
  for (std::size_t i = 0; i < kHandleCount; ++i) {
    if (files().handles[i].kind == HandleKind::free) return static_cast<int>(i);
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
  if (handle.owns_fd) close(handle.fd);
  handle = unused_handle();
}

std::uint8_t access_of(int fd) {
  const int flags = fcntl(fd, F_GETFL);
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
// regular file a disk file, anything else a device that is not the console.
DosHandle host_handle(int fd) {
  if (isatty(fd)) {
    DosHandle console = device_handle(HandleKind::console, kConsoleInfo, kBothAccess);
    console.fd = fd;
    return console;
  }
  struct stat status;
  const bool known = fstat(fd, &status) == 0;
  DosHandle handle =
      device_handle(HandleKind::stream, known ? info_of(status) : kOtherDeviceInfo, access_of(fd));
  handle.fd = fd;
  return handle;
}

DosHandle standard_handle(StandardHandle kind, int fd, bool captures) {
  DosHandle handle = unused_handle();
  switch (kind) {
    case StandardHandle::host:
      return host_handle(fd);
    case StandardHandle::console:
      handle = device_handle(HandleKind::console, kConsoleInfo, kBothAccess);
      break;
    case StandardHandle::file:
      handle = device_handle(HandleKind::captured, kDiskFileInfo, kBothAccess);
      break;
    case StandardHandle::null:
      return device_handle(HandleKind::null, kNullInfo, kBothAccess);
  }
  handle.captures = captures;
  return handle;
}

// The block read last was the end of the file, and the pointer is there.
bool ends_file(const DosHandle& handle) {
  return handle.ahead_length < kReadAheadSize &&
         handle.position == std::uint64_t{handle.ahead_start} + handle.ahead_length;
}

// The host file changed from start on, for length bytes: every handle on that
// file forgets what it read ahead there, and a block that ended the file
// forgets everything after its start too.
void forget_ahead(const DosHandle& changed, std::uint64_t start, std::uint64_t length) {
  for (DosHandle& handle : files().handles) {
    if (handle.kind != HandleKind::file || handle.device != changed.device ||
        handle.inode != changed.inode) {
      continue;
    }
    const std::uint64_t ahead_end = handle.ahead_length < kReadAheadSize
                                        ? UINT64_MAX
                                        : std::uint64_t{handle.ahead_start} + handle.ahead_length;
    if (start < ahead_end && handle.ahead_start < start + length) handle.ahead_length = 0;
  }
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
  if (device == DosDevice::console) {
    handle = device_handle(HandleKind::console, kConsoleInfo, access);
    handle.fd = files().terminal_fd;
  } else if (device == DosDevice::null) {
    handle = device_handle(HandleKind::null, kNullInfo, access);
  } else {
    handle = device_handle(HandleKind::absent, kOtherDeviceInfo, access);
  }
  return {};
}

const char* kind_of_entry(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISLNK(mode)) return "a symbolic link";
  return "not a regular file";
}

// A DOS file name that stands for something other than a regular file on the
// host: DOS's access denied, and the sysop is told what is there.
OpenOutcome not_a_file(const std::string& path, mode_t mode) {
  diagnose(path + ": " + kind_of_entry(mode) + ", not a regular file; Tamrix opens only files");
  return refusal(kDosAccessDenied);
}

// A host descriptor just opened becomes the DOS handle.
OpenOutcome install(int fd, const OpenRequest& request, bool created, const std::string& path,
                    DosHandle& handle) {
  struct stat status;
  if (fstat(fd, &status) != 0) {
    const int host_error = errno;
    close(fd);
    return host_refusal(host_error);
  }
  if (!S_ISREG(status.st_mode)) {
    close(fd);
    return not_a_file(path, status.st_mode);
  }
  // Opened without waiting for a writer (a FIFO); a file reads as it always does.
  const int flags = fcntl(fd, F_GETFL);
  if ((flags & O_NONBLOCK) != 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  handle = device_handle(HandleKind::file, info_of(status),
                         request.create ? kBothAccess : request.access);
  handle.fd = fd;
  handle.owns_fd = true;
  handle.device = status.st_dev;
  handle.inode = status.st_ino;
  handle.written = request.create;
  handle.created = created;
  handle.host_path = path;
  if (created) handle.directory = directory_of(path);
  return {};
}

int open_flags(std::uint8_t access) {
  if (access == kReadAccess) return O_RDONLY;
  return access == kWriteAccess ? O_WRONLY : O_RDWR;
}

bool has_write_bits(const struct stat& status) {
  return (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
}

// A file is never written through a link, and a FIFO or device is never
// waited on: O_NONBLOCK until the descriptor is known to be a regular file.
OpenOutcome open_existing(const std::string& path, const OpenRequest& request, DosHandle& handle) {
  struct stat status;
  const bool writing = request.access != kReadAccess;
  if (stat(path.c_str(), &status) == 0) {
    if (!S_ISREG(status.st_mode)) return not_a_file(path, status.st_mode);
    // A file without write bits has DOS's read-only attribute: it is never
    // opened for writing.
    if (writing && !has_write_bits(status)) return refusal(kDosAccessDenied);
  }
  const int flags = open_flags(request.access) | O_NONBLOCK | (writing ? O_NOFOLLOW : 0);
  const int fd = host_open(path.c_str(), flags, 0);
  if (fd < 0) return host_refusal(errno);
  return install(fd, request, false, path, handle);
}

// 3Ch of an existing name: DOS's rules first (a read-only file or a directory
// is access denied), then the old entry goes, whatever it is; a link is
// removed, never followed.
OpenOutcome remove_old_entry(const std::string& path) {
  struct stat status;
  if (lstat(path.c_str(), &status) != 0)
    return errno == ENOENT ? OpenOutcome{} : host_refusal(errno);
  if (S_ISDIR(status.st_mode)) return not_a_file(path, status.st_mode);
  if (S_ISREG(status.st_mode) && !has_write_bits(status)) return refusal(kDosAccessDenied);
  if (unlink(path.c_str()) != 0 && errno != ENOENT) return host_refusal(errno);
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
    const mode_t mode = request.read_only ? 0400 : 0600;
    const int fd = host_open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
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
  if (device.device != DosDevice::none) return open_device(device.device, request.access, handle);
  const HostPath host = resolve_dos_path(path);
  files().failed_path = host.path;
  if (request.create && (host.error == 0 || host.error == kDosFileNotFound)) {
    return create_file_new(host.path, request, handle);
  }
  if (host.error != 0) return refusal(host.error);
  return open_existing(host.path, request, handle);
}

DosResult open_or_create(const char* path, const OpenRequest& request) {
  for (;;) {
    const int slot = free_handle();
    if (slot < 0) return {0, record_dos_error(kDosTooManyOpenFiles)};
    const OpenOutcome outcome = attempt_open(path, request, files().handles[slot]);
    files().failed_host_error = outcome.host_failed ? outcome.host_error : 0;
    if (!outcome.host_failed) {
      if (outcome.error != 0) return {0, fail(outcome.error, outcome.extended)};
      return {static_cast<std::uint16_t>(slot), 0};
    }
    const bool writes = request.create || request.access != kReadAccess;
    const std::uint16_t error = host_failure(outcome.host_error, writes ? kCreating : kOpening);
    if (error != kRetry) return {0, error};
  }
}

// --- Closing -------------------------------------------------------------------

// Room reserved past the end of the file is given back to the disk: a cut
// at the file's own size frees the blocks beyond it.
void give_back_reserved(DosHandle& file) {
  if (file.kind != HandleKind::file || file.reserved_end == 0) return;
  struct stat status;
  if (fstat(file.fd, &status) == 0 && std::uint64_t(status.st_size) < file.reserved_end) {
    while (ftruncate(file.fd, status.st_size) != 0 && errno == EINTR) {
    }
  }
  file.reserved_end = 0;
}

// A written disk file, and a new directory entry, reach stable storage. Gives
// 0 or the host error.
int commit(const DosHandle& handle) {
  if (handle.fd < 0 || !is_disk(handle)) return 0;
  if ((handle.written || handle.created) && host_commit(handle.fd) != 0) return errno;
  return handle.created ? commit_directory(handle.directory) : 0;
}

// --- Reading -------------------------------------------------------------------

std::uint16_t take_ahead(DosHandle& handle, std::uint8_t* out, std::uint16_t wanted) {
  if (handle.position < handle.ahead_start) return 0;
  const std::uint32_t offset = handle.position - handle.ahead_start;
  if (offset >= handle.ahead_length) return 0;
  const auto count =
      static_cast<std::uint16_t>(std::min<std::uint32_t>(wanted, handle.ahead_length - offset));
  std::memcpy(out, handle.ahead.data() + offset, count);
  handle.position += count;
  return count;
}

// One host read of a block from the file pointer on. Gives what read() gives.
ssize_t fill_ahead(DosHandle& handle) {
  if (handle.ahead.empty()) handle.ahead.resize(kReadAheadSize);
  handle.ahead_length = 0;
  // DOS's file pointer ends at 4 GB.
  const std::size_t size =
      std::min<std::uint64_t>(kReadAheadSize, (std::uint64_t{1} << 32) - handle.position);
  ssize_t got;
  do {
    got = host_read(handle.fd, handle.ahead.data(), size, handle.position);
  } while (got < 0 && errno == EINTR);
  if (got > 0) {
    handle.ahead_start = handle.position;
    handle.ahead_length = static_cast<std::uint32_t>(got);
  }
  return got;
}

// Whether the block read ahead holds all the bytes asked for. Every write to
// the file makes the blocks read ahead forget the bytes it changes, so such a
// read needs neither the host nor the bytes gathered for it.
bool served_ahead(const DosHandle& handle, std::uint16_t count) {
  return handle.position >= handle.ahead_start &&
         std::uint64_t{handle.position - handle.ahead_start} + count <= handle.ahead_length;
}

DosResult read_file(std::uint16_t handle, std::uint8_t* out, std::uint16_t count) {
  const DosHandle& reader = files().handles[handle];
  if (!served_ahead(reader, count)) {
    if (const std::uint16_t error = write_out_file(reader)) return {0, error};
  }
  std::uint16_t done = 0;
  while (done < count) {
    DosHandle& file = files().handles[handle];
    done += take_ahead(file, out + done, count - done);
    if (done == count || (done > 0 && ends_file(file))) break;
    const ssize_t got = fill_ahead(file);
    if (got > 0) continue;
    // The bytes read so far come first; the next read meets the failure.
    if (got == 0 || done > 0) break;
    const std::uint16_t error = host_failure(errno, kReadingData);
    if (error != kRetry) return {0, error};
  }
  return {done, 0};
}

DosResult read_stream(std::uint16_t handle, std::uint8_t* out, std::uint16_t count) {
  for (;;) {
    const DosHandle& stream = files().handles[handle];
    if (stream.fd < 0) return {0, 0};
    const ssize_t got = host_read(stream.fd, out, count, -1);
    if (got >= 0) return {static_cast<std::uint16_t>(got), 0};
    if (errno == EINTR) continue;
    const std::uint16_t error = host_failure(errno, kReadingData, !is_disk(stream));
    if (error != kRetry) return {0, error};
  }
}

// --- Writing -------------------------------------------------------------------

std::uint16_t limited(std::uint16_t count) {
  FileState& state = files();
  if (!state.write_limited) return count;
  state.write_limited = false;
  return std::min(count, state.write_limit);
}

// Each megabyte of a file, once written, is sent on to the disk at once, as
// DOS writes out a buffer that it needs again: the commit at close then waits
// for little. Whether the disk took it, the commit tells.
void write_out_behind(const DosHandle& file, std::uint32_t from, std::uint32_t to) {
  if (to < from || from / kWriteOutSize == to / kWriteOutSize) return;
  const off_t start = off_t{to / kWriteOutSize - 1} * kWriteOutSize;
  sync_file_range(file.fd, start, kWriteOutSize, SYNC_FILE_RANGE_WRITE);
}

// Writes the bytes gathered behind the file pointer. Gives 0 or the host
// error; what was not written stays gathered.
int write_gathered(DosHandle& file) {
  std::uint32_t done = 0;
  int host_error = 0;
  while (done < file.behind_length) {
    const ssize_t put = host_write(file.fd, file.behind.data() + done, file.behind_length - done,
                                   off_t{file.behind_start} + done);
    if (put > 0) {
      done += static_cast<std::uint32_t>(put);
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    host_error = put == 0 ? ENOSPC : errno;
    break;
  }
  write_out_behind(file, file.behind_start, file.behind_start + done);
  file.behind_length -= done;
  if (file.behind_length > 0) {
    std::memmove(file.behind.data(), file.behind.data() + done, file.behind_length);
  }
  file.behind_start += done;
  return host_error;
}

// The gathered bytes of a handle reach the host file, as DOS writes out a
// buffer. A failure is met as DOS meets it; after fail or ignore the bytes
// are gone. Gives 0 or the DOS error.
std::uint16_t write_out(std::uint16_t handle) {
  for (;;) {
    DosHandle& file = files().handles[handle];
    if (file.behind_length == 0) return 0;
    const int host_error = write_gathered(file);
    if (host_error == 0) return 0;
    const std::uint16_t error = host_failure(host_error, kWritingData);
    if (error != kRetry) {
      files().handles[handle].behind_length = 0;
      return error;
    }
  }
}

// Before the host file is read, sized or cut through any handle, every
// handle's gathered bytes for it reach it.
std::uint16_t write_out_file(const DosHandle& of) {
  const FileState& state = files();
  for (std::size_t i = 0; i < kHandleCount; ++i) {
    const DosHandle& handle = state.handles[i];
    if (handle.kind != HandleKind::file || handle.behind_length == 0 ||
        handle.device != of.device || handle.inode != of.inode) {
      continue;
    }
    if (const std::uint16_t error = write_out(static_cast<std::uint16_t>(i))) return error;
  }
  return 0;
}

enum class Room : std::uint8_t { reserved, not_reserved, unreservable };

// Reserves room up to the end given, a large step ahead where the disk has
// it, else just what is needed. Not reserved: the disk cannot hold the bytes,
// or the host failed otherwise. Unreservable: this file system cannot
// reserve at all.
Room reserve(DosHandle& file, std::uint64_t end) {
  if (end <= file.reserved_end) return Room::reserved;
  const std::uint64_t from = std::max<std::uint64_t>(file.reserved_end, file.position);
  for (const std::uint64_t wanted : {end + kReserveStep, end}) {
    int result;
    do {
      result = host_reserve(file.fd, static_cast<off_t>(from), static_cast<off_t>(wanted - from));
    } while (result != 0 && errno == EINTR);
    if (result == 0) {
      file.reserved_end = wanted;
      return Room::reserved;
    }
    if (errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL) return Room::unreservable;
    if (!is_full_disk(errno)) return Room::not_reserved;
  }
  return Room::not_reserved;
}

// Gathers the bytes behind the file pointer; room for them is reserved, so
// the host write that takes them later cannot fall short.
DosResult write_behind(std::uint16_t handle, const std::uint8_t* data, std::uint16_t count) {
  {
    const DosHandle& file = files().handles[handle];
    const bool follows = file.position == file.behind_start + file.behind_length;
    if (file.behind_length > 0 && (!follows || file.behind_length + count > kWriteBehindSize)) {
      if (const std::uint16_t error = write_out(handle)) return {0, error};
    }
  }
  DosHandle& file = files().handles[handle];
  if (file.behind.empty()) file.behind.resize(kWriteBehindSize);
  if (file.behind_length == 0) file.behind_start = file.position;
  std::memcpy(file.behind.data() + file.behind_length, data, count);
  file.behind_length += count;
  forget_ahead(file, file.position, count);
  file.position += count;
  file.written = true;
  return {count, 0};
}

// Writes at once, at the file pointer or where the descriptor stands. A full
// disk makes a short write: what fitted is written and counted, no error.
DosResult write_host(std::uint16_t handle, const std::uint8_t* data, std::uint16_t count) {
  std::uint16_t done = 0;
  while (done < count) {
    DosHandle& target = files().handles[handle];
    const bool positioned = target.kind == HandleKind::file;
    const ssize_t put =
        host_write(target.fd, data + done, count - done, positioned ? off_t{target.position} : -1);
    if (put > 0) {
      if (positioned) {
        forget_ahead(target, target.position, static_cast<std::uint64_t>(put));
        const std::uint32_t from = target.position;
        target.position += static_cast<std::uint32_t>(put);
        write_out_behind(target, from, target.position);
      }
      target.written = true;
      done += static_cast<std::uint16_t>(put);
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    if (put == 0 || is_full_disk(errno)) break;
    const std::uint16_t error = host_failure(errno, kWritingData, !is_disk(target));
    if (error != kRetry) return {0, error};
  }
  return {done, 0};
}

// A DOS write to a disk file: gathered where room for it is reserved;
// written at once where the disk cannot hold it (the short write, with the
// bytes that fitted) or the file system cannot reserve room.
DosResult write_file(std::uint16_t handle, const std::uint8_t* data, std::uint16_t count) {
  DosHandle& file = files().handles[handle];
  if (!file.writes_through) {
    const Room room = reserve(file, std::uint64_t{file.position} + count);
    if (room == Room::reserved) return write_behind(handle, data, count);
    if (room == Room::unreservable) file.writes_through = true;
  }
  if (const std::uint16_t error = write_out(handle)) return {0, error};
  return write_host(handle, data, count);
}

// A write of 0 bytes: a disk file ends at the file pointer.
DosResult truncate_host(std::uint16_t handle) {
  if (files().handles[handle].kind == HandleKind::file) {
    if (const std::uint16_t error = write_out_file(files().handles[handle])) return {0, error};
  }
  for (;;) {
    DosHandle& target = files().handles[handle];
    if (!is_disk(target)) return {0, 0};
    const bool positioned = target.kind == HandleKind::file;
    const off_t end = positioned ? off_t{target.position} : lseek(target.fd, 0, SEEK_CUR);
    if (end >= 0 && host_truncate(target.fd, end) == 0) {
      if (positioned) {
        forget_ahead(target, target.position, UINT64_MAX - target.position);
        target.reserved_end = std::min<std::uint64_t>(target.reserved_end, target.position);
      }
      target.written = true;
      return {0, 0};
    }
    if (errno == EINTR) continue;
    const std::uint16_t error = host_failure(errno, kWritingData);
    if (error != kRetry) return {0, error};
  }
}

void capture(const DosHandle& handle, const std::uint8_t* data, std::uint16_t count) {
  if (handle.captures) files().captured.append(reinterpret_cast<const char*>(data), count);
}

// CON writes to the screen, as the BIOS teletype does.
DosResult write_console(const DosHandle& console, const std::uint8_t* data, std::uint16_t count) {
  for (std::uint16_t i = 0; i < count; ++i) teletype_output(data[i]);
  present_screen();
  capture(console, data, count);
  return {count, 0};
}

// --- Moving the file pointer ------------------------------------------------------

constexpr std::uint8_t kFromStart = 0;
constexpr std::uint8_t kFromCurrent = 1;
constexpr std::uint8_t kFromEnd = 2;

// The end of a file includes the bytes gathered for it that the host file
// does not have yet.
std::uint64_t gathered_end(const DosHandle& of) {
  std::uint64_t end = 0;
  for (const DosHandle& handle : files().handles) {
    if (handle.kind == HandleKind::file && handle.behind_length > 0 && handle.device == of.device &&
        handle.inode == of.inode) {
      end = std::max<std::uint64_t>(end, std::uint64_t{handle.behind_start} + handle.behind_length);
    }
  }
  return end;
}

SeekResult seek_file(std::uint16_t handle, std::uint8_t origin, std::int32_t offset) {
  std::uint32_t base = files().handles[handle].position;
  while (origin == kFromEnd) {
    struct stat status;
    if (fstat(files().handles[handle].fd, &status) == 0) {
      base = static_cast<std::uint32_t>(
          std::max<std::uint64_t>(status.st_size, gathered_end(files().handles[handle])));
      break;
    }
    const std::uint16_t error = host_failure(errno, kReadingData);
    if (error != kRetry) return {0, error};
  }
  if (origin == kFromStart) base = 0;
  // DOS adds in 32 bits: a pointer before the start wraps round.
  DosHandle& file = files().handles[handle];
  file.position = base + static_cast<std::uint32_t>(offset);
  return {file.position, 0};
}

SeekResult seek_stream(std::uint16_t handle, std::uint8_t origin, std::int32_t offset) {
  const int whence = origin == kFromStart ? SEEK_SET : origin == kFromCurrent ? SEEK_CUR : SEEK_END;
  const off_t distance = origin == kFromStart ? off_t{static_cast<std::uint32_t>(offset)} : offset;
  for (;;) {
    const DosHandle& stream = files().handles[handle];
    if (stream.fd < 0) return {0, 0};
    const off_t position = lseek(stream.fd, distance, whence);
    if (position >= 0) return {static_cast<std::uint32_t>(position), 0};
    // Pipes and terminals have no position; DOS's devices neither.
    if (errno == ESPIPE) return {0, 0};
    const std::uint16_t error = host_failure(errno, kReadingData, !is_disk(stream));
    if (error != kRetry) return {0, error};
  }
}

SeekResult seek_captured(DosHandle& handle, std::uint8_t origin, std::int32_t offset) {
  std::uint32_t base = handle.position;
  if (origin == kFromStart) base = 0;
  if (origin == kFromEnd) {
    base = handle.captures ? static_cast<std::uint32_t>(files().captured.size()) : 0;
  }
  handle.position = base + static_cast<std::uint32_t>(offset);
  return {handle.position, 0};
}

}  // namespace

void boot_files(const MachineSetup& setup) {
  for (DosHandle& handle : files().handles) {
    if (handle.kind != HandleKind::free) release(handle);
  }
  files() = FileState{};
  FileState& state = files();
  state.record_transfers = setup.record_transfers;
  for (DosHandle& handle : state.handles) handle = unused_handle();
  const bool host_output = setup.output == StandardHandle::host;
  state.handles[0] = standard_handle(setup.input, STDIN_FILENO, false);
  state.handles[1] = standard_handle(setup.output, STDOUT_FILENO, !host_output);
  state.handles[2] = host_output ? host_handle(STDERR_FILENO)
                                 : device_handle(HandleKind::console, kConsoleInfo, kBothAccess);
  // AUX and PRN.
  state.handles[3] = device_handle(HandleKind::absent, kOtherDeviceInfo, kBothAccess);
  state.handles[4] = device_handle(HandleKind::absent, kOtherDeviceInfo, kBothAccess);
  const bool host_terminal = setup.input == StandardHandle::host && isatty(STDIN_FILENO);
  state.terminal_fd = host_terminal ? STDIN_FILENO : -1;
}

int host_error_of_open(const std::string& host_path) {
  return files().failed_path == host_path ? files().failed_host_error : 0;
}

DosHandle* open_disk_file(const char* dos_path) {
  const HostPath host = resolve_dos_path(dos_path);
  if (host.error != 0) return nullptr;
  for (DosHandle& handle : files().handles) {
    if (handle.kind == HandleKind::file && handle.host_path == host.path) return &handle;
  }
  return nullptr;
}

// A host call failed: the DOS error it gives, after the critical-error
// handler when DOS would meet a critical error. kRetry: make the call again.
std::uint16_t host_failure(int host_error, std::uint8_t operation, bool character_device) {
  const DosFailure failure = dos_failure_of(host_error);
  if (failure.critical == kNotCritical) return fail(failure.code, failure.extended);
  return meet_critical_error(
      critical_error_on(static_cast<std::uint8_t>(failure.critical), operation, character_device));
}

int commit_directory(const std::string& directory) {
  const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int result = host_commit(fd) == 0 ? 0 : errno;
  close(fd);
  return result;
}

void write_out_all_files() {
  for (std::size_t i = 0; i < kHandleCount; ++i) {
    if (files().handles[i].behind_length > 0) write_out(static_cast<std::uint16_t>(i));
  }
}

void count_dos_call(std::uint8_t function) {
  ++files().calls[function];
}

std::uint16_t record_dos_error(std::uint16_t code) {
  files().last_error = extended_error_of(code);
  return code;
}

const std::string& captured_output() {
  return files().captured;
}

void inject_critical_error(const CriticalError& error) {
  files().critical_pending = true;
  files().injected = error;
}

std::uint32_t call_count(std::uint8_t function) {
  return files().calls[function];
}
const std::vector<std::uint16_t>& write_sizes() {
  return files().write_sizes;
}
const std::vector<std::uint16_t>& read_sizes() {
  return files().read_sizes;
}

void limit_next_write(std::uint16_t bytes) {
  files().write_limited = true;
  files().write_limit = bytes;
}

std::uint32_t host_read_calls() {
  return files().host_reads;
}
std::uint32_t host_commits() {
  return files().host_commits;
}

void fail_next_host_call(HostCall call, int host_error, int times) {
  files().faults[static_cast<std::size_t>(call)] = {times, host_error};
}

}  // namespace platform::posix

namespace platform {

using posix::count_dos_call;
using posix::record_dos_error;

std::uint8_t current_drive() {
  count_dos_call(0x19);  // Get current default drive
  return drive_counted_from_0(posix::kDriveLetter);
}

DosResult current_directory(std::uint8_t drive, char* directory) {
  count_dos_call(0x47);  // Get current directory
  std::string text;
  if ((drive != kDefaultDrive && drive != drive_counted_from_1(posix::kDriveLetter)) ||
      !posix::dos_current_directory(text) || text.size() >= posix::kDirectorySize) {
    return {0, record_dos_error(posix::kDosInvalidDrive)};
  }
  std::memcpy(directory, text.c_str(), text.size() + 1);
  return {0, 0};
}

DosResult create_file(const char* path, std::uint16_t attributes) {
  count_dos_call(0x3C);  // Create or truncate a file
  if (const std::uint16_t error = posix::injected_critical_error()) return {0, error};
  if ((attributes & posix::kVolumeOrDirectoryAttribute) != 0) {
    return {0, record_dos_error(kDosAccessDenied)};
  }
  const bool read_only = (attributes & posix::kReadOnlyAttribute) != 0;
  return posix::open_or_create(path, {posix::kBothAccess, true, read_only});
}

DosResult open_file(const char* path, std::uint8_t access) {
  count_dos_call(0x3D);  // Open a file
  if (const std::uint16_t error = posix::injected_critical_error()) return {0, error};
  // Bits 0-2: the access; the sharing and inheritance bits have no meaning here.
  const auto mode = static_cast<std::uint8_t>(access & 0x07);
  if (mode > posix::kBothAccess) return {0, record_dos_error(posix::kDosInvalidAccess)};
  return posix::open_or_create(path, {mode, false, false});
}

DosResult close_handle(std::uint16_t handle) {
  count_dos_call(0x3E);  // Close a file handle
  if (const std::uint16_t error = posix::injected_critical_error()) return {0, error};
  if (posix::handle_of(handle) == nullptr) return {0, record_dos_error(posix::kDosInvalidHandle)};
  if (const std::uint16_t error = posix::write_out(handle)) {
    if (posix::DosHandle* entry = posix::handle_of(handle)) posix::release(*entry);
    return {0, error};
  }
  // A critical-error handler that closed the file meanwhile has let it go.
  if (posix::DosHandle* entry = posix::handle_of(handle)) posix::give_back_reserved(*entry);
  for (;;) {
    posix::DosHandle* entry = posix::handle_of(handle);
    if (entry == nullptr) return {0, record_dos_error(posix::kDosInvalidHandle)};
    const int host_error = posix::commit(*entry);
    if (host_error == 0) {
      posix::release(*entry);
      return {0, 0};
    }
    const bool written = entry->written;
    const bool created = entry->created;
    // A close that the handler makes meanwhile lets the handle go at once.
    entry->written = false;
    entry->created = false;
    const std::uint16_t error = posix::host_failure(host_error, posix::kWritingData);
    entry = posix::handle_of(handle);
    if (error != posix::kRetry) {
      if (entry != nullptr) posix::release(*entry);
      return {0, error};
    }
    if (entry == nullptr) return {0, 0};
    entry->written = written;
    entry->created = created;
  }
}

DosResult read_handle(std::uint16_t handle, void* buffer, std::uint16_t count) {
  count_dos_call(0x3F);  // Read from a file or device
  if (posix::files().record_transfers) posix::files().read_sizes.push_back(count);
  if (const std::uint16_t error = posix::injected_critical_error()) return {0, error};
  const posix::DosHandle* entry = posix::handle_of(handle);
  if (entry == nullptr) return {0, record_dos_error(posix::kDosInvalidHandle)};
  if (entry->access == posix::kWriteAccess) return {0, record_dos_error(kDosAccessDenied)};
  auto* out = static_cast<std::uint8_t*>(buffer);
  switch (entry->kind) {
    case posix::HandleKind::file:
      return posix::read_file(handle, out, count);
    case posix::HandleKind::stream:
    case posix::HandleKind::console:
      return posix::read_stream(handle, out, count);
    case posix::HandleKind::absent:
      return posix::device_not_ready(posix::kReadingData);
    default:
      return {0, 0};
  }
}

DosResult write_handle(std::uint16_t handle, const void* buffer, std::uint16_t count) {
  count_dos_call(0x40);  // Write to a file or device
  const posix::DosHandle* entry = posix::handle_of(handle);
  if (posix::files().record_transfers && entry != nullptr &&
      entry->kind != posix::HandleKind::console) {
    posix::files().write_sizes.push_back(count);
  }
  if (const std::uint16_t error = posix::injected_critical_error()) return {0, error};
  entry = posix::handle_of(handle);
  if (entry == nullptr) return {0, record_dos_error(posix::kDosInvalidHandle)};
  if (entry->access == posix::kReadAccess) return {0, record_dos_error(kDosAccessDenied)};
  const auto* data = static_cast<const std::uint8_t*>(buffer);
  if (count > 0 && posix::is_disk(*entry)) count = posix::limited(count);
  switch (entry->kind) {
    case posix::HandleKind::file:
      return count == 0 ? posix::truncate_host(handle) : posix::write_file(handle, data, count);
    case posix::HandleKind::stream:
      return count == 0 ? posix::truncate_host(handle) : posix::write_host(handle, data, count);
    case posix::HandleKind::console:
      return posix::write_console(*entry, data, count);
    case posix::HandleKind::absent:
      return posix::device_not_ready(posix::kWritingData);
    default:
      posix::capture(*entry, data, count);
      return {count, 0};
  }
}

SeekResult move_file_pointer(std::uint16_t handle, std::uint8_t origin, std::int32_t offset) {
  count_dos_call(0x42);  // Move the file pointer
  if (const std::uint16_t error = posix::injected_critical_error()) return {0, error};
  posix::DosHandle* entry = posix::handle_of(handle);
  if (entry == nullptr) return {0, record_dos_error(posix::kDosInvalidHandle)};
  if (origin > posix::kFromEnd) return {0, record_dos_error(posix::kDosInvalidFunction)};
  switch (entry->kind) {
    case posix::HandleKind::file:
      return posix::seek_file(handle, origin, offset);
    case posix::HandleKind::stream:
      return posix::seek_stream(handle, origin, offset);
    case posix::HandleKind::captured:
      return posix::seek_captured(*entry, origin, offset);
    default:
      return {0, 0};
  }
}

DosResult device_information(std::uint16_t handle) {
  count_dos_call(0x44);  // IOCTL, subfunction 00h: get device information
  const posix::DosHandle* entry = posix::handle_of(handle);
  if (entry == nullptr) return {0, record_dos_error(posix::kDosInvalidHandle)};
  return {entry->info, 0};
}

DosResult set_device_information(std::uint16_t handle, std::uint16_t info) {
  count_dos_call(0x44);  // IOCTL, subfunction 01h: set device information
  posix::DosHandle* entry = posix::handle_of(handle);
  if (entry == nullptr) return {0, record_dos_error(posix::kDosInvalidHandle)};
  if (posix::is_disk(*entry)) return {0, record_dos_error(posix::kDosInvalidFunction)};
  // Before DOS 6, DH must be 0.
  if ((info >> 8) != 0 && posix::machine().core.dos_major < 6) {
    return {0, record_dos_error(posix::kDosInvalidData)};
  }
  entry->info = static_cast<std::uint16_t>((entry->info & ~kDeviceRaw) | (info & kDeviceRaw));
  return {0, 0};
}

ExtendedError extended_error() {
  count_dos_call(0x59);  // Get extended error information
  return posix::files().last_error;
}

}  // namespace platform
