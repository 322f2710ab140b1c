// The sysop's log file where the host takes less than a line: a write cut
// short or failed is a warning naming the file and the cause, a write that a
// signal cut is made again, and a line is never written in two pieces.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <string>

#include "platform/posix/host_calls.h"
#include "platform/posix/sysop_log.h"
#include "tests/support/host_faults.h"
#include "tests/support/temporary_directory.h"

namespace {

namespace posix = platform::posix;
using posix::HostCalls;
using tamrix::test::HostCallProbe;

class SysopLogFile : public tamrix::test::InTemporaryDirectory {
 protected:
  void SetUp() override {
    InTemporaryDirectory::SetUp();
    use_log("run.log");
  }
  void TearDown() override {
    use_log("none");
    InTemporaryDirectory::TearDown();
  }
  static void use_log(const char* setting) {
    setenv("TAMRIX_LOG", setting, 1);
    posix::take_log_setting();
  }

  std::string write_line() {
    return posix::write_sysop_log("tamrix", posix::LogSeverity::kInfo,
                                  "/node: Dana Kirk: updated 1 line",
                                  (directory_ / "tamrix.dat").string());
  }
  std::string log_path() const { return (directory_ / "run.log").string(); }
};

// The host takes the first 10 bytes of any write.
ssize_t ten_bytes(int fd, const void* data, std::size_t count) {
  return ::write(fd, data, count < 10 ? count : 10);
}

TEST_F(SysopLogFile, ALineTheHostCutIsAWarningNotASecondWrite) {
  {
    const tamrix::test::SwappedHostCall cut(posix::hosts().write, ten_bytes);
    const std::string warning = write_line();
    EXPECT_EQ(warning.rfind("the log file " + log_path() + ": took 10 of the line's ", 0), 0u)
        << warning;
    EXPECT_TRUE(warning.ends_with(" bytes; this run's line is not whole in it")) << warning;
  }
  EXPECT_EQ(read_host_file(directory_ / "run.log").size(), 10u);
}

TEST_F(SysopLogFile, AFailedWriteNamesTheCause) {
  HostCallProbe<&HostCalls::write> writes;
  writes.fail_next(ENOSPC);
  EXPECT_EQ(write_line(), "the log file " + log_path() +
                              ": No space left on device; this run's line is not in it");
  EXPECT_EQ(read_host_file(directory_ / "run.log"), "");
}

TEST_F(SysopLogFile, AWriteThatASignalCutIsMadeAgain) {
  HostCallProbe<&HostCalls::write> writes;
  writes.fail_next(EINTR);
  EXPECT_EQ(write_line(), "");
  EXPECT_EQ(writes.calls(), 2);
  const std::string log = read_host_file(directory_ / "run.log");
  EXPECT_TRUE(log.ends_with(" tamrix[" + std::to_string(getpid()) +
                            "]: /node: Dana Kirk: updated 1 line\n"))
      << log;
}

TEST_F(SysopLogFile, AFailedOpenNamesTheCauseAndMakesNoFile) {
  HostCallProbe<&HostCalls::open> opens;
  opens.fail_next(EACCES);
  EXPECT_EQ(write_line(),
            "the log file " + log_path() + ": Permission denied; this run's line is not in it");
  EXPECT_FALSE(std::filesystem::exists(directory_ / "run.log"));
}

}  // namespace
