// Keeping runs apart: the machine's lock on the node's lock file, its held
// signals and the access rights a file takes from another; the services over
// them, and the end of a run that stops while it holds them.
#include "runtime/node_guard.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/posix/core.h"
#include "platform/posix/diagnostics.h"
#include "platform/posix/host_calls.h"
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
// Serves as user id and as group id: the tests that change user pass it to setgid, setuid and
// chown alike.
constexpr uid_t kNobody = 65534;

// Whether a lock of another open file description on the node's lock file
// can be had now.
bool lock_free(const fs::path& directory) {
  // A lock of the F_OFD kind belongs to the open file description, not to the process, so a fresh
  // open conflicts even with a lock that this same process holds through the machine. That is what
  // lets a test ask about its own lock.
  const int fd = open((directory / "tamrix.lck").c_str(), O_RDWR | O_CLOEXEC);
  // A lock file that cannot be opened, such as a missing one, counts as free. A caller that needs
  // the file to exist has to check that apart, as the first test does.
  if (fd < 0) return true;
  // The empty braces matter: l_start and l_len of 0 cover the file from its start to whatever end
  // it has, so an empty file can be locked too, and F_OFD commands demand an l_pid of 0.
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  // F_OFD_SETLK answers at once instead of waiting. A failure for another reason than a held lock
  // also reads as not free.
  const bool free = fcntl(fd, F_OFD_SETLK, &lock) == 0;
  // Closing the one descriptor of this description drops the lock just taken, so the question
  // leaves nothing locked behind.
  close(fd);
  return free;
}

// Bare names in a set, so that two listings compare equal whatever order the host reads the
// directory in. Links and directories are listed too, not just files.
std::set<std::string> entries(const fs::path& directory) {
  std::set<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// Another run: a process that holds the node's lock until it is told to give
// it up (or for the time given), started once it holds it.
class OtherRun {
 public:
  // Forks a child that takes the lock and reports through the pipe ready. A negative hold time
  // means that the child waits for give_up; 0 or more is a time after which it ends by itself.
  explicit OtherRun(const fs::path& directory, int hold_milliseconds = -1) {
    int ready[2];
    // Without its pipes the object stays without a child and locked() stays false, which is why
    // the tests assert locked() before they rely on the other run.
    if (pipe(ready) != 0 || pipe(release_) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      // Opened after the fork, so the description is the child's alone and its lock ends with the
      // child. Opened before, the parent's copy of the descriptor would keep the lock alive.
      const int fd = open((directory / "tamrix.lck").c_str(), O_RDWR | O_CREAT, 0600);
      struct flock lock {};
      lock.l_type = F_WRLCK;
      lock.l_whence = SEEK_SET;
      // F_OFD_SETLKW waits for the lock. A failed open ends here too: fcntl refuses the descriptor
      // -1 and the child reports F.
      char byte = fcntl(fd, F_OFD_SETLKW, &lock) == 0 ? 'L' : 'F';
      if (write(ready[1], &byte, 1) != 1) _exit(1);
      if (hold_milliseconds >= 0) {
        // usleep counts microseconds: a hold of 300 becomes 300000.
        usleep(static_cast<useconds_t>(hold_milliseconds) * 1000);
      } else if (read(release_[0], &byte, 1) < 0) {
        _exit(1);
      }
      // _exit skips the exit handlers and the buffered output copied from the test process by the
      // fork; the end of the process gives up the lock.
      _exit(0);
    }
    char byte = 0;
    // The read blocks until the child has reported, so once the constructor returns with locked()
    // true the lock is already held and the test need not sleep.
    locked_ = read(ready[0], &byte, 1) == 1 && byte == 'L';
    close(ready[0]);
    close(ready[1]);
  }
  ~OtherRun() { give_up(); }
  OtherRun(const OtherRun&) = delete;
  OtherRun& operator=(const OtherRun&) = delete;

  bool locked() const { return locked_; }
  // Ends the child and reaps it, so the lock is gone by the time this returns. Setting pid_ to -1
  // makes a second call do nothing, which lets a test call it early and the destructor call it
  // again.
  void give_up() {
    if (pid_ <= 0) return;
    const char byte = 'U';
    // It takes the byte to wake the child: the child inherited a copy of the write end, so closing
    // the parent's end would not give it an end of file. A timed child may have ended already; the
    // parent's own open read end then keeps this write from raising SIGPIPE.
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

// lstat looks at a symbolic link itself, not at its target. The mask drops the file type and keeps
// the permission, set-id and sticky bits; a missing file leaves the zeroed status and gives 0.
mode_t mode_of(const fs::path& path) {
  struct stat status {};
  lstat(path.c_str(), &status);
  return status.st_mode & 07777;
}

// Modes are compared as text so that a failed test prints 0640 and not the decimal 416. Four
// digits hold the largest masked value, 7777.
std::string octal(mode_t mode) {
  char text[8];
  snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode));
  return text;
}

// The fixture of the lock tests: a booted machine in a directory of its own. The lock and the
// environment belong to the test process, so both are put back after each test.
class LockFileTest : public tamrix::test::InTemporaryDirectory {
 protected:
  void SetUp() override {
    InTemporaryDirectory::SetUp();
    tamrix::test::boot_and_start();
    // A value left in the tester's environment would replace the seconds that the tests pass to
    // lock_node.
    unsetenv("TAMRIX_LOCK_WAIT");
  }
  void TearDown() override {
    platform::unlock_node();
    unsetenv("TAMRIX_LOCK_WAIT");
    InTemporaryDirectory::TearDown();
  }
};

TEST_F(LockFileTest, IsTamrixLckWhichStaysAfterTheRun) {
  write_host_file("tamrix.dat", "a line\r\n");
  chmod("tamrix.dat", 0600);
  // The third argument is the number of seconds to wait for another run, unless TAMRIX_LOCK_WAIT
  // gives a usable number.
  ASSERT_EQ(platform::lock_node("TAMRIX.DAT", "TAMRIX.TMP", 1).error, 0);
  // The whole listing is compared, so it also shows that taking the lock does not create the work
  // file.
  EXPECT_EQ(entries(directory_), (std::set<std::string>{"tamrix.dat", "tamrix.lck"}));
  EXPECT_EQ(octal(mode_of("tamrix.lck")), "0600");
  EXPECT_FALSE(lock_free(directory_)) << "another run could take the lock";
  platform::unlock_node();
  EXPECT_TRUE(lock_free(directory_)) << "the lock was not given up";
  EXPECT_TRUE(fs::is_regular_file("tamrix.lck")) << "the lock file was removed";
  EXPECT_EQ(read_host_file("tamrix.lck"), "");
}

// Node users of one group share the lock file: each must be able to lock it.
TEST_F(LockFileTest, ANewLockFileTakesTheDatabasesGroupAndLetsItLock) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file another group";
  write_host_file("tamrix.dat", "a line\r\n");
  ASSERT_EQ(chown("tamrix.dat", 0, kOtherGroup), 0);
  // Group and others may just read the database, yet the lock file is expected as 0660: a write
  // lock needs a descriptor open for writing, so the group gains the right to write, and others
  // get nothing.
  chmod("tamrix.dat", 0644);
  // This mask would strip the group's bits from a file at its creation, so 0660 can come about
  // only if the mode is set afterwards.
  const mode_t umask_before = umask(0077);
  const platform::DosResult locked = platform::lock_node("TAMRIX.DAT", "TAMRIX.TMP", 1);
  // Put back before the first assertion, which would leave the test and with it the narrow mask in
  // force for the tests that follow.
  umask(umask_before);
  ASSERT_EQ(locked.error, 0);
  struct stat status {};
  ASSERT_EQ(lstat("tamrix.lck", &status), 0);
  EXPECT_EQ(status.st_gid, kOtherGroup);
  EXPECT_EQ(octal(status.st_mode & 07777), "0660");
}

// A lock file that a sysop replaced after this run opened it: the run locks
// the one that stands under the name, never the one that is gone, and so
// waits for a run that holds the new one.
int replacing_lock_record(int fd, int command, struct flock* lock) {
  // The flag limits the rename to the first call. That lock then lands on a file now called
  // tamrix.lck.old, and a later attempt finds its file still under the name.
  static bool replaced = false;
  if (!replaced) {
    replaced = true;
    rename("tamrix.lck", "tamrix.lck.old");
  }
  // The lock itself is a true one and succeeds on the renamed file. The success must not satisfy
  // the machine: it has to compare what it locked with what the name shows.
  return fcntl(fd, command, lock);
}

TEST_F(LockFileTest, ALockFileReplacedMeanwhileIsOpenedAgainAndLocked) {
  write_host_file("tamrix.dat", "a line\r\n");
  write_host_file("tamrix.lck", "");
  chmod("tamrix.lck", 0600);
  const tamrix::test::SwappedHostCall swapped(platform::posix::hosts().lock_record,
                                              &replacing_lock_record);
  ASSERT_EQ(platform::lock_node("TAMRIX.DAT", "TAMRIX.TMP", 2).error, 0);
  // Three names: the old lock file lives on under its new name, and the run has created another
  // tamrix.lck because none stood there.
  EXPECT_EQ(entries(directory_),
            (std::set<std::string>{"tamrix.dat", "tamrix.lck", "tamrix.lck.old"}));
  // lock_free opens the file by its name, so a lock kept on tamrix.lck.old alone would show here
  // as free.
  EXPECT_FALSE(lock_free(directory_)) << "the lock file under the name is not locked";
}

TEST_F(LockFileTest, ARunWaitsForAnotherAndStopsWithALockViolation) {
  OtherRun other(directory_);
  ASSERT_TRUE(other.locked());
  const platform::DosResult refused = platform::lock_node("TAMRIX.DAT", "TAMRIX.TMP", 1);
  // DOS reports in two steps: the call itself returns the broad Access denied, and the extended
  // error tells that the cause is a lock.
  EXPECT_EQ(refused.error, platform::kDosAccessDenied);
  EXPECT_EQ(platform::extended_error().code, platform::kDosLockViolation);
  // give_up returns once the child is reaped, so the next attempt meets a free lock and does not
  // depend on timing.
  other.give_up();
  EXPECT_EQ(platform::lock_node("TAMRIX.DAT", "TAMRIX.TMP", 1).error, 0)
      << "the lock given up is not had";
}

TEST_F(LockFileTest, ALockGivenUpWhileARunWaitsIsHad) {
  // The other run ends by itself after 300 ms, well inside the 30 s allowed below, so even a slow
  // host frees the lock before the wait runs out.
  OtherRun other(directory_, 300);
  ASSERT_TRUE(other.locked());
  EXPECT_EQ(platform::lock_node("TAMRIX.DAT", "TAMRIX.TMP", 30).error, 0);
  EXPECT_FALSE(lock_free(directory_));
}

TEST_F(LockFileTest, TheWaitIsTamrixLockWaitSecondsWhenItIsAWholeNumberUpTo3600) {
  OtherRun other(directory_);
  ASSERT_TRUE(other.locked());
  struct Row {
    const char* value;
    // True if the value replaces the argument of lock_node, false if it is refused with a line of
    // its own.
    bool used;
  };
  // Each value that is not used leaves the 0 seconds given.
  const Row rows[] = {{"0", true}, {"1", true}, {"", false}, {"-1", false}, {"3601", false},
                      {"1.5", false}, {" 1", false}, {"1s", false}, {"99999999999999999999", false}};
  for (const Row& row : rows) {
    setenv("TAMRIX_LOCK_WAIT", row.value, 1);
    testing::internal::CaptureStderr();
    const auto start = std::chrono::steady_clock::now();
    // The other run holds the lock throughout, so each row ends in a refusal. The argument of 0
    // makes an unused value show as no wait at all.
    EXPECT_EQ(platform::lock_node("TAMRIX.DAT", "TAMRIX.TMP", 0).error, platform::kDosAccessDenied);
    const double waited =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::string said = testing::internal::GetCapturedStderr();
    // For example, 1 must be reported as waited 1 s, while 3601 is out of range and must be
    // reported as waited 0 s.
    const std::string seconds = row.used ? row.value : "0";
    EXPECT_NE(said.find("tamrix: another run holds " + (directory_ / "tamrix.lck").string() +
                        " (waited " + seconds + " s)\n"),
              std::string::npos)
        << row.value << ": " << said;
    // The left side is true when there is no complaint about the value, so it must equal used: 1
    // passes without a word, while 1.5 gives a line with TAMRIX_LOCK_WAIT=1.5 is not.
    EXPECT_EQ(said.find("tamrix: TAMRIX_LOCK_WAIT=" + std::string(row.value) + " is not") ==
                  std::string::npos,
              row.used)
        << row.value << ": " << said;
    // This row checks the clock and not just the message. There is a lower bound alone, a little
    // under 1 s, since a busy host may stretch the wait by an unknown amount.
    if (std::string(row.value) == "1") {
      EXPECT_GE(waited, 0.9) << "the wait was not 1 s";
    }
  }
}

TEST_F(LockFileTest, OnlyTheCurrentDirectoryIsLocked) {
  fs::create_directory("node2");
  // The child creates node2/tamrix.lck and locks that, so the node in the current directory has
  // its own lock file that nobody holds.
  OtherRun other(directory_ / "node2");
  ASSERT_TRUE(other.locked());
  EXPECT_EQ(platform::lock_node("TAMRIX.DAT", "TAMRIX.TMP", 1).error, 0);
}

TEST_F(LockFileTest, LockingAgainReplacesTheLockOfAnEarlierRun) {
  ASSERT_EQ(platform::lock_node("TAMRIX.DAT", "TAMRIX.TMP", 1).error, 0);
  // The lock of the first call would conflict with a new open of the file even inside one process.
  // The second call therefore has to give up the old lock first, or it would wait out its second
  // and be refused.
  EXPECT_EQ(platform::lock_node("TAMRIX.DAT", "TAMRIX.TMP", 1).error, 0)
      << "the run waited on itself";
}

// A program run through EXEC holds the lock until it ends, also when the
// program that started it has been killed meanwhile.
TEST_F(LockFileTest, TheCommandInterpreterHoldsTheLockUntilItEnds) {
  // The shell first kills its parent, the process that called execute_program, and then blocks on
  // the FIFO. This keeps the interpreter alive until the test lets it go.
  write_host_file("held.sh", "kill -KILL $PPID\nread line <go\n");
  ASSERT_EQ(mkfifo("go", 0600), 0);
  // The program runs in a child, so that the script's kill ends that child and not the test
  // process.
  const pid_t program = fork();
  if (program == 0) {
    if (platform::lock_node("TAMRIX.DAT", "TAMRIX.TMP", 1).error != 0) _exit(1);
    const std::string words = " held.sh";
    // A DOS command tail is a length byte, the text and a carriage return that the length leaves
    // out. Here that is 8, the 8 characters of the words with their leading space, then 13.
    std::vector<std::uint8_t> tail{static_cast<std::uint8_t>(words.size())};
    tail.insert(tail.end(), words.begin(), words.end());
    tail.push_back(13);
    platform::FileControlBlock blank{};
    const platform::ExecParameterBlock block{0, tail.data(), &blank, &blank};
    platform::execute_program("/bin/sh", block);
    // Reached only if execute_program returns, which means that the script did not kill its
    // parent. The status is then an ordinary exit and the assertion below fails.
    _exit(2);
  }
  int status = 0;
  waitpid(program, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the program was not killed by its child: " << status;
  // The interpreter inherited the descriptor of the lock file, and such a lock lasts until the
  // last copy of its description is closed. The death of the program closes just one copy.
  EXPECT_FALSE(lock_free(directory_)) << "the lock ended with the program";
  // Opening a FIFO for writing blocks until a reader has it open, so this also waits for the
  // script to reach its read.
  const int go = open("go", O_WRONLY);
  ASSERT_GE(go, 0);
  ASSERT_EQ(write(go, "x\n", 2), 2);
  close(go);
  bool free = false;
  // The interpreter was the killed program's child, not this process's, so waitpid cannot wait for
  // it. The lock is asked for instead, up to 500 times 10 ms apart, about 5 s.
  for (int tries = 0; tries < 500 && !free; ++tries) {
    free = lock_free(directory_);
    if (!free) usleep(10'000);
  }
  EXPECT_TRUE(free) << "the lock outlived the interpreter";
}

// A lock that cannot be had for any reason but another run holding it stops
// the run before it has touched anything, with a line naming the lock file.
TEST_F(LockFileTest, ALockFileThatCannotBeUsedStopsTheRunAndChangesNothing) {
  struct Row {
    const char* what;
    std::function<void()> make;
    const char* cause;
  };
  const Row rows[] = {
      {"a symbolic link", [] { symlink("elsewhere", "tamrix.lck"); }, "it is a symbolic link"},
      {"a symbolic link to a file",
       [] {
         // The link here leads to an ordinary file that could be locked, so the refusal must come
         // from the link itself and not from a missing target.
         close(open("elsewhere", O_CREAT | O_WRONLY, 0600));
         symlink("elsewhere", "tamrix.lck");
       },
       "it is a symbolic link"},
      {"a FIFO", [] { mkfifo("tamrix.lck", 0600); }, "it is not a regular file"},
      {"a directory", [] { mkdir("tamrix.lck", 0700); }, "Is a directory"},
      {"writable by others",
       [] {
         close(open("tamrix.lck", O_CREAT | O_WRONLY, 0600));
         // The mode is set apart from the creation because the umask would trim 0666 in the open.
         chmod("tamrix.lck", 0666);
       },
       "others may write it"},
      {"a second name of another file",
       [] {
         close(open("elsewhere", O_CREAT | O_WRONLY, 0600));
         // The link count becomes 2. A lock on this file would be a lock on elsewhere as well.
         link("elsewhere", "tamrix.lck");
       },
       "it has more than one hard link"},
  };
  for (const Row& row : rows) {
    // remove_all is needed because one row leaves a directory under the name of the lock file; on
    // a symbolic link it removes the link and spares the target.
    for (const std::string& name : entries(directory_)) fs::remove_all(directory_ / name);
    write_host_file("tamrix.dat", "a line\r\n");
    // A work file left by an earlier run. It must survive, since without the lock it might belong
    // to a run that is still going.
    write_host_file("tamrix.tmp", "left\r\n");
    row.make();
    // Listed after the row has made its lock file, so the comparison below shows that the refusal
    // neither added nor removed a name.
    const std::set<std::string> before = entries(directory_);
    testing::internal::CaptureStderr();
    EXPECT_EQ(platform::lock_node("TAMRIX.DAT", "TAMRIX.TMP", 1).error, platform::kDosAccessDenied)
        << row.what;
    const std::string said = testing::internal::GetCapturedStderr();
    // rfind with position 0 asks whether the text begins with this line, so no other message may
    // come before it.
    EXPECT_EQ(said.rfind("tamrix: " + (directory_ / "tamrix.lck").string() + ": the lock file", 0),
              0u)
        << row.what << ": " << said;
    EXPECT_NE(said.find(row.cause), std::string::npos) << row.what << ": " << said;
    EXPECT_EQ(entries(directory_), before) << row.what;
    EXPECT_EQ(read_host_file("tamrix.dat"), "a line\r\n") << row.what;
    EXPECT_EQ(read_host_file("tamrix.tmp"), "left\r\n") << row.what;
  }
}

TEST_F(LockFileTest, ALockFileTheUserMayNotWriteStopsTheRun) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  write_host_file("tamrix.dat", "a line\r\n");
  write_host_file("tamrix.lck", "");
  chmod("tamrix.lck", 0644);
  // The directory is open to everybody, so the one thing left to refuse the other user is the mode
  // 0644 of the lock file, which root owns.
  ASSERT_EQ(chmod(directory_.c_str(), 0777), 0);
  // Giving up root cannot be undone in a process, so a child does it and answers through its exit
  // status.
  const pid_t child = fork();
  if (child == 0) {
    // The order is needed: setgroups and setgid require root's rights, which setuid gives away.
    // Status 100 tells a failed change of user from a failed test, which is 1.
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(100);
    tamrix::test::boot_and_start();
    const platform::DosResult refused = platform::lock_node("TAMRIX.DAT", "TAMRIX.TMP", 1);
    // Beyond the refusal, the machine must have marked the run as failed.
    _exit(refused.error == platform::kDosAccessDenied && platform::posix::run_failed() ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_EQ(read_host_file("tamrix.dat"), "a line\r\n");
}

// Another node user's new lock file is private to that user for the moment
// between its creation and its mode: a refused open is tried again.
TEST_F(LockFileTest, ALockFileRefusedForAMomentIsOpenedOnceItsModeIsSet) {
  write_host_file("tamrix.dat", "a line\r\n");
  write_host_file("tamrix.lck", "");
  chmod("tamrix.lck", 0600);
  tamrix::test::HostCallProbe<&platform::posix::HostCalls::open> opens;
  // Five opens are refused and the sixth goes through, so the machine has to try again within the
  // one second it is given.
  opens.fail_next(EACCES, 5);
  testing::internal::CaptureStderr();
  EXPECT_EQ(platform::lock_node("TAMRIX.DAT", "TAMRIX.TMP", 1).error, 0);
  // A refusal that passes is not worth a line: nothing may be reported once the lock is had.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(lock_free(directory_));
}

// Failures of the host itself: the open of the lock file (a read-only file
// system), the lock (no lock manager, a failing disk or network client).
TEST_F(LockFileTest, AHostThatCannotOpenOrLockStopsTheRun) {
  struct Row {
    const char* what;
    // Picks the host call that fails: the open of the lock file if true, the lock on the opened
    // file if false.
    bool at_open;
    int host_error;
    const char* cause;
  };
  const Row rows[] = {
      {"read-only file system", true, EROFS, "cannot be opened: Read-only file system"},
      {"permission denied", true, EACCES, "cannot be opened: Permission denied"},
      {"operation not permitted", true, EPERM, "cannot be opened: Operation not permitted"},
      {"no lock manager", false, ENOLCK, "cannot be taken: No locks available"},
      {"a stale handle", false, ESTALE, "cannot be taken: Stale file handle"},
      {"a failing disk", false, EIO, "cannot be taken: Input/output error"},
  };
  for (const Row& row : rows) {
    write_host_file("tamrix.dat", "a line\r\n");
    // New probes for each row. An open fails up to 1000 times, because a refused open is tried
    // again and the failure must outlast those attempts.
    tamrix::test::HostCallProbe<&platform::posix::HostCalls::open> opens;
    tamrix::test::HostCallProbe<&platform::posix::HostCalls::lock_record> locks;
    (row.at_open ? static_cast<void>(opens.fail_next(row.host_error, 1000))
                 : static_cast<void>(locks.fail_next(row.host_error, 10)));
    testing::internal::CaptureStderr();
    const platform::DosResult refused = platform::lock_node("TAMRIX.DAT", "TAMRIX.TMP", 5);
    const std::string said = testing::internal::GetCapturedStderr();
    // The rows differ in their causes, so just the fact of an error is asked here; the line on the
    // error output tells the causes apart.
    EXPECT_NE(refused.error, 0) << row.what;
    EXPECT_NE(said.find((directory_ / "tamrix.lck").string() + ": the lock"), std::string::npos)
        << row.what << ": " << said;
    EXPECT_NE(said.find(row.cause), std::string::npos) << row.what << ": " << said;
    // These errors are not a held lock, so the run must not report that it waited for another one,
    // though it was given 5 s.
    EXPECT_EQ(said.find("another run"), std::string::npos) << row.what << ": taken for a wait";
    EXPECT_EQ(read_host_file("tamrix.dat"), "a line\r\n") << row.what;
    EXPECT_EQ(entries(directory_).count("tamrix.tmp"), 0u) << row.what;
  }
}

// Under the lock the database is opened afresh and compared with its name: a
// network client that answers ESTALE (a file another host has just replaced)
// is asked again a few times; one that never settles stops the run.
int stale_database_opens = 0;
int open_stale_database(const char* path, int flags, mode_t mode) {
  // The end of the path is compared, so a leading directory does not matter, and the opens of the
  // lock file go through to the host.
  if (std::string(path).ends_with("tamrix.dat") && stale_database_opens > 0) {
    --stale_database_opens;
    errno = ESTALE;
    return -1;
  }
  return open(path, flags, mode);
}

TEST_F(LockFileTest, ADatabaseShownStaleIsLookedUpAgainThenRefused) {
  write_host_file("tamrix.dat", "a line\r\n");
  tamrix::test::SwappedHostCall<decltype(platform::posix::HostCalls::open)> opens(
      platform::posix::hosts().open, open_stale_database);
  // Two stale answers are few enough for the repeated look to get past them; the 1000 set below
  // are more than the machine will ask for.
  stale_database_opens = 2;
  EXPECT_EQ(platform::lock_node("TAMRIX.DAT", "TAMRIX.TMP", 1).error, 0)
      << "a stale answer that passes was not asked again";
  // Both stale answers were used up, so the success came from asking again and not from an open
  // that missed the replacement function.
  EXPECT_EQ(stale_database_opens, 0);
  platform::unlock_node();
  stale_database_opens = 1000;
  testing::internal::CaptureStderr();
  EXPECT_EQ(platform::lock_node("TAMRIX.DAT", "TAMRIX.TMP", 1).error, platform::kDosAccessDenied);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("tamrix: " + (directory_ / "tamrix.dat").string() +
                      ": the file opened under the name is not the one the name shows"),
            std::string::npos)
      << said;
  // The database is compared after the lock is taken, so this refusal comes while the lock is held
  // and has to give it up.
  EXPECT_TRUE(lock_free(directory_)) << "a refused run kept the lock";
  EXPECT_EQ(read_host_file("tamrix.dat"), "a line\r\n");
}

// EAGAIN and EACCES from the lock are another run holding it: waited for.
TEST_F(LockFileTest, EitherAnswerOfAHeldLockIsWaitedFor) {
  for (const int host_error : {EAGAIN, EACCES}) {
    tamrix::test::HostCallProbe<&platform::posix::HostCalls::lock_record> locks;
    // Three refusals and then the host's own answer make the 4 calls expected below; fewer would
    // mean that the run gave up or never met the refusals.
    locks.fail_next(host_error, 3);
    EXPECT_EQ(platform::lock_node("TAMRIX.DAT", "TAMRIX.TMP", 5).error, 0)
        << strerror(host_error);
    EXPECT_EQ(locks.calls(), 4) << strerror(host_error);
  }
}

// --- The names under the lock ------------------------------------------------------

// The guard looks its names up as every other step does: a name it cannot look
// up (two spellings of the database or the work file, a missing directory)
// stops the run with one line, never a run without the lock; a database found
// as TAMRIX.DAT is checked after the replacement under the name REN gave it.
struct Unresolved {
  const char* title;
  // The exact spellings put on the host. DOS names have no case, so TAMRIX.DAT and tamrix.dat are
  // two matches for one name, and the machine must not pick one.
  std::set<std::string> files;
  const char* database;
  const char* named;   // in the line
  // Null where the name given is at fault and not the files: in that row the later attempt
  // succeeds because it no longer asks for NODIR.
  const char* second;  // removed to leave names that can be looked up
};

TEST_F(LockFileTest, ANameThatCannotBeLookedUpStopsTheRun) {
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
    // Files hold their own names, so no two of them have the same contents.
    for (const std::string& name : row.files) write_host_file(name, name + "\r\n");
    testing::internal::CaptureStderr();
    const platform::DosResult refused = platform::lock_node(row.database, "TAMRIX.TMP", 1);
    const std::string line = testing::internal::GetCapturedStderr();
    EXPECT_EQ(refused.error, platform::kDosAccessDenied);
    EXPECT_EQ(line.rfind(std::string("tamrix: ") + row.named, 0), 0u) << line;
    // One line break means one line: the refusal is not followed by a second message about the
    // same name.
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
    // No tamrix.lck among the names: the lookup fails before a lock file is created.
    EXPECT_EQ(entries(directory_), row.files);
    // Nothing is held: the next run with names it can look up takes the lock.
    if (row.second != nullptr) fs::remove(directory_ / row.second);
    // Stands for the next run, started in the same process. It can take the lock only if the
    // refused run kept nothing.
    tamrix::test::boot_and_start();
    EXPECT_EQ(platform::lock_node("TAMRIX.DAT", "TAMRIX.TMP", 1).error, 0);
    // Given up so that the next row starts without a lock.
    platform::unlock_node();
  }
}

TEST_F(LockFileTest, TheOutcomeIsCheckedUnderTheNamesAsTheyStandThen) {
  write_host_file("TAMRIX.DAT", "old\r\n");
  ASSERT_EQ(platform::lock_node("TAMRIX.DAT", "TAMRIX.TMP", 1).error, 0);
  // What DEL and REN leave: the new database under the lower-case name.
  fs::remove(directory_ / "TAMRIX.DAT");
  write_host_file("tamrix.dat", "new\r\n");
  testing::internal::CaptureStderr();
  // The database was found as TAMRIX.DAT when the lock was taken, and that spelling is gone. The
  // check has to look the name up again, or it would complain of a missing database.
  platform::check_replacement();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  platform::unlock_node();
}

// --- Held signals ------------------------------------------------------------------

struct HeldOutcome {
  std::string reached;  // the marks the child wrote: H once held, R after the release
  // The status as waitpid gives it, or -1 if the pipe for the marks could not be made.
  int status;
};

// In a child process: the signals held, the signal sent, then released.
HeldOutcome send_while_held(int number) {
  int marks[2];
  if (pipe(marks) != 0) return {"", -1};
  const pid_t child = fork();
  if (child == 0) {
    close(marks[0]);
    // SIGQUIT ends a process with a core dump; the limit of 0 keeps such files away.
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    platform::hold_signals();
    // SIGPIPE is caused the way a run would meet it, by writing to a pipe whose reader is gone.
    // With the signal held, the write must return EPIPE instead of ending the process.
    if (number == SIGPIPE) {
      int broken[2];
      if (pipe(broken) != 0) _exit(1);
      close(broken[0]);
      if (write(broken[1], "x", 1) >= 0 || errno != EPIPE) _exit(1);
    } else {
      raise(number);
    }
    if (write(marks[1], "H", 1) != 1) _exit(1);
    // The pending signal takes effect before this returns, so the mark R below is written only if
    // the signal was lost.
    platform::release_signals();
    if (write(marks[1], "R", 1) != 1) _exit(1);
    _exit(0);
  }
  // The parent drops its own write end, otherwise the loop below would never see the end of file
  // that the child's death brings.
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
    // The child must die of the very signal that was sent, so that whoever started the run sees
    // the true cause.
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
      // The signal is pending from here. Setting a signal to be ignored discards a pending one
      // even while it is blocked, so execute_program must not lose it when it ignores keyboard
      // signals for its child.
      raise(number);
      // An empty command tail: length 0, then the carriage return.
      static const std::uint8_t tail[] = {0, 13};
      platform::FileControlBlock blank{};
      const platform::ExecParameterBlock block{0, tail, &blank, &blank};
      // The program has to run and return without an error while the signal is pending; otherwise
      // the child exits with 1 before it writes a mark.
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
    // Blocked signals stay blocked across exec, and that is how the shell started below comes to
    // hold them.
    platform::hold_signals();
    dup2(output[1], STDOUT_FILENO);
    // The shell sends both signals to itself. They stay pending, so it goes on to print done and
    // exits with 0.
    execl("/bin/sh", "sh", "-c", "kill -HUP $$; kill -TERM $$; echo done",
          static_cast<char*>(nullptr));
    // Reached only if the shell could not be started.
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
    // SIGTERM is blocked before the hold. The release must put back this mask and not simply
    // unblock the signals that it holds.
    sigprocmask(SIG_BLOCK, &blocked, nullptr);
    platform::hold_signals();
    platform::release_signals();
    // Still blocked, the signal stays pending and the child lives on to check its mask. If the
    // release had unblocked SIGTERM, the child would die here.
    raise(SIGTERM);
    sigset_t now;
    // With no new set given, sigprocmask changes nothing and just reports the mask in force.
    sigprocmask(SIG_BLOCK, nullptr, &now);
    _exit(sigismember(&now, SIGTERM) == 1 && sigismember(&now, SIGHUP) == 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "SIGTERM, blocked before the hold, must stay blocked and SIGHUP free; status " << status;
}

// --- Access rights -----------------------------------------------------------------

gid_t group_of(const fs::path& path) {
  struct stat status {};
  stat(path.c_str(), &status);
  return status.st_gid;
}

// The access rights go from one open file to another, through their handles.
platform::DosResult copy_access_between_open_files() {
  // The numbers are DOS's open modes: 0 for reading, and 2 below for reading and writing. Neither
  // creates a file, so a missing one is returned as an error.
  const platform::DosResult database = platform::open_file("TAMRIX.DAT", 0);
  if (database.error != 0) return database;
  const platform::DosResult work_file = platform::open_file("TAMRIX.TMP", 2);
  if (work_file.error != 0) {
    // The first handle is closed on this way out as well, so a failure does not leave the database
    // open.
    platform::close_handle(database.value);
    return work_file;
  }
  // The result is kept while both handles are closed, so the caller sees the answer of the copy
  // and not that of a close.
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
  // The mode is set after the file is written, so the umask has no say in it.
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
  // The result is the database's mode with the owner's right to write added: 0400 gives 0600 and
  // 0440 gives 0640. The work file's former bits do not count, so 0666 under a database of 0604
  // ends as 0604.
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
  // Group and bits have to come together: 0640 with the old group would let the wrong users read
  // the new database.
  EXPECT_EQ(group_of("tamrix.tmp"), kOtherGroup);
  EXPECT_EQ(octal(mode_of("tamrix.tmp")), "0640");
}

TEST_F(AccessRightsTest, AGroupTheProcessMayNotGiveStaysAndTheBitsStillCome) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  make("tamrix.dat", 0644);
  make("tamrix.tmp", 0666);
  // The other user owns the work file and so may change its mode, but does not belong to the
  // database's group and may not give the file to it.
  ASSERT_EQ(chown("tamrix.tmp", kNobody, kNobody), 0);
  ASSERT_EQ(chmod(directory_.c_str(), 0755), 0);
  const pid_t child = fork();
  if (child == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(2);
    // A group that cannot be given is not an error: the copy must still answer 0.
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
  // The database was never made, so the first open already fails and its error is what comes back;
  // the work file must keep its mode.
  EXPECT_EQ(copy_access_between_open_files().error,
            platform::kDosFileNotFound);
  EXPECT_EQ(octal(mode_of("tamrix.tmp")), "0644");
}

// --- The services --------------------------------------------------------------------

class NodeGuardServiceTest : public tamrix::test::InTemporaryDirectory {
 protected:
  // The programs of these tests run inside the test process, so a lock or held signals left by one
  // would carry over to the next.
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
    // Read between the copy of the rights and the first line. The mode must already be right here,
    // so that no line is ever in a file that more users can read than the database.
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
    // The file number handed to copy_file_access as the second file. In the first row it is 3,
    // which nothing has opened.
    std::int16_t second;
    const char* second_name;  // opened for writing as the second file, or none
    // The error the run must end with. A device has no access rights to take, so the screen and
    // NUL pass with 0.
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
  // The mode lets the other user open the file for writing, but a file's mode may be changed only
  // by its owner or root. So the open succeeds and the copy of the rights fails.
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
    // The error travels to the parent as the exit status, which keeps its low 8 bits.
    _exit(run.error);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), runtime::error::kPathFileAccessError);
  // The error must stop the program at the copy, before write_line is reached.
  EXPECT_EQ(read_host_file("tamrix.tmp"), "") << "a line reached the work file";
}

TEST_F(NodeGuardServiceTest, ARunThatStopsGivesUpTheLockAndTheSignals) {
  const tamrix::test::ExitRecord run = tamrix::test::run_program([] {
    runtime::lock_node_directory(literal("tamrix.dat"), literal("tamrix.tmp"));
    runtime::hold_signals();
    // The program stops with the lock and the signals still held and calls no service to give them
    // up, so the end of the run has to do it.
    runtime::raise_error(runtime::error::kIllegalFunctionCall);
  });
  EXPECT_EQ(run.error, runtime::error::kIllegalFunctionCall);
  EXPECT_TRUE(lock_free(directory_)) << "another node would wait for a run that has ended";
  sigset_t now;
  // The program ran in this process, so the mask read here is the one that its end left behind.
  sigprocmask(SIG_BLOCK, nullptr, &now);
  EXPECT_EQ(sigismember(&now, SIGHUP), 0) << "the signals are still held";
  EXPECT_EQ(sigismember(&now, SIGTERM), 0) << "the signals are still held";
}

// The work file is the run's own from its open until its replacement is
// recorded: a stop meanwhile removes it; a stop after leaves it to the next
// run, which the record lets finish the replacement.
TEST_F(NodeGuardServiceTest, AStopBeforeTheReplacementRemovesTheWorkFileAndOneAfterKeepsIt) {
  for (const bool recorded : {false, true}) {
    write_host_file("tamrix.dat", "a line\r\n");
    const tamrix::test::ExitRecord run = tamrix::test::run_program([&] {
      runtime::lock_node_directory(literal("tamrix.dat"), literal("tamrix.tmp"));
      runtime::open_file(literal("tamrix.dat"), 1, runtime::FileMode::kReading);
      runtime::open_file(literal("tamrix.tmp"), 2, runtime::FileMode::kWriting);
      // From this call the work file is the run's to remove. It comes after the open, when the
      // file exists.
      runtime::own_work_file();
      runtime::write_line(2, literal("the new line"));
      runtime::close_file(2);
      // The record goes into the lock file, as the check on tamrix.lck below shows: it is empty in
      // the first round and not in the second.
      if (recorded) runtime::start_replacement();
      // The same error ends both rounds, so the fate of the work file depends on the record alone.
      runtime::raise_error(runtime::error::kDiskFull);
    });
    EXPECT_EQ(run.error, runtime::error::kDiskFull);
    EXPECT_EQ(fs::exists("tamrix.tmp"), recorded) << (recorded ? "recorded" : "not recorded");
    EXPECT_EQ(read_host_file("tamrix.dat"), "a line\r\n");
    EXPECT_EQ(read_host_file("tamrix.lck").empty(), !recorded);
    fs::remove("tamrix.tmp");
    // The second round must not find the record or the lock file of the first.
    fs::remove("tamrix.lck");
  }
}

// A hangup, terminate or interrupt while the work file is being written
// removes it, then ends the run as it would have; a signal the run ignores
// changes nothing.
TEST_F(NodeGuardServiceTest, AnEndingSignalDuringTheCopyRemovesTheWorkFile) {
  struct Row {
    int number;
    bool ignored;
  };
  for (const Row row : {Row{SIGHUP, false}, Row{SIGINT, false}, Row{SIGTERM, false},
                        Row{SIGHUP, true}}) {
    write_host_file("tamrix.dat", "a line\r\n");
    const pid_t child = fork();
    if (child == 0) {
      // Set before the machine boots, as for a run started with hangups ignored. The machine must
      // respect this and not put its own handling in place.
      if (row.ignored) signal(row.number, SIG_IGN);
      tamrix::test::boot_and_start();
      if (platform::lock_node("TAMRIX.DAT", "TAMRIX.TMP", 1).error != 0) _exit(1);
      // Stands for a copy cut short: the file exists with part of its contents when the signal
      // comes.
      write_host_file("tamrix.tmp", "part of the new");
      platform::own_work_file();
      raise(row.number);
      // Reached only when the signal is ignored; otherwise the run has already died at the raise.
      _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    const std::string what = strsignal(row.number) + std::string(row.ignored ? ", ignored" : "");
    if (row.ignored) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << what << ": " << status;
    } else {
      // After the work file is removed, the run must still die of the same signal and not leave
      // with an ordinary exit status.
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == row.number) << what << ": " << status;
    }
    EXPECT_EQ(fs::exists("tamrix.tmp"), row.ignored) << what;
    EXPECT_EQ(read_host_file("tamrix.dat"), "a line\r\n") << what;
    fs::remove("tamrix.tmp");
  }
}

TEST_F(NodeGuardServiceTest, ARunWaitingForTheLockEndsAsTheOtherRunEnds) {
  OtherRun other(directory_, 300);
  ASSERT_TRUE(other.locked());
  const tamrix::test::ExitRecord run = tamrix::test::run_program([] {
    runtime::lock_node_directory(literal("tamrix.dat"), literal("tamrix.tmp"));
    // The lock must have been had by then: lock_node_directory waits for the other run's 300 ms to
    // pass, and an error there would end the program and show in run.error.
    runtime::unlock_node_directory();
  });
  EXPECT_EQ(run.error, 0);
}

}  // namespace
