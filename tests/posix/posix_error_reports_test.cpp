// The error reports of the built program, and the line for the sysop on
// the host's standard error: the error address of the built program names
// its own call of the service, and a stop for the sysop writes one line
// "tamrix: ..." there.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "runtime/run_end.h"
#include "tests/support/error_reports.h"
#include "tests/support/run_to_exit.h"

namespace {

using tamrix::test::addr2line_works;
using tamrix::test::hex;
using tamrix::test::reports_in;
using tamrix::test::run_program;
using tamrix::test::source_line;
namespace error = runtime::error;
namespace fs = std::filesystem;

// The line of the last call in the source file that holds the text.
int line_holding(const std::string& source_file, const std::string& call) {
  std::ifstream source(source_file);
  std::string text;
  int number = 0;
  int found = 0;
  while (std::getline(source, text)) {
    ++number;
    if (text.find(call) != std::string::npos) found = number;
  }
  return found;
}

// Whether the built program carries a line table: without one, no address
// can be named by its line.
bool has_line_table(const std::string& binary) {
  const std::string command = "readelf -S -W '" + binary + "' | grep -q '\\.debug_line'";
  return std::system(command.c_str()) == 0;
}

// The source line of a reported address, where the program can name lines.
// A program with a line table that cannot name the address reported a wrong
// one (an address of 0000:0000 names none).
std::string reported_line(const std::string& binary, std::uint32_t address) {
  if (!has_line_table(binary)) return "";
  const std::string line = source_line(binary, address);
  EXPECT_NE(line.rfind("??", 0), 0u) << "address " << address << " names no line of the program";
  return line;
}

struct BinaryRun {
  int code = -1;  // the exit status
  std::string output;
};

// The built program run with one argument in a fresh directory that arrange
// fills first, without a controlling terminal, so that nothing is drawn on
// the tester's.
BinaryRun run_built_program(const std::string& binary, const std::string& argument,
                            const std::function<void(const std::string&)>& arrange) {
  char pattern[] = "/tmp/tamrix_fatal_binary_XXXXXX";
  BinaryRun run;
  if (mkdtemp(pattern) == nullptr) {
    ADD_FAILURE() << "no temporary directory";
    return run;
  }
  const std::string directory = pattern;
  arrange(directory);
  const std::string command = "cd '" + directory + "' && setsid -w '" + binary + "' " + argument +
                              " </dev/null >out.txt 2>/dev/null; echo $? >rc.txt";
  EXPECT_EQ(std::system(command.c_str()), 0);
  std::ifstream(directory + "/rc.txt") >> run.code;
  std::ifstream out(directory + "/out.txt", std::ios::binary);
  run.output = {std::istreambuf_iterator<char>(out), std::istreambuf_iterator<char>()};
  fs::remove_all(directory);
  return run;
}

TEST(BuiltProgramErrorLocation, OfTheBuiltProgramNamesItsOpenOfTheMissingDropFile) {
  const char* binary = std::getenv("TAMRIX_BINARY");
  const char* source = std::getenv("TAMRIX_SOURCE_DIR");
  if (binary == nullptr || source == nullptr) GTEST_SKIP() << "not run through CTest";
  ASSERT_TRUE(addr2line_works()) << "addr2line is missing";
  const BinaryRun run = run_built_program(binary, "missing.sys", [](const std::string&) {});
  EXPECT_EQ(run.code, 1) << "a run that ended with an error report is a failure to its caller";
  const auto reports = reports_in(run.output);
  ASSERT_EQ(reports.size(), 1u) << hex(run.output);
  EXPECT_EQ(reports[0].message, "File not found");
  const std::string line = reported_line(binary, reports[0].address);
  if (line.empty()) GTEST_SKIP() << "the program has no line information";
  // The line of the drop-file reader that opens the file.
  const int open_line =
      line_holding(std::string(source) + "/app/drop_file.cpp", "runtime::open_file(");
  EXPECT_EQ(line, "drop_file.cpp:" + std::to_string(open_line));
}

// The built program stops for the sysop after the copy of the database: the
// error address names the program's call of that service, also where the
// service's code was optimized together with the program's across files.
TEST(BuiltProgramErrorLocation, OfTheBuiltProgramNamesItsStopForACtrlZThatHidesCallers) {
  const char* binary = std::getenv("TAMRIX_BINARY");
  const char* source = std::getenv("TAMRIX_SOURCE_DIR");
  if (binary == nullptr || source == nullptr) GTEST_SKIP() << "not run through CTest";
  if (!addr2line_works()) GTEST_SKIP() << "addr2line is missing";
  const BinaryRun run = run_built_program(binary, "DOOR.SYS", [&](const std::string& directory) {
    fs::copy_file(std::string(source) + "/examples/node/DOOR.SYS", directory + "/DOOR.SYS");
    // A caller's line behind the Ctrl-Z.
    const std::string database = std::string("Ray Pulaski\r\n") + '\x1a' + "Hidden\r\n";
    std::ofstream(directory + "/tamrix.dat", std::ios::binary) << database;
  });
  EXPECT_EQ(run.code, 1);
  const auto reports = reports_in(run.output);
  ASSERT_EQ(reports.size(), 1u) << hex(run.output);
  EXPECT_EQ(reports[0].message, "Input past end of file");
  const std::string line = reported_line(binary, reports[0].address);
  if (line.empty()) GTEST_SKIP() << "the program has no line information";
  const int stop_line =
      line_holding(std::string(source) + "/app/database_rewrite.cpp", "runtime::stop_for_sysop(");
  EXPECT_EQ(line, "database_rewrite.cpp:" + std::to_string(stop_line));
}

// What the body wrote to standard error (the process's own descriptor 2).
std::string standard_error_of(const std::function<void()>& body) {
  char name[] = "/tmp/tamrix_stderr_XXXXXX";
  const int file = mkstemp(name);
  const int saved = dup(STDERR_FILENO);
  dup2(file, STDERR_FILENO);
  body();
  dup2(saved, STDERR_FILENO);
  close(saved);
  close(file);
  std::ifstream in(name, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  unlink(name);
  return text;
}

TEST(PosixSysopStop, TellsTheSysopWithTheNumberInDecimalThenReportsTheError) {
  const std::uint32_t numbers[] = {0, 7, 10, 1234, 65536, 4294967295u};
  for (const std::uint32_t number : numbers) {
    tamrix::test::ExitRecord record;
    const std::string line = standard_error_of([&] {
      record = run_program(
          [&] { runtime::stop_for_sysop("at ", number, " bytes", error::kInputPastEndOfFile); });
    });
    EXPECT_EQ(line, "tamrix: at " + std::to_string(number) + " bytes\n");
    EXPECT_EQ(record.error, error::kInputPastEndOfFile);
    const auto reports = reports_in(record.output);
    ASSERT_EQ(reports.size(), 1u) << hex(record.output);
    EXPECT_EQ(reports[0].message, "Input past end of file");
  }
}

}  // namespace
