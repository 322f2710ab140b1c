// Errors and the end of the run: the report byte for byte, the message table,
// the error location, the step lists, the return prompt, the critical-error
// table and the vectors and Ctrl-Break setting given back.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/memory/memory_machine.h"
#include "runtime/message_table.h"
#include "runtime/run_end.h"
#include "runtime/start_up.h"
#include "runtime/string_value.h"
#include "runtime/text_file.h"
#include "runtime/vectors.h"
#include "tests/support/error_reports.h"
#include "tests/support/memory/memory_run.h"

namespace {

using platform::memory::MachineSetup;
using platform::memory::StandardHandle;
using runtime::FileMode;
using runtime::literal;
using tamrix::test::addr2line_works;
using tamrix::test::hex;
using tamrix::test::kReport;
using tamrix::test::reports_in;
using tamrix::test::run_program;
using tamrix::test::source_line;
namespace error = runtime::error;
namespace fs = std::filesystem;

// A service of the program's own: it raises the code where it is called.
[[noreturn]] [[gnu::noinline]] void failing_service(std::uint16_t code) {
  // Records the place this service was called from, which the report then shows as the error's
  // address. The function must not be inlined, or the return address would belong to its caller's
  // caller.
  const runtime::ServiceCall call{__builtin_return_address(0)};
  // Codes above 255 do not fit the byte of an ordinary error and go out as fatal conditions.
  if (code > 255) runtime::raise_fatal(static_cast<runtime::FatalCondition>(code));
  runtime::raise_error(static_cast<std::uint8_t>(code));
}

// A service that fails inside another service it calls.
[[noreturn]] [[gnu::noinline]] void outer_service() {
  // Opens a second level of service call, so that two return addresses are on record when the
  // inner service fails.
  const runtime::ServiceCall call{__builtin_return_address(0)};
  failing_service(error::kFileNotFound);
}

// Standard input and output as files: output captured, no prompt.
MachineSetup captured() {
  MachineSetup setup;
  setup.input = StandardHandle::kFile;
  setup.output = StandardHandle::kFile;
  return setup;
}

// Both handles are the console, the one combination in which an error shows the return prompt.
MachineSetup on_console() {
  MachineSetup setup;
  setup.input = StandardHandle::kConsole;
  setup.output = StandardHandle::kConsole;
  return setup;
}

// The path of the running test binary, read from Linux's /proc, in which addr2line looks up the
// reported addresses.
std::string this_program() {
  return fs::read_symlink("/proc/self/exe").string();
}

// Built in the form that source_line returns, file name, colon and line number, so the two can be
// compared as strings.
std::string here(int line) {
  return "run_end_test.cpp:" + std::to_string(line);
}

using tamrix::test::OnEmptyDisk;

// --- The message table ---------------------------------------------------------

TEST(MessageTable, IsPackedInAscendingOrderOfKeysEachOnce) {
  // Walks the raw bytes: each entry is a two-byte key, low byte first, then its text and a zero
  // byte.
  const auto table = runtime::message_table();
  std::uint32_t previous = 0;
  int entries = 0;
  for (std::size_t at = 0; at < table.size(); ++entries) {
    // The smallest possible entry takes three bytes, two for the key and one for the end of an
    // empty text. The check comes before the key is read, so a truncated table cannot lead past
    // its end.
    ASSERT_LE(at + 3, table.size());
    const std::uint32_t key = table[at] | table[at + 1] << 8;
    // Strictly greater proves the order and the absence of duplicates in one step. As the start
    // value is 0, a key of 0 would fail too.
    EXPECT_GT(key, previous) << "entry " << entries;
    previous = key;
    at += 2;
    while (at < table.size() && table[at] != 0) ++at;
    // The scan stops at a zero byte or at the end of the table, and only the first is a proper end
    // of a text.
    ASSERT_LT(at, table.size()) << "the last text has no zero byte";
    ++at;
  }
  // Matches the rows with a text of their own in the next test, 255 included. A message added to
  // the table must be added in both places.
  EXPECT_EQ(entries, 33);
  EXPECT_LT(table.size(), 700u);
}

// Codes pass through message_key before the lookup, as the table is searched by key and not by
// code. Rows such as 0x9801, which lies between two existing codes, show that only an exact match
// counts and a neighbour's text is not used.
TEST(MessageTable, GivesTheTextOfEachKeyAndUnprintableErrorForTheRest) {
  struct Row {
    std::uint16_t code;
    const char* text;
  };
  const Row rows[] = {
      {5, "Illegal function call"},
      {7, "Out of memory"},
      {14, "Out of string space"},
      {16, "String formula too complex"},
      {24, "Device timeout"},
      {25, "Device fault"},
      {27, "Out of paper"},
      {52, "Bad file name or number"},
      {53, "File not found"},
      {54, "Bad file mode"},
      {55, "File already open"},
      {57, "Device I/O error"},
      {61, "Disk full"},
      {62, "Input past end of file"},
      {63, "Bad record number"},
      {64, "Bad file name"},
      {67, "Too many files"},
      {68, "Device unavailable"},
      {70, "Permission denied"},
      {71, "Disk not ready"},
      {72, "Disk-media error"},
      {75, "Path/File access error"},
      {76, "Path not found"},
      {255, "Unprintable error"},
      {0x8007, "Hit any key to return to system"},
      {0x8008, " in "},
      {0x800B, "module "},
      {0x800C, " at address "},
      {0x9000, "String space corrupt"},
      {0x9800, "Requires DOS 2.10 or later"},
      {0x9802, "Out of memory"},
      {0x9803, "DOS memory-arena error"},
      {0x9804, "Far heap corrupt"},
      // Codes without a text of their own.
      {1, "Unprintable error"},
      {6, "Unprintable error"},
      {11, "Unprintable error"},
      {100, "Unprintable error"},
      {0x9801, "Unprintable error"},
      {0x8009, "Unprintable error"},
      {0x0100, "Unprintable error"},
  };
  for (const Row& row : rows) {
    // The table holds plain bytes, so the pointer is cast for the string comparison; the zero byte
    // of the entry ends the text.
    const auto* text =
        reinterpret_cast<const char*>(runtime::message_text(runtime::message_key(row.code)));
    EXPECT_STREQ(text, row.text) << "code " << std::hex << row.code;
  }
}

// --- The report ------------------------------------------------------------------

TEST(Report, IsCrLfTheMessageTheModuleAndTheLocationCrLfWithExitCodeZero) {
  struct Row {
    std::uint16_t code;
    const char* message;
  };
  const Row rows[] = {
      {error::kFileNotFound, "File not found"},
      {error::kIllegalFunctionCall, "Illegal function call"},
      {1, "Unprintable error"},
      {100, "Unprintable error"},
      {255, "Unprintable error"},
      {0x9000, "String space corrupt"},
  };
  // The rows mix ordinary errors, codes without a text and a fatal condition, and all must share
  // the same form of report.
  for (const Row& row : rows) {
    const auto record = run_program([&] { failing_service(row.code); });
    SCOPED_TRACE(row.message);
    // The exit code stays 0 although the program failed. The error number is kept apart in the
    // record.
    EXPECT_EQ(record.code, 0);
    EXPECT_EQ(record.error, row.code);
    std::smatch match;
    // The pattern has to match the whole output, so extra bytes before or after the report fail
    // the test.
    ASSERT_TRUE(std::regex_match(record.output, match, kReport))
        << "output: " << hex(record.output);
    EXPECT_EQ(match[1].str(), row.message);
    // Groups two and three are the segment and the offset in hex digits. All zeros would mean that
    // no calling place was recorded.
    EXPECT_NE(match[2].str() + match[3].str(), "00000000");
  }
}

TEST(Report, OfAStartUpFailureIsTheMessageAloneWithExitCodeZero) {
  // Runs on the console on purpose: this kind of failure must bring neither a module and address
  // nor the return prompt, even where a prompt would be possible.
  const auto record = run_program([] { failing_service(0x9803); }, on_console());
  EXPECT_EQ(record.code, 0);
  EXPECT_EQ(record.error, 0x9803);
  EXPECT_EQ(record.output, "\r\nDOS memory-arena error\r\n") << hex(record.output);
}

TEST(Report, OfAnErrorOutsideAnyCallOfTheProgramShowsLocationZero) {
  // The error is raised directly, with no ServiceCall open, so there is no return address to show.
  const auto record = run_program([] { runtime::raise_error(error::kDiskFull); });
  EXPECT_EQ(record.output, "\r\nDisk full in module TAMRIX11 at address 0000:0000\r\n")
      << hex(record.output);
}

TEST(Report, GoesToTheScreenAtThePrintPositionWhenOutputIsTheConsole) {
  const auto record = run_program(
      [] {
        // The prompt clears the keyboard buffer before it reads, so the key is set to arrive only
        // after that.
        platform::memory::type_keys_after_flush("k");
        failing_service(error::kDiskFull);
      },
      on_console());
  const std::uint8_t* cells = platform::memory::video_memory();
  std::string row;
  // A screen cell is two bytes, character first and attribute second, with 80 cells to a row. The
  // report begins with a line end and so stands in row 1: its first character is at (1 * 80 + 0) *
  // 2 = 160.
  for (int column = 0; column < 9; ++column) row += static_cast<char>(cells[(1 * 80 + column) * 2]);
  EXPECT_EQ(row, "Disk full") << hex(record.output);
  // Row 1 holds the report, row 2 is blank, row 3 holds the prompt, and the line end after it
  // leads to row 4.
  EXPECT_EQ(platform::memory::cursor_state().row, 4) << "after the prompt's last line end";
}

// --- The error location --------------------------------------------------------------

TEST(ErrorLocation, NamesTheProgramsCallOfTheOutermostService) {
  ASSERT_TRUE(addr2line_works()) << "addr2line is missing";
  int direct_line = 0;
  auto record = run_program([&] {
    // Must stay directly above the call, since the expected line is computed as the one after it.
    direct_line = __LINE__ + 1;
    failing_service(error::kBadFileMode);
  });
  auto reports = reports_in(record.output);
  ASSERT_EQ(reports.size(), 1u) << hex(record.output);
  const std::string line = source_line(this_program(), reports[0].address);
  // addr2line answers with question marks when the binary has no debug information. The address
  // cannot be checked then, so the test is skipped instead of failed.
  if (line.rfind("??", 0) == 0) GTEST_SKIP() << "the test program has no line information";
  EXPECT_EQ(line, here(direct_line));

  int outer_line = 0;
  // The error arises two calls deep, but the address must be that of outer_service's call in this
  // lambda and not the line inside outer_service.
  record = run_program([&] {
    outer_line = __LINE__ + 1;
    outer_service();
  });
  reports = reports_in(record.output);
  ASSERT_EQ(reports.size(), 1u) << hex(record.output);
  EXPECT_EQ(reports[0].message, "File not found");
  EXPECT_EQ(source_line(this_program(), reports[0].address), here(outer_line))
      << "an error inside a service that a service called is the program's call";
}

// The lambda is the same object in both runs, so the address in the two outputs has to agree as
// well as the text.
TEST(ErrorLocation, IsTheSameForTheSameCall) {
  const auto fails = [] { failing_service(error::kDiskFull); };
  const auto first = run_program(fails);
  const auto second = run_program(fails);
  EXPECT_EQ(first.output, second.output);
}

// --- A stop for the sysop ------------------------------------------------------------

TEST(SysopStop, TellsTheSysopWithTheNumberInDecimalThenReportsTheError) {
  // Covers a lone zero, the step from one digit to two, a value just past 16 bits and the largest
  // 32-bit number.
  const std::uint32_t numbers[] = {0, 7, 10, 1234, 65536, 4294967295u};
  for (const std::uint32_t number : numbers) {
    const auto record = run_program(
        [&] { runtime::stop_for_sysop("at ", number, " bytes", error::kInputPastEndOfFile); });
    // The sysop's line is the first text, the number without padding and the second text, put
    // together with nothing added.
    EXPECT_EQ(platform::memory::sysop_lines(),
              std::vector<std::string>{"at " + std::to_string(number) + " bytes"});
    EXPECT_TRUE(platform::memory::run_failed()) << "the run's exit status becomes 1";
    EXPECT_EQ(record.error, error::kInputPastEndOfFile);
    const auto reports = reports_in(record.output);
    ASSERT_EQ(reports.size(), 1u) << hex(record.output);
    EXPECT_EQ(reports[0].message, "Input past end of file");
  }
}

TEST(SysopStop, KeepsTheLineTo255CharactersAndReportsAtTheProgramsCall) {
  if (!addr2line_works()) GTEST_SKIP() << "addr2line is missing";
  // Of the 255 characters 250 are taken up here, leaving room for five: the number 1234567 is cut
  // to 12345 and the text after it is dropped altogether.
  const std::string before(250, 'b');
  int call_line = 0;
  const auto record = run_program([&] {
    call_line = __LINE__ + 1;
    runtime::stop_for_sysop(before.c_str(), 1234567, " and more", error::kDiskFull);
  });
  EXPECT_EQ(platform::memory::sysop_lines(), std::vector<std::string>{before + "12345"});
  const auto reports = reports_in(record.output);
  ASSERT_EQ(reports.size(), 1u) << hex(record.output);
  EXPECT_EQ(reports[0].message, "Disk full");
  const std::string where = source_line(this_program(), reports[0].address);
  if (where.rfind("??", 0) == 0) GTEST_SKIP() << "the test program has no line information";
  // stop_for_sysop is itself a service, so the address shown is that of its call in the test and
  // not a place inside it.
  EXPECT_EQ(where, here(call_line));
}

// --- The step lists and the end of the run ----------------------------------------------

std::vector<std::string> steps_seen;
// The output so far is stored with the name, which shows not only the order of the steps but also
// how much of the report had been written when each ran.
void error_step() {
  steps_seen.push_back("error@" + platform::memory::captured_output());
}
void end_step_one() {
  steps_seen.push_back("end 1@" + platform::memory::captured_output());
}
void end_step_two() {
  steps_seen.push_back("end 2");
}
void exit_step_one() {
  steps_seen.push_back("exit 1@" + platform::memory::captured_output());
}
void exit_step_two() {
  steps_seen.push_back("exit 2");
}

// Registered out of order across the lists, so the expected sequence can come only from the lists
// themselves, and within one list from the order of registration.
void register_test_steps() {
  runtime::register_step(runtime::StepList::kExit, exit_step_one);
  runtime::register_step(runtime::StepList::kEndOfRun, end_step_one);
  runtime::register_step(runtime::StepList::kError, error_step);
  runtime::register_step(runtime::StepList::kExit, exit_step_two);
  runtime::register_step(runtime::StepList::kEndOfRun, end_step_two);
}

TEST(Steps, AnErrorRunsTheErrorStepsThenReportsThenTheEndThenTheExitSteps) {
  steps_seen.clear();
  const auto record = run_program(
      [] {
        register_test_steps();
        platform::memory::type_keys_after_flush("k");
        failing_service(error::kDiskFull);
      },
      on_console());
  // Cuts the output at the blank line before the prompt. Adding 2 keeps the line end that closes
  // the report and drops the empty line that belongs to the prompt.
  const std::string report = record.output.substr(0, record.output.find("\r\n\r\nHit") + 2);
  // The error step sees an empty output, as it runs before the report. The end-of-run step sees
  // the report without the prompt, and the exit step sees both, which places the prompt between
  // those two lists.
  const std::vector<std::string> expected = {
      "error@", "end 1@" + report,
      "end 2",  "exit 1@" + report + "\r\nHit any key to return to system\r\n",
      "exit 2",
  };
  EXPECT_EQ(steps_seen, expected) << hex(record.output);
  EXPECT_EQ(record.code, 0);
}

// The error list must not run at a normal end, so "error@" is missing, and the empty output shows
// that there is neither a report nor a prompt.
TEST(Steps, TheNormalEndRunsTheEndAndExitStepsAndWritesNothing) {
  steps_seen.clear();
  const auto record = run_program(register_test_steps, on_console());
  const std::vector<std::string> expected = {"end 1@", "end 2", "exit 1@", "exit 2"};
  EXPECT_EQ(steps_seen, expected);
  EXPECT_EQ(record.output, "");
  EXPECT_EQ(record.code, 0);
  EXPECT_EQ(record.error, 0);
}

TEST(Steps, AreEmptiedAtEachStartUp) {
  steps_seen.clear();
  // This run only fills the lists. What it records is cleared below, so anything found afterwards
  // comes from the second run.
  run_program(register_test_steps);
  steps_seen.clear();
  const auto record = run_program([] { failing_service(error::kDiskFull); }, on_console());
  // The second program fails and so goes through all three lists; none of the steps registered by
  // the first may still be there.
  EXPECT_TRUE(steps_seen.empty());
  EXPECT_EQ(reports_in(record.output).size(), 1u);
  std::size_t prompts = 0;
  // Each search begins one character past the last find, so every occurrence is counted once.
  for (auto at = record.output.find("Hit any"); at != std::string::npos;
       at = record.output.find("Hit any", at + 1)) {
    ++prompts;
  }
  EXPECT_EQ(prompts, 1u) << hex(record.output);
}

// An error while the end-of-run list closes the files: a further report with
// the same location, and close all goes on with the next file.
class EndingTest : public OnEmptyDisk {};

TEST_F(EndingTest, AnErrorWhileClosingReportsAgainAndTheOtherFilesAreClosed) {
  MachineSetup setup;
  // Input from a file keeps the return prompt away, while the output still goes to the console.
  setup.input = StandardHandle::kFile;
  setup.output = StandardHandle::kConsole;
  const auto record = run_program(
      [] {
        runtime::open_file(literal("first.txt"), 1, FileMode::kWriting);
        runtime::open_file(literal("second.txt"), 2, FileMode::kWriting);
        // Both lines stay in their buffers until the files are closed, so the first write to the
        // disk happens in the end-of-run steps.
        runtime::write_line(1, literal("one"));
        runtime::write_line(2, literal("two"));
        // The disk fills when the first file is flushed.
        platform::memory::limit_next_write(1);
        // The run is already ending with this error when the close of the first file fails, which
        // brings the second report.
        failing_service(error::kBadFileMode);
      },
      setup);
  const auto reports = reports_in(record.output);
  ASSERT_EQ(reports.size(), 2u) << hex(record.output);
  EXPECT_EQ(reports[0].message, "Bad file mode");
  EXPECT_EQ(reports[1].message, "Disk full");
  // The second error arises while the run ends, yet it is shown at the program's call that started
  // the ending.
  EXPECT_EQ(reports[0].address, reports[1].address);
  EXPECT_EQ(record.error, error::kDiskFull) << "the last error raised";
  EXPECT_EQ(record.code, 0);
  // Only one of the five bytes of "one" and its line end got onto the disk.
  EXPECT_EQ(read_file("first.txt"), "o");
  // The limit was used up on the first file, so the second one is written in full, provided that
  // closing continues after the error.
  EXPECT_EQ(read_file("second.txt"), "two\r\n");
}

TEST_F(EndingTest, AnErrorAtTheNormalEndReportsAtTheCallOfTheNormalEnd) {
  const auto record = run_program([] {
    runtime::open_file(literal("first.txt"), 1, FileMode::kWriting);
    runtime::write_line(1, literal("one"));
    // Set after the line is buffered, so it is met when the normal end writes the file out. Code 0
    // is a write-protected disk, which becomes "Permission denied".
    platform::memory::inject_critical_error({0x01, 2, 0x00, 0x0000});
  });
  const auto reports = reports_in(record.output);
  ASSERT_EQ(reports.size(), 1u) << hex(record.output);
  EXPECT_EQ(reports[0].message, "Permission denied");
  // The program has no service call open at this point, but the normal end counts as one, so the
  // address is not zero.
  EXPECT_NE(reports[0].address, 0u);
  EXPECT_EQ(record.error, error::kPermissionDenied);
  EXPECT_EQ(record.code, 0);
}

// --- The return prompt ------------------------------------------------------------------

TEST(ReturnPrompt, AfterAnErrorOnTheConsoleWaitsForOneKey) {
  const auto record = run_program(
      [] {
        // Two keys are supplied and the prompt may take only the first, which the last check
        // confirms by finding the second still waiting.
        platform::memory::type_keys_after_flush("xy");
        failing_service(error::kDiskFull);
      },
      on_console());
  const auto reports = reports_in(record.output);
  ASSERT_EQ(reports.size(), 1u) << hex(record.output);
  const std::string report = record.output.substr(0, record.output.find("\r\n\r\nHit") + 2);
  EXPECT_EQ(record.output, report + "\r\nHit any key to return to system\r\n")
      << hex(record.output);
  EXPECT_EQ(platform::flush_buffer_read_key(), 'y') << "one key was taken";
}

TEST(ReturnPrompt, CtrlCIsAKeyLikeAnyOther) {
  const auto record = run_program(
      [] {
        // The escape ends before the "y", which is no hex digit, so these are two keys: Ctrl-C and
        // y.
        platform::memory::type_keys_after_flush("\x03y");
        failing_service(error::kDiskFull);
      },
      on_console());
  EXPECT_EQ(record.code, 0);
  // Finding y proves that the prompt accepted Ctrl-C as its key and that the run ended in the
  // usual way, not by a break.
  EXPECT_EQ(platform::flush_buffer_read_key(), 'y');
}

TEST(ReturnPrompt, IsNotShownWhenInputOrOutputIsNotTheConsoleOrAtTheNormalEnd) {
  struct Row {
    const char* what;
    StandardHandle input;
    StandardHandle output;
    bool fails;
  };
  // The first four rows fail with at least one handle away from the console. The last has both on
  // the console but ends normally, so each condition is shown to matter.
  const Row rows[] = {
      {"output redirected", StandardHandle::kConsole, StandardHandle::kFile, true},
      {"input redirected", StandardHandle::kFile, StandardHandle::kConsole, true},
      {"input from NUL", StandardHandle::kNull, StandardHandle::kConsole, true},
      {"both redirected", StandardHandle::kFile, StandardHandle::kFile, true},
      {"a normal end", StandardHandle::kConsole, StandardHandle::kConsole, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    MachineSetup setup;
    setup.input = row.input;
    setup.output = row.output;
    const auto record = run_program(
        [&] {
          // A bait: a prompt that appeared wrongly would take this key, and the check after the
          // run would no longer find it.
          platform::memory::type_keys_after_flush("x");
          if (row.fails) failing_service(error::kDiskFull);
        },
        setup);
    EXPECT_EQ(record.output.find("Hit any key"), std::string::npos) << hex(record.output);
    EXPECT_EQ(platform::flush_buffer_read_key(), 'x') << "no key was taken";
    EXPECT_EQ(record.code, 0);
  }
}

// --- Critical errors -----------------------------------------------------------------------

class CriticalErrorTest : public OnEmptyDisk {};

TEST_F(CriticalErrorTest, RaisesTheErrorOfTheTableInTheServiceThatCalledDos) {
  // The file exists, so the opens below would succeed without the injected error.
  write_file("exists.txt", "x\r\n");
  // AH bit 7 set with a character device's driver (bit 15 of its attributes).
  constexpr std::uint8_t kDevice = 0x80;
  constexpr std::uint16_t kCharacterDriver = 0x8000;
  struct Row {
    const char* what;
    platform::CriticalError error;
    std::uint8_t number;
  };
  // The same device code can give different errors. Code 2 on a disk is "not ready", but with bit
  // 7 of AH and bit 15 of the driver's attributes set it is a device timeout. Bit 7 without bit 15
  // is a damaged FAT on a disk and counts as a disk error again. Only the low byte of DI holds the
  // code, so 0xFF02 is read as 2.
  const Row rows[] = {
      {"write-protected", {0x01, 2, 0x00, 0}, error::kPermissionDenied},
      {"no such unit", {0x00, 2, 0x01, 0}, error::kDeviceUnavailable},
      {"printer out of paper", {kDevice, 0, 0x09, kCharacterDriver}, error::kOutOfPaper},
      {"write fault", {kDevice | 0x01, 0, 0x0A, kCharacterDriver}, error::kDeviceFault},
      {"drive not ready", {0x00, 2, 0x02, 0}, error::kDiskNotReady},
      {"unknown medium", {0x00, 2, 0x07, 0}, error::kDiskMediaError},
      {"device not ready", {kDevice, 0, 0x02, kCharacterDriver}, error::kDeviceTimeout},
      {"damaged FAT, not ready", {kDevice, 2, 0x02, 0x0000}, error::kDiskNotReady},
      {"drive, general failure", {0x00, 2, 0x0C, 0}, error::kDeviceIoError},
      {"device, seek error", {kDevice, 0, 0x06, kCharacterDriver}, error::kDeviceIoError},
      {"the high byte of DI is not part of the code", {0x00, 2, 0xFF02, 0}, error::kDiskNotReady},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    int call_line = 0;
    const auto record = run_program([&] {
      // Injected inside the program, when start-up has already installed the handler that turns
      // the error into a runtime error.
      platform::memory::inject_critical_error(row.error);
      call_line = __LINE__ + 1;
      runtime::open_file(literal("exists.txt"), 1, FileMode::kReading);
    });
    EXPECT_EQ(record.error, row.number);
    EXPECT_EQ(record.code, 0);
    const auto reports = reports_in(record.output);
    ASSERT_EQ(reports.size(), 1u) << hex(record.output);
    // Only the line comparison depends on the tool and on debug information; the error numbers
    // above are checked in either case.
    if (addr2line_works()) {
      const std::string line = source_line(this_program(), reports[0].address);
      if (line.rfind("??", 0) != 0) {
        EXPECT_EQ(line, here(call_line));
      }
    }
  }
}

TEST_F(CriticalErrorTest, ASharingFailureIsPermissionDeniedFromDos3On) {
  write_file("exists.txt", "x\r\n");
  struct Row {
    std::uint8_t dos_major;
    std::uint8_t number;
  };
  // The two versions get the same sequence of calls. The function that reports the extended error
  // came with DOS 3, so version 2 cannot recognise the sharing violation and falls back on the
  // general device error.
  for (const Row row : {Row{3, error::kPermissionDenied}, Row{2, error::kDeviceIoError}}) {
    SCOPED_TRACE(static_cast<int>(row.dos_major));
    MachineSetup setup;
    setup.dos_major = row.dos_major;
    // Gives 2.10, the lowest version that start-up accepts according to the message table, and
    // 3.30.
    setup.dos_minor = row.dos_major == 2 ? 10 : 30;
    const auto record = run_program(
        [] {
          // DOS keeps the extended error of the last failed call: a sharing
          // violation.
          platform::memory::fail_call(0x3D, 1, platform::kDosAccessDenied,
                                      platform::kDosSharingViolation);
          // Called on the platform directly, so the failure raises no runtime error and only
          // leaves the sharing violation behind as the last extended error.
          platform::open_file("exists.txt", 0);
          // Code 0Ch is a general failure and says nothing about sharing by itself, so the cause
          // can be seen only in the extended error.
          platform::memory::inject_critical_error({0x00, 2, 0x0C, 0});
          runtime::open_file(literal("exists.txt"), 1, FileMode::kReading);
        },
        setup);
    EXPECT_EQ(record.error, row.number) << hex(record.output);
  }
}

TEST_F(CriticalErrorTest, WithDosOwnHandlerInstalledTheCallFailsInstead) {
  write_file("exists.txt", "x\r\n");
  const auto record = run_program([] {
    // Puts back the vectors found at start-up, so the next critical error reaches DOS's own
    // handler and comes back as an error code instead of ending the program.
    runtime::give_back_handlers();
    platform::memory::inject_critical_error({0x00, 2, 0x02, 0});
    const platform::DosResult opened = platform::open_file("exists.txt", 0);
    // The clock vectors are taken back first and the other handlers after them. Both calls come
    // before the program ends, so the normal end finds its own handlers in place.
    runtime::take_back_clock_vectors();
    runtime::take_back_handlers();
    EXPECT_NE(opened.error, 0);
  });
  // The failed open must not have been turned into an error of the run.
  EXPECT_EQ(record.error, 0) << hex(record.output);
}

// --- Vectors and the Ctrl-Break setting -----------------------------------------------------

constexpr std::uint8_t kWatched[] = {0x00, 0x04, 0x24, 0x08, 0x09, 0x1C, 0xEF, 0xF0};

// The result follows the order of kWatched, and the tests below index into it: places 0 to 2 are
// vectors 00h, 04h and 24h, and place 4 is 09h. Changing the order of the list means changing
// those indexes.
std::vector<platform::InterruptVector> watched_vectors() {
  std::vector<platform::InterruptVector> vectors;
  for (const std::uint8_t number : kWatched) vectors.push_back(platform::get_vector(number));
  return vectors;
}

bool same_vectors(const std::vector<platform::InterruptVector>& a,
                  const std::vector<platform::InterruptVector>& b) {
  return a == b;
}

TEST(Handlers, AreInstalledWhileTheProgramRunsAndGoneAfterEveryEnd) {
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "error end" : "normal end");
    platform::memory::boot(captured());
    const auto before = watched_vectors();
    // Switched on beforehand, because the program switches it off: with a start value of 0 a
    // missing restore would go unnoticed.
    platform::set_ctrl_break_checking(1);
    std::vector<platform::InterruptVector> during;
    // Neither of the two real settings, so the later comparison with 0 fails if the program never
    // got as far as reading it.
    std::uint8_t break_during = 9;
    // The test calls start_up and normal_end itself, so it can look at the vectors between the
    // two, and run_to_exit only catches the exit.
    const auto record = tamrix::test::run_to_exit([&] {
      runtime::start_up();
      during = watched_vectors();
      break_during = platform::ctrl_break_checking();
      if (fails) failing_service(error::kDiskFull);
      runtime::normal_end();
    });
    EXPECT_EQ(record.code, 0);
    // Only the first three watched vectors are required to differ while the program runs. The
    // others are watched for being unchanged after the end.
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_NE(during[i], before[i]) << "vector " << int{kWatched[i]} << " is the program's";
    }
    EXPECT_EQ(break_during, 0);
    // Holds for both kinds of end, so the error path must restore as much as the normal one.
    EXPECT_TRUE(same_vectors(watched_vectors(), before));
    EXPECT_EQ(platform::ctrl_break_checking(), 1);
    EXPECT_FALSE(platform::memory::timer_interrupt_masked());
  }
}

TEST(Handlers, AreGivenBackAroundAChildAndItsChangesKeptForTheEnd) {
  platform::memory::boot(captured());
  const auto before = watched_vectors();
  platform::set_ctrl_break_checking(0);
  // This address and the next are mere markers that are compared and never called. They differ
  // from each other so that a mix-up of the two vectors would show.
  const platform::InterruptVector child_keyboard{0x0123, 0x2000};
  const platform::InterruptVector child_critical{0x0456, 0x2000};
  std::vector<platform::InterruptVector> handed_over;
  std::vector<platform::InterruptVector> taken_back;
  std::vector<platform::InterruptVector> program;
  const auto record = tamrix::test::run_to_exit([&] {
    runtime::start_up();
    program = watched_vectors();
    runtime::give_back_handlers();
    // Taken before the child changes anything, to show exactly what it is handed.
    handed_over = watched_vectors();
    // The child hooks the keyboard and the critical error, and switches BREAK on.
    platform::set_vector(0x09, child_keyboard);
    platform::set_vector(0x24, child_critical);
    platform::set_ctrl_break_checking(1);
    // From here on the program runs with its own handlers again, while the vectors the child left
    // are remembered for the end of the run.
    runtime::take_back_clock_vectors();
    runtime::take_back_handlers();
    taken_back = watched_vectors();
    // The program's own setting is back in force although the child switched checking on; the
    // child's value returns only at the end.
    EXPECT_EQ(platform::ctrl_break_checking(), 0);
    runtime::normal_end();
  });
  EXPECT_EQ(record.code, 0);
  EXPECT_TRUE(same_vectors(handed_over, before)) << "the child gets the vectors found";
  EXPECT_TRUE(same_vectors(taken_back, program)) << "the program's handlers are back";
  // What should stand after the end is the state before start-up with the child's two changes on
  // top: place 4 is the keyboard vector 09h and place 2 the critical-error vector 24h. Restoring
  // the vectors from start-up alone would lose both.
  auto expected = before;
  expected[4] = child_keyboard;
  expected[2] = child_critical;
  EXPECT_TRUE(same_vectors(watched_vectors(), expected));
  EXPECT_EQ(platform::ctrl_break_checking(), 1) << "BREAK stays on as the user set it";
}

}  // namespace
