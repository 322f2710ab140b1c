// What lies behind the end-of-file mark of a file whose data has ended there
// (padding, or data that the mark hides, and where the mark stands), and
// discarding a file: closed without its waiting bytes, and removed.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/memory/memory_machine.h"
#include "runtime/run_end.h"
#include "runtime/string_value.h"
#include "runtime/text_file.h"
#include "tests/support/bytes.h"
#include "tests/support/memory/memory_run.h"

namespace {

using tamrix::test::repeat;
using namespace std::string_literals;
using runtime::FileMode;
using runtime::literal;
using tamrix::test::hex;
using tamrix::test::run_program;

runtime::StringVar line_read;

class TextFileAfterMarkTest : public tamrix::test::OnEmptyDisk {};

struct Scan {
  tamrix::test::ExitRecord record;
  runtime::DataAfterMark after{};
};

// Reads "input.txt" to the end of its data, then looks behind the mark.
Scan scan_input() {
  Scan scan;
  scan.record = run_program([&] {
    runtime::open_file(literal("input.txt"), 1, FileMode::kReading);
    while (runtime::end_of_file(1) == 0) runtime::read_line(1, line_read);
    scan.after = runtime::data_after_mark(1);
    runtime::close_file(1);
  });
  return scan;
}

struct MarkCase {
  const char* what;
  std::string bytes;
  bool hidden;
  std::uint32_t mark_offset;  // 0 without a mark
};

TEST_F(TextFileAfterMarkTest, DataBehindTheMarkAndWhereTheMarkStands) {
  const std::string line = "Ray Pulaski\r\n";
  const std::vector<MarkCase> cases = {
      {"empty file", "", false, 0},
      {"no mark", line + line, false, 0},
      {"a mark at the end", line + "\x1A", false, 13},
      {"padding behind the mark", line + "\x1A\x1A\r\n\0"s, false, 13},
      {"a line appended behind the mark", line + "\x1A" + line, true, 13},
      {"a line appended behind the padding", line + "\x1A\r\n\0\x1A"s + line, true, 13},
      {"a mark inside a line", "Ray\x1A" + line, true, 3},
      {"a mark as the first byte",
       "\x1A"
       "x",
       true, 0},
      {"one stray byte far behind the padding, in the third block",
       line + "\x1A" + repeat('\x1A', 600) + repeat('\0', 600) + "z", true, 13},
      {"padding over three blocks", line + "\x1A" + repeat('\r', 1200) + repeat('\n', 300), false,
       13},
      {"a mark in the second block", repeat('a', 700) + "\x1A" + line, true, 700},
      {"a mark as the 512th byte, data as the 513th", repeat('b', 511) + "\x1A" + "c", true, 511},
      {"a mark as the 513th byte", repeat('b', 512) + "\x1A" + "c", true, 512},
      {"a mark in the third block with padding up to the end of the block",
       repeat('d', 1100) + "\x1A" + repeat('\x1A', 435) + line, true, 1100},
  };
  for (const MarkCase& row : cases) {
    SCOPED_TRACE(std::string(row.what) + "; input " + hex(row.bytes.substr(0, 64)));
    write_file("input.txt", row.bytes);
    const Scan scan = scan_input();
    EXPECT_EQ(scan.record.error, 0);
    EXPECT_EQ(scan.after.hidden, row.hidden);
    EXPECT_EQ(scan.after.mark_offset, row.mark_offset);
  }
}

TEST_F(TextFileAfterMarkTest, OnlyTwentySixCrLfAndNulArePadding) {
  for (int value = 0; value < 256; ++value) {
    write_file("input.txt", "abc\r\n\x1A\x1A" + std::string(1, static_cast<char>(value)));
    const Scan scan = scan_input();
    ASSERT_EQ(scan.record.error, 0);
    const bool padding = value == 0 || value == 10 || value == 13 || value == 26;
    EXPECT_EQ(scan.after.hidden, !padding) << "byte " << value;
  }
}

// The rest is read as the lines are: one DOS read of 512 bytes a block, and
// the read that finds no more.
TEST_F(TextFileAfterMarkTest, TheRestIsReadOncePer512Bytes) {
  write_file("input.txt", "abc\r\n\x1A" + repeat('\r', 1494));
  std::uint32_t reads = 0;
  std::vector<std::uint16_t> sizes;
  const auto record = run_program([&] {
    const std::uint32_t before = platform::memory::call_count(0x3F);
    const std::size_t sizes_before = platform::memory::read_sizes().size();
    runtime::open_file(literal("input.txt"), 1, FileMode::kReading);
    while (runtime::end_of_file(1) == 0) runtime::read_line(1, line_read);
    static_cast<void>(runtime::data_after_mark(1));
    reads = platform::memory::call_count(0x3F) - before;
    const auto& all = platform::memory::read_sizes();
    sizes.assign(all.begin() + static_cast<std::ptrdiff_t>(sizes_before), all.end());
  });
  EXPECT_EQ(record.error, 0);
  EXPECT_EQ(reads, 4u);
  EXPECT_EQ(sizes, std::vector<std::uint16_t>(4, 512));
}

// Before the data has ended there is no mark to look behind, and the next
// line is still there to be read.
TEST_F(TextFileAfterMarkTest, DataThatHasNotEndedIsNotLookedAt) {
  write_file("input.txt", "one\r\ntwo\r\n\x1Athree\r\n");
  runtime::DataAfterMark after{true, 99};
  std::string second;
  const auto record = run_program([&] {
    runtime::open_file(literal("input.txt"), 1, FileMode::kReading);
    runtime::read_line(1, line_read);
    after = runtime::data_after_mark(1);
    runtime::read_line(1, line_read);
    const auto bytes = runtime::bytes_of(line_read);
    second.assign(bytes.begin(), bytes.end());
  });
  EXPECT_EQ(record.error, 0);
  EXPECT_FALSE(after.hidden);
  EXPECT_EQ(second, "two");
}

TEST_F(TextFileAfterMarkTest, LookingBehindTheMarkNeedsAFileOpenForReading) {
  const auto not_open = run_program([] { static_cast<void>(runtime::data_after_mark(3)); });
  EXPECT_EQ(not_open.error, runtime::error::kBadFileNameOrNumber);
  const auto writing = run_program([] {
    runtime::open_file(literal("output.txt"), 2, FileMode::kWriting);
    static_cast<void>(runtime::data_after_mark(2));
  });
  EXPECT_EQ(writing.error, runtime::error::kBadFileMode);
}

// --- Discarding a file -------------------------------------------------------------

// The waiting bytes never reach DOS: a file that had none written is removed
// with its old bytes, one with a block written with that block.
TEST_F(TextFileAfterMarkTest, ADiscardedFileIsRemovedWithoutItsWaitingBytes) {
  for (const std::size_t lines : {std::size_t{3}, std::size_t{8}}) {
    SCOPED_TRACE(std::to_string(lines) + " lines of 100 bytes written");
    write_file("tamrix.tmp", repeat('o', 3000));
    std::uint32_t writes = 0;
    const auto record = run_program([&] {
      runtime::open_file(literal("tamrix.tmp"), 2, FileMode::kWriting);
      for (std::size_t i = 0; i < lines; ++i) runtime::write_line(2, literal(repeat('w', 98)));
      const std::uint32_t before = platform::memory::call_count(0x40);
      runtime::discard_file(2);
      writes = platform::memory::call_count(0x40) - before;
      // The number is free again.
      runtime::open_file(literal("other.txt"), 2, FileMode::kWriting);
      runtime::close_file(2);
    });
    EXPECT_EQ(record.error, 0);
    EXPECT_EQ(writes, 0u);
    EXPECT_FALSE(exists("tamrix.tmp"));
    EXPECT_TRUE(exists("other.txt"));
  }
}

TEST_F(TextFileAfterMarkTest, AFileOpenForReadingCanBeDiscarded) {
  write_file("Input.Txt", "abc\r\n");
  const auto record = run_program([] {
    runtime::open_file(literal("INPUT.TXT"), 1, FileMode::kReading);
    runtime::read_line(1, line_read);
    runtime::discard_file(1);
  });
  EXPECT_EQ(record.error, 0);
  EXPECT_FALSE(exists("Input.Txt"));
}

TEST_F(TextFileAfterMarkTest, WhatCannotBeDiscarded) {
  const auto not_open = run_program([] { runtime::discard_file(4); });
  EXPECT_EQ(not_open.error, runtime::error::kBadFileNameOrNumber);
  const auto device = run_program([] {
    runtime::open_file(literal("SCRN:"), 1, FileMode::kWriting);
    runtime::discard_file(1);
  });
  EXPECT_EQ(device.error, runtime::error::kBadFileMode);
  // Made read-only while open: DOS does not remove it, but it was closed
  // before, so the end of the run does not write its waiting line.
  const auto read_only = run_program([] {
    runtime::open_file(literal("tamrix.tmp"), 2, FileMode::kWriting);
    runtime::write_line(2, literal("line"));
    platform::memory::set_attributes("tamrix.tmp", platform::memory::kReadOnly);
    runtime::discard_file(2);
  });
  EXPECT_EQ(read_only.error, runtime::error::kPathFileAccessError);
  EXPECT_TRUE(exists("tamrix.tmp"));
  EXPECT_EQ(read_file("tamrix.tmp"), "");
}

}  // namespace
