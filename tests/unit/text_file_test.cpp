// Sequential text files: the line rules, the buffers and what reaches DOS,
// the end of the run, names read without regard to case.
#include "runtime/text_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "platform/memory/memory_machine.h"
#include "runtime/run_end.h"
#include "runtime/string_value.h"
#include "tests/support/bytes.h"
#include "tests/support/memory/memory_run.h"

namespace {

using tamrix::test::repeat;
using tamrix::test::text_of;
using namespace std::string_literals;
using runtime::FileMode;
using tamrix::test::hex;
using tamrix::test::run_program;

runtime::StringVar line_read;

std::string shown(const std::vector<std::string>& lines) {
  std::ostringstream text;
  for (const auto& line : lines) text << "[" << hex(line) << "] ";
  return text.str();
}

struct LineCase;

class TextFileTest : public tamrix::test::OnEmptyDisk {
 protected:
  static void expect_lines(const std::vector<LineCase>& cases, runtime::LineEnds line_ends);
};

// --- Reading: the line rules --------------------------------------------------

struct LineCase {
  const char* what;
  std::string bytes;
  std::vector<std::string> lines;
};

const std::vector<LineCase>& line_cases() {
  static const std::vector<LineCase> cases = {
      {"empty file", "", {}},
      {"no final line end", "abc", {"abc"}},
      {"CR LF lines", "abc\r\ndef\r\n", {"abc", "def"}},
      {"CR alone ends a line", "abc\rdef", {"abc", "def"}},
      {"final CR", "abc\r", {"abc"}},
      {"LF inside a line", "abc\ndef\r\n", {"abc\ndef"}},
      {"final LF is text", "abc\n", {"abc\n"}},
      {"LF then CR is text", "abc\n\rdef\r\n", {"abc\n\rdef"}},
      {"LF run then CR is text", "abc\n\n\rdef\r\n", {"abc\n\n\rdef"}},
      {"only one CR after the LF run is text", "abc\n\r\rdef", {"abc\n\r", "def"}},
      {"NUL ends the LF run", "abc\n\0\rdef\r\n"s, {"abc\n", "def"}},
      {"CR CR LF", "abc\r\r\ndef", {"abc", "", "def"}},
      {"empty lines", "\r\n\r\n", {"", ""}},
      {"final 26", "abc\r\n\x1A", {"abc"}},
      {"26 alone", "\x1A", {}},
      {"26 in the middle", "abc\x1A"s + "def\r\n", {"abc"}},
      {"26 right after the CR", "abc\r\x1A"s + "def", {"abc"}},
      {"NUL bytes dropped", "a\0b\0\0c\r\n\0"s, {"abc", ""}},
      {"bytes 128 to 255 kept", "\x80\xE9\xFF\r\n", {"\x80\xE9\xFF"}},
      {"blanks kept", "  a b  \r\n", {"  a b  "}},
      {"line of 1,000 bytes", repeat('x', 1000) + "\r\n" + "end", {repeat('x', 1000), "end"}},
      {"lines around the 255-byte scratch",
       repeat('a', 254) + "\r\n" + repeat('b', 255) + "\r\n" + repeat('c', 256) + "\r\n" +
           repeat('d', 510) + "\r\n" + repeat('e', 511),
       {repeat('a', 254), repeat('b', 255), repeat('c', 256), repeat('d', 510), repeat('e', 511)}},
      {"NUL after a whole part of 255 bytes",
       repeat('a', 300) + "\0"s + repeat('b', 300) + "\r\n",
       {repeat('a', 300) + repeat('b', 300)}},
      {"a line of 400 bytes inside one buffer",
       "x\r\n" + repeat('i', 400) + "\r\nz",
       {"x", repeat('i', 400), "z"}},
      {"NUL bytes across the scratch",
       repeat('f', 254) + "\0\0"s + repeat('g', 3),
       {repeat('f', 254) + "ggg"}},
      {"CR as the 512th byte, LF as the 513th",
       repeat('a', 511) + "\r\nnext\r\n",
       {repeat('a', 511), "next"}},
      {"CR as the 512th byte, other byte as the 513th",
       repeat('a', 511) + "\rnext",
       {repeat('a', 511), "next"}},
      {"LF as the 512th byte, CR as the 513th",
       repeat('a', 511) + "\n\rz\r\n",
       {repeat('a', 511) + "\n\rz"}},
      {"26 as the 513th byte", repeat('a', 510) + "\r\n\x1A" + "more", {repeat('a', 510)}},
      {"line of 20,000 bytes", repeat('y', 20000) + "\r\n", {repeat('y', 20000)}},
  };
  return cases;
}

struct ReadResult {
  std::vector<std::string> lines;
  std::vector<int> end_of_file_answers;
  tamrix::test::ExitRecord record;
};

// With every line end counted, as the caller database is read: a lone LF
// ends a line too, and an LF CR is one line end as a CR LF is.
const std::vector<LineCase>& every_line_end_cases() {
  static const std::vector<LineCase> cases = {
      {"LF lines", "abc\ndef\n", {"abc", "def"}},
      {"LF CR lines", "abc\n\rdef\n\r", {"abc", "def"}},
      {"CR LF lines", "abc\r\ndef\r\n", {"abc", "def"}},
      {"CR lines", "abc\rdef\r", {"abc", "def"}},
      {"mixed", "a\r\nb\nc\n\rd\re", {"a", "b", "c", "d", "e"}},
      {"pairs go left to right", "a\n\r\nb\r\n\rc", {"a", "", "b", "", "c"}},
      {"LF LF is two line ends", "a\n\nb", {"a", "", "b"}},
      {"CR CR is two line ends", "a\r\rb", {"a", "", "b"}},
      {"NUL between LF and CR", "a\n\0\rb"s, {"a", "", "b"}},
      {"26 right after the LF", "abc\n\x1A"s + "def", {"abc"}},
      {"LF as the 512th byte, CR as the 513th",
       repeat('a', 511) + "\n\rz",
       {repeat('a', 511), "z"}},
      {"LF as the 512th byte, LF as the 513th",
       repeat('a', 511) + "\n\nz",
       {repeat('a', 511), "", "z"}},
      {"LF after a line of 1,000 bytes", repeat('x', 1000) + "\nend", {repeat('x', 1000), "end"}},
      {"LF after 255 bytes in the scratch",
       "x\n" + repeat('b', 255) + "\n" + repeat('c', 256),
       {"x", repeat('b', 255), repeat('c', 256)}},
      // The second line begins 110 bytes before the end of the 512-byte buffer.
      {"254 bytes across the buffer's end",
       repeat('a', 400) + "\r\n" + repeat('b', 254) + "\r\n",
       {repeat('a', 400), repeat('b', 254)}},
      {"255 bytes across the buffer's end",
       repeat('a', 400) + "\r\n" + repeat('b', 255) + "\r\n",
       {repeat('a', 400), repeat('b', 255)}},
      {"256 bytes across the buffer's end",
       repeat('a', 400) + "\r\n" + repeat('b', 256) + "\r\n",
       {repeat('a', 400), repeat('b', 256)}},
  };
  return cases;
}

// Reads "input.txt" until the run ends; with end-of-file tests before each
// read and after the last, or reads alone.
ReadResult read_all(bool test_end_of_file, runtime::LineEnds line_ends = runtime::LineEnds::kDos) {
  ReadResult result;
  result.record = run_program([&] {
    runtime::open_file(runtime::literal("input.txt"), 1, FileMode::kReading, line_ends);
    for (;;) {
      if (test_end_of_file) result.end_of_file_answers.push_back(runtime::end_of_file(1));
      runtime::read_line(1, line_read);
      result.lines.push_back(text_of(line_read));
    }
  });
  return result;
}

void TextFileTest::expect_lines(const std::vector<LineCase>& cases, runtime::LineEnds line_ends) {
  for (const auto& row : cases) {
    write_file("input.txt", row.bytes);
    for (const bool test_end_of_file : {true, false}) {
      SCOPED_TRACE(std::string(row.what) + (test_end_of_file ? ", with" : ", without") +
                   " end-of-file tests; input " + hex(row.bytes.substr(0, 64)));
      const ReadResult result = read_all(test_end_of_file, line_ends);
      EXPECT_EQ(result.lines, row.lines)
          << "expected " << shown(row.lines) << "\nactual   " << shown(result.lines);
      EXPECT_EQ(result.record.error, runtime::error::kInputPastEndOfFile);
      EXPECT_EQ(result.record.code, 0);
      if (test_end_of_file) {
        std::vector<int> expected(row.lines.size(), 0);
        expected.push_back(-1);
        EXPECT_EQ(result.end_of_file_answers, expected);
      }
    }
  }
}

TEST_F(TextFileTest, LinesAndEndOfFileFollowTheLineRules) {
  expect_lines(line_cases(), runtime::LineEnds::kDos);
}

TEST_F(TextFileTest, EveryLineEndCountsWhereTheOpenAsksForIt) {
  expect_lines(every_line_end_cases(), runtime::LineEnds::kEvery);
}

TEST_F(TextFileTest, EndOfFileTestNeverConsumesAByte) {
  write_file("input.txt", "ab\r\ncd");
  std::vector<int> answers;
  std::string line;
  const auto record = run_program([&] {
    runtime::open_file(runtime::literal("input.txt"), 1, FileMode::kReading);
    for (int i = 0; i < 5; ++i) answers.push_back(runtime::end_of_file(1));
    runtime::read_line(1, line_read);
    line = text_of(line_read);
  });
  EXPECT_EQ(record.error, 0);
  EXPECT_EQ(answers, std::vector<int>(5, 0));
  EXPECT_EQ(line, "ab");
}

TEST_F(TextFileTest, OneFileOpenForReadingUnderTwoNumbersReadsTwice) {
  write_file("input.txt", "one\r\ntwo\r\n");
  std::vector<std::string> lines;
  const auto record = run_program([&] {
    runtime::open_file(runtime::literal("input.txt"), 1, FileMode::kReading);
    runtime::open_file(runtime::literal("INPUT.TXT"), 2, FileMode::kReading);
    for (const std::int16_t number : {1, 1, 2}) {
      runtime::read_line(number, line_read);
      lines.push_back(text_of(line_read));
    }
  });
  EXPECT_EQ(record.error, 0);
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "one"}));
}

TEST_F(TextFileTest, ReadingAsksDosOncePer512Bytes) {
  std::string bytes;
  while (bytes.size() < 1500) bytes += repeat('r', 48) + "\r\n";
  write_file("input.txt", bytes);
  std::vector<std::uint16_t> sizes;
  std::uint32_t reads = 0;
  const auto record = run_program([&] {
    const std::uint32_t before = platform::memory::call_count(0x3F);
    const std::size_t sizes_before = platform::memory::read_sizes().size();
    runtime::open_file(runtime::literal("input.txt"), 1, FileMode::kReading);
    while (runtime::end_of_file(1) == 0) runtime::read_line(1, line_read);
    reads = platform::memory::call_count(0x3F) - before;
    const auto& all = platform::memory::read_sizes();
    sizes.assign(all.begin() + static_cast<std::ptrdiff_t>(sizes_before), all.end());
  });
  EXPECT_EQ(record.error, 0);
  // 1,500 bytes: three blocks, and the read that finds no more.
  EXPECT_EQ(reads, 4u);
  EXPECT_EQ(sizes, std::vector<std::uint16_t>(4, 512));
}

TEST_F(TextFileTest, ReadingAStringVariableReplacesItsValue) {
  write_file("input.txt", "a much longer first line\r\nb\r\n");
  std::vector<std::string> lines;
  const auto record = run_program([&] {
    runtime::open_file(runtime::literal("input.txt"), 1, FileMode::kReading);
    for (int i = 0; i < 2; ++i) {
      runtime::read_line(1, line_read);
      lines.push_back(text_of(line_read));
    }
  });
  EXPECT_EQ(record.error, 0);
  EXPECT_EQ(lines, (std::vector<std::string>{"a much longer first line", "b"}));
}

// --- Writing -------------------------------------------------------------------

struct WriteCase {
  const char* what;
  std::vector<std::string> lines;
  std::string bytes;
};

TEST_F(TextFileTest, WrittenLinesAreTheirBytesAndCrLf) {
  const std::vector<WriteCase> cases = {
      {"empty string", {""}, "\r\n"},
      {"two lines", {"abc", "def"}, "abc\r\ndef\r\n"},
      {"a CR LF inside", {"a\r\nb"}, "a\r\nb\r\n"},
      {"26, NUL, LF and high bytes unchanged", {"x\x1A\0\ny\xFF"s}, "x\x1A\0\ny\xFF\r\n"s},
      {"a line longer than the buffer", {repeat('L', 1300)}, repeat('L', 1300) + "\r\n"},
      {"no lines", {}, ""},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.what);
    const auto record = run_program([&] {
      runtime::open_file(runtime::literal("output.txt"), 2, FileMode::kWriting);
      for (const auto& line : row.lines) runtime::write_line(2, runtime::literal(line));
      runtime::close_file(2);
    });
    EXPECT_EQ(record.error, 0);
    const std::string written = read_file("output.txt");
    EXPECT_EQ(written, row.bytes) << "expected " << hex(row.bytes) << "\nactual   " << hex(written);
  }
}

TEST_F(TextFileTest, ATemporaryValueIsWrittenAndConsumed) {
  const auto record = run_program([] {
    runtime::open_file(runtime::literal("output.txt"), 1, FileMode::kWriting);
    // More temporaries than may exist at once: each write consumes its own.
    for (int i = 0; i < 30; ++i) {
      runtime::write_line(1, runtime::join(runtime::literal("n"), runtime::literal("o")));
    }
    runtime::close_file(1);
  });
  EXPECT_EQ(record.error, 0);
  std::string expected;
  for (int i = 0; i < 30; ++i) expected += "no\r\n";
  EXPECT_EQ(read_file("output.txt"), expected);
}

TEST_F(TextFileTest, WritesReachDosIn512ByteBlocksAndTheRestAtClose) {
  std::vector<std::vector<std::uint16_t>> seen;
  const auto record = run_program([&] {
    const std::size_t before = platform::memory::write_sizes().size();
    auto since_open = [&] {
      const auto& all = platform::memory::write_sizes();
      return std::vector<std::uint16_t>(all.begin() + static_cast<std::ptrdiff_t>(before),
                                        all.end());
    };
    runtime::open_file(runtime::literal("output.txt"), 1, FileMode::kWriting);
    // Ten lines of 100 bytes: the 513th byte comes with the sixth.
    const std::string text = repeat('w', 98);
    for (int i = 0; i < 5; ++i) runtime::write_line(1, runtime::literal(text));
    seen.push_back(since_open());
    runtime::write_line(1, runtime::literal(text));
    seen.push_back(since_open());
    for (int i = 0; i < 4; ++i) runtime::write_line(1, runtime::literal(text));
    seen.push_back(since_open());
    runtime::close_file(1);
    seen.push_back(since_open());
  });
  EXPECT_EQ(record.error, 0);
  using Sizes = std::vector<std::uint16_t>;
  // The write of zero bytes before the first block cuts the file.
  const std::vector<Sizes> expected = {{}, {0, 512}, {0, 512}, {0, 512, 488}};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(read_file("output.txt").size(), 1000u);
}

// Lines that end the buffer exactly, split it in the text or between CR and
// LF, or fill it more than once: the file is every line and its CR LF, handed
// to DOS in whole blocks of 512 and the rest at close.
TEST_F(TextFileTest, LinesThatOverflowTheBufferAreSplitWhereItFills) {
  struct Case {
    std::size_t first;  // the length of a line written before, 0 for none
    std::size_t line;
  };
  const Case cases[] = {{0, 510},   {0, 511},   {0, 512},    {0, 513},  {100, 410},
                        {100, 411}, {100, 412}, {300, 1500}, {0, 1024}, {1, 2000}};
  for (const Case& test : cases) {
    std::vector<std::uint16_t> sizes;
    std::string expected;
    const auto record = run_program([&] {
      const std::size_t before = platform::memory::write_sizes().size();
      runtime::open_file(runtime::literal("output.txt"), 1, FileMode::kWriting);
      for (const std::size_t length : {test.first, test.line, std::size_t{3}}) {
        if (length == 0) continue;
        std::string text;
        for (std::size_t i = 0; i < length; ++i) text += static_cast<char>('a' + i % 26);
        runtime::write_line(1, runtime::literal(text));
        expected += text + "\r\n";
      }
      runtime::close_file(1);
      const auto& all = platform::memory::write_sizes();
      sizes.assign(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    });
    EXPECT_EQ(record.error, 0);
    std::vector<std::uint16_t> blocks{0};
    for (std::size_t left = expected.size(); left != 0;) {
      const std::size_t part = std::min<std::size_t>(left, 512);
      blocks.push_back(static_cast<std::uint16_t>(part));
      left -= part;
    }
    EXPECT_EQ(sizes, blocks) << test.first << " then " << test.line;
    EXPECT_TRUE(read_file("output.txt") == expected) << test.first << " then " << test.line;
  }
}

TEST_F(TextFileTest, OpeningAnExistingFileForWritingAndClosingItLeavesItEmpty) {
  write_file("output.txt", repeat('o', 5 * 512 + 17));
  const auto record = run_program([] {
    runtime::open_file(runtime::literal("output.txt"), 1, FileMode::kWriting);
    runtime::close_file(1);
  });
  EXPECT_EQ(record.error, 0);
  EXPECT_EQ(read_file("output.txt"), "");
}

TEST_F(TextFileTest, OpeningAMissingFileForWritingCreatesItEmpty) {
  const auto record = run_program([] {
    runtime::open_file(runtime::literal("NewFile.Txt"), 1, FileMode::kWriting);
    runtime::close_file(1);
  });
  EXPECT_EQ(record.error, 0);
  ASSERT_TRUE(exists("NEWFILE.TXT"));
  EXPECT_EQ(read_file("NEWFILE.TXT"), "");
}

TEST_F(TextFileTest, TheEndOfTheRunClosesEveryFile) {
  const auto record = run_program([] {
    runtime::open_file(runtime::literal("first.txt"), 1, FileMode::kWriting);
    runtime::open_file(runtime::literal("second.txt"), 2, FileMode::kWriting);
    runtime::write_line(1, runtime::literal("one"));
    runtime::write_line(2, runtime::literal("two"));
  });
  EXPECT_EQ(record.error, 0);
  EXPECT_EQ(read_file("first.txt"), "one\r\n");
  EXPECT_EQ(read_file("second.txt"), "two\r\n");
}

TEST_F(TextFileTest, AFileGiven100BytesWhenAnErrorStopsTheRunHoldsExactlyThem) {
  write_file("output.txt", repeat('o', 2000));
  const std::string text = repeat('h', 98);
  const auto record = run_program([&] {
    runtime::open_file(runtime::literal("output.txt"), 1, FileMode::kWriting);
    runtime::write_line(1, runtime::literal(text));
    runtime::read_line(3, line_read);
  });
  EXPECT_EQ(record.error, runtime::error::kBadFileNameOrNumber);
  EXPECT_EQ(read_file("output.txt"), text + "\r\n");
}

TEST_F(TextFileTest, ClosingANumberThatIsNotOpenDoesNothing) {
  write_file("input.txt", "x\r\n");
  std::int16_t answer = 0;
  const auto record = run_program([&] {
    runtime::close_file(7);
    runtime::close_file(0);
    runtime::close_file(-1);
    runtime::close_file(300);
    runtime::open_file(runtime::literal("input.txt"), 1, FileMode::kReading);
    runtime::close_file(1);
    runtime::close_file(1);
    // The number is free again.
    runtime::open_file(runtime::literal("input.txt"), 1, FileMode::kReading);
    answer = runtime::end_of_file(1);
  });
  EXPECT_EQ(record.error, 0);
  EXPECT_EQ(answer, 0);
}

TEST_F(TextFileTest, AFileWrittenThenReadBackGivesTheSameLines) {
  const std::vector<std::string> lines = {"first", "", "  blanks  ", "\x80\xFE", repeat('z', 700)};
  std::vector<std::string> read_back;
  const auto record = run_program([&] {
    runtime::open_file(runtime::literal("tamrix.tmp"), 2, FileMode::kWriting);
    for (const auto& line : lines) runtime::write_line(2, runtime::literal(line));
    runtime::close_file(2);
    runtime::open_file(runtime::literal("tamrix.tmp"), 1, FileMode::kReading);
    while (runtime::end_of_file(1) == 0) {
      runtime::read_line(1, line_read);
      read_back.push_back(text_of(line_read));
    }
    runtime::close_file(1);
  });
  EXPECT_EQ(record.error, 0);
  EXPECT_EQ(read_back, lines);
}

// DOS reads a name without regard to case: a file is found, and rewritten,
// under the name in any case.
TEST_F(TextFileTest, NamesReachTheirFilesWhateverTheCase) {
  for (const char* name : {"Door.sys", "DOOR.SYS", "door.sys", "node1\\Door.sys", "NODE1/DOOR.SYS",
                           "C:\\Node1\\door.SYS"}) {
    SCOPED_TRACE(name);
    write_file("door.sys", "the right file\r\n");
    write_file("NODE1\\DOOR.SYS", "the right file\r\n");
    std::string line;
    const auto record = run_program([&] {
      runtime::open_file(runtime::literal(name), 1, FileMode::kReading);
      runtime::read_line(1, line_read);
      line = text_of(line_read);
    });
    EXPECT_EQ(record.error, 0);
    EXPECT_EQ(line, "the right file");
    const auto rewritten = run_program([&] {
      runtime::open_file(runtime::literal(name), 2, FileMode::kWriting);
      runtime::write_line(2, runtime::literal("new"));
      runtime::close_file(2);
    });
    EXPECT_EQ(rewritten.error, 0);
    const std::string path = std::string(name).find_first_of("\\/") == std::string::npos
                                 ? "DOOR.SYS"
                                 : "NODE1\\DOOR.SYS";
    EXPECT_EQ(read_file(path), "new\r\n");
  }
  EXPECT_EQ(platform::memory::disk_entries(),
            (std::vector<std::string>{"DOOR.SYS", "NODE1", "NODE1\\DOOR.SYS"}));
}

}  // namespace
