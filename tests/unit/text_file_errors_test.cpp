// Sequential text files: every failure, through the machine's faults where
// the disk itself has none.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/memory/memory_machine.h"
#include "runtime/run_end.h"
#include "runtime/string_value.h"
#include "runtime/text_file.h"
#include "tests/support/bytes.h"
#include "tests/support/memory/memory_run.h"

namespace {

using runtime::FileMode;
using runtime::literal;
using tamrix::test::hex;
using tamrix::test::occurrences;
using tamrix::test::repeat;
using tamrix::test::run_program;
namespace error = runtime::error;

// Each program under run_program is led into a failure or close to one, and the test then compares
// the error in the record, the report in the output and what is left on disk. Faults of the
// machine are set inside the program right before the call that should meet them, since they wait
// for the next fitting DOS call. Files still open are closed by the end of the run, so several
// programs leave out close_file and check the disk afterwards. That closing can itself fail, which
// is why many tests count the reports and expect exactly one.
runtime::StringVar line_read;

class TextFileErrorsTest : public tamrix::test::OnEmptyDisk {};

struct FailureCase {
  const char* what;
  // Runs as the whole program of its row, including the opens it needs.
  std::function<void()> body;
  std::uint8_t error;
  // The report's text without " in module", which expect_failures adds.
  const char* message;
};

// Gives each row a run of its own: a number left open by one row is free in the next, while the
// files on disk stay for all rows.
void expect_failures(const std::vector<FailureCase>& cases) {
  for (const auto& row : cases) {
    SCOPED_TRACE(row.what);
    const auto record = run_program(row.body);
    EXPECT_EQ(record.code, 0);
    EXPECT_EQ(record.error, row.error);
    // The words after the message keep similar reports apart: "Bad file name in module" is not
    // found in "Bad file name or number in module". A count of exactly 1 also catches a report
    // given twice.
    EXPECT_EQ(occurrences(record.output, std::string(row.message) + " in module TAMRIX11"), 1)
        << "output: " << record.output << "\n"
        << hex(record.output);
  }
}

// --- Open -------------------------------------------------------------------------

TEST_F(TextFileErrorsTest, OpenFailsByTheRulesOfNamesNumbersAndDos) {
  // The rows with a bad number name this file, which can be opened, so the number alone causes the
  // refusal.
  write_file("exists.txt", "x\r\n");
  platform::memory::put_directory("dir");
  expect_failures({
      {"empty name", [] { runtime::open_file(literal(""), 1, FileMode::kReading); },
       error::kBadFileNameOrNumber, "Bad file name or number"},
      {"a name that the file-name service refuses",
       [] { runtime::open_file(literal("bad*name.txt"), 1, FileMode::kWriting); },
       error::kBadFileName, "Bad file name"},
      {"number 0", [] { runtime::open_file(literal("exists.txt"), 0, FileMode::kReading); },
       error::kBadFileNameOrNumber, "Bad file name or number"},
      {"number 256", [] { runtime::open_file(literal("exists.txt"), 256, FileMode::kReading); },
       error::kBadFileNameOrNumber, "Bad file name or number"},
      {"number -1", [] { runtime::open_file(literal("exists.txt"), -1, FileMode::kReading); },
       error::kBadFileNameOrNumber, "Bad file name or number"},
      {"number already open",
       [] {
         runtime::open_file(literal("exists.txt"), 1, FileMode::kReading);
         // Uses another name than the first open, so the refusal comes from the number and not
         // from the path. The check after the table shows that this file was not created.
         runtime::open_file(literal("other.txt"), 1, FileMode::kWriting);
       },
       error::kFileAlreadyOpen, "File already open"},
      {"the same path twice for writing",
       [] {
         runtime::open_file(literal("out.txt"), 1, FileMode::kWriting);
         // Paths are compared without regard to case; otherwise this would count as a second file
         // and be opened.
         runtime::open_file(literal("OUT.TXT"), 2, FileMode::kWriting);
       },
       error::kFileAlreadyOpen, "File already open"},
      {"a path open for reading, then for writing",
       [] {
         runtime::open_file(literal("exists.txt"), 1, FileMode::kReading);
         // One of the two opens being for writing is enough for the refusal. Two numbers may read
         // the same file, as the next test shows.
         runtime::open_file(literal("Exists.Txt"), 2, FileMode::kWriting);
       },
       error::kFileAlreadyOpen, "File already open"},
      {"a missing directory, reading",
       [] { runtime::open_file(literal("nodir\\exists.txt"), 1, FileMode::kReading); },
       error::kPathNotFound, "Path not found"},
      {"a missing directory, writing",
       [] { runtime::open_file(literal("nodir\\new.txt"), 1, FileMode::kWriting); },
       error::kPathNotFound, "Path not found"},
      {"a missing file", [] { runtime::open_file(literal("missing.txt"), 1, FileMode::kReading); },
       error::kFileNotFound, "File not found"},
      {"a directory for writing", [] { runtime::open_file(literal("dir"), 1, FileMode::kWriting); },
       error::kPathFileAccessError, "Path/File access error"},
  });
  EXPECT_FALSE(exists("nodir"));
  EXPECT_FALSE(exists("other.txt")) << "nothing is opened after a refused number";
}

TEST_F(TextFileErrorsTest, AFailedOpenLeavesTheNumberFree) {
  write_file("exists.txt", "x\r\n");
  std::int16_t answer = 0;
  const auto record = run_program([&] {
    runtime::open_file(literal("exists.txt"), 1, FileMode::kReading);
    runtime::open_file(literal("exists.txt"), 2, FileMode::kReading);
    runtime::close_file(2);
    // Closing number 2 frees it for a new open, although number 1 still holds the same file.
    runtime::open_file(literal("exists.txt"), 2, FileMode::kReading);
    answer = runtime::end_of_file(2);
  });
  EXPECT_EQ(record.error, 0);
  EXPECT_EQ(answer, 0);
}

// DOS refuses to open a read-only file for writing.
TEST_F(TextFileErrorsTest, AReadOnlyFileOpenedForWritingIsAnAccessError) {
  write_file("tamrix.tmp", "keep\r\n", platform::memory::kReadOnly);
  const auto record =
      run_program([] { runtime::open_file(literal("tamrix.tmp"), 2, FileMode::kWriting); });
  EXPECT_EQ(record.error, error::kPathFileAccessError);
  EXPECT_EQ(occurrences(record.output, "Path/File access error in module"), 1) << record.output;
  // The contents are intact, so the refusal comes before the old file is emptied.
  EXPECT_EQ(read_file("tamrix.tmp"), "keep\r\n");
}

// DOS runs out of handles before memory runs out of room for records.
TEST_F(TextFileErrorsTest, NoFreeHandleIsFileNotFoundForReadingAndTooManyFilesForWriting) {
  struct Row {
    FileMode mode;
    std::string prefix;
    std::uint8_t error;
  };
  for (const Row& row : {Row{FileMode::kReading, "r", error::kFileNotFound},
                         Row{FileMode::kWriting, "w", error::kTooManyFiles}}) {
    std::vector<std::string> names;
    // More files than DOS has handles for, so the loop must end in the error and not by its count.
    for (int number = 1; number <= 40; ++number) {
      names.push_back(row.prefix + std::to_string(number) + ".txt");
      // The files to be read must exist. Only then does "file not found" stem from the lack of a
      // handle and not from a missing file.
      if (row.mode == FileMode::kReading) write_file(names.back(), "x\r\n");
    }
    int opened = 0;
    const auto record = run_program([&] {
      for (std::int16_t number = 1; number <= 40; ++number) {
        runtime::open_file(literal(names[number - 1]), number, row.mode);
        // Counts successful opens. As names starts at index 0, names[opened] is the file whose
        // open failed: after 15 opens that is names[15], "w16.txt".
        ++opened;
      }
    });
    EXPECT_EQ(record.error, row.error) << "after " << opened << " open files";
    EXPECT_GE(opened, 10);
    // DOS gives a process 20 handles by default, and the standard devices take some of them, so
    // fewer than 20 are left for files.
    EXPECT_LT(opened, 20);
    if (row.mode == FileMode::kWriting) {
      EXPECT_FALSE(exists(names[opened])) << "no file is created without a handle for it";
    }
  }
}

TEST_F(TextFileErrorsTest, NoRoomForTheRecordIsOutOfMemoryAndLeavesNoHandleOpen) {
  write_file("exists.txt", "x\r\n");
  std::uint32_t closes_before = 0;
  const auto record = run_program([&] {
    // Takes blocks until a request for 256 bytes fails. Smaller gaps may remain, but the file's
    // record does not fit into them.
    while (runtime::allocate_block(256) != nullptr) {
    }
    // Function 3Eh closes a handle. The count is taken just before the open and compared after the
    // run, so a second close at the end of the run would be noticed too.
    closes_before = platform::memory::call_count(0x3E);
    runtime::open_file(literal("exists.txt"), 1, FileMode::kReading);
  });
  EXPECT_EQ(record.error, error::kOutOfMemory);
  EXPECT_EQ(occurrences(record.output, "Out of memory in module"), 1) << record.output;
  EXPECT_EQ(platform::memory::call_count(0x3E) - closes_before, 1u)
      << "the handle DOS gave is closed again";
}

// --- Using a file in the wrong way ------------------------------------------------------

TEST_F(TextFileErrorsTest, ReadWriteAndEndOfFileTestCheckNumberAndMode) {
  write_file("in.txt", "x\r\n");
  // These run inside a row's program, so the file they open belongs to that row's run. Number 1 is
  // for reading and number 2 for writing in the whole table.
  auto reading = [] { runtime::open_file(literal("in.txt"), 1, FileMode::kReading); };
  auto writing = [] { runtime::open_file(literal("out.txt"), 2, FileMode::kWriting); };
  expect_failures({
      {"read, number 0", [] { runtime::read_line(0, line_read); }, error::kBadFileNameOrNumber,
       "Bad file name or number"},
      {"read, number 256", [] { runtime::read_line(256, line_read); }, error::kBadFileNameOrNumber,
       "Bad file name or number"},
      {"read, not open", [] { runtime::read_line(3, line_read); }, error::kBadFileNameOrNumber,
       "Bad file name or number"},
      {"read, just closed",
       [&] {
         reading();
         runtime::close_file(1);
         // A number that was used and closed is refused just like one that was never opened.
         runtime::read_line(1, line_read);
       },
       error::kBadFileNameOrNumber, "Bad file name or number"},
      {"read, opened for writing",
       [&] {
         writing();
         // Reading from a file open for writing counts as reading past its end, whereas the
         // end-of-file test and a write in the wrong mode give "Bad file mode".
         runtime::read_line(2, line_read);
       },
       error::kInputPastEndOfFile, "Input past end of file"},
      {"read past the end",
       [&] {
         reading();
         // Takes the one line of the file, so the next read finds no data.
         runtime::read_line(1, line_read);
         runtime::read_line(1, line_read);
       },
       error::kInputPastEndOfFile, "Input past end of file"},
      {"end-of-file test, not open", [] { runtime::end_of_file(1); }, error::kBadFileNameOrNumber,
       "Bad file name or number"},
      {"end-of-file test, opened for writing",
       [&] {
         writing();
         runtime::end_of_file(2);
       },
       error::kBadFileMode, "Bad file mode"},
      {"write, number 0", [] { runtime::write_line(0, literal("x")); }, error::kBadFileNameOrNumber,
       "Bad file name or number"},
      {"write, number 300", [] { runtime::write_line(300, literal("x")); },
       error::kBadFileNameOrNumber, "Bad file name or number"},
      {"write, not open", [] { runtime::write_line(2, literal("x")); }, error::kBadFileNameOrNumber,
       "Bad file name or number"},
      {"write, opened for reading",
       [&] {
         reading();
         runtime::write_line(1, literal("x"));
       },
       error::kBadFileMode, "Bad file mode"},
  });
}

// A line needs the gathered part and the longer one at once, so string space
// runs out long before the longest string value.
TEST_F(TextFileErrorsTest, ALineTooLongForStringSpaceIsOutOfStringSpace) {
  // To finish this line, the gathered part and the longer one would together take close to 80000
  // bytes.
  write_file("in.txt", repeat('l', 40000) + "\r\n");
  const auto record = run_program([] {
    runtime::open_file(literal("in.txt"), 1, FileMode::kReading);
    runtime::read_line(1, line_read);
  });
  EXPECT_EQ(record.error, error::kOutOfStringSpace);
  EXPECT_EQ(occurrences(record.output, "Out of string space in module"), 1) << record.output;
}

// --- A full disk ------------------------------------------------------------------------------

// After its first block the file meets a disk with room for 100 more bytes.
TEST_F(TextFileErrorsTest, AShortWriteIsDiskFullAndTheFileKeepsWhatFitted) {
  // With CR and LF each line takes 100 bytes.
  const std::string text = repeat('d', 98);
  const auto record = run_program([&] {
    runtime::open_file(literal("tamrix.tmp"), 2, FileMode::kWriting);
    runtime::open_file(literal("other.txt"), 3, FileMode::kWriting);
    // Still waiting in memory when the other file fails. It must reach the disk at the end of the
    // run, which shows that one failed file does not spoil the rest.
    runtime::write_line(3, literal("kept"));
    // Makes 600 bytes: one block of 512 is written and 88 bytes wait.
    for (int i = 0; i < 6; ++i) runtime::write_line(2, literal(text));
    // Set once the first block is out, so it meets the second one. That block fills up during the
    // fifth of the following lines, at byte 1024, and 100 of its 512 bytes fit.
    platform::memory::limit_next_write(100);
    for (int i = 0; i < 6; ++i) runtime::write_line(2, literal(text));
  });
  EXPECT_EQ(record.error, error::kDiskFull);
  EXPECT_EQ(occurrences(record.output, "Disk full in module"), 1)
      << "the failed file is closed before the report, so the end of the run does not meet it "
         "again; output: "
      << record.output;
  std::string expected;
  while (expected.size() < 612) expected += text + "\r\n";
  // Seven lines make 700 bytes, cut here to the 612 that reached the disk.
  expected.resize(512 + 100);
  EXPECT_EQ(read_file("tamrix.tmp"), expected);
  EXPECT_EQ(read_file("other.txt"), "kept\r\n");
}

TEST_F(TextFileErrorsTest, AShortWriteAtCloseIsDiskFull) {
  const auto record = run_program([] {
    runtime::open_file(literal("tamrix.tmp"), 2, FileMode::kWriting);
    // 510 bytes with CR and LF fill one block exactly, and it is written before the limit is set.
    // Only "bc", CR and LF are left for the close, and one byte of those four fits.
    runtime::write_line(2, literal(repeat('a', 510)));
    runtime::write_line(2, literal("bc"));
    platform::memory::limit_next_write(1);
    runtime::close_file(2);
  });
  EXPECT_EQ(record.error, error::kDiskFull);
  EXPECT_EQ(occurrences(record.output, "Disk full in module"), 1) << record.output;
  EXPECT_EQ(read_file("tamrix.tmp"), repeat('a', 510) + "\r\nb");
}

// The end of the run meets the full disk: the failed file is released, the
// report is given once, and close all goes on with the next file.
TEST_F(TextFileErrorsTest, DiskFullWhileTheEndOfTheRunClosesTheFilesReportsOnceAndGoesOn) {
  const auto record = run_program([] {
    runtime::open_file(literal("first.txt"), 1, FileMode::kWriting);
    runtime::open_file(literal("second.txt"), 2, FileMode::kWriting);
    runtime::write_line(1, literal("one"));
    runtime::write_line(2, literal("two"));
    // The last step of the program, with both lines still waiting. The limit holds for one write:
    // the first file gets "on" out of its five bytes, and the second is then written in full.
    platform::memory::limit_next_write(2);
  });
  EXPECT_EQ(record.error, error::kDiskFull);
  EXPECT_EQ(occurrences(record.output, "Disk full in module"), 1) << record.output;
  EXPECT_EQ(read_file("first.txt"), "on");
  EXPECT_EQ(read_file("second.txt"), "two\r\n");
}

// --- Critical errors ----------------------------------------------------------------------

// A write-protected disk while the file is closed: the file is released
// before the report, so the end of the run does not try it again.
TEST_F(TextFileErrorsTest, ACriticalErrorWhileClosingReleasesTheFile) {
  const auto record = run_program([] {
    runtime::open_file(literal("tamrix.tmp"), 2, FileMode::kWriting);
    runtime::write_line(2, literal("line"));
    // The line is still waiting in memory, so the close is the first to take it to DOS and meets
    // the fault.
    platform::memory::inject_critical_error({0x01, 2, 0x00, 0});
    runtime::close_file(2);
  });
  EXPECT_EQ(record.error, error::kPermissionDenied);
  EXPECT_EQ(occurrences(record.output, "Permission denied in module"), 1) << record.output;
  EXPECT_EQ(read_file("tamrix.tmp"), "") << "the bytes still waiting went with the file";
}

TEST_F(TextFileErrorsTest, ACriticalErrorWhileReadingIsReported) {
  write_file("in.txt", "x\r\n");
  const auto record = run_program([] {
    runtime::open_file(literal("in.txt"), 1, FileMode::kReading);
    // Set after the open, which has not fetched any data yet. The read therefore has to go to DOS
    // and meets the fault there.
    platform::memory::inject_critical_error({0x00, 2, 0x02, 0});
    runtime::read_line(1, line_read);
  });
  // The values given to the fault decide the error: those in the closing test lead to "Permission
  // denied", these to "Disk not ready".
  EXPECT_EQ(record.error, error::kDiskNotReady);
  EXPECT_EQ(occurrences(record.output, "Disk not ready in module"), 1) << record.output;
}

}  // namespace
