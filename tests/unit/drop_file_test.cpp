// Reading the caller fields from a DOOR.SYS drop file: which lines are kept,
// how many are read, and what a short file does.
#include "app/drop_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "runtime/run_end.h"
#include "runtime/string_value.h"
#include "runtime/text_file.h"
#include "tests/support/bytes.h"
#include "tests/support/memory/memory_run.h"

namespace {

using tamrix::test::text_of;
namespace fs = std::filesystem;
using runtime::literal;
using namespace std::string_literals;
using tamrix::test::hex;

class DropFileTest : public tamrix::test::OnEmptyDisk {};

// "line 1" CR LF ... "line N" CR LF; the last line end only when asked.
std::string numbered_lines(int count, const std::string& line_end = "\r\n",
                           bool last_line_end = true) {
  std::string text;
  for (int i = 1; i <= count; ++i) {
    text += "line " + std::to_string(i);
    if (i < count || last_line_end) text += line_end;
  }
  return text;
}

struct Read {
  tamrix::test::ExitRecord exit;
  std::string fields[6];  // name, home, data, last call, birth, comment
};

// Reads the fields from path, then checks that file number 1 is free again by
// opening it anew.
Read read_fields(const std::string& path = "DOOR.SYS") {
  tamrix::test::boot_and_start();
  app::CallerFields fields;
  Read read;
  read.exit = tamrix::test::run_to_exit([&] {
    app::read_caller_fields(literal(path), fields);
    runtime::open_file(literal(path), 1, runtime::FileMode::kReading);
    runtime::close_file(1);
  });
  if (read.exit.code == -2) {
    read.fields[0] = text_of(fields.caller_name);
    read.fields[1] = text_of(fields.home_phone);
    read.fields[2] = text_of(fields.data_phone);
    read.fields[3] = text_of(fields.last_call_date);
    read.fields[4] = text_of(fields.birth_date);
    read.fields[5] = text_of(fields.comment);
  }
  return read;
}

void expect_fields(const Read& read, const std::string (&expected)[6]) {
  ASSERT_EQ(read.exit.code, -2) << "error " << read.exit.error;
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(read.fields[i], expected[i]) << "field " << i << ": " << hex(read.fields[i]);
  }
}

TEST_F(DropFileTest, FullDoorSysGivesLines10_12_13_17_32_50) {
  write_file("DOOR.SYS", numbered_lines(52));
  expect_fields(read_fields(), {"line 10", "line 12", "line 13", "line 17", "line 32", "line 50"});
}

TEST_F(DropFileTest, FiftyLinesWithoutFinalLineEnd) {
  write_file("DOOR.SYS", numbered_lines(50, "\r\n", false));
  expect_fields(read_fields(), {"line 10", "line 12", "line 13", "line 17", "line 32", "line 50"});
}

TEST_F(DropFileTest, LinesAreKeptAsRead) {
  std::string text = numbered_lines(9);
  text += "  Dana KIRK  \r\n";
  text += "Tacoma, WA\r";  // a lone CR ends a line as well
  text += "\r\n";          // an empty home phone
  text +=
      "206-555-\x00"
      "0193\r\n"s;  // NUL bytes are dropped
  text += numbered_lines(50).substr(numbered_lines(13).size());
  write_file("DOOR.SYS", text);
  expect_fields(read_fields(),
                {"  Dana KIRK  ", "", "206-555-0193", "line 17", "line 32", "line 50"});
}

TEST_F(DropFileTest, EmptyCallerNameIsReadLikeAnyLine) {
  std::string text =
      numbered_lines(9) + "\r\n" + numbered_lines(50).substr(numbered_lines(10).size());
  write_file("DOOR.SYS", text);
  expect_fields(read_fields(), {"", "line 12", "line 13", "line 17", "line 32", "line 50"});
}

TEST_F(DropFileTest, NameInOtherCaseAndPath) {
  write_file("node1/door.sys", numbered_lines(52));
  expect_fields(read_fields("NODE1\\DOOR.SYS"),
                {"line 10", "line 12", "line 13", "line 17", "line 32", "line 50"});
}

TEST_F(DropFileTest, ShortFilesStopWithInputPastEndOfFile) {
  struct Row {
    const char* what;
    std::string bytes;
  };
  const Row rows[] = {
      {"31 lines", numbered_lines(31)},
      {"49 lines", numbered_lines(49)},
      {"empty file", ""},
      {"LF line ends: one line", numbered_lines(52, "\n")},
      {"end-of-file mark after line 40", numbered_lines(40) + "\x1a" + numbered_lines(52)},
  };
  for (const Row& row : rows) {
    write_file("DOOR.SYS", row.bytes);
    const Read read = read_fields();
    EXPECT_EQ(read.exit.code, 0) << row.what;
    EXPECT_EQ(read.exit.error, runtime::error::kInputPastEndOfFile) << row.what;
  }
}

TEST_F(DropFileTest, MissingFileIsFileNotFound) {
  const Read read = read_fields();
  EXPECT_EQ(read.exit.code, 0);
  EXPECT_EQ(read.exit.error, runtime::error::kFileNotFound);
}

TEST_F(DropFileTest, ExampleNode) {
  const char* source = std::getenv("TAMRIX_SOURCE_DIR");
  if (source == nullptr) GTEST_SKIP() << "TAMRIX_SOURCE_DIR not set";
  std::ifstream sample(fs::path(source) / "examples" / "node" / "DOOR.SYS", std::ios::binary);
  write_file("DOOR.SYS", {std::istreambuf_iterator<char>(sample), {}});
  expect_fields(read_fields(), {"Dana Kirk", "206-555-0147", "206-555-0193", "11-03-94", "04-17-61",
                                "Ham radio KB7QXL, plays Infocom games after midnight"});
}

}  // namespace
