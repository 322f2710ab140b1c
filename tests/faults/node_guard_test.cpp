// Keeping runs apart: the machine's lock on the current directory, its held
// signals and the access rights a file takes from another; the services over
// them, and the end of a run that stops while it holds them.
#include "runtime/node_guard.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/posix/host_calls.h"
#include "platform/posix/machine_control.h"
#include "runtime/run_end.h"
#include "runtime/string_value.h"
#include "runtime/text_file.h"
#include "tests/support/host_faults.h"
#include "tests/support/run_to_exit.h"
#include "tests/support/temporary_directory.h"

namespace {

namespace fs = std::filesystem;
using runtime::literal;

constexpr gid_t kOtherGroup = 1;  // daemon
constexpr uid_t kNobody = 65534;

// Whether a lock of another open file description on the directory can be
// had now.
bool lock_free(const fs::path& directory) {
  const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
  close(fd);
  return free;
}

std::set<std::string> entries(const fs::path& directory) {
  std::set<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// Another run: a process that holds the directory's lock until it is told
// to give it up (or for the time given), started once it holds it.
class OtherRun {
 public:
  explicit OtherRun(const fs::path& directory, int hold_milliseconds = -1) {
    int ready[2];
    if (pipe(ready) != 0 || pipe(release_) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY);
      char byte = flock(fd, LOCK_EX) == 0 ? 'L' : 'F';
      if (write(ready[1], &byte, 1) != 1) _exit(1);
      if (hold_milliseconds >= 0) {
        usleep(static_cast<useconds_t>(hold_milliseconds) * 1000);
      } else if (read(release_[0], &byte, 1) < 0) {
        _exit(1);
      }
      _exit(0);
    }
    char byte = 0;
    locked_ = read(ready[0], &byte, 1) == 1 && byte == 'L';
    close(ready[0]);
    close(ready[1]);
  }
  ~OtherRun() { give_up(); }
  OtherRun(const OtherRun&) = delete;
  OtherRun& operator=(const OtherRun&) = delete;

  bool locked() const { return locked_; }
  void give_up() {
    if (pid_ <= 0) return;
    const char byte = 'U';
    if (write(release_[1], &byte, 1) != 1) kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    close(release_[0]);
    close(release_[1]);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int release_[2] = {-1, -1};
  bool locked_ = false;
};

class DirectoryLockTest : public tamrix::test::InTemporaryDirectory {
 protected:
  void SetUp() override {
    InTemporaryDirectory::SetUp();
    tamrix::test::boot_and_start();
  }
  void TearDown() override {
    platform::unlock_node();
    InTemporaryDirectory::TearDown();
  }
};

TEST_F(DirectoryLockTest, IsTheDirectoryItselfAndLeavesNoFile) {
  write_host_file("tamrix.dat", "a line\r\n");
  const std::set<std::string> before = entries(directory_);
  const platform::DosResult locked = platform::lock_node("TAMRIX.DAT", "TAMRIX.TMP", 1);
  ASSERT_EQ(locked.error, 0);
  EXPECT_FALSE(lock_free(directory_)) << "another run could take the lock";
  EXPECT_EQ(entries(directory_), before) << "the lock made a file";
  platform::unlock_node();
  EXPECT_TRUE(lock_free(directory_)) << "the lock was not given up";
  EXPECT_EQ(entries(directory_), before);
}

TEST_F(DirectoryLockTest, ARunWaitsForAnotherAndStopsWithALockViolation) {
  OtherRun other(directory_);
  ASSERT_TRUE(other.locked());
  const platform::DosResult refused = platform::lock_node("TAMRIX.DAT", "TAMRIX.TMP", 1);
  EXPECT_EQ(refused.error, platform::kDosAccessDenied);
  EXPECT_EQ(platform::extended_error().code, platform::kDosLockViolation);
  other.give_up();
  EXPECT_EQ(platform::lock_node("TAMRIX.DAT", "TAMRIX.TMP", 1).error, 0) << "the lock given up is not had";
}

TEST_F(DirectoryLockTest, ALockGivenUpWhileARunWaitsIsHad) {
  OtherRun other(directory_, 300);
  ASSERT_TRUE(other.locked());
  EXPECT_EQ(platform::lock_node("TAMRIX.DAT", "TAMRIX.TMP", 30).error, 0);
  EXPECT_FALSE(lock_free(directory_));
}

// Whether a record lock of another open file description on the file can be
// had now.
bool record_lock_free(const fs::path& file) {
  const int fd = open(file.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  const bool free = fcntl(fd, F_OFD_SETLK, &lock) == 0;
  close(fd);
  return free;
}

// A host that cannot lock a directory (NFS answers ENOLCK): the database
// itself is locked instead, and given up with the lock.
TEST_F(DirectoryLockTest, WhereNoDirectoryCanBeLockedTheDatabaseIs) {
  write_host_file("tamrix.dat", "a line\r\n");
  tamrix::test::HostCallProbe<&platform::posix::HostCalls::flock> directory_lock;
  directory_lock.fail_next(ENOLCK, 1000);
  ASSERT_EQ(platform::lock_node("TAMRIX.DAT", "TAMRIX.TMP", 1).error, 0);
  EXPECT_EQ(directory_lock.calls(), 1);
  EXPECT_TRUE(lock_free(directory_));
  EXPECT_FALSE(record_lock_free(directory_ / "tamrix.dat")) << "another run could take the lock";
  platform::unlock_node();
  EXPECT_TRUE(record_lock_free(directory_ / "tamrix.dat")) << "the lock was not given up";
}

TEST_F(DirectoryLockTest, OnlyTheCurrentDirectoryIsLocked) {
  fs::create_directory("node2");
  OtherRun other(directory_ / "node2");
  ASSERT_TRUE(other.locked());
  EXPECT_EQ(platform::lock_node("TAMRIX.DAT", "TAMRIX.TMP", 1).error, 0);
}

TEST_F(DirectoryLockTest, LockingAgainReplacesTheLockOfAnEarlierRun) {
  ASSERT_EQ(platform::lock_node("TAMRIX.DAT", "TAMRIX.TMP", 1).error, 0);
  EXPECT_EQ(platform::lock_node("TAMRIX.DAT", "TAMRIX.TMP", 1).error, 0) << "the run waited on itself";
}

TEST_F(DirectoryLockTest, TheCommandInterpreterDoesNotInheritTheLock) {
  ASSERT_EQ(platform::lock_node("TAMRIX.DAT", "TAMRIX.TMP", 1).error, 0);
  // The pipe closes when the program has started.
  int started[2];
  ASSERT_EQ(pipe2(started, O_CLOEXEC), 0);
  const pid_t child = fork();
  if (child == 0) {
    execl("/bin/sh", "sh", "-c", "sleep 5", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(started[1]);
  char byte;
  while (read(started[0], &byte, 1) > 0) {
  }
  close(started[0]);
  platform::unlock_node();
  EXPECT_TRUE(lock_free(directory_)) << "a program started meanwhile still holds the lock";
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
}

// --- The names under the lock ------------------------------------------------------

// The guard looks its names up as every other step does: a name it cannot look
// up (two spellings of the database or the work file, a missing directory)
// stops the run with one line, never a run without the lock; a database found
// as TAMRIX.DAT is checked after the replacement under the name REN gave it.
struct Unresolved {
  const char* title;
  std::set<std::string> files;
  const char* database;
  const char* named;   // in the line
  const char* second;  // removed to leave names that can be looked up
};

TEST_F(DirectoryLockTest, ANameThatCannotBeLookedUpStopsTheRun) {
  const Unresolved rows[] = {
      {"two databases", {"TAMRIX.DAT", "tamrix.dat"}, "TAMRIX.DAT", "TAMRIX.DAT is ambiguous: ",
       "tamrix.dat"},
      {"two work files", {"tamrix.dat", "TAMRIX.TMP", "Tamrix.tmp"}, "TAMRIX.DAT",
       "TAMRIX.TMP is ambiguous: ", "Tamrix.tmp"},
      {"no directory", {"tamrix.dat"}, "NODIR\\TAMRIX.DAT",
       "NODIR\\TAMRIX.DAT: cannot be looked up in ", nullptr},
  };
  for (const Unresolved& row : rows) {
    SCOPED_TRACE(row.title);
    for (const fs::directory_entry& entry : fs::directory_iterator(directory_)) {
      fs::remove(entry.path());
    }
    for (const std::string& name : row.files) write_host_file(name, name + "\r\n");
    testing::internal::CaptureStderr();
    const platform::DosResult refused = platform::lock_node(row.database, "TAMRIX.TMP", 1);
    const std::string line = testing::internal::GetCapturedStderr();
    EXPECT_EQ(refused.error, platform::kDosAccessDenied);
    EXPECT_EQ(line.rfind(std::string("tamrix: ") + row.named, 0), 0u) << line;
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
    EXPECT_EQ(entries(directory_), row.files);
    // Nothing is held: the next run with names it can look up takes the lock.
    if (row.second != nullptr) fs::remove(directory_ / row.second);
    tamrix::test::boot_and_start();
    EXPECT_EQ(platform::lock_node("TAMRIX.DAT", "TAMRIX.TMP", 1).error, 0);
    platform::unlock_node();
  }
}

TEST_F(DirectoryLockTest, TheOutcomeIsCheckedUnderTheNamesAsTheyStandThen) {
  write_host_file("TAMRIX.DAT", "old\r\n");
  ASSERT_EQ(platform::lock_node("TAMRIX.DAT", "TAMRIX.TMP", 1).error, 0);
  // What DEL and REN leave: the new database under the lower-case name.
  fs::remove(directory_ / "TAMRIX.DAT");
  write_host_file("tamrix.dat", "new\r\n");
  testing::internal::CaptureStderr();
  platform::check_replacement();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  platform::unlock_node();
}

// --- Held signals ------------------------------------------------------------------

struct HeldOutcome {
  std::string reached;  // the marks the child wrote: H once held, R after the release
  int status;
};

// In a child process: the signals held, the signal sent, then released.
HeldOutcome send_while_held(int number) {
  int marks[2];
  if (pipe(marks) != 0) return {"", -1};
  const pid_t child = fork();
  if (child == 0) {
    close(marks[0]);
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    platform::hold_signals();
    if (number == SIGPIPE) {
      int broken[2];
      if (pipe(broken) != 0) _exit(1);
      close(broken[0]);
      if (write(broken[1], "x", 1) >= 0 || errno != EPIPE) _exit(1);
    } else {
      raise(number);
    }
    if (write(marks[1], "H", 1) != 1) _exit(1);
    platform::release_signals();
    if (write(marks[1], "R", 1) != 1) _exit(1);
    _exit(0);
  }
  close(marks[1]);
  HeldOutcome outcome{"", 0};
  char mark;
  while (read(marks[0], &mark, 1) == 1) outcome.reached += mark;
  close(marks[0]);
  waitpid(child, &outcome.status, 0);
  return outcome;
}

TEST(HeldSignalsTest, EachEndingSignalWaitsForTheRelease) {
  for (const int number : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE}) {
    const HeldOutcome outcome = send_while_held(number);
    EXPECT_EQ(outcome.reached, "H") << strsignal(number) << ": H = it waited, R = it was lost";
    EXPECT_TRUE(WIFSIGNALED(outcome.status) && WTERMSIG(outcome.status) == number)
        << strsignal(number) << ": status " << outcome.status;
  }
}

// A keyboard signal held while a program runs through EXEC is not thrown
// away by the machine's ignoring of keyboard signals meanwhile.
TEST(HeldSignalsTest, AKeyboardSignalHeldOverAChildStillTakesEffectAtTheRelease) {
  for (const int number : {SIGINT, SIGQUIT}) {
    int marks[2];
    ASSERT_EQ(pipe(marks), 0);
    const pid_t child = fork();
    if (child == 0) {
      close(marks[0]);
      const rlimit no_core{0, 0};
      setrlimit(RLIMIT_CORE, &no_core);
      platform::posix::boot({});
      platform::hold_signals();
      raise(number);
      static const std::uint8_t tail[] = {0, 13};
      platform::FileControlBlock blank{};
      const platform::ExecParameterBlock block{0, tail, &blank, &blank};
      if (platform::execute_program("/bin/true", block).error != 0) _exit(1);
      if (write(marks[1], "H", 1) != 1) _exit(1);
      platform::release_signals();
      if (write(marks[1], "R", 1) != 1) _exit(1);
      _exit(0);
    }
    close(marks[1]);
    std::string reached;
    char mark;
    while (read(marks[0], &mark, 1) == 1) reached += mark;
    close(marks[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(reached, "H") << strsignal(number) << ": H = it waited, R = it was lost";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == number)
        << strsignal(number) << ": status " << status;
  }
}

TEST(HeldSignalsTest, ProgramsStartedMeanwhileHoldThemToo) {
  int output[2];
  ASSERT_EQ(pipe(output), 0);
  const pid_t child = fork();
  if (child == 0) {
    platform::hold_signals();
    dup2(output[1], STDOUT_FILENO);
    execl("/bin/sh", "sh", "-c", "kill -HUP $$; kill -TERM $$; echo done",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(output[1]);
  std::string said;
  char byte;
  while (read(output[0], &byte, 1) == 1) said += byte;
  close(output[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(said, "done\n") << "the program was cut by the signal";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

TEST(HeldSignalsTest, TheReleaseRestoresTheMaskFoundBefore) {
  const pid_t child = fork();
  if (child == 0) {
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    sigprocmask(SIG_BLOCK, &blocked, nullptr);
    platform::hold_signals();
    platform::release_signals();
    raise(SIGTERM);
    sigset_t now;
    sigprocmask(SIG_BLOCK, nullptr, &now);
    _exit(sigismember(&now, SIGTERM) == 1 && sigismember(&now, SIGHUP) == 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "SIGTERM, blocked before the hold, must stay blocked and SIGHUP free; status " << status;
}

// --- Access rights -----------------------------------------------------------------

mode_t mode_of(const fs::path& path) {
  struct stat status {};
  stat(path.c_str(), &status);
  return status.st_mode & 07777;
}

gid_t group_of(const fs::path& path) {
  struct stat status {};
  stat(path.c_str(), &status);
  return status.st_gid;
}

std::string octal(mode_t mode) {
  char text[8];
  snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode));
  return text;
}

// The access rights go from one open file to another, through their handles.
platform::DosResult copy_access_between_open_files() {
  const platform::DosResult database = platform::open_file("TAMRIX.DAT", 0);
  if (database.error != 0) return database;
  const platform::DosResult work_file = platform::open_file("TAMRIX.TMP", 2);
  if (work_file.error != 0) {
    platform::close_handle(database.value);
    return work_file;
  }
  const platform::DosResult copied = platform::copy_file_access("TAMRIX.DAT", "TAMRIX.TMP");
  platform::close_handle(work_file.value);
  platform::close_handle(database.value);
  return copied;
}

class AccessRightsTest : public tamrix::test::InTemporaryDirectory {
 protected:
  void SetUp() override {
    InTemporaryDirectory::SetUp();
    tamrix::test::boot_and_start();
  }
  void make(const char* name, mode_t mode) {
    write_host_file(name, "x\r\n");
    chmod(name, mode);
  }
};

TEST_F(AccessRightsTest, TheSecondFileTakesTheFirstsPermissionBits) {
  struct Row {
    mode_t database;
    mode_t work_file;
    mode_t expected;
  };
  const Row rows[] = {
      {0600, 0644, 0600},
      {0640, 0600, 0640},
      {0660, 0666, 0660},
      {0644, 0600, 0644},
      {0604, 0666, 0604},
      {0640, 0640, 0640},
      // Never read-only: the owner keeps the right to write.
      {0444, 0644, 0644},
      {0400, 0666, 0600},
      {0440, 0600, 0640},
  };
  for (const Row& row : rows) {
    make("tamrix.dat", row.database);
    make("tamrix.tmp", row.work_file);
    const platform::DosResult copied = copy_access_between_open_files();
    EXPECT_EQ(copied.error, 0);
    EXPECT_EQ(octal(mode_of("tamrix.tmp")), octal(row.expected))
        << "database " << octal(row.database) << ", work file " << octal(row.work_file);
    EXPECT_EQ(octal(mode_of("tamrix.dat")), octal(row.database)) << "the database was changed";
  }
}

TEST_F(AccessRightsTest, TheGroupComesAlongWhereTheProcessMaySetIt) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file another group";
  make("tamrix.dat", 0640);
  make("tamrix.tmp", 0600);
  ASSERT_EQ(chown("tamrix.dat", 0, kOtherGroup), 0);
  EXPECT_EQ(copy_access_between_open_files().error, 0);
  EXPECT_EQ(group_of("tamrix.tmp"), kOtherGroup);
  EXPECT_EQ(octal(mode_of("tamrix.tmp")), "0640");
}

TEST_F(AccessRightsTest, AGroupTheProcessMayNotGiveStaysAndTheBitsStillCome) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  make("tamrix.dat", 0644);
  make("tamrix.tmp", 0666);
  ASSERT_EQ(chown("tamrix.tmp", kNobody, kNobody), 0);
  ASSERT_EQ(chmod(directory_.c_str(), 0755), 0);
  const pid_t child = fork();
  if (child == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(2);
    _exit(copy_access_between_open_files().error == 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_EQ(group_of("tamrix.tmp"), kNobody);
  EXPECT_EQ(octal(mode_of("tamrix.tmp")), "0644");
}

TEST_F(AccessRightsTest, AMissingFileIsRefused) {
  make("tamrix.tmp", 0644);
  EXPECT_EQ(copy_access_between_open_files().error,
            platform::kDosFileNotFound);
  EXPECT_EQ(octal(mode_of("tamrix.tmp")), "0644");
}

// --- The services --------------------------------------------------------------------

class NodeGuardServiceTest : public tamrix::test::InTemporaryDirectory {
 protected:
  void TearDown() override {
    platform::unlock_node();
    platform::release_signals();
    InTemporaryDirectory::TearDown();
  }
};

TEST_F(NodeGuardServiceTest, TheWorkFileHasTheDatabasesRightsBeforeItsFirstLine) {
  write_host_file("tamrix.dat", "a line\r\n");
  chmod("tamrix.dat", 0640);
  mode_t before_write = 0;
  const tamrix::test::ExitRecord run = tamrix::test::run_program([&] {
    runtime::open_file(literal("tamrix.dat"), 1, runtime::FileMode::kReading);
    runtime::open_file(literal("tamrix.tmp"), 2, runtime::FileMode::kWriting);
    runtime::copy_file_access(1, 2);
    before_write = mode_of("tamrix.tmp");
    runtime::write_line(2, literal("a line"));
  });
  EXPECT_EQ(run.error, 0);
  EXPECT_EQ(octal(before_write), "0640");
  EXPECT_EQ(octal(mode_of("tamrix.tmp")), "0640");
}

TEST_F(NodeGuardServiceTest, CopyingAccessNeedsTwoOpenFilesAndPassesOverDevices) {
  write_host_file("tamrix.dat", "a line\r\n");
  struct Row {
    const char* what;
    std::int16_t second;
    const char* second_name;  // opened for writing as the second file, or none
    std::uint16_t error;
  };
  const Row rows[] = {
      {"a number not open", 3, nullptr, runtime::error::kBadFileNameOrNumber},
      {"the screen", 2, "SCRN:", 0},
      {"DOS's NUL device", 2, "NUL", 0},
  };
  for (const Row& row : rows) {
    const tamrix::test::ExitRecord run = tamrix::test::run_program([&] {
      runtime::open_file(literal("tamrix.dat"), 1, runtime::FileMode::kReading);
      if (row.second_name != nullptr) {
        runtime::open_file(literal(row.second_name), 2, runtime::FileMode::kWriting);
      }
      runtime::copy_file_access(1, row.second);
    });
    EXPECT_EQ(run.error, row.error) << row.what;
  }
}

TEST_F(NodeGuardServiceTest, AWorkFileThatCannotTakeTheRightsStopsTheRun) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  write_host_file("tamrix.dat", "a line\r\n");
  write_host_file("tamrix.tmp", "");
  chmod("tamrix.dat", 0644);
  chmod("tamrix.tmp", 0666);
  ASSERT_EQ(chmod(directory_.c_str(), 0755), 0);
  const pid_t child = fork();
  if (child == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(100);
    const tamrix::test::ExitRecord run = tamrix::test::run_program([] {
      runtime::open_file(literal("tamrix.dat"), 1, runtime::FileMode::kReading);
      runtime::open_file(literal("tamrix.tmp"), 2, runtime::FileMode::kWriting);
      runtime::copy_file_access(1, 2);
      runtime::write_line(2, literal("a line"));
    });
    _exit(run.error);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), runtime::error::kPathFileAccessError);
  EXPECT_EQ(read_host_file("tamrix.tmp"), "") << "a line reached the work file";
}

TEST_F(NodeGuardServiceTest, ARunThatStopsGivesUpTheLockAndTheSignals) {
  const tamrix::test::ExitRecord run = tamrix::test::run_program([] {
    runtime::lock_node_directory(literal("tamrix.dat"), literal("tamrix.tmp"));
    runtime::hold_signals();
    runtime::raise_error(runtime::error::kIllegalFunctionCall);
  });
  EXPECT_EQ(run.error, runtime::error::kIllegalFunctionCall);
  EXPECT_TRUE(lock_free(directory_)) << "another node would wait for a run that has ended";
  sigset_t now;
  sigprocmask(SIG_BLOCK, nullptr, &now);
  EXPECT_EQ(sigismember(&now, SIGHUP), 0) << "the signals are still held";
  EXPECT_EQ(sigismember(&now, SIGTERM), 0) << "the signals are still held";
}

TEST_F(NodeGuardServiceTest, ARunWaitingForTheLockEndsAsTheOtherRunEnds) {
  OtherRun other(directory_, 300);
  ASSERT_TRUE(other.locked());
  const tamrix::test::ExitRecord run = tamrix::test::run_program([] {
    runtime::lock_node_directory(literal("tamrix.dat"), literal("tamrix.tmp"));
    runtime::unlock_node_directory();
  });
  EXPECT_EQ(run.error, 0);
}

}  // namespace
