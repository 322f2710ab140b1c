// The backup that TAMRIX_BACKUP=1 asks for, kept by the machine's guard
// before the commands: a host that fails the link or the directory's commit
// stops the run before anything is recorded, with DOS's error for the cause
// (no room is Disk full) and one line naming tamrix.bak.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/machine.h"
#include "platform/posix/diagnostics.h"
#include "platform/posix/host_calls.h"
#include "platform/rules/dos_errors.h"
#include "tests/support/host_faults.h"
#include "tests/support/run_to_exit.h"
#include "tests/support/temporary_directory.h"

namespace {

class BackupTest : public tamrix::test::InTemporaryDirectory {
 protected:
  void SetUp() override {
    InTemporaryDirectory::SetUp();
    tamrix::test::boot_and_start();
    setenv("TAMRIX_BACKUP", "1", 1);
    write_host_file("tamrix.dat", "old\r\n");
    write_host_file("tamrix.tmp", "new\r\n");
    ASSERT_EQ(platform::lock_node("TAMRIX.DAT", "TAMRIX.TMP", 1).error, 0);
  }
  void TearDown() override {
    platform::unlock_node();
    unsetenv("TAMRIX_BACKUP");
    InTemporaryDirectory::TearDown();
  }

  // The replacement refused with the DOS error and extended error, one line
  // naming tamrix.bak and the cause, nothing recorded, the database of one name.
  void expect_refused(std::uint16_t code, std::uint16_t extended, const std::string& cause) {
    testing::internal::CaptureStderr();
    const platform::DosResult refused = platform::record_replacement();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(refused.error, code);
    EXPECT_EQ(platform::extended_error().code, extended);
    EXPECT_EQ(said.rfind("tamrix: " + (directory_ / "tamrix.bak").string() + ": ", 0), 0u) << said;
    EXPECT_NE(said.find(cause), std::string::npos) << said;
    EXPECT_EQ(said.find('\n'), said.size() - 1) << said;
    EXPECT_EQ(read_host_file("tamrix.lck"), "") << "the replacement was recorded";
    EXPECT_EQ(read_host_file("tamrix.dat"), "old\r\n");
  }
};

TEST_F(BackupTest, ALinkWithoutRoomIsDiskFull) {
  tamrix::test::HostCallProbe<&platform::posix::HostCalls::link> links;
  links.fail_next(ENOSPC);
  expect_refused(platform::kDosAccessDenied, platform::kDosInsufficientSpace,
                 "the database cannot be kept as its backup: No space left on device");
  EXPECT_EQ(links.calls(), 1);
  EXPECT_FALSE(std::filesystem::exists(directory_ / "tamrix.bak"));
}

// The link stands, but may not last: the run stops before DEL, and the next
// run takes the database and its backup up as two names of one file.
TEST_F(BackupTest, ADirectoryThatCannotBeCommittedStopsTheRun) {
  tamrix::test::HostCallProbe<&platform::posix::HostCalls::fsync> syncs;
  syncs.fail_next(EIO);
  expect_refused(platform::dos_errors::kDosGeneralFailure, platform::dos_errors::kDosGeneralFailure,
                 "the backup cannot be committed to the directory: Input/output error");
  platform::unlock_node();
  tamrix::test::boot_and_start();
  EXPECT_EQ(platform::lock_node("TAMRIX.DAT", "TAMRIX.TMP", 1).error, 0);
}

}  // namespace
