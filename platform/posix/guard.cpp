// Keeping runs and signals apart on the host: the node's lock (an
// open-file-description lock on the lock file, which every host that mounts
// the node directory shares), the database's checks under it, the record of
// a replacement that a later run may finish, the work file removed by a
// signal that ends the run before the replacement, the signals held while
// the database is replaced, and the access rights that the work file takes
// from the database. On request, the database that a run replaces is kept as
// its backup. A check of the node (node_check.h) looks at the lock file
// without taking it, and notes each change instead of making it.
#include "platform/posix/guard.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "platform/machine.h"
#include "platform/posix/critical_errors.h"
#include "platform/posix/diagnostics.h"
#include "platform/posix/directory.h"
#include "platform/posix/handles.h"
#include "platform/posix/host_calls.h"
#include "platform/posix/host_errors.h"
#include "platform/posix/node_check.h"
#include "platform/posix/paths.h"
#include "platform/posix/transfers.h"

namespace platform::posix {
namespace {

constexpr const char* kLockName = "tamrix.lck";
// How long a waiting run sleeps between two tries for the lock, or between
// two lookups of a database that a network client shows stale.
constexpr long kRetryNanoseconds = 10'000'000;
constexpr int kLookups = 5;
constexpr int kNewLockFileTries = 100;
// How long a half-done replacement without its proof is looked at again
// before the run gives up: a network client shows another host's record and
// work file only once its cached sizes and times expire (a second by default).
constexpr int kSettleTries = 25;
constexpr long kSettleNanoseconds = 100'000'000;
constexpr long kLongestWait = 3600;
constexpr mode_t kPermissionBits = 0777;
constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;
constexpr std::size_t kRemovingSignals = 5;
constexpr int kEndingSignals[kRemovingSignals] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE};

// The lock file's descriptor, which holds the node's lock; the host files of
// the replacement; the actions that the ending signals had before the work
// file was the run's own; and the signal mask from before the hold.
struct GuardState {
  int lock_fd = -1;
  std::string lock_file;
  std::string database_name;  // the DOS paths
  std::string work_name;
  std::string database;  // and the host files they name
  std::string work_file;
  bool database_listed = false;  // found in its directory's listing
  volatile sig_atomic_t owns_work_file = 0;
  std::array<struct sigaction, kRemovingSignals> actions_before{};
  std::array<bool, kRemovingSignals> removing{};
  bool signals_held = false;
  sigset_t mask_before;
};

GuardState& guard_state() {
  static GuardState state;
  return state;
}

// The signals that end a run, and so might cut the replacement in two.
sigset_t ending_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int number : kEndingSignals) sigaddset(&set, number);
  return set;
}

double seconds_now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void pause_for(long nanoseconds) {
  send_standard_output();
  const timespec pause{0, nanoseconds};
  nanosleep(&pause, nullptr);
}

void pause_before_retry() {
  pause_for(kRetryNanoseconds);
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

bool same_inode(const struct stat& one, const struct stat& other) {
  return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

enum class Entry : std::uint8_t { kMissing, kFile, kLink, kOther, kUnsettled };

Entry entry_at(const std::string& path, struct stat& status) {
  if (hosts().lstat(path.c_str(), &status) != 0) return Entry::kMissing;
  if (S_ISREG(status.st_mode)) return Entry::kFile;
  return S_ISLNK(status.st_mode) ? Entry::kLink : Entry::kOther;
}

Entry entry_at(const std::string& path) {
  struct stat status;
  return entry_at(path, status);
}

// --- The lock file ---------------------------------------------------------------

// The wait for another run: TAMRIX_LOCK_WAIT seconds where it is set, else
// the seconds given.
std::uint16_t lock_wait(std::uint16_t seconds) {
  const char* text = std::getenv("TAMRIX_LOCK_WAIT");
  if (text == nullptr) return seconds;
  char* end = nullptr;
  errno = 0;
  const long wanted = std::strtol(text, &end, 10);
  if (*text >= '0' && *text <= '9' && *end == '\0' && errno == 0 && wanted <= kLongestWait) {
    return static_cast<std::uint16_t>(wanted);
  }
  inform(std::string("TAMRIX_LOCK_WAIT=") + text + " is not a number of seconds from 0 to " +
         std::to_string(kLongestWait) + "; " + std::to_string(seconds) + " s used");
  return seconds;
}

// A new lock file takes the group of the database (of the directory while
// there is none), where the process may give it, and lets that group lock it
// when the group may read the database.
int give_lock_file_access(int fd, const std::string& database) {
  struct stat source;
  if (hosts().stat(database.c_str(), &source) != 0 &&
      hosts().stat(directory_of(database).c_str(), &source) != 0) {
    return 0;
  }
  if (hosts().fchown(fd, -1, source.st_gid) != 0 && errno != EPERM) return errno;
  const mode_t mode = (source.st_mode & S_IRGRP) != 0 ? 0660 : 0600;
  return hosts().fchmod(fd, mode) == 0 ? 0 : errno;
}

// An existing lock file is used as it is, when it is a regular file of one
// name that others cannot write: through a link, or one that anyone could
// empty, no run could trust what it records.
std::string lock_file_fault(int fd) {
  struct stat status;
  if (hosts().fstat(fd, &status) != 0) return host_error_text(errno);
  if (!S_ISREG(status.st_mode)) return "it is not a regular file; remove it";
  if (status.st_nlink != 1) return "it has more than one hard link; remove it";
  if ((status.st_mode & S_IWOTH) != 0) return "others may write it; run 'chmod o-w' on it";
  return "";
}

// The run's lines for a lock file it cannot open or use, or whose lock it
// cannot take.
void say_unopened(const std::string& path, int host_error) {
  diagnose(
      path + ": the lock file cannot be opened: " +
      (host_error == ELOOP ? "it is a symbolic link; remove it" : host_error_text(host_error)));
}

void say_unusable(const std::string& path, const std::string& fault) {
  diagnose(path + ": the lock file cannot be used: " + fault);
}

void say_untaken(const std::string& path, int host_error) {
  diagnose(path + ": the lock cannot be taken: " + host_error_text(host_error));
}

// Opens the lock file, creating it when it is missing. Gives the descriptor,
// or -1 after a line for the sysop.
int open_lock_file(const std::string& path, const std::string& database) {
  constexpr int kFlags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  // A lock file that another node user has just made is private to that
  // user until its group and mode are set: refused opens are tried again
  // for a second before they stop the run.
  int refusals = 0;
  for (;;) {
    int fd = hosts().open(path.c_str(), kFlags, 0);
    if (fd < 0 && errno == EACCES && ++refusals < kNewLockFileTries) {
      pause_before_retry();
      continue;
    }
    if (fd < 0 && errno == ENOENT) {
      fd = hosts().open(path.c_str(), kFlags | O_CREAT | O_EXCL, 0600);
      // Another run made it meanwhile: that one is opened.
      if (fd < 0 && errno == EEXIST) continue;
      if (fd >= 0) {
        if (const int host_error = give_lock_file_access(fd, database)) {
          close_fd(fd);
          diagnose(path + ": the lock file cannot be given its access rights: " +
                   host_error_text(host_error));
          return -1;
        }
        return fd;
      }
    }
    if (fd < 0) {
      say_unopened(path, errno);
      return -1;
    }
    const std::string fault = lock_file_fault(fd);
    if (fault.empty()) return fd;
    close_fd(fd);
    say_unusable(path, fault);
    return -1;
  }
}

enum class Try : std::uint8_t { kLocked, kBusy, kFailed, kReplaced };

// An exclusive lock on the whole file, owned by the open file description:
// a child that holds the descriptor holds the lock too. EAGAIN or EACCES is
// another run holding it; any other failure is a lock that cannot be had.
Try lock_once(int fd, int& host_error) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (hosts().lock_record(fd, F_OFD_SETLK, &lock) == 0) return Try::kLocked;
  host_error = errno;
  if (host_error == EAGAIN || host_error == EACCES || host_error == EINTR) return Try::kBusy;
  return Try::kFailed;
}

// Locked, and still the file under the name: a sysop who removed the lock
// file meanwhile would otherwise let two runs lock two files. The one under
// the name is then opened and locked in its place.
Try lock_named(const std::string& path, int fd, int& host_error) {
  const Try locked = lock_once(fd, host_error);
  if (locked != Try::kLocked) return locked;
  struct stat held;
  struct stat named;
  if (hosts().fstat(fd, &held) == 0 && hosts().lstat(path.c_str(), &named) == 0 &&
      same_inode(held, named)) {
    return Try::kLocked;
  }
  return Try::kReplaced;
}

// --- The record of a replacement --------------------------------------------------

// What identifies the work file alike on every client of a network file
// system: its inode number, size and modification time (not its device).
std::string record_of(const std::string& work_name, const struct stat& file) {
  char text[160];
  std::snprintf(text, sizeof text, "replacing %s inode=%llu size=%lld mtime=%lld.%09ld\n",
                work_name.c_str(), static_cast<unsigned long long>(file.st_ino),
                static_cast<long long>(file.st_size), static_cast<long long>(file.st_mtim.tv_sec),
                static_cast<long>(file.st_mtim.tv_nsec));
  return text;
}

// The lock file's record, or "" when it holds none. False with errno when it
// cannot be read.
bool read_record(std::string& record) {
  record.clear();
  // A lock file that a check found missing records nothing.
  if (guard_state().lock_fd < 0) return true;
  char text[256];
  const ssize_t got = again_on_interrupt(
      [&] { return hosts().pread(guard_state().lock_fd, text, sizeof text, 0); });
  if (got < 0) return false;
  record.assign(text, static_cast<std::size_t>(got));
  return true;
}

// The record written at the start of the file and made durable; cleared, the
// file is empty. Gives 0 or the host error.
int write_record(const std::string& record) {
  if (checking()) {
    note_change(record.empty() ? "clear the record of a replacement in " + guard_state().lock_file
                               : "record the replacement in " + guard_state().lock_file);
    return 0;
  }
  const int fd = guard_state().lock_fd;
  if (write_all_at(fd, record.data(), record.size(), 0) != record.size()) return errno;
  if (hosts().ftruncate(fd, static_cast<off_t>(record.size())) != 0) return errno;
  return hosts().fsync(fd) == 0 ? 0 : errno;
}

DosResult clear_record() {
  if (const int host_error = write_record("")) {
    diagnose(guard_state().lock_file +
             ": the record of the replacement cannot be cleared: " + host_error_text(host_error));
    return host_refusal(host_error);
  }
  return {0, 0};
}

// --- The database under the lock ------------------------------------------------

// The host file that a name reaches, present or missing, and whether its
// directory lists it. None when it cannot be looked up (an ambiguous name, a
// directory that cannot be read), after a line for the sysop: the run then
// stops.
std::optional<bool> resolve_into(const char* dos_path, std::string& host_path) {
  const HostPath host = resolve_dos_path(dos_path);
  if (host.error == 0 || host.error == kDosFileNotFound) {
    host_path = host.path;
    return host.error == 0;
  }
  if (!run_failed()) {
    diagnose(std::string(dos_path) + ": cannot be looked up in " + host.path +
             (host.error == kDosAccessDenied ? ": permission denied" : ": no such directory"));
  }
  return std::nullopt;
}

// Both names of the run resolved again into the guard's host paths.
bool resolve_names() {
  GuardState& guard = guard_state();
  const std::optional<bool> database = resolve_into(guard.database_name.c_str(), guard.database);
  if (!database) return false;
  guard.database_listed = *database;
  return resolve_into(guard.work_name.c_str(), guard.work_file).has_value();
}

// The database looked up afresh and opened, and the file opened compared with
// the entry under the name: a network client may still show a file that
// another host has just replaced (ESTALE, or two files), and is asked again.
Entry fresh_entry(const std::string& path, struct stat& status) {
  for (int lookup = 0; lookup < kLookups; ++lookup) {
    if (lookup > 0) pause_before_retry();
    if (hosts().lstat(path.c_str(), &status) != 0) {
      if (errno == ESTALE) continue;
      return Entry::kMissing;
    }
    if (!S_ISREG(status.st_mode)) return S_ISLNK(status.st_mode) ? Entry::kLink : Entry::kOther;
    const int fd =
        hosts().open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
    if (fd < 0) {
      if (errno == ESTALE || errno == ENOENT || errno == ELOOP) continue;
      // The program's own open meets the same refusal and reports it.
      return Entry::kFile;
    }
    struct stat held;
    const bool same = hosts().fstat(fd, &held) == 0 && same_inode(held, status);
    hosts().close(fd);
    if (same) {
      status = held;
      return Entry::kFile;
    }
  }
  return Entry::kUnsettled;
}

// The rename that a run stopped between its two commands did not make; never
// over a file of the name. False with errno when it failed.
bool finish_rename() {
  const GuardState& guard = guard_state();
  if (checking()) {
    note_change("rename " + guard.work_file + " to " + name_of(guard.database));
    view_as_renamed(guard.work_file, guard.database);
    return true;
  }
  if (!rename_without_replacing(guard.work_file, guard.database)) return false;
  const int host_error = commit_directory(directory_of(guard.database));
  errno = host_error;
  return host_error == 0;
}

// The work file is the one the record names: same name, inode, size and time.
bool proves(const std::string& record, Entry work_file, const struct stat& work) {
  return work_file == Entry::kFile && work.st_nlink == 1 && !record.empty() &&
         record == record_of(name_of(guard_state().work_file), work);
}

// No database: the work file becomes it only when the lock file records it as
// the new database of a run that stopped between its two commands.
DosResult finish_recorded_replacement(std::string record) {
  const GuardState& guard = guard_state();
  struct stat work;
  Entry work_file = entry_at(guard.work_file, work);
  // Nothing to finish: the program's open tells the sysop the database is missing.
  if (work_file == Entry::kMissing) return {0, 0};
  const std::string directory = directory_of(guard.database);
  const std::string dat = name_of(guard.database);
  const std::string tmp = name_of(guard.work_file);
  for (int settle = 0; settle < kSettleTries && !proves(record, work_file, work); ++settle) {
    pause_for(kSettleNanoseconds);
    if (!read_record(record)) break;
    work_file = entry_at(guard.work_file, work);
  }
  if (!proves(record, work_file, work)) {
    diagnose(directory + ": " + dat + " is missing and " + tmp + " stands there, but " +
             name_of(guard.lock_file) +
             (record.empty() ? " records no replacement"
                             : " records another file than " + tmp + " as the new database") +
             "; nothing was changed: if " + tmp + " holds the whole database, run 'mv " + tmp +
             " " + dat + "' there");
    return refused(kDosAccessDenied);
  }
  if (!finish_rename()) {
    diagnose(guard.work_file + ": holds the new database of an earlier run, but could not be " +
             "renamed to " + dat + ": " + host_error_text(errno));
    return host_refusal(errno);
  }
  inform(directory + ": an earlier run stopped between its two commands; " + tmp +
         " was renamed to " + dat + " to finish it");
  return clear_record();
}

// --- The backup of the database ---------------------------------------------------

constexpr const char* kBackupName = "tamrix.bak";

// TAMRIX_BACKUP=1 (exactly) asks for the backup; unset or anything else, none.
bool backup_wanted() {
  const char* text = std::getenv("TAMRIX_BACKUP");
  return text != nullptr && std::string(text) == "1";
}

// The backup's DOS path: the database's, with the backup's name.
std::string backup_dos_path() {
  const std::string& database = guard_state().database_name;
  const std::size_t end = database.find_last_of("\\/:");
  return (end == std::string::npos ? "" : database.substr(0, end + 1)) + kBackupName;
}

enum class SecondName : std::uint8_t { kBackup, kOther, kUnresolved };

// Whether the database's one other name is this directory's tamrix.bak, as a
// run leaves it that was stopped between its backup and its DEL: the old
// lines live on there by design.
SecondName second_name_of(const struct stat& database) {
  if (database.st_nlink != 2) return SecondName::kOther;
  std::string backup;
  const std::optional<bool> listed = resolve_into(backup_dos_path().c_str(), backup);
  if (!listed) return SecondName::kUnresolved;
  struct stat status;
  return *listed && entry_at(backup, status) == Entry::kFile && same_inode(status, database)
             ? SecondName::kBackup
             : SecondName::kOther;
}

std::string backup_failure_hint(int host_error) {
  if (host_error == EPERM) {
    return " (a file system without hard links, or a database this user may not write, which "
           "the kernel's protected_hardlinks refuses to link: give the node users' group write "
           "access to it)";
  }
  return host_error == EOPNOTSUPP ? " (a file system without hard links)" : "";
}

// An older backup's name is removed, never what it reaches: a symbolic link,
// or a second name of another file, leaves that file as it is. A directory or
// a device under the name is the sysop's, and stays.
DosResult remove_older_backup(const std::string& older) {
  struct stat status;
  const Entry entry = entry_at(older, status);
  if (entry == Entry::kOther) {
    diagnose(older + ": the backup cannot be kept: " +
             (S_ISDIR(status.st_mode) ? "a directory" : "a file that is not a regular one") +
             " has its name; remove or rename it");
    return refused(kDosAccessDenied);
  }
  if (entry == Entry::kMissing || hosts().unlink(older.c_str()) == 0 || errno == ENOENT) {
    return {0, 0};
  }
  const int host_error = errno;
  diagnose(older + ": the older backup cannot be removed: " + host_error_text(host_error));
  return host_refusal(host_error);
}

// With TAMRIX_BACKUP=1 the database that the run is about to replace gets the
// second name tamrix.bak (an older backup removed first), and the directory
// is committed. A backup that cannot be kept stops the run before its
// commands, the database untouched.
DosResult keep_backup() {
  if (!backup_wanted()) return {0, 0};
  const GuardState& guard = guard_state();
  std::string older;
  const std::optional<bool> listed = resolve_into(backup_dos_path().c_str(), older);
  if (!listed) return refused(kDosAccessDenied);
  if (*listed) {
    if (const DosResult removed = remove_older_backup(older); removed.error != 0) return removed;
  }
  const std::string directory = directory_of(guard.database);
  const std::string backup = directory + "/" + kBackupName;
  int host_error = hosts().link(guard.database.c_str(), backup.c_str()) == 0 ? 0 : errno;
  if (host_error != 0) {
    diagnose(backup +
             ": the database cannot be kept as its backup: " + host_error_text(host_error) +
             backup_failure_hint(host_error) + (*listed ? "; the older backup was removed" : ""));
    return host_refusal(host_error);
  }
  host_error = commit_directory(directory);
  if (host_error != 0) {
    diagnose(backup +
             ": the backup cannot be committed to the directory: " + host_error_text(host_error));
    return host_refusal(host_error);
  }
  return {0, 0};
}

// A database of more than one name would keep its old lines under the
// other: refused, except the two names that a rename made by a link and an
// unlink leaves when it is cut in between, which is a finished rename.
DosResult check_linked_database(const struct stat& database) {
  const GuardState& guard = guard_state();
  const std::string directory = directory_of(guard.database);
  const std::string tmp = name_of(guard.work_file);
  struct stat work;
  if (entry_at(guard.work_file, work) == Entry::kFile && same_inode(work, database) &&
      database.st_nlink == 2) {
    if (checking()) {
      note_change("remove " + guard.work_file + ", a second name of " + name_of(guard.database));
      view_as_renamed(guard.work_file, guard.database);
    } else if (hosts().unlink(guard.work_file.c_str()) != 0 ||
               (errno = commit_directory(directory)) != 0) {
      diagnose(guard.work_file +
               ": the second name of the database cannot be removed: " + host_error_text(errno));
      return host_refusal(errno);
    }
    inform(directory + ": " + tmp + " was a second name of " + name_of(guard.database) +
           ", as a ren cut between its link and its unlink leaves it; it was removed");
    return clear_record();
  }
  diagnose(guard.database + ": the database has " + std::to_string(database.st_nlink) +
           " hard links; it must have one (a replaced database would live on under the others): " +
           "remove the other names, or make it a copy of its own");
  return refused(kDosAccessDenied);
}

// untouched: the node is as the names were resolved, nothing renamed or
// removed (no record, no second name).
DosResult check_database(bool& untouched) {
  const GuardState& guard = guard_state();
  untouched = false;
  std::string record;
  if (!read_record(record)) {
    diagnose(guard.lock_file + ": the lock file cannot be read: " + host_error_text(errno));
    return host_refusal(errno);
  }
  // The directory's listing says whether the database is there: a network
  // client lists what its server holds, while a lookup by name may still show
  // a database that another host's DEL has just removed.
  struct stat status;
  switch (guard.database_listed ? fresh_entry(guard.database, status) : Entry::kMissing) {
    case Entry::kFile:
      if (status.st_nlink > 1) {
        const SecondName second = second_name_of(status);
        if (second == SecondName::kUnresolved) return refused(kDosAccessDenied);
        if (second == SecondName::kOther) return check_linked_database(status);
      }
      // A record of a replacement that is done, or never began.
      if (!record.empty()) return clear_record();
      untouched = true;
      return {0, 0};
    case Entry::kLink:
      diagnose(guard.database +
               ": the database is a symbolic link; it must be a regular file (to share one "
               "database, run every node in its directory)");
      return refused(kDosAccessDenied);
    case Entry::kOther:
      diagnose(guard.database + ": the database is not a regular file");
      return refused(kDosAccessDenied);
    case Entry::kUnsettled:
      diagnose(guard.database + ": the file opened under the name is not the one the name shows, " +
               "after " + std::to_string(kLookups) + " lookups (another host replacing it?)");
      return refused(kDosAccessDenied);
    case Entry::kMissing:
      break;
  }
  return finish_recorded_replacement(record);
}

// --- The work file removed by an ending signal ------------------------------------

// The work file of a run that a signal ends before its replacement is
// removed; then the signal takes the action it had before.
void remove_work_file_and_end(int number) {
  GuardState& guard = guard_state();
  if (guard.owns_work_file != 0) hosts().unlink(guard.work_file.c_str());
  guard.owns_work_file = 0;
  struct sigaction ending {};
  ending.sa_handler = SIG_DFL;
  for (std::size_t i = 0; i < kRemovingSignals; ++i) {
    if (kEndingSignals[i] == number && guard.removing[i]) ending = guard.actions_before[i];
  }
  sigaction(number, &ending, nullptr);
  raise(number);
}

void stop_removing_on_signal() {
  GuardState& guard = guard_state();
  guard.owns_work_file = 0;
  for (std::size_t i = 0; i < kRemovingSignals; ++i) {
    if (!guard.removing[i]) continue;
    struct sigaction current {};
    sigaction(kEndingSignals[i], nullptr, &current);
    if (current.sa_handler == remove_work_file_and_end) {
      sigaction(kEndingSignals[i], &guard.actions_before[i], nullptr);
    }
    guard.removing[i] = false;
  }
}

// --- Taking the lock -----------------------------------------------------------------

// Waits for the lock on the lock file, the seconds given at most. Gives 0, or
// the DOS error after a line for the sysop.
DosResult take_lock(const std::string& lock_file, std::uint16_t wait) {
  GuardState& guard = guard_state();
  const double deadline = seconds_now() + wait;
  for (;;) {
    if (guard.lock_fd < 0) guard.lock_fd = open_lock_file(lock_file, guard.database);
    if (guard.lock_fd < 0) return refused(kDosAccessDenied);
    int host_error = 0;
    const Try attempt = lock_named(lock_file, guard.lock_fd, host_error);
    if (attempt == Try::kLocked) return {0, 0};
    if (attempt == Try::kReplaced) close_fd(guard.lock_fd);
    if (attempt == Try::kFailed) {
      say_untaken(lock_file, host_error);
      return host_refusal(host_error);
    }
    if (seconds_now() >= deadline) {
      diagnose("another run holds " + lock_file + " (waited " + std::to_string(wait) + " s)");
      return refused(kDosLockViolation);
    }
    pause_before_retry();
  }
}

// A check looks at the lock file as a run would take it, and neither makes
// nor locks it: a lock file that a run could not use gives the run's line;
// another run holding the lock now is reported, as a run would wait for it.
// The descriptor kept reads the record of a replacement.
DosResult look_at_lock(const std::string& lock_file, std::uint16_t wait) {
  GuardState& guard = guard_state();
  LockLook look;
  look.wait = wait;
  look.exists = hosts().lstat(lock_file.c_str(), &look.status) == 0;
  if (!look.exists) {
    if (hosts().access(directory_of(lock_file).c_str(), W_OK | X_OK) != 0) look.open_error = errno;
    keep_lock_look(look);
    if (look.open_error == 0) return {0, 0};
    say_unopened(lock_file, look.open_error);
    return host_refusal(look.open_error);
  }
  constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  if (S_ISLNK(look.status.st_mode)) {
    look.open_error = ELOOP;
  } else if (!S_ISREG(look.status.st_mode)) {
    // Never opened for data: a device may act on an open.
    int fd = hosts().open(lock_file.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC, 0);
    look.fault = fd >= 0 ? lock_file_fault(fd) : host_error_text(errno);
    close_fd(fd);
  } else {
    guard.lock_fd = hosts().open(lock_file.c_str(), O_RDWR | kFlags, 0);
    if (guard.lock_fd < 0) {
      look.open_error = errno;
      guard.lock_fd = hosts().open(lock_file.c_str(), O_RDONLY | kFlags, 0);
    }
    if (guard.lock_fd >= 0) look.fault = lock_file_fault(guard.lock_fd);
  }
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (guard.lock_fd >= 0 && look.fault.empty()) {
    if (hosts().lock_record(guard.lock_fd, F_OFD_GETLK, &lock) != 0) {
      look.lock_error = errno;
    } else {
      look.held = lock.l_type != F_UNLCK;
    }
  }
  keep_lock_look(look);
  if (look.open_error != 0) {
    say_unopened(lock_file, look.open_error);
    return refused(kDosAccessDenied);
  }
  if (!look.fault.empty()) {
    say_unusable(lock_file, look.fault);
    return refused(kDosAccessDenied);
  }
  if (look.lock_error != 0) {
    say_untaken(lock_file, look.lock_error);
    return host_refusal(look.lock_error);
  }
  return {0, 0};
}

// A check gives the work file nothing: what it would take is noted.
DosResult note_access_copy(const DosHandle* from, const char* to_path) {
  struct stat source {};
  if (from == nullptr) return {0, record_dos_error(kDosFileNotFound)};
  if (hosts().fstat(from->fd, &source) != 0) return host_refusal(errno);
  note_change("give " + resolve_dos_path(to_path).path + " mode " +
              mode_text(writable(source.st_mode & kPermissionBits)) + " and group " +
              group_text(source.st_gid) + ", as " + from->host_path + " has");
  return {0, 0};
}

}  // namespace
}  // namespace platform::posix

namespace platform {

// A lock still held by an earlier run on this machine is given up first.
// Every failure but another run holding the lock stops the run before it has
// touched anything; so does a name that cannot be looked up.
DosResult lock_node(const char* database_path, const char* work_path, std::uint16_t seconds) {
  unlock_node();
  posix::GuardState& guard = posix::guard_state();
  guard.database_name = database_path;
  guard.work_name = work_path;
  if (!posix::resolve_names()) {
    unlock_node();
    return posix::refused(kDosAccessDenied);
  }
  const std::uint16_t wait = posix::lock_wait(seconds);
  guard.lock_file = posix::directory_of(guard.database) + "/" + posix::kLockName;
  const DosResult locked = posix::checking() ? posix::look_at_lock(guard.lock_file, wait)
                                             : posix::take_lock(guard.lock_file, wait);
  if (locked.error != 0) {
    unlock_node();
    return locked;
  }
  // Under the lock, the names as the run that held it left them (its REN gave
  // a database found as TAMRIX.DAT the name tamrix.dat); again once an
  // earlier run's replacement is finished, which renames or removes the work
  // file it found.
  bool untouched = false;
  DosResult checked = posix::resolve_names() ? posix::check_database(untouched)
                                             : posix::refused(kDosAccessDenied);
  if (checked.error == 0 && !untouched && !posix::resolve_names()) {
    checked = posix::refused(kDosAccessDenied);
  }
  if (checked.error != 0) {
    unlock_node();
  } else if (posix::checking()) {
    const posix::HostPath seen = posix::as_check_sees(
        {guard.database, guard.database_listed ? std::uint16_t{0} : kDosFileNotFound});
    if (seen.error == 0) posix::note_database(seen.path);
  }
  return checked;
}

// From the work file's open to its record: a hangup, terminate, interrupt,
// quit or broken-pipe signal removes it before it ends the run. A signal the
// process ignores stays ignored.
void own_work_file() {
  posix::GuardState& guard = posix::guard_state();
  // A check makes no work file: a signal has none to remove.
  if (posix::checking() || guard.lock_fd < 0 || guard.owns_work_file != 0) return;
  struct sigaction removing {};
  removing.sa_handler = posix::remove_work_file_and_end;
  sigfillset(&removing.sa_mask);
  guard.owns_work_file = 1;
  for (std::size_t i = 0; i < posix::kRemovingSignals; ++i) {
    struct sigaction& before = guard.actions_before[i];
    sigaction(posix::kEndingSignals[i], nullptr, &before);
    if (before.sa_handler == SIG_IGN) continue;
    // Set first: the handler may run as soon as it is in place.
    guard.removing[i] = true;
    sigaction(posix::kEndingSignals[i], &removing, nullptr);
  }
}

// Written and made durable before the commands, so that a run that finds the
// database deleted and the work file in its place may finish the rename; the
// backup, where one is asked for, is kept first.
DosResult record_replacement() {
  posix::GuardState& guard = posix::guard_state();
  if (posix::checking()) {
    if (posix::backup_wanted()) {
      posix::note_change("keep " + guard.database + " as its backup " +
                         posix::directory_of(guard.database) + "/" + posix::kBackupName +
                         " (TAMRIX_BACKUP=1)");
    }
    posix::note_change("record the replacement in " + guard.lock_file);
    return {0, 0};
  }
  if (guard.lock_fd < 0) return {0, 0};
  if (const DosResult kept = posix::keep_backup(); kept.error != 0) return kept;
  struct stat work;
  int host_error = ENOENT;
  if (posix::entry_at(guard.work_file, work) == posix::Entry::kFile) {
    host_error = posix::write_record(posix::record_of(posix::name_of(guard.work_file), work));
  }
  if (host_error != 0) {
    posix::diagnose(guard.lock_file + ": the replacement by " + posix::name_of(guard.work_file) +
                    " cannot be recorded: " + posix::host_error_text(host_error));
    return posix::host_refusal(host_error);
  }
  posix::stop_removing_on_signal();
  return {0, 0};
}

// The names resolved again, as DEL and REN took them: a database found under
// another spelling stands under the one REN gave it. The record is cleared
// once the database stands under its name: a later run then has nothing to
// finish.
void check_replacement() {
  using posix::Entry;
  posix::GuardState& guard = posix::guard_state();
  // A check ran no commands: nothing was replaced.
  if (posix::checking() || guard.database.empty()) return;
  if (!posix::resolve_names()) return;
  const Entry database = posix::entry_at(guard.database);
  const Entry work_file = posix::entry_at(guard.work_file);
  if (database == Entry::kFile) posix::clear_record();
  if (database == Entry::kFile && work_file == Entry::kMissing) return;
  const std::string directory = posix::directory_of(guard.database);
  const std::string dat = posix::name_of(guard.database);
  const std::string tmp = posix::name_of(guard.work_file);
  if (database == Entry::kMissing && work_file == Entry::kFile) {
    posix::diagnose(directory + ": the new database is in " + tmp + " and " + dat +
                    " is missing; the next run finishes the replacement (or run 'mv " + tmp + " " +
                    dat + "' there)");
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

// Closing the descriptor gives the lock up, unless the interpreter child
// still holds it.
void unlock_node() {
  posix::GuardState& guard = posix::guard_state();
  posix::stop_removing_on_signal();
  posix::close_fd(guard.lock_fd);
  guard.lock_file.clear();
  guard.database_name.clear();
  guard.work_name.clear();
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
// or after.
DosResult copy_file_access(const char* from_path, const char* to_path) {
  posix::DosHandle* from = posix::open_disk_file(from_path);
  if (posix::checking()) return posix::note_access_copy(from, to_path);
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
  return {0, 0};
}

}  // namespace platform

namespace platform::posix {

int inherited_lock() {
  return guard_state().lock_fd;
}

}  // namespace platform::posix
