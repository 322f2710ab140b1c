// Keeping runs and signals apart on the host: the current directory's lock
// (flock on the directory itself, so no file is left behind), the signals
// held while the database is replaced, and the access rights that the work
// file takes from the database.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>

#include "platform/machine.h"
#include "platform/posix/dos_errors.h"
#include "platform/posix/internal.h"

namespace platform::posix {
namespace {

// How long a waiting run sleeps between two tries for the lock.
constexpr long kRetryNanoseconds = 10'000'000;
constexpr mode_t kPermissionBits = 0777;
constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;

// What the guard holds: the locked directory's descriptor and the signal
// mask from before the hold.
struct GuardState {
  int directory_fd = -1;
  bool signals_held = false;
  sigset_t mask_before;
};

GuardState guard;

// The signals that end a run, and so might cut the replacement in two.
sigset_t ending_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int number : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE}) sigaddset(&set, number);
  return set;
}

double seconds_now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void pause_before_retry() {
  const timespec pause{0, kRetryNanoseconds};
  nanosleep(&pause, nullptr);
}

// Another run holds the lock (or a signal cut the try short): try again.
bool is_contention(int host_error) {
  return host_error == EWOULDBLOCK || host_error == EINTR;
}

// A host call failed: its DOS error, the extended error kept for 59h.
DosResult host_refusal(int host_error) {
  const DosFailure failure = dos_failure_of(host_error);
  record_dos_error(failure.extended);
  return {0, failure.code};
}

// DOS's read-only attribute is a file without write bits: never given.
mode_t writable(mode_t permissions) {
  return (permissions & kWriteBits) == 0 ? permissions | S_IWUSR : permissions;
}

}  // namespace
}  // namespace platform::posix

namespace platform {

using posix::guard;

// A lock still held by an earlier run on this machine is given up first.
DosResult lock_current_directory(std::uint16_t seconds) {
  unlock_current_directory();
  const int fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return {0, 0};
  const double deadline = posix::seconds_now() + seconds;
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
      guard.directory_fd = fd;
      return {0, 0};
    }
    if (!posix::is_contention(errno)) {
      // A file system without locks: the run goes on as the DOS build does.
      close(fd);
      return {0, 0};
    }
    if (posix::seconds_now() >= deadline) {
      close(fd);
      posix::record_dos_error(kDosLockViolation);
      return {0, kDosAccessDenied};
    }
    posix::pause_before_retry();
  }
}

// Closing the descriptor gives the lock up.
void unlock_current_directory() {
  if (guard.directory_fd < 0) return;
  close(guard.directory_fd);
  guard.directory_fd = -1;
}

// The blocked mask is inherited by the command interpreter, so that DEL and
// REN are not cut either.
void hold_signals() {
  if (guard.signals_held) return;
  const sigset_t held = posix::ending_signals();
  sigprocmask(SIG_BLOCK, &held, &guard.mask_before);
  guard.signals_held = true;
}

// A signal that came meanwhile is delivered here: the terminal is given back
// by the presenter's handler, then the run ends.
void release_signals() {
  if (!guard.signals_held) return;
  guard.signals_held = false;
  sigprocmask(SIG_SETMASK, &guard.mask_before, nullptr);
}

// The group first, then the bits: at no moment can anyone read the file who
// could not read it before or after.
DosResult copy_file_access(const char* from_path, const char* to_path) {
  const posix::HostPath from = posix::resolve_dos_path(from_path);
  if (from.error != 0) return {0, posix::record_dos_error(from.error)};
  const posix::HostPath to = posix::resolve_dos_path(to_path);
  if (to.error != 0) return {0, posix::record_dos_error(to.error)};
  struct stat source {};
  struct stat target {};
  if (stat(from.path.c_str(), &source) != 0 || stat(to.path.c_str(), &target) != 0) {
    return posix::host_refusal(errno);
  }
  // A group the process is not a member of cannot be given: the group stays.
  if (target.st_gid != source.st_gid && chown(to.path.c_str(), -1, source.st_gid) != 0 &&
      errno != EPERM) {
    return posix::host_refusal(errno);
  }
  const mode_t permissions = posix::writable(source.st_mode & posix::kPermissionBits);
  if ((target.st_mode & posix::kPermissionBits) != permissions &&
      chmod(to.path.c_str(), permissions) != 0) {
    return posix::host_refusal(errno);
  }
  return {0, 0};
}

}  // namespace platform
