// Keeping runs and signals apart on the host: the node's lock (flock on the
// current directory itself, so no file is left behind; else a record lock on
// the database), the database's checks under it, the signals held while the
// database is replaced, and the access rights that the work file takes from
// the database.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/machine.h"
#include "platform/posix/diagnostics.h"
#include "platform/posix/dos_errors.h"
#include "platform/posix/internal.h"
#include "platform/posix/machine_state.h"
#include "platform/posix/paths.h"

namespace platform::posix {
namespace {

// How long a waiting run sleeps between two tries for the lock.
constexpr long kRetryNanoseconds = 10'000'000;
constexpr mode_t kPermissionBits = 0777;
constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;

GuardState& guard_state() {
  return machine().guard;
}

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
  return host_error == EWOULDBLOCK || host_error == EACCES || host_error == EINTR;
}

// A host call failed: its DOS error, the extended error kept for 59h.
DosResult host_refusal(int host_error) {
  const DosFailure failure = dos_failure_of(host_error);
  record_dos_error(failure.extended);
  return {0, failure.code};
}

DosResult refused(std::uint16_t extended) {
  record_dos_error(extended);
  return {0, kDosAccessDenied};
}

// DOS's read-only attribute is a file without write bits: never given.
mode_t writable(mode_t permissions) {
  return (permissions & kWriteBits) == 0 ? permissions | S_IWUSR : permissions;
}

void close_fd(int& fd) {
  if (fd >= 0) hosts().close(fd);
  fd = -1;
}

enum class Entry : std::uint8_t { kMissing, kFile, kLink, kOther };

Entry entry_at(const std::string& path, struct stat& status) {
  if (hosts().lstat(path.c_str(), &status) != 0) return Entry::kMissing;
  if (S_ISREG(status.st_mode)) return Entry::kFile;
  return S_ISLNK(status.st_mode) ? Entry::kLink : Entry::kOther;
}

Entry entry_at(const std::string& path) {
  struct stat status;
  return entry_at(path, status);
}

// --- The lock --------------------------------------------------------------------

enum class Try : std::uint8_t { kLocked, kBusy, kUnlockable };

// flock on the directory itself. A host that cannot lock a directory (NFS
// answers ENOLCK) cannot give this lock at all.
Try lock_directory() {
  GuardState& guard = guard_state();
  if (guard.directory_fd < 0) {
    guard.directory_fd = hosts().open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (guard.directory_fd < 0) return Try::kUnlockable;
  }
  if (hosts().flock(guard.directory_fd, LOCK_EX | LOCK_NB) == 0) return Try::kLocked;
  const int host_error = errno;
  if (host_error == EWOULDBLOCK || host_error == EINTR) return Try::kBusy;
  close_fd(guard.directory_fd);
  return Try::kUnlockable;
}

// A record lock on the whole file, owned by the open file description: the
// program's own opens and closes of the file do not give it up.
bool lock_record(int fd, int& host_error) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (hosts().lock_record(fd, F_OFD_SETLK, &lock) == 0) return true;
  host_error = errno;
  return false;
}

int open_for_lock(const std::string& path) {
  return hosts().open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
}

bool same_file(int fd, const std::string& path) {
  struct stat held;
  struct stat named;
  return hosts().fstat(fd, &held) == 0 && hosts().lstat(path.c_str(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// Locks the file now under the name; busy while another run holds it, and
// again when the name was given to another file meanwhile (a run that
// finished its replacement). Unlockable with the open's error when the file
// cannot be opened.
Try lock_named(const std::string& path, int& fd, int& open_error) {
  fd = open_for_lock(path);
  open_error = fd < 0 ? errno : 0;
  if (fd < 0) return Try::kUnlockable;
  int host_error = 0;
  if (!lock_record(fd, host_error)) {
    close_fd(fd);
    return is_contention(host_error) ? Try::kBusy : Try::kUnlockable;
  }
  if (same_file(fd, path)) return Try::kLocked;
  close_fd(fd);
  return Try::kBusy;
}

// The record lock: on the database; while the database is missing, on the
// work file, which the run between its two commands holds too.
Try lock_database() {
  GuardState& guard = guard_state();
  int open_error = 0;
  const Try database = lock_named(guard.database, guard.database_fd, open_error);
  if (database != Try::kUnlockable || open_error != ENOENT) return database;
  const Try work = lock_named(guard.work_file, guard.database_fd, open_error);
  if (work == Try::kBusy) return Try::kBusy;
  // A work file that no run holds: it is locked, and checked below.
  if (work == Try::kLocked && entry_at(guard.database) == Entry::kMissing) return Try::kLocked;
  close_fd(guard.database_fd);
  return entry_at(guard.database) == Entry::kMissing ? Try::kUnlockable : Try::kBusy;
}

bool record_lock_asked() {
  const char* lock = std::getenv("TAMRIX_LOCK");
  return lock != nullptr && std::strcmp(lock, "record") == 0;
}

Try try_lock(bool& by_record) {
  if (!by_record) {
    const Try directory = lock_directory();
    if (directory != Try::kUnlockable) return directory;
    by_record = true;
  }
  return lock_database();
}

// --- The database under the lock ------------------------------------------------

// The host file that a name reaches, present or missing. False when it
// cannot be looked up (an ambiguous name, a directory that cannot be read),
// with a line for the sysop: the run then stops.
bool resolve_into(const char* dos_path, std::string& host_path) {
  const HostPath host = resolve_dos_path(dos_path);
  if (host.error == 0 || host.error == kDosFileNotFound) {
    host_path = host.path;
    return true;
  }
  if (!run_failed()) {
    diagnose(std::string(dos_path) + ": cannot be looked up in " + host.path +
             (host.error == kDosAccessDenied ? ": permission denied" : ": no such directory"));
  }
  return false;
}

// A work file ends with a line end when its run closed it: every line is
// written with CR LF.
bool is_complete(const std::string& path) {
  const int fd = hosts().open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
  if (fd < 0) return false;
  struct stat status;
  char end[2] = {};
  const bool complete =
      hosts().fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
      (status.st_size == 0 ||
       (status.st_size >= 2 && hosts().pread(fd, end, 2, status.st_size - 2) == 2 &&
        end[0] == '\r' && end[1] == '\n'));
  hosts().close(fd);
  return complete;
}

// The rename that a run stopped between its two commands did not make; never
// over a file of the name. False with errno when it failed.
bool finish_rename() {
  const GuardState& guard = guard_state();
  if (!rename_without_replacing(guard.work_file, guard.database)) return false;
  const int host_error = commit_directory(directory_of(guard.database));
  errno = host_error;
  return host_error == 0;
}

DosResult check_database() {
  const GuardState& guard = guard_state();
  struct stat status;
  switch (entry_at(guard.database, status)) {
    case Entry::kFile:
      return {0, 0};
    case Entry::kLink:
      diagnose(guard.database +
               ": the database is a symbolic link; it must be a regular file (to share one "
               "database, run every node in its directory)");
      return refused(kDosAccessDenied);
    case Entry::kOther:
      diagnose(guard.database + ": the database is not a regular file");
      return refused(kDosAccessDenied);
    case Entry::kMissing:
      break;
  }
  if (!is_complete(guard.work_file)) return {0, 0};
  if (!finish_rename()) {
    diagnose(guard.work_file + ": holds the new database of an earlier run, but could not be " +
             "renamed to " + name_of(guard.database) + ": " + host_error_text(errno));
    return host_refusal(errno);
  }
  inform(directory_of(guard.database) + ": an earlier run stopped between its two commands; " +
         name_of(guard.work_file) + " was renamed to " + name_of(guard.database) + " to finish it");
  return {0, 0};
}

}  // namespace
}  // namespace platform::posix

namespace platform {

// A lock still held by an earlier run on this machine is given up first. The
// names are looked up again at every try: a run that finished meanwhile may
// have given the database another spelling.
DosResult lock_node(const char* database_path, const char* work_path, std::uint16_t seconds) {
  unlock_node();
  posix::GuardState& guard = posix::guard_state();
  bool by_record = posix::record_lock_asked();
  const double deadline = posix::seconds_now() + seconds;
  // A name that cannot be looked up stops the run: it never goes on unlocked.
  const auto resolved = [&] {
    if (posix::resolve_into(database_path, guard.database) &&
        posix::resolve_into(work_path, guard.work_file)) {
      return true;
    }
    unlock_node();
    return false;
  };
  for (;;) {
    if (!resolved()) return posix::refused(kDosAccessDenied);
    const posix::Try attempt = posix::try_lock(by_record);
    if (attempt != posix::Try::kBusy) break;
    if (posix::seconds_now() >= deadline) {
      posix::diagnose("another run holds " + posix::directory_of(guard.database) + " (waited " +
                      std::to_string(seconds) + " s)");
      unlock_node();
      return posix::refused(kDosLockViolation);
    }
    posix::pause_before_retry();
  }
  // Under the lock: the names as the run that held it left them.
  if (!resolved()) return posix::refused(kDosAccessDenied);
  return posix::check_database();
}

// The outcome is looked at under the names as DOS reaches them now: REN gave
// a database found as TAMRIX.DAT the name tamrix.dat.
void check_replacement() {
  using posix::Entry;
  posix::GuardState& guard = posix::guard_state();
  if (guard.database.empty()) return;
  const std::string database_name = guard.database;
  const std::string work_name = guard.work_file;
  if (!posix::resolve_into(database_name.c_str(), guard.database) ||
      !posix::resolve_into(work_name.c_str(), guard.work_file)) {
    return;
  }
  const Entry database = posix::entry_at(guard.database);
  const Entry work_file = posix::entry_at(guard.work_file);
  if (database == Entry::kFile && work_file == Entry::kMissing) return;
  const std::string directory = posix::directory_of(guard.database);
  const std::string dat = posix::name_of(guard.database);
  const std::string tmp = posix::name_of(guard.work_file);
  if (database == Entry::kMissing && work_file == Entry::kFile) {
    posix::diagnose(directory + ": the new database is in " + tmp + " and " + dat +
                    " is missing; run 'mv " + tmp + " " + dat + "' there to finish");
  } else if (database != Entry::kMissing && work_file != Entry::kMissing) {
    posix::diagnose(directory + ": " + dat + " was not replaced (its del or ren failed); the new " +
                    "database is in " + tmp + ": mend the cause, then run 'mv -f " + tmp + " " +
                    dat + "' there");
  } else {
    posix::diagnose(directory + ": after the replacement " + dat + " is " +
                    (database == Entry::kMissing ? "missing" : "not a regular file") + " and " +
                    tmp + " is " + (work_file == Entry::kMissing ? "missing" : "there"));
  }
}

// Closing the descriptors gives the locks up.
void unlock_node() {
  posix::GuardState& guard = posix::guard_state();
  posix::close_fd(guard.directory_fd);
  posix::close_fd(guard.database_fd);
  posix::close_fd(guard.work_fd);
  guard.database.clear();
  guard.work_file.clear();
}

// The blocked mask is inherited by the command interpreter, so that DEL and
// REN are not cut either.
void hold_signals() {
  posix::GuardState& guard = posix::guard_state();
  if (guard.signals_held) return;
  const sigset_t held = posix::ending_signals();
  sigprocmask(SIG_BLOCK, &held, &guard.mask_before);
  guard.signals_held = true;
}

// A signal that came meanwhile is delivered here: the terminal is given back
// by the presenter's handler, then the run ends.
void release_signals() {
  posix::GuardState& guard = posix::guard_state();
  if (!guard.signals_held) return;
  guard.signals_held = false;
  sigprocmask(SIG_SETMASK, &guard.mask_before, nullptr);
}

// Through the descriptors of the open files, so that no other file that took
// one of the names meanwhile is read or changed. The group first, then the
// bits: at no moment can anyone read the file who could not read it before
// or after. A work file beside a record-locked database is locked too: a run
// that finds the database missing waits on it.
DosResult copy_file_access(const char* from_path, const char* to_path) {
  posix::DosHandle* from = posix::open_disk_file(from_path);
  posix::DosHandle* to = posix::open_disk_file(to_path);
  if (from == nullptr || to == nullptr) return {0, posix::record_dos_error(kDosFileNotFound)};
  struct stat source {};
  struct stat target {};
  if (posix::hosts().fstat(from->fd, &source) != 0 || posix::hosts().fstat(to->fd, &target) != 0) {
    return posix::host_refusal(errno);
  }
  // A group the process is not a member of cannot be given: the group stays.
  if (target.st_gid != source.st_gid && posix::hosts().fchown(to->fd, -1, source.st_gid) != 0 &&
      errno != EPERM) {
    return posix::host_refusal(errno);
  }
  const mode_t permissions = posix::writable(source.st_mode & posix::kPermissionBits);
  if (posix::hosts().fchmod(to->fd, permissions) != 0) return posix::host_refusal(errno);
  posix::GuardState& guard = posix::guard_state();
  if (guard.database_fd >= 0 && guard.work_fd < 0 && to->host_path == guard.work_file) {
    guard.work_fd = posix::hosts().dup(to->fd);
    int host_error = 0;
    if (guard.work_fd >= 0) posix::lock_record(guard.work_fd, host_error);
  }
  return {0, 0};
}

}  // namespace platform
