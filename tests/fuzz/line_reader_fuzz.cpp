// The line reader over a host file: every line, the end-of-file test and the
// errors that end the reading, checked against the model of the line rules.
//
// Input: one control byte, then the file's bytes.
//   bit 0     the end-of-file test before each read, else reading until the
//             reading fails
//   bits 1-5  0 to 29: the file is the bytes as they are; 30: the bytes repeated
//             up to at least 1,100 (buffer boundaries); 31: the bytes after a
//             first line of 28,000 + 4 x (the second byte) plain bytes, near
//             the room that the string space has for one line
//   bit 6     the file opened with every line end counted, as the caller
//             database is
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/run_end.h"
#include "runtime/string_value.h"
#include "runtime/text_file.h"
#include "tests/fuzz/fuzz_run.h"
#include "tests/fuzz/line_model.h"

namespace {

using tamrix::fuzz::finding;

constexpr char kFileName[] = "IN.TXT";
constexpr std::int16_t kFile = 1;
constexpr std::uint8_t kRepeated = 30;
constexpr std::size_t kRepeatedSize = 1100;
constexpr std::uint8_t kLongFirstLine = 31;
constexpr std::size_t kLongLine = 28000;
// A line is gathered 255 bytes at a time and joined onto what came before.
constexpr std::size_t kGatherSize = 255;

std::string file;
std::vector<std::string> lines;
bool test_end_first = false;
bool every_line_end = false;
runtime::StringVar line;
std::uint16_t expected_error = 0;

std::size_t piece_size(std::size_t length) {
  return length == 0 ? 0 : 2 + length + (length & 1);
}

// The error that reading a line of this many bytes raises when the string
// space has `room` free bytes: each join needs the line gathered so far and
// the longer one at once.
std::uint16_t line_error(std::size_t length, std::size_t room) {
  std::size_t before = 0;
  while (before < length) {
    const std::size_t after = std::min(before + kGatherSize, length);
    if (after >= runtime::kMaxStringLength) return runtime::error::kIllegalFunctionCall;
    if (piece_size(before) + piece_size(after) > room) return runtime::error::kOutOfStringSpace;
    before = after;
  }
  return 0;
}

void check_line(std::size_t index) {
  const std::string_view read = tamrix::fuzz::text_of(runtime::bytes_of(line));
  if (read != lines[index]) {
    finding("line " + std::to_string(index + 1) + " read wrong", file, lines[index], read);
  }
}

void check_end_of_file(std::size_t index) {
  const std::int16_t expected = index < lines.size() ? 0 : -1;
  const std::int16_t actual = runtime::end_of_file(kFile);
  if (actual != expected) {
    finding("end-of-file test before read " + std::to_string(index + 1) + " gave " +
                std::to_string(actual),
            file, std::to_string(expected), std::to_string(actual));
  }
}

void read_next(std::size_t index) {
  expected_error = index < lines.size()
                       ? line_error(lines[index].size(), runtime::free_string_room())
                       : runtime::error::kInputPastEndOfFile;
  runtime::read_line(kFile, line);
  if (expected_error != 0) {
    finding("read " + std::to_string(index + 1) + " succeeded", file,
            "error " + std::to_string(expected_error),
            tamrix::fuzz::text_of(runtime::bytes_of(line)));
  }
  check_line(index);
}

void read_file() {
  runtime::open_file(runtime::literal(kFileName), kFile, runtime::FileMode::kReading,
                     every_line_end ? runtime::LineEnds::kEvery : runtime::LineEnds::kDos);
  for (std::size_t index = 0;; ++index) {
    if (test_end_first) {
      check_end_of_file(index);
      check_end_of_file(index);
    }
    read_next(index);
  }
}

void make_file(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes{reinterpret_cast<const char*>(data) + 1, size - 1};
  const std::uint8_t layout = (data[0] >> 1) & 31;
  file.clear();
  if (layout == kLongFirstLine && !bytes.empty()) {
    file.assign(kLongLine + 4 * static_cast<std::uint8_t>(bytes[0]), 'x');
  }
  file.append(bytes);
  while (layout == kRepeated && !bytes.empty() && file.size() < kRepeatedSize) file.append(bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  test_end_first = (data[0] & 1) != 0;
  every_line_end = (data[0] & 0x40) != 0;
  make_file(data, size);
  tamrix::fuzz::model_lines(file, lines, every_line_end);
  tamrix::fuzz::write_work_file(kFileName, file);
  expected_error = 0;
  const tamrix::fuzz::RunEnd end = tamrix::fuzz::run_program(read_file);
  if (end.code != 0 || end.error != expected_error) {
    finding("the reading ended with exit code " + std::to_string(end.code) + ", error " +
                std::to_string(end.error),
            file, "error " + std::to_string(expected_error), "error " + std::to_string(end.error));
  }
  return 0;
}
