// Sequential text files on the POSIX machine: failures that the host itself
// gives, a file without write permission and a disk that is really full.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/posix/host_calls.h"
#include "runtime/run_end.h"
#include "runtime/string_value.h"
#include "runtime/text_file.h"
#include "tests/support/bytes.h"
#include "tests/support/host_faults.h"
#include "tests/support/run_to_exit.h"
#include "tests/support/temporary_directory.h"

namespace {

using runtime::FileMode;
using runtime::literal;
using tamrix::test::occurrences;
using tamrix::test::repeat;
using tamrix::test::run_program;
namespace error = runtime::error;
namespace fs = std::filesystem;

class PosixTextFileErrorsTest : public tamrix::test::InTemporaryDirectory {};

// DOS refuses to open a read-only file for writing. Root would be let in by
// the host, so the open is made with the rights of an ordinary user.
TEST_F(PosixTextFileErrorsTest, AReadOnlyFileOpenedForWritingIsAnAccessError) {
  write_host_file("tamrix.tmp", "keep\r\n");
  fs::permissions("tamrix.tmp",
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::permissions(directory_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  const bool as_root = geteuid() == 0;
  const auto record = run_program([&] {
    if (as_root) {
      ASSERT_EQ(seteuid(65534), 0);
    }
    runtime::open_file(literal("tamrix.tmp"), 2, FileMode::kWriting);
  });
  if (as_root) {
    ASSERT_EQ(seteuid(0), 0);
  }
  EXPECT_EQ(record.error, error::kPathFileAccessError);
  EXPECT_EQ(occurrences(record.output, "Path/File access error in module"), 1) << record.output;
  EXPECT_EQ(read_host_file("tamrix.tmp"), "keep\r\n");
}

// The host writes what was gathered for a file while the file is written on:
// each way the host says that the disk cannot hold it (no room, the user's
// quota, the file size limit) is "Disk full", as a short write is.
TEST_F(PosixTextFileErrorsTest, AHostThatCannotHoldTheBytesIsDiskFull) {
  const std::string text = repeat('t', 1022);
  for (const int host_error : {ENOSPC, EDQUOT, EFBIG}) {
    tamrix::test::HostCallProbe<&platform::posix::HostCalls::pwrite> host_write;
    host_write.fail_next(host_error, 1000);
    const auto record = run_program([&] {
      runtime::open_file(literal("tamrix.tmp"), 2, FileMode::kWriting);
      for (int i = 0; i < 200; ++i) runtime::write_line(2, literal(text));
    });
    EXPECT_GT(host_write.calls(), 0) << strerror(host_error);
    EXPECT_EQ(record.error, error::kDiskFull) << strerror(host_error);
    EXPECT_EQ(occurrences(record.output, "Disk full in module"), 1) << record.output;
  }
}

// A real full disk: a small tmpfs, mounted where root may mount.
class SmallDisk : public PosixTextFileErrorsTest {
 protected:
  void SetUp() override {
    PosixTextFileErrorsTest::SetUp();
    fs::create_directory("small");
    mounted_ = mount("tamrix_test", "small", "tmpfs", 0, "size=64k") == 0;
  }
  void TearDown() override {
    if (mounted_) umount2((directory_ / "small").c_str(), MNT_DETACH);
    PosixTextFileErrorsTest::TearDown();
  }
  bool mounted_ = false;
};

TEST_F(SmallDisk, WritingPastAFullDiskIsDiskFullAndTheFileKeepsWhatFitted) {
  if (!mounted_) GTEST_SKIP() << "no tmpfs could be mounted here (needs root)";
  const std::string text = repeat('t', 1022);
  const auto record = run_program([&] {
    runtime::open_file(literal("small\\tamrix.tmp"), 2, FileMode::kWriting);
    for (int i = 0; i < 100; ++i) runtime::write_line(2, literal(text));
  });
  EXPECT_EQ(record.error, error::kDiskFull);
  EXPECT_EQ(occurrences(record.output, "Disk full in module"), 1) << record.output;
  const std::string kept = read_host_file("small/tamrix.tmp");
  EXPECT_GT(kept.size(), 0u);
  EXPECT_LT(kept.size(), 100u * 1024);
  EXPECT_EQ(kept.size() % 512, 0u) << "whole blocks of 512 bytes fitted";
  std::string written;
  while (written.size() < kept.size()) written += text + "\r\n";
  EXPECT_EQ(kept, written.substr(0, kept.size()));
}

}  // namespace
