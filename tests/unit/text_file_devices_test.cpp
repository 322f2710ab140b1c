// Sequential text files on devices: the device names of the file-name service
// and DOS's own character devices opened by name.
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

using namespace std::string_literals;
using runtime::FileMode;
using runtime::literal;
using tamrix::test::hex;
using tamrix::test::run_program;
namespace error = runtime::error;

// Small programs open a device or a file with a device-like name under run_program. The tests then
// check what came out: the error in the run's record, the captured output, video memory, the disk,
// or the sizes and counts of DOS calls. The machine's counters and size lists keep growing, so a
// test notes their state first and compares with it afterwards. The variable here is the shared
// target for reads; its text is not checked, since reads matter here for their errors.
runtime::StringVar line_read;

// The characters of one screen row, counted from 0.
std::string screen_row(int row) {
  return tamrix::test::screen_row(platform::memory::video_memory(), row);
}

// Searches the 25 rows from the top and returns the first match, or -1. Just the start of a row is
// compared, so a caller that wants the text to end there passes a trailing space, as in "Screen
// line one ".
int row_starting_with(const std::string& text) {
  for (int row = 0; row < 25; ++row) {
    if (screen_row(row).compare(0, text.size(), text) == 0) return row;
  }
  return -1;
}

class TextFileDevicesTest : public tamrix::test::OnEmptyDisk {};

// --- Device names ------------------------------------------------------------------

struct DeviceRefusal {
  const char* name;
  FileMode mode;
  // The expected error. In the first table opening raises it, in the second the first read or
  // write after a successful open.
  std::uint8_t error;
};

TEST_F(TextFileDevicesTest, DevicesRefuseModesTheyDoNotTake) {
  // The keyboard refuses writing, the screen, console and printers refuse reading, and PIPE: is
  // unavailable in both modes, which is a different error from a wrong mode.
  const std::vector<DeviceRefusal> cases = {
      {"KYBD:", FileMode::kWriting, error::kBadFileMode},
      {"SCRN:", FileMode::kReading, error::kBadFileMode},
      {"CONS:", FileMode::kReading, error::kBadFileMode},
      {"LPT1:", FileMode::kReading, error::kBadFileMode},
      {"LPT3:", FileMode::kReading, error::kBadFileMode},
      {"PIPE:", FileMode::kReading, error::kDeviceUnavailable},
      {"PIPE:", FileMode::kWriting, error::kDeviceUnavailable},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(std::string(row.name) +
                 (row.mode == FileMode::kReading ? " for reading" : " for writing"));
    const auto record = run_program([&] { runtime::open_file(literal(row.name), 1, row.mode); });
    EXPECT_EQ(record.error, row.error);
    // The exit code stays 0 although the run failed, so the error has to be checked on its own.
    EXPECT_EQ(record.code, 0);
    EXPECT_TRUE(platform::memory::disk_entries().empty()) << "a device is never made a disk file";
  }
}

// The serial ports and printers are DOS's devices. This machine has no
// hardware behind them: they open, and DOS finds them not ready.
TEST_F(TextFileDevicesTest, SerialPortsAndPrintersOpenThroughDosAndAreNotReady) {
  // Lower case and settings after the colon, as in "com1:9600,N,8,1", must still lead to the port.
  const std::vector<DeviceRefusal> cases = {
      {"COM1:", FileMode::kWriting, error::kDeviceTimeout},
      {"COM2:", FileMode::kReading, error::kDeviceTimeout},
      {"com1:9600,N,8,1", FileMode::kWriting, error::kDeviceTimeout},
      {"LPT1:", FileMode::kWriting, error::kDeviceTimeout},
      {"LPT2:", FileMode::kWriting, error::kDeviceTimeout},
      {"LPT3:", FileMode::kWriting, error::kDeviceTimeout},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(std::string(row.name) +
                 (row.mode == FileMode::kReading ? " for reading" : " for writing"));
    // Becomes true only once open_file has returned. A timeout raised by the open itself would
    // leave it false, which tells that failure from one in the read or write.
    bool opened = false;
    const auto record = run_program([&] {
      runtime::open_file(literal(row.name), 1, row.mode);
      opened = true;
      if (row.mode == FileMode::kReading) {
        runtime::read_line(1, line_read);
      } else {
        runtime::write_line(1, literal("to the device"));
      }
    });
    EXPECT_TRUE(opened);
    EXPECT_EQ(record.error, row.error);
    EXPECT_EQ(record.code, 0);
    EXPECT_TRUE(platform::memory::disk_entries().empty()) << "a device is never made a disk file";
  }
}

TEST_F(TextFileDevicesTest, ADiskFileNamedLikeASerialPortIsNotWritten) {
  // The file exists beforehand, so a port name wrongly sent to the disk would show up as changed
  // contents.
  write_file("com1", "not a port\r\n");
  const auto record = run_program([] {
    runtime::open_file(literal("COM1:"), 1, FileMode::kWriting);
    runtime::write_line(1, literal("to the port"));
  });
  EXPECT_EQ(record.error, error::kDeviceTimeout);
  EXPECT_EQ(read_file("com1"), "not a port\r\n");
}

TEST_F(TextFileDevicesTest, ANameWithoutTheColonIsAFile) {
  const auto record = run_program([] {
    runtime::open_file(literal("KYBD"), 1, FileMode::kWriting);
    // The program does not close number 1; the line reaches the disk when the end of the run
    // closes the open files.
    runtime::write_line(1, literal("typed"));
  });
  EXPECT_EQ(record.error, 0);
  EXPECT_EQ(read_file("kybd"), "typed\r\n");
}

void write_two_screen_lines() {
  runtime::open_file(literal("SCRN:"), 1, FileMode::kWriting);
  runtime::write_line(1, literal("Screen line one"));
  runtime::write_line(1, literal("Screen line two"));
  runtime::close_file(1);
}

TEST_F(TextFileDevicesTest, TheScreenIsWrittenByTheConsoleLineByLine) {
  platform::memory::MachineSetup setup;
  // Without this setting standard output is not the console, and the lines would go to
  // record.output instead of video memory.
  setup.output = platform::memory::StandardHandle::kConsole;
  int first = -1;
  int second = -1;
  const auto record = run_program(
      [&] {
        write_two_screen_lines();
        // The rows are looked up while the program still runs, so nothing that the end of the run
        // does to the screen can affect them.
        first = row_starting_with("Screen line one ");
        second = row_starting_with("Screen line two ");
      },
      setup);
  EXPECT_EQ(record.error, 0);
  // Must come before the comparison: with the first line missing and the second in row 0, -1 + 1
  // would match and hide the loss.
  ASSERT_NE(first, -1) << "row 0: " << screen_row(0);
  EXPECT_EQ(second, first + 1);
}

// The console hands its lines to DOS while standard output is not the console.
TEST_F(TextFileDevicesTest, TheScreenFollowsARedirectionOfStandardOutput) {
  const auto record = run_program(write_two_screen_lines);
  EXPECT_EQ(record.error, 0);
  EXPECT_EQ(record.output, "Screen line one\r\nScreen line two\r\n") << hex(record.output);
}

TEST_F(TextFileDevicesTest, DosConsoleOutputGetsEachByteAndCrLf) {
  const auto record = run_program([] {
    runtime::open_file(literal("cons:"), 4, FileMode::kWriting);
    runtime::write_line(4, literal("abc"));
    // The tab is not expanded, and byte 26 (octal 032) neither ends the output nor gets lost,
    // unlike in the NUL test below.
    runtime::write_line(4, literal("tab\t26\032end"));
    runtime::write_line(4, literal(""));
    // Function 06h would wait for a key if given byte 255, so it is left out.
    runtime::write_line(4, literal("a\377b"));
    runtime::close_file(4);
  });
  EXPECT_EQ(record.error, 0);
  // The empty line gives a bare CR LF, and byte 255 is missing between a and b.
  const std::string expected = "abc\r\ntab\t26\032end\r\n\r\nab\r\n";
  EXPECT_EQ(record.output, expected)
      << "expected " << hex(expected) << "\nactual   " << hex(record.output);
}

// --- DOS's own devices, opened by name ------------------------------------------------------

std::vector<std::uint16_t> writes_since(std::size_t start) {
  // The list covers all writes so far; the result is a copy, so later writes do not change it.
  const auto& all = platform::memory::write_sizes();
  return {all.begin() + static_cast<std::ptrdiff_t>(start), all.end()};
}

TEST_F(TextFileDevicesTest, NulTakesOneByteAtATimeWithoutTheEndOfFileMarkAndIsNeverEmptied) {
  std::vector<std::uint16_t> after_first;
  std::vector<std::uint16_t> after_close;
  const auto record = run_program([&] {
    // Taken before the open, so that a write made while opening counts too. DOS cuts a file to
    // length with a write of zero bytes, which would appear as a 0 in the list.
    const std::size_t start = platform::memory::write_sizes().size();
    runtime::open_file(literal("NUL"), 1, FileMode::kWriting);
    runtime::write_line(1, literal("a\032b"));
    after_first = writes_since(start);
    runtime::write_line(1, literal("c"));
    runtime::close_file(1);
    after_close = writes_since(start);
  });
  EXPECT_EQ(record.error, 0);
  // a, b, CR, LF: each byte on its own, all of the line before the write ends.
  EXPECT_EQ(after_first, (std::vector<std::uint16_t>{1, 1, 1, 1}));
  // Four bytes from the first line, then c, CR and LF make 7. Closing adds nothing, not even an
  // end-of-file mark.
  EXPECT_EQ(after_close, (std::vector<std::uint16_t>(7, 1)));
}

TEST_F(TextFileDevicesTest, OpeningADosDeviceSwitchesItToRawMode) {
  std::uint32_t device_calls = 0;
  const auto record = run_program([&] {
    // Function 44h is DOS's device control call. The difference of the two counts leaves just the
    // calls made by this open.
    const std::uint32_t before = platform::memory::call_count(0x44);
    runtime::open_file(literal("nul"), 1, FileMode::kWriting);
    device_calls = platform::memory::call_count(0x44) - before;
  });
  EXPECT_EQ(record.error, 0);
  EXPECT_EQ(device_calls, 2u) << "device information read, then set with raw mode";
}

TEST_F(TextFileDevicesTest, NulHasNoDataToRead) {
  // Starts at 0, the answer for "more data", so that -1 can come only from the test itself.
  std::int16_t answer = 0;
  const auto record = run_program([&] {
    runtime::open_file(literal("NUL"), 1, FileMode::kReading);
    answer = runtime::end_of_file(1);
    runtime::read_line(1, line_read);
  });
  EXPECT_EQ(answer, -1);
  EXPECT_EQ(record.error, error::kInputPastEndOfFile);
}

TEST_F(TextFileDevicesTest, NulMayBeOpenedUnderTwoNumbersForReading) {
  const auto record = run_program([] {
    runtime::open_file(literal("NUL"), 1, FileMode::kReading);
    runtime::open_file(literal("NUL"), 2, FileMode::kReading);
    runtime::close_file(1);
    runtime::close_file(2);
  });
  EXPECT_EQ(record.error, 0);
}

}  // namespace
