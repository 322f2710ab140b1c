// DOS file calls on the POSIX machine: the handle table, opening and creating,
// reading ahead, writing at once, the file pointer, commits at close, host
// errors as DOS errors, critical errors through vector 24h, full disks and
// DOS's devices.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/posix/core.h"
#include "platform/posix/host_calls.h"
#include "platform/posix/host_errors.h"
#include "platform/posix/video.h"
#include "tests/support/console_terminal.h"
#include "tests/support/host_faults.h"
#include "tests/support/run_to_exit.h"
#include "tests/support/temporary_directory.h"

namespace {

namespace posix = platform::posix;
using platform::CriticalError;
using platform::DosResult;
using posix::HostCalls;
using posix::hosts;
using tamrix::test::ConsoleTerminal;
using tamrix::test::hex;
using tamrix::test::HostCallProbe;
using tamrix::test::SwappedHostCall;

constexpr std::uint8_t kRead = 0;
constexpr std::uint8_t kWrite = 1;
constexpr std::uint8_t kBoth = 2;

// Bytes that differ from one offset to the next, so that a read from the
// wrong place shows.
std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return bytes;
}

// The critical-error handler that the tests install in vector 24h: it keeps
// what DOS told it and gives the answers it was given (then fail).
struct CriticalLog {
  std::vector<CriticalError> seen;
  std::vector<std::uint8_t> answers;
  int close_handle = -1;  // closes this handle first, as the program's handler does
};
CriticalLog critical_log;

std::uint8_t test_handler(const CriticalError& error) {
  critical_log.seen.push_back(error);
  if (critical_log.close_handle >= 0) {
    platform::close_handle(static_cast<std::uint16_t>(critical_log.close_handle));
  }
  if (critical_log.answers.empty()) return 3;
  const std::uint8_t answer = critical_log.answers.front();
  critical_log.answers.erase(critical_log.answers.begin());
  return answer;
}

class PosixFiles : public tamrix::test::InTemporaryDirectory {
 protected:
  void SetUp() override {
    InTemporaryDirectory::SetUp();
    if (HasFatalFailure()) return;
    work_ = directory_.string();
    boot({});
  }
  void TearDown() override {
    if (!mounted_.empty()) umount2(mounted_.c_str(), MNT_DETACH);
    InTemporaryDirectory::TearDown();
  }

  void boot(const posix::MachineSetup& setup) {
    posix::boot(tamrix::test::with_test_standard_handles(setup));
    platform::set_vector(platform::kCriticalErrorVector, platform::vector_of(test_handler));
    critical_log = {};
  }

  std::string host(const std::string& name) const { return work_ + "/" + name; }

  std::uint16_t open(const char* path, std::uint8_t access) {
    const DosResult result = platform::open_file(path, access);
    EXPECT_EQ(result.error, 0) << "open " << path;
    return result.value;
  }
  std::uint16_t create(const char* path, std::uint16_t attributes = 0) {
    const DosResult result = platform::create_file(path, attributes);
    EXPECT_EQ(result.error, 0) << "create " << path;
    return result.value;
  }
  void write(std::uint16_t handle, const std::string& bytes) {
    const DosResult result =
        platform::write_handle(handle, bytes.data(), static_cast<std::uint16_t>(bytes.size()));
    EXPECT_EQ(result.error, 0);
    EXPECT_EQ(result.value, bytes.size());
  }
  std::string read(std::uint16_t handle, std::uint16_t count) {
    std::string bytes(count, '\0');
    const DosResult result = platform::read_handle(handle, bytes.data(), count);
    EXPECT_EQ(result.error, 0);
    bytes.resize(result.value);
    return bytes;
  }
  std::uint32_t seek(std::uint16_t handle, std::uint8_t origin, std::int32_t offset) {
    const platform::SeekResult result = platform::move_file_pointer(handle, origin, offset);
    EXPECT_EQ(result.error, 0);
    return result.position;
  }
  void close(std::uint16_t handle) { EXPECT_EQ(platform::close_handle(handle).error, 0); }

  // A tmpfs of its own under the work directory, as root where mount works.
  bool mount_small_disk(const char* options) {
    const std::string point = host("disk");
    std::filesystem::create_directory(point);
    if (geteuid() != 0 || mount("tamrix", point.c_str(), "tmpfs", 0, options) != 0) return false;
    mounted_ = point;
    return true;
  }

  std::string work_;
  std::string mounted_;
};

// --- The handle table --------------------------------------------------------

TEST_F(PosixFiles, TheFirstFileGetsHandle5AndTheTableHoldsTwenty) {
  write_host_file(host("a.txt"), "a");
  for (std::uint16_t expected = 5; expected < 20; ++expected) {
    EXPECT_EQ(open("A.TXT", kRead), expected);
  }
  const DosResult full = platform::open_file("A.TXT", kRead);
  EXPECT_EQ(full.error, 4);
  EXPECT_EQ(platform::extended_error().code, 4);
  EXPECT_EQ(platform::create_file("B.TXT", 0).error, 4);
  close(7);
  EXPECT_EQ(open("A.TXT", kRead), 7);
}

TEST_F(PosixFiles, InvalidHandlesGiveError6) {
  const std::uint16_t handle = create("A.TXT");
  close(handle);
  char byte = 'x';
  for (const std::uint16_t bad :
       {handle, std::uint16_t{9}, std::uint16_t{20}, std::uint16_t{0xFFFF}}) {
    EXPECT_EQ(platform::read_handle(bad, &byte, 1).error, 6) << "handle " << bad;
    EXPECT_EQ(platform::write_handle(bad, &byte, 1).error, 6) << "handle " << bad;
    EXPECT_EQ(platform::move_file_pointer(bad, 0, 0).error, 6) << "handle " << bad;
    EXPECT_EQ(platform::device_information(bad).error, 6) << "handle " << bad;
    EXPECT_EQ(platform::close_handle(bad).error, 6) << "handle " << bad;
  }
}

// --- Opening and creating ----------------------------------------------------

TEST_F(PosixFiles, OpenNeitherCreatesNorTruncates) {
  EXPECT_EQ(platform::open_file("NEW.TXT", kWrite).error, 2);
  EXPECT_FALSE(std::filesystem::exists(host("new.txt")));
  write_host_file(host("Old.Txt"), "old contents");
  close(open("OLD.TXT", kWrite));
  EXPECT_EQ(read_host_file(host("Old.Txt")), "old contents");
}

TEST_F(PosixFiles, CreateNamesNewFilesInLowerCaseAndTruncatesOldOnes) {
  close(create("NEW.TXT"));
  EXPECT_TRUE(std::filesystem::exists(host("new.txt")));
  write_host_file(host("Door.sys"), "old contents");
  const std::uint16_t handle = create("DOOR.SYS");
  EXPECT_EQ(read_host_file(host("Door.sys")), "");
  write(handle, "new");
  close(handle);
  EXPECT_EQ(read_host_file(host("Door.sys")), "new");
  EXPECT_FALSE(std::filesystem::exists(host("door.sys")));
}

TEST_F(PosixFiles, AccessByteDecidesReadingAndWriting) {
  write_host_file(host("data.txt"), "abc");
  struct Row {
    std::uint8_t access;
    std::uint16_t read_error;
    std::uint16_t write_error;
  };
  for (const Row& row : {Row{kRead, 0, 5}, Row{kWrite, 5, 0}, Row{kBoth, 0, 0}}) {
    const std::uint16_t handle = open("DATA.TXT", row.access);
    char byte = 'x';
    EXPECT_EQ(platform::read_handle(handle, &byte, 1).error, row.read_error)
        << "access " << int{row.access};
    EXPECT_EQ(platform::write_handle(handle, &byte, 1).error, row.write_error)
        << "access " << int{row.access};
    close(handle);
  }
  for (const std::uint8_t access : {3, 7}) {
    EXPECT_EQ(platform::open_file("DATA.TXT", access).error, 12) << "access " << int{access};
  }
  // Sharing and inheritance bits do not stop an open.
  close(open("DATA.TXT", 0x40 | kRead));
}

TEST_F(PosixFiles, TheReadOnlyAttributeIsAFileWithoutWriteBits) {
  const std::uint16_t handle = create("RO.TXT", 1);
  write(handle, "kept");
  close(handle);
  EXPECT_EQ(std::filesystem::status(host("ro.txt")).permissions() &
                (std::filesystem::perms::owner_write | std::filesystem::perms::group_write |
                 std::filesystem::perms::others_write),
            std::filesystem::perms::none);
  for (const std::uint8_t access : {kWrite, kBoth}) {
    EXPECT_EQ(platform::open_file("RO.TXT", access).error, 5) << "access " << int{access};
  }
  EXPECT_EQ(platform::create_file("RO.TXT", 0).error, 5);
  const std::uint16_t reading = open("RO.TXT", kRead);
  EXPECT_EQ(read(reading, 10), "kept");
}

TEST_F(PosixFiles, DirectoriesAndMissingPathsAreRefused) {
  std::filesystem::create_directory(host("Sub"));
  struct Row {
    const char* path;
    bool create;
    std::uint16_t error;
  };
  const Row rows[] = {
      {"SUB", false, 5},          {"SUB", true, 5},          {"NOFILE.TXT", false, 2},
      {"NODIR\\F.TXT", false, 3}, {"NODIR\\F.TXT", true, 3}, {"E:\\F.TXT", false, 3},
  };
  for (const Row& row : rows) {
    const DosResult result =
        row.create ? platform::create_file(row.path, 0) : platform::open_file(row.path, kRead);
    EXPECT_EQ(result.error, row.error) << (row.create ? "create " : "open ") << row.path;
    EXPECT_EQ(platform::extended_error().code, row.error) << row.path;
  }
  EXPECT_EQ(platform::create_file("A.TXT", 0x10).error, 5);
  EXPECT_EQ(platform::create_file("A.TXT", 0x08).error, 5);
  EXPECT_FALSE(std::filesystem::exists(host("a.txt")));
}

// What another user may plant in a node directory: a DOS file name opens only
// a regular file, and never waits on a FIFO or device.
TEST_F(PosixFiles, OnlyRegularFilesAreOpened) {
  ASSERT_EQ(mkfifo(host("fifo.dat").c_str(), 0600), 0);
  ASSERT_EQ(symlink("/dev/zero", host("zero.dat").c_str()), 0);
  ASSERT_EQ(symlink("fifo.dat", host("tofifo.dat").c_str()), 0);
  for (const char* path : {"FIFO.DAT", "ZERO.DAT", "TOFIFO.DAT", "/dev/zero", "/dev/null"}) {
    for (const std::uint8_t access : {kRead, kWrite, kBoth}) {
      EXPECT_EQ(platform::open_file(path, access).error, 5)
          << path << ", access " << int{access};
    }
  }
}

// A created file is a new entry, made private: whatever stood under the name
// is removed, never written through.
TEST_F(PosixFiles, CreateMakesANewPrivateFileWhateverStoodUnderTheName) {
  write_host_file(host("target"), "outside");
  write_host_file(host("database"), "callers");
  struct Row {
    const char* what;
    void (*plant)(const std::string& name, const std::string& work);
  };
  const Row rows[] = {
      {"a symbolic link",
       [](const std::string& name, const std::string& work) {
         ASSERT_EQ(symlink((work + "/target").c_str(), name.c_str()), 0);
       }},
      {"a dangling symbolic link",
       [](const std::string& name, const std::string& work) {
         ASSERT_EQ(symlink((work + "/absent").c_str(), name.c_str()), 0);
       }},
      {"a hard link",
       [](const std::string& name, const std::string& work) {
         ASSERT_EQ(link((work + "/database").c_str(), name.c_str()), 0);
       }},
      {"a FIFO", [](const std::string& name,
                    const std::string&) { ASSERT_EQ(mkfifo(name.c_str(), 0666), 0); }},
      {"a world-readable file",
       [](const std::string& name, const std::string&) {
         write_host_file(name, "left over");
         chmod(name.c_str(), 0666);
       }},
  };
  const mode_t mask = umask(0);
  for (const Row& row : rows) {
    row.plant(host("tamrix.tmp"), work_);
    const std::uint16_t handle = create("TAMRIX.TMP");
    write(handle, "new");
    close(handle);
    struct stat status {};
    ASSERT_EQ(lstat(host("tamrix.tmp").c_str(), &status), 0) << row.what;
    EXPECT_TRUE(S_ISREG(status.st_mode)) << row.what;
    EXPECT_EQ(status.st_nlink, 1u) << row.what;
    EXPECT_EQ(status.st_mode & 0777, 0600u) << row.what;
    EXPECT_EQ(read_host_file(host("tamrix.tmp")), "new") << row.what;
    EXPECT_EQ(read_host_file(host("target")), "outside") << row.what;
    EXPECT_EQ(read_host_file(host("database")), "callers") << row.what;
    EXPECT_FALSE(std::filesystem::exists(host("absent"))) << row.what;
    std::filesystem::remove(host("tamrix.tmp"));
  }
  umask(mask);
}

// --- Reading, writing and the file pointer -------------------------------------

TEST_F(PosixFiles, TheFilePointerMovesFromStartCurrentAndEnd) {
  const std::uint16_t handle = create("F.TXT");
  write(handle, "0123456789");
  EXPECT_EQ(seek(handle, 0, 3), 3u);
  EXPECT_EQ(read(handle, 2), "34");
  EXPECT_EQ(seek(handle, 1, -4), 1u);
  EXPECT_EQ(read(handle, 1), "1");
  EXPECT_EQ(seek(handle, 2, -2), 8u);
  EXPECT_EQ(read(handle, 5), "89");
  EXPECT_EQ(read(handle, 5), "");
  EXPECT_EQ(seek(handle, 2, 0), 10u);
  write(handle, "AB");
  EXPECT_EQ(seek(handle, 2, 0), 12u);
  EXPECT_EQ(seek(handle, 0, 0), 0u);
  EXPECT_EQ(read(handle, 20), "0123456789AB");
  // DOS adds in 32 bits: before the start is far beyond the end.
  EXPECT_EQ(seek(handle, 0, -1), 0xFFFFFFFFu);
  EXPECT_EQ(read(handle, 5), "");
  EXPECT_EQ(platform::move_file_pointer(handle, 3, 0).error, 1);
}

TEST_F(PosixFiles, AWriteOfNoBytesEndsTheFileAtThePointer) {
  const std::uint16_t handle = create("F.TXT");
  write(handle, "abcdef");
  seek(handle, 0, 3);
  EXPECT_EQ(platform::write_handle(handle, "", 0).error, 0);
  EXPECT_EQ(read_host_file(host("f.txt")), "abc");
  seek(handle, 0, 5);
  EXPECT_EQ(platform::write_handle(handle, "", 0).error, 0);
  EXPECT_EQ(read_host_file(host("f.txt")), std::string("abc\0\0", 5));
}

// --- Reading ahead -------------------------------------------------------------

TEST_F(PosixFiles, DosReadsOf512SeeTheRightBytesWhileTheHostReadsInBlocks) {
  const std::string bytes = pattern(300000);
  write_host_file(host("big.dat"), bytes);
  const std::uint16_t handle = open("BIG.DAT", kRead);
  const HostCallProbe<&HostCalls::pread> host_reads;
  std::string gathered;
  std::size_t dos_reads = 0;
  for (;;) {
    const std::string block = read(handle, 512);
    ++dos_reads;
    if (block.empty()) break;
    gathered += block;
  }
  EXPECT_TRUE(gathered == bytes) << "the bytes read differ";
  EXPECT_EQ(dos_reads, bytes.size() / 512 + 2);
  EXPECT_LE(static_cast<std::size_t>(host_reads.calls()), bytes.size() / 65536 + 2);

  struct Row {
    std::uint8_t origin;
    std::int32_t offset;
    std::uint32_t position;
  };
  // Each read moves the pointer on by 512 before the next row.
  const Row rows[] = {
      {0, 1000, 1000},   {0, 150000, 150000}, {1, -150502, 10},    {2, -600, 299400},
      {0, 65535, 65535}, {1, 131072, 197119}, {0, 299800, 299800}, {0, 0, 0}};
  for (const Row& row : rows) {
    EXPECT_EQ(seek(handle, row.origin, row.offset), row.position);
    const std::string expected = bytes.substr(row.position, 512);
    const std::string actual = read(handle, 512);
    EXPECT_TRUE(actual == expected)
        << "at " << row.position << "\nexpected " << hex(expected) << "\nactual   " << hex(actual);
  }
}

TEST_F(PosixFiles, ReadAheadSeesWhatAnyHandleWrites) {
  const std::string bytes = pattern(4000);
  write_host_file(host("f.dat"), bytes);
  const std::uint16_t reader = open("F.DAT", kRead);
  const std::uint16_t writer = open("F.DAT", kWrite);
  EXPECT_EQ(read(reader, 3), bytes.substr(0, 3));
  seek(writer, 0, 1000);
  write(writer, "XYZ");
  seek(reader, 0, 999);
  EXPECT_EQ(read(reader, 5), bytes.substr(999, 1) + "XYZ" + bytes.substr(1003, 1));
  seek(writer, 0, 100);
  EXPECT_EQ(platform::write_handle(writer, "", 0).error, 0);
  seek(reader, 0, 50);
  EXPECT_EQ(read(reader, 512), bytes.substr(50, 50));

  // The file is 100 bytes now: a block that ended it sees what is added.
  seek(reader, 0, 10);
  EXPECT_EQ(read(reader, 10), bytes.substr(10, 10));
  seek(writer, 0, 100);
  write(writer, "appended");
  EXPECT_EQ(read(reader, 512), bytes.substr(20, 80) + "appended");

  const std::uint16_t both = open("F.DAT", kBoth);
  EXPECT_EQ(read(both, 10), bytes.substr(0, 10));
  seek(both, 0, 2);
  write(both, "QQ");
  seek(both, 0, 0);
  EXPECT_EQ(read(both, 6), bytes.substr(0, 2) + "QQ" + bytes.substr(4, 2));
}

// A write that follows the bytes gathered before it forgets what another
// handle read ahead there, whether that handle read ahead before the first
// write or only after it.
TEST_F(PosixFiles, WritesGatheredOneAfterAnotherKeepEveryReadAheadTrue) {
  const std::string bytes = pattern(200000);
  write_host_file(host("f.dat"), bytes);
  const std::string first(512, 'a');
  const std::string second(512, 'b');
  const std::string third(512, 'c');

  // The reader's block begins after the first write and holds the second.
  const std::uint16_t reader = open("F.DAT", kRead);
  seek(reader, 0, 512);
  EXPECT_EQ(read(reader, 4), bytes.substr(512, 4));
  const std::uint16_t writer = open("F.DAT", kWrite);
  write(writer, first);
  write(writer, second);
  seek(reader, 0, 512);
  EXPECT_EQ(read(reader, 512), second);

  // No handle on the file held bytes read ahead at its last writes; then one
  // reads ahead.
  write_host_file(host("g.dat"), bytes);
  const std::uint16_t new_writer = open("G.DAT", kWrite);
  write(new_writer, first);
  write(new_writer, second);
  const std::uint16_t late = open("G.DAT", kRead);
  seek(late, 0, 4096);
  EXPECT_EQ(read(late, 4), bytes.substr(4096, 4));
  seek(new_writer, 0, 4096);
  write(new_writer, third);
  seek(late, 0, 4096);
  EXPECT_EQ(read(late, 512), third);
  seek(late, 0, 0);
  EXPECT_EQ(read(late, 1024), first + second);
}

// --- Full disks ----------------------------------------------------------------

// A disk with room for 100 bytes more: the host takes them, then reports it full.
std::size_t room_left = 0;
ssize_t write_into_room(int fd, const void* data, std::size_t count, off_t offset) {
  if (room_left == 0) {
    errno = ENOSPC;
    return -1;
  }
  const std::size_t fits = std::min(count, room_left);
  room_left -= fits;
  return pwrite(fd, data, fits, offset);
}

TEST_F(PosixFiles, AFullDiskIsAShortWriteWithoutError) {
  const std::uint16_t handle = create("F.TXT");
  const std::string block(512, 'b');
  {
    HostCallProbe<&HostCalls::fallocate> reserve;
    reserve.fail_next(ENOSPC, 2);
    room_left = 100;
    const SwappedHostCall full_disk(hosts().pwrite, write_into_room);
    const DosResult short_write = platform::write_handle(handle, block.data(), 512);
    EXPECT_EQ(short_write.error, 0);
    EXPECT_EQ(short_write.value, 100);
  }
  write(handle, block);
  close(handle);
  EXPECT_EQ(read_host_file(host("f.txt")), block.substr(0, 100) + block);

  // No room can be reserved, and the host write then takes nothing.
  for (const int full : {ENOSPC, EDQUOT, EFBIG}) {
    const std::uint16_t full_file = create("FULL.TXT");
    HostCallProbe<&HostCalls::fallocate> reserve;
    HostCallProbe<&HostCalls::pwrite> host_write;
    reserve.fail_next(full, 2);
    host_write.fail_next(full);
    const DosResult result = platform::write_handle(full_file, block.data(), 512);
    EXPECT_EQ(result.error, 0) << "errno " << full;
    EXPECT_EQ(result.value, 0) << "errno " << full;
    close(full_file);
    EXPECT_EQ(read_host_file(host("full.txt")), "") << "errno " << full;
  }
  EXPECT_TRUE(critical_log.seen.empty());
}

// Room is reserved ahead while the disk has it; the write that the disk
// cannot hold is written at once, with the bytes that fit.
TEST_F(PosixFiles, WritesGatherBehindTheFileWhileRoomIsReserved) {
  const std::uint16_t handle = create("F.TXT");
  const std::string block = pattern(512);
  for (int i = 0; i < 4; ++i) write(handle, block);
  EXPECT_EQ(read_host_file(host("f.txt")), "") << "the writes reached the host one by one";
  // A read through another handle sees every byte.
  const std::uint16_t reader = open("F.TXT", kRead);
  EXPECT_EQ(read(reader, 2048), block + block + block + block);
  close(reader);
  close(handle);
  EXPECT_EQ(read_host_file(host("f.txt")).size(), 4u * 512);
  struct stat status {};
  ASSERT_EQ(stat(host("f.txt").c_str(), &status), 0);
  EXPECT_LT(status.st_blocks * 512, 64 * 1024) << "the room reserved ahead was kept after the close";
  // A file system that cannot reserve room: every write at once from then on.
  const std::uint16_t through = create("G.TXT");
  HostCallProbe<&HostCalls::fallocate> reserve;
  reserve.fail_next(EOPNOTSUPP);
  write(through, block);
  EXPECT_EQ(read_host_file(host("g.txt")), block);
  write(through, block);
  EXPECT_EQ(read_host_file(host("g.txt")), block + block);
  close(through);
}

TEST_F(PosixFiles, AFullHostDiskWritesWhatFits) {
  if (!mount_small_disk("size=16k")) GTEST_SKIP() << "no small tmpfs (needs root and mount)";
  const std::uint16_t handle = create("DISK\\FULL.DAT");
  const std::string block = pattern(512);
  std::string written;
  DosResult result{};
  for (int i = 0; i < 1000; ++i) {
    result = platform::write_handle(handle, block.data(), 512);
    ASSERT_EQ(result.error, 0);
    written += block.substr(0, result.value);
    if (result.value < 512) break;
  }
  EXPECT_LT(result.value, 512) << "the disk never filled";
  EXPECT_TRUE(read_host_file(host("disk/full.dat")) == written);
  const DosResult after = platform::write_handle(handle, block.data(), 512);
  EXPECT_EQ(after.error, 0);
  EXPECT_EQ(after.value, 0);
}

// Gathered behind the file or written at once, a full disk stops the same DOS
// write, with the same bytes on the disk.
TEST_F(PosixFiles, AFullDiskFallsShortAtTheSameWriteGatheredOrWrittenThrough) {
  if (!mount_small_disk("size=16k")) GTEST_SKIP() << "no small tmpfs (needs root and mount)";
  struct Outcome {
    int short_write = -1;
    std::uint16_t fitted = 0;
    std::string on_disk;
  };
  const auto fill = [&](bool through) {
    Outcome outcome;
    const std::uint16_t handle = create("DISK\\FULL.DAT");
    HostCallProbe<&HostCalls::fallocate> reserve;
    if (through) reserve.fail_next(EOPNOTSUPP);
    const std::string block = pattern(512);
    for (int i = 0; i < 1000 && outcome.short_write < 0; ++i) {
      const DosResult result = platform::write_handle(handle, block.data(), 512);
      EXPECT_EQ(result.error, 0);
      if (result.value < 512) outcome = {i, result.value, ""};
    }
    close(handle);
    outcome.on_disk = read_host_file(host("disk/full.dat"));
    std::filesystem::remove(host("disk/full.dat"));
    return outcome;
  };
  const Outcome gathered = fill(false);
  const Outcome through = fill(true);
  ASSERT_GE(gathered.short_write, 0) << "the disk never filled";
  EXPECT_EQ(gathered.short_write, through.short_write);
  EXPECT_EQ(gathered.fitted, through.fitted);
  EXPECT_EQ(gathered.on_disk.size(), through.on_disk.size());
  EXPECT_TRUE(gathered.on_disk == through.on_disk);
}

// --- Host errors as DOS errors -----------------------------------------------------

TEST_F(PosixFiles, HostErrorsBecomeDosErrors) {
  write_host_file(host("data.txt"), "abc");
  struct Row {
    int host_error;
    std::uint16_t code;
    std::uint16_t extended;
    std::uint8_t error_class;
  };
  const Row rows[] = {
      {ENOENT, 2, 2, 0x08},    {ENOTDIR, 3, 3, 0x08},    {ENAMETOOLONG, 3, 3, 0x08},
      {EMFILE, 4, 4, 0x01},    {ENFILE, 4, 4, 0x01},     {EACCES, 5, 5, 0x03},
      {EPERM, 5, 5, 0x03},     {ETXTBSY, 5, 0x20, 0x0A}, {EBUSY, 5, 0x20, 0x0A},
      {EAGAIN, 5, 0x21, 0x0A}, {ENOLCK, 5, 0x21, 0x0A},  {EBADF, 6, 6, 0x07},
      {ENOSPC, 5, 0x27, 0x01}, {EXDEV, 5, 0x1F, 0x0D},
  };
  HostCallProbe<&HostCalls::open> host_open;
  for (const Row& row : rows) {
    host_open.fail_next(row.host_error);
    EXPECT_EQ(platform::open_file("DATA.TXT", kRead).error, row.code) << "errno " << row.host_error;
    const platform::ExtendedError extended = platform::extended_error();
    EXPECT_EQ(extended.code, row.extended) << "errno " << row.host_error;
    EXPECT_EQ(extended.error_class, row.error_class) << "errno " << row.host_error;
    EXPECT_NE(extended.action, 0) << "errno " << row.host_error;
    EXPECT_NE(extended.locus, 0) << "errno " << row.host_error;
  }
  EXPECT_TRUE(critical_log.seen.empty());
}

TEST_F(PosixFiles, NoRoomForANewEntryIsAccessDeniedWithExtendedError52h) {
  HostCallProbe<&HostCalls::open> host_open;
  for (const int full : {ENOSPC, EDQUOT}) {
    host_open.fail_next(full);
    EXPECT_EQ(platform::create_file("NEW.TXT", 0).error, 5);
    EXPECT_EQ(platform::extended_error().code, 0x52);
  }
}

TEST_F(PosixFiles, TheExtendedErrorStaysUntilTheNextFailure) {
  write_host_file(host("data.txt"), "abc");
  EXPECT_EQ(platform::open_file("MISSING", kRead).error, 2);
  close(open("DATA.TXT", kRead));
  EXPECT_EQ(read(0, 1), "");
  EXPECT_EQ(platform::extended_error().code, 2);
  EXPECT_EQ(platform::open_file("NODIR\\MISSING", kRead).error, 3);
  EXPECT_EQ(platform::extended_error().code, 3);
}

TEST_F(PosixFiles, ARunningProgramOpenedForWritingIsASharingViolation) {
  char self[PATH_MAX] = {};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  const int fd = ::open(self, O_WRONLY);
  if (fd >= 0) ::close(fd);
  if (fd >= 0 || errno != ETXTBSY) GTEST_SKIP() << "this host lets a running program be written";
  EXPECT_EQ(platform::open_file(self, kWrite).error, 5);
  EXPECT_EQ(platform::extended_error().code, 0x20);
}

// --- Critical errors through vector 24h ----------------------------------------------

// A write gathered behind the file meets the host's failure when the bytes
// are written out, at the close; one written through meets it at once.
enum class Call { kOpenForWriting, kCreate, kRead, kWrite, kWriteThrough, kClose };
enum class HostCall { kOpen, kRead, kWrite, kCommit };

struct CriticalRow {
  Call call;
  HostCall host_call;
  int host_error;
  std::uint16_t code;       // what the handler is told, in DI
  std::uint8_t write_bit;   // AH bit 0
  std::uint16_t dos_error;  // what the call gives after the handler's fail
};

TEST_F(PosixFiles, CriticalErrorsGoThroughVector24AndFailTheCall) {
  const CriticalRow rows[] = {
      {Call::kOpenForWriting, HostCall::kOpen, EROFS, 0x00, 1, 0x13},
      {Call::kCreate, HostCall::kOpen, EROFS, 0x00, 1, 0x13},
      {Call::kRead, HostCall::kRead, EIO, 0x0C, 0, 0x1F},
      {Call::kWrite, HostCall::kWrite, EIO, 0x0C, 1, 0x1F},
      {Call::kWrite, HostCall::kWrite, ENOMEDIUM, 0x02, 1, 0x15},
      {Call::kWriteThrough, HostCall::kWrite, EIO, 0x0C, 1, 0x1F},
      {Call::kWriteThrough, HostCall::kWrite, ENOMEDIUM, 0x02, 1, 0x15},
      {Call::kClose, HostCall::kCommit, EIO, 0x0C, 1, 0x1F},
  };
  HostCallProbe<&HostCalls::open> host_open;
  HostCallProbe<&HostCalls::pread> host_read;
  HostCallProbe<&HostCalls::pwrite> host_write;
  HostCallProbe<&HostCalls::fsync> host_commit;
  HostCallProbe<&HostCalls::fallocate> host_reserve;
  const auto fail_next = [&](HostCall call, int host_error) {
    switch (call) {
      case HostCall::kOpen:
        return host_open.fail_next(host_error);
      case HostCall::kRead:
        return host_read.fail_next(host_error);
      case HostCall::kWrite:
        return host_write.fail_next(host_error);
      case HostCall::kCommit:
        return host_commit.fail_next(host_error);
    }
  };
  for (const std::uint8_t answer : {0, 3}) {
    for (const CriticalRow& row : rows) {
      write_host_file(host("data.txt"), "abc");
      const std::uint16_t handle = open("DATA.TXT", kBoth);
      if (row.call == Call::kClose) write(handle, "x");
      critical_log = {};
      critical_log.answers = {answer};
      fail_next(row.host_call, row.host_error);
      char bytes[3];
      std::uint16_t error = 0;
      switch (row.call) {
        case Call::kOpenForWriting:
          error = platform::open_file("DATA.TXT", kWrite).error;
          break;
        case Call::kCreate:
          error = platform::create_file("NEW.TXT", 0).error;
          break;
        case Call::kRead:
          error = platform::read_handle(handle, bytes, 3).error;
          break;
        case Call::kWrite:
          EXPECT_EQ(platform::write_handle(handle, "abc", 3).error, 0);
          error = platform::close_handle(handle).error;
          break;
        case Call::kWriteThrough:
          host_reserve.fail_next(EOPNOTSUPP);
          error = platform::write_handle(handle, "abc", 3).error;
          break;
        case Call::kClose:
          error = platform::close_handle(handle).error;
          break;
      }
      const std::string label = "errno " + std::to_string(row.host_error) + ", answer " +
                                std::to_string(answer) + ", call " +
                                std::to_string(static_cast<int>(row.call));
      EXPECT_EQ(error, row.dos_error) << label;
      EXPECT_EQ(platform::extended_error().code, row.dos_error) << label;
      ASSERT_EQ(critical_log.seen.size(), 1u) << label;
      const CriticalError& seen = critical_log.seen[0];
      EXPECT_EQ(seen.code, row.code) << label;
      EXPECT_EQ(seen.ah & 0x80, 0) << label;  // a drive error
      EXPECT_EQ(seen.ah & 0x01, row.write_bit) << label;
      EXPECT_EQ(seen.ah & 0x38, 0x38) << label;  // ignore, retry and fail allowed
      EXPECT_EQ(seen.drive, 2) << label;
      EXPECT_EQ(seen.device_attributes & 0x8000, 0) << label;
      // A close that failed still lets the handle go.
      const bool closed = row.call == Call::kClose || row.call == Call::kWrite;
      EXPECT_EQ(platform::close_handle(handle).error, closed ? 6 : 0) << label;
    }
  }
}

TEST_F(PosixFiles, RetryMakesTheHostCallAgain) {
  write_host_file(host("data.txt"), "abc");
  const std::uint16_t handle = open("DATA.TXT", kBoth);
  critical_log.answers = {1};
  {
    HostCallProbe<&HostCalls::pread> host_read;
    host_read.fail_next(EIO);
    EXPECT_EQ(read(handle, 3), "abc");
    EXPECT_EQ(host_read.calls(), 2);
  }
  EXPECT_EQ(critical_log.seen.size(), 1u);

  critical_log = {};
  critical_log.answers = {1};
  write(handle, "d");
  HostCallProbe<&HostCalls::fsync> host_commit;
  host_commit.fail_next(EIO);
  EXPECT_EQ(platform::close_handle(handle).error, 0);
  EXPECT_EQ(critical_log.seen.size(), 1u);
  EXPECT_EQ(host_commit.calls(), 2);
  EXPECT_EQ(read_host_file(host("data.txt")), "abcd");
}

TEST_F(PosixFiles, AHandlerThatClosesTheFileDuringItsCloseEndsTheClose) {
  write_host_file(host("data.txt"), "abc");
  const std::uint16_t handle = open("DATA.TXT", kWrite);
  write(handle, "x");
  critical_log.close_handle = handle;
  HostCallProbe<&HostCalls::fsync> host_commit;
  host_commit.fail_next(EIO);
  EXPECT_EQ(platform::close_handle(handle).error, 0x1F);
  EXPECT_EQ(critical_log.seen.size(), 1u);
  EXPECT_EQ(platform::close_handle(handle).error, 6);
}

// A call whose critical error the handler fails gives the error that DOS
// numbers after the critical ones: 13h for code 00h, on to 1Fh for 0Ch.
TEST(CriticalErrorCodes, FailTheCallWithTheMatchingDosError) {
  for (std::uint8_t code = 0; code <= 0x0C; ++code) {
    EXPECT_EQ(posix::dos_error_of_critical(code), 0x13 + code) << "code " << int{code};
  }
}

TEST_F(PosixFiles, PrinterAndSerialPortsAreNotReady) {
  for (const char* name : {"PRN", "LPT2", "AUX", "COM1"}) {
    const std::uint16_t handle = open(name, kWrite);
    critical_log = {};
    EXPECT_EQ(platform::write_handle(handle, "x", 1).error, 0x15) << name;
    ASSERT_EQ(critical_log.seen.size(), 1u) << name;
    EXPECT_EQ(critical_log.seen[0].ah & 0x81, 0x81) << name;  // a character device, writing
    EXPECT_EQ(critical_log.seen[0].code, 0x02) << name;
    EXPECT_EQ(critical_log.seen[0].device_attributes & 0x8000, 0x8000) << name;
    close(handle);
  }
  critical_log = {};
  char byte;
  EXPECT_EQ(platform::read_handle(4, &byte, 1).error, 0x15);
  EXPECT_EQ(critical_log.seen.size(), 1u);
}

TEST_F(PosixFiles, AReadOnlyFileSystemIsAWriteProtectedDisk) {
  if (!mount_small_disk("size=64k")) GTEST_SKIP() << "no small tmpfs (needs root and mount)";
  write_host_file(host("disk/old.txt"), "old");
  ASSERT_EQ(mount("tamrix", mounted_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr), 0);
  EXPECT_EQ(platform::open_file("DISK\\OLD.TXT", kWrite).error, 0x13);
  EXPECT_EQ(platform::create_file("DISK\\NEW.TXT", 0).error, 0x13);
  ASSERT_EQ(critical_log.seen.size(), 2u);
  for (const CriticalError& seen : critical_log.seen) {
    EXPECT_EQ(seen.code, 0x00);
    EXPECT_EQ(seen.ah & 0x81, 0x01);
  }
  close(open("DISK\\OLD.TXT", kRead));
}

// --- Commits at close -------------------------------------------------------------

TEST_F(PosixFiles, ClosingAWrittenFileCommitsItToStableStorage) {
  write_host_file(host("data.txt"), "abc");
  struct Row {
    const char* what;
    bool create;
    std::uint8_t access;
    const char* bytes;
    std::uint32_t commits;  // the file, and a new directory entry
  };
  const Row rows[] = {
      {"read, not written", false, kRead, "", 0},
      {"opened for writing, not written", false, kWrite, "", 0},
      {"written", false, kWrite, "xyz", 1},
      {"created, not written", true, kBoth, "", 2},
      {"created and written", true, kBoth, "new", 2},
  };
  for (const Row& row : rows) {
    const std::uint16_t handle = row.create ? create("NEW.TXT") : open("DATA.TXT", row.access);
    if (*row.bytes != '\0') write(handle, row.bytes);
    const HostCallProbe<&HostCalls::fsync> host_commit;
    close(handle);
    EXPECT_EQ(static_cast<std::uint32_t>(host_commit.calls()), row.commits) << row.what;
    std::filesystem::remove(host("new.txt"));
  }
  EXPECT_EQ(read_host_file(host("data.txt")), "xyz");
}

// --- DOS's devices and the standard handles -------------------------------------------

TEST_F(PosixFiles, DevicesOpenedByNameHaveTheirDeviceInformation) {
  write_host_file(host("data.txt"), "abc");
  std::filesystem::create_directory(host("Sub"));
  struct Row {
    const char* path;
    std::uint16_t info;
  };
  const Row rows[] = {
      {"NUL", 0x84},        {"nul.txt", 0x84}, {"SUB\\NUL.DAT", 0x84},
      {"CON", 0x93},        {".\\SUB\\CON.TXT", 0x93},
      {"DATA.TXT", 0x0002}, {"PRN", 0x80},
  };
  for (const Row& row : rows) {
    const std::uint16_t handle = open(row.path, kBoth);
    EXPECT_EQ(platform::device_information(handle).value, row.info) << row.path;
    close(handle);
  }
  EXPECT_EQ(platform::open_file("NODIR\\NUL", kRead).error, 3);
  close(create("NUL"));
  close(create("CON.TXT"));
  EXPECT_FALSE(std::filesystem::exists(host("nul")));
  EXPECT_FALSE(std::filesystem::exists(host("con.txt")));
}

TEST_F(PosixFiles, NulTakesEverythingAndGivesNothing) {
  const std::uint16_t handle = open("NUL", kBoth);
  write(handle, std::string(1000, 'x'));
  EXPECT_EQ(read(handle, 512), "");
  EXPECT_EQ(seek(handle, 2, 0), 0u);
}

TEST_F(PosixFiles, RawModeIsSetOnDevicesOnly) {
  const std::uint16_t console = open("CON", kBoth);
  EXPECT_EQ(platform::set_device_information(console, 0x93 | 0x20).error, 0);
  EXPECT_EQ(platform::device_information(console).value, 0xB3);
  EXPECT_EQ(platform::set_device_information(console, 0x93).error, 0);
  EXPECT_EQ(platform::device_information(console).value, 0x93);
  EXPECT_EQ(platform::set_device_information(console, 0x80B3).error, 0x0D);
  EXPECT_EQ(platform::set_device_information(1, 0x22).error, 1);  // handle 1 is a file here
  const std::uint16_t file = create("F.TXT");
  EXPECT_EQ(platform::set_device_information(file, 0x20).error, 1);
  EXPECT_EQ(platform::extended_error().code, 1);
}

// The host descriptors that the setup gives for handles 0, 1 and 2: a
// terminal is the console, a regular file a disk file, /dev/null NUL, a pipe
// another device.
TEST_F(PosixFiles, StandardHandlesAreTheSetupsHostDescriptors) {
  const ConsoleTerminal terminal;
  const int file = ::open(host("out.txt").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  const int null = ::open("/dev/null", O_RDWR);
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  struct Row {
    const char* what;
    int fd;
    std::uint16_t info;
  };
  for (const Row& row : {Row{"a terminal", terminal.follower(), 0x93}, Row{"a file", file, 0x0002},
                         Row{"/dev/null", null, 0x84}, Row{"a pipe", ends[1], 0x80}}) {
    posix::MachineSetup setup;
    setup.input_fd = row.fd;
    setup.output_fd = row.fd;
    setup.error_fd = row.fd;
    boot(setup);
    for (const std::uint16_t handle : {0, 1, 2}) {
      EXPECT_EQ(platform::device_information(handle).value, row.info)
          << row.what << ", handle " << handle;
    }
  }
  EXPECT_EQ(platform::device_information(3).value, 0x80);
  EXPECT_EQ(platform::device_information(4).value, 0x80);

  // What goes to a descriptor that is no terminal reaches it as it is.
  posix::MachineSetup setup;
  setup.input_fd = null;
  setup.output_fd = file;
  boot(setup);
  write(1, "abc");
  EXPECT_EQ(read(0, 10), "");
  EXPECT_EQ(read_host_file(host("out.txt")), "abc");
  setup.output_fd = ends[1];
  boot(setup);
  write(1, "piped");
  char got[8] = {};
  EXPECT_EQ(::read(ends[0], got, sizeof got), 5);
  EXPECT_STREQ(got, "piped");
  for (const int fd : {file, null, ends[0], ends[1]}) ::close(fd);
  boot({});
}

// The console writes on the screen, not on the terminal's descriptor: what
// reaches the terminal is the presenter's.
TEST_F(PosixFiles, TheConsoleWritesOnTheScreen) {
  const ConsoleTerminal terminal;
  posix::MachineSetup setup;
  setup.output_fd = terminal.follower();
  boot(setup);
  const HostCallProbe<&HostCalls::write> host_write;
  write(1, "Hi!");
  const auto& cells = posix::video().memory;
  std::string shown;
  for (int cell = 0; cell < 80 * 25; ++cell) shown += static_cast<char>(cells[2 * cell]);
  EXPECT_NE(shown.find("Hi!"), std::string::npos);
  EXPECT_EQ(host_write.calls(), 0);
  boot({});
}

}  // namespace
