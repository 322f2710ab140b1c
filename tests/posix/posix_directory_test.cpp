// Deleting a file (function 41h) on the POSIX machine: the entry that the DOS
// name resolves to is removed itself, a symbolic link and never its target;
// what DOS refuses gives its error code, and a read-only medium goes through
// the critical-error vector.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/posix/core.h"
#include "platform/posix/host_calls.h"
#include "tests/support/host_faults.h"
#include "tests/support/run_to_exit.h"
#include "tests/support/temporary_directory.h"

namespace {

namespace fs = std::filesystem;
namespace posix = platform::posix;

constexpr std::uint8_t kFailAnswer = 3;
constexpr std::uint8_t kRetryAnswer = 1;

// The critical-error handler of the tests: keeps what DOS told it and gives
// the answers it was given, then fail.
struct CriticalLog {
  std::vector<platform::CriticalError> seen;
  std::vector<std::uint8_t> answers;
};
CriticalLog critical_log;

std::uint8_t test_handler(const platform::CriticalError& error) {
  critical_log.seen.push_back(error);
  if (critical_log.answers.empty()) return kFailAnswer;
  const std::uint8_t answer = critical_log.answers.front();
  critical_log.answers.erase(critical_log.answers.begin());
  return answer;
}

class PosixDirectory : public tamrix::test::InTemporaryDirectory {
 protected:
  void SetUp() override {
    InTemporaryDirectory::SetUp();
    posix::boot(tamrix::test::with_test_standard_handles({}));
    platform::set_vector(platform::kCriticalErrorVector, platform::vector_of(test_handler));
    critical_log = {};
  }
  void TearDown() override {
    if (!mounted_.empty()) umount2(mounted_.c_str(), MNT_DETACH);
    InTemporaryDirectory::TearDown();
  }

  std::string mounted_;
};

TEST_F(PosixDirectory, TheFileNamedIsRemovedWhateverTheCaseOfItsName) {
  write_host_file("Tamrix.Tmp", "work");
  write_host_file("tamrix.tm~", "backup");
  const tamrix::test::HostCallProbe<&posix::HostCalls::unlink> host_unlink;
  const platform::DosResult result = platform::delete_file("TAMRIX.TMP");
  EXPECT_EQ(result.error, 0);
  EXPECT_FALSE(fs::exists("Tamrix.Tmp"));
  EXPECT_EQ(read_host_file("tamrix.tm~"), "backup");
  EXPECT_EQ(host_unlink.calls(), 1);
}

TEST_F(PosixDirectory, ASymbolicLinkIsRemovedItselfAndItsTargetStays) {
  fs::create_directory("elsewhere");
  write_host_file("elsewhere/callers", "kept");
  fs::create_symlink("elsewhere/callers", "tamrix.tmp");
  fs::create_symlink("elsewhere/none", "dangling.tmp");
  // A link to a file without write bits: the link is no read-only file.
  write_host_file("elsewhere/locked", "kept too");
  fs::permissions("elsewhere/locked", fs::perms::owner_read);
  fs::create_symlink("elsewhere/locked", "locked.tmp");
  for (const char* name : {"TAMRIX.TMP", "DANGLING.TMP", "LOCKED.TMP"}) {
    EXPECT_EQ(platform::delete_file(name).error, 0) << name;
  }
  for (const char* link : {"tamrix.tmp", "dangling.tmp", "locked.tmp"}) {
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(link))) << link;
  }
  EXPECT_EQ(read_host_file("elsewhere/callers"), "kept");
  EXPECT_EQ(read_host_file("elsewhere/locked"), "kept too");
}

TEST_F(PosixDirectory, WhatDosRefusesGivesItsErrorAndStays) {
  write_host_file("locked.dat", "read-only");
  fs::permissions("locked.dat", fs::perms::owner_read | fs::perms::group_read);
  fs::create_directory("node1");
  write_host_file("node1/inside.dat", "x");
  struct Row {
    const char* name;
    std::uint16_t error;
  };
  const Row rows[] = {
      {"MISSING.TMP", 2},       // no such file
      {"NONE\\TAMRIX.TMP", 3},  // no such directory
      {"LOCKED.DAT", 5},        // no write bits: DOS's read-only attribute
      {"NODE1", 5},             // a directory
      {"NUL", 5},               // one of DOS's devices
  };
  for (const Row& row : rows) {
    const platform::DosResult result = platform::delete_file(row.name);
    EXPECT_EQ(result.error, row.error) << row.name;
    EXPECT_EQ(platform::extended_error().code, row.error) << row.name;
  }
  EXPECT_EQ(read_host_file("locked.dat"), "read-only");
  EXPECT_EQ(read_host_file("node1/inside.dat"), "x");
  EXPECT_TRUE(critical_log.seen.empty());
}

// A write-protected disk: DOS asks the critical-error handler (writing the
// directory, code 00h); retry makes the call again, fail gives error 13h.
TEST_F(PosixDirectory, AReadOnlyMediumIsACriticalError) {
  fs::create_directory("disk");
  if (geteuid() != 0 || mount("tamrix", "disk", "tmpfs", 0, "size=16k") != 0) {
    GTEST_SKIP() << "no tmpfs of its own (needs root and mount)";
  }
  mounted_ = (directory_ / "disk").string();
  write_host_file("disk/tamrix.tmp", "work");
  ASSERT_EQ(mount("tamrix", "disk", "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr), 0);
  critical_log.answers = {kRetryAnswer, kFailAnswer};
  const platform::DosResult result = platform::delete_file("DISK\\TAMRIX.TMP");
  EXPECT_EQ(result.error, 0x13);
  EXPECT_EQ(platform::extended_error().code, 0x13);
  ASSERT_EQ(critical_log.seen.size(), 2u);
  for (const platform::CriticalError& seen : critical_log.seen) {
    EXPECT_EQ(seen.ah, 0x3D);
    EXPECT_EQ(seen.drive, 2);
    EXPECT_EQ(seen.code, 0x00);
  }
  EXPECT_EQ(read_host_file("disk/tamrix.tmp"), "work");
}

// The host's failures of the removal itself, as any host reports them: a
// medium gone read-only, or failing, is a critical error; another error is
// DOS's access denied, without the handler.
TEST_F(PosixDirectory, AFailedRemovalIsMetAsDosMeetsIt) {
  struct Row {
    int host_error;
    std::size_t handler_calls;
    std::uint16_t error;
  };
  for (const Row& row : {Row{EROFS, 2, 0x13}, Row{EIO, 2, 0x1F}, Row{EPERM, 0, 5}}) {
    write_host_file("tamrix.tmp", "work");
    tamrix::test::HostCallProbe<&posix::HostCalls::unlink> host_unlink;
    host_unlink.fail_next(row.host_error, 2);
    critical_log = {};
    critical_log.answers = {kRetryAnswer, kFailAnswer};
    EXPECT_EQ(platform::delete_file("TAMRIX.TMP").error, row.error) << "errno " << row.host_error;
    EXPECT_EQ(critical_log.seen.size(), row.handler_calls) << "errno " << row.host_error;
    EXPECT_EQ(host_unlink.calls(), row.handler_calls == 0 ? 1 : 2) << "errno " << row.host_error;
    EXPECT_EQ(read_host_file("tamrix.tmp"), "work") << "errno " << row.host_error;
  }
  // Retried until the host removes it.
  tamrix::test::HostCallProbe<&posix::HostCalls::unlink> host_unlink;
  host_unlink.fail_next(EIO);
  critical_log = {};
  critical_log.answers = {kRetryAnswer};
  EXPECT_EQ(platform::delete_file("TAMRIX.TMP").error, 0);
  EXPECT_EQ(critical_log.seen.size(), 1u);
  EXPECT_FALSE(fs::exists("tamrix.tmp"));
}

}  // namespace
