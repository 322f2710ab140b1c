// Reading lines a block of words at a time: every byte value, at every place
// in the first block and the word after it, in a line and across the end of
// the 512-byte buffer, gives what the line rules give byte by byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/string_value.h"
#include "runtime/text_file.h"
#include "tests/support/memory/memory_run.h"

namespace {

using runtime::FileMode;
using tamrix::test::hex;
using tamrix::test::run_program;

runtime::StringVar line_read;

// The lines of plain text with one byte put in, by the line rules.
std::vector<std::string> lines_with(const std::string& before, std::uint8_t byte,
                                    const std::string& after) {
  switch (byte) {
    case 0:
      return {before + after};
    case 13:
      return {before, after};
    case 26:
      if (before.empty()) return {};
      return {before};
    default:
      return {before + static_cast<char>(byte) + after};
  }
}

std::vector<std::string> read_all(tamrix::test::ExitRecord& record) {
  std::vector<std::string> lines;
  record = run_program([&] {
    runtime::open_file(runtime::literal("scan.txt"), 1, FileMode::kReading);
    while (runtime::end_of_file(1) == 0) {
      runtime::read_line(1, line_read);
      const auto read = runtime::bytes_of(line_read);
      lines.emplace_back(read.begin(), read.end());
    }
    runtime::close_file(1);
  });
  return lines;
}

class TextFileScanTest : public tamrix::test::OnEmptyDisk {};

// The scan takes 32 bytes at a time, then a word at a time.
TEST_F(TextFileScanTest, EveryByteAtEveryPlaceOfTheWords) {
  const std::string plain = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKL";
  for (int value = 0; value < 256; ++value) {
    const auto byte = static_cast<std::uint8_t>(value);
    for (std::size_t place = 0; place <= 41; ++place) {
      const std::string before = plain.substr(0, place);
      const std::string after = plain.substr(place);
      const std::string bytes = before + static_cast<char>(byte) + after + "\r\n";
      write_file("scan.txt", bytes);
      tamrix::test::ExitRecord record;
      const std::vector<std::string> lines = read_all(record);
      ASSERT_EQ(record.error, 0);
      const std::vector<std::string> expected = lines_with(before, byte, after);
      ASSERT_EQ(lines, expected) << "byte " << value << " after " << place << " bytes in "
                                 << hex(bytes);
    }
  }
}

// A byte below 27 that is no line control, near the end of a full buffer: the
// word that holds it is taken byte by byte, the rest of the line word by word.
TEST_F(TextFileScanTest, ControlLikeBytesAcrossTheEndOfTheBuffer) {
  for (const std::uint8_t byte : {1, 9, 12, 25, 27, 31}) {
    for (std::size_t place = 500; place <= 515; ++place) {
      std::string line(600, 'x');
      line[place] = static_cast<char>(byte);
      const std::string bytes = line + "\r\nnext\r\n";
      write_file("scan.txt", bytes);
      tamrix::test::ExitRecord record;
      const std::vector<std::string> lines = read_all(record);
      ASSERT_EQ(record.error, 0);
      const std::vector<std::string> expected{line, "next"};
      ASSERT_EQ(lines, expected) << "byte " << int{byte} << " at " << place;
    }
  }
}

}  // namespace
