// Rewriting the caller database on the POSIX machine with the interpreter
// that the build ships, started for real: the work file takes the
// database's place among the host files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/caller_record.h"
#include "app/database_rewrite.h"
#include "app/drop_file.h"
#include "platform/posix/machine_control.h"
#include "runtime/string_value.h"
#include "tests/support/run_to_exit.h"
#include "tests/support/temporary_directory.h"

namespace {

namespace fs = std::filesystem;
using runtime::literal;

std::string text_of(const runtime::StringVar& variable) {
  const std::span<const std::uint8_t> bytes = runtime::bytes_of(variable);
  return std::string(bytes.begin(), bytes.end());
}

std::string read_file(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A line as the program writes it for another caller.
std::string record_line(const std::string& name) {
  std::string cut = name.substr(0, 18);
  cut.resize(20, ' ');
  return cut + "206-555-0199  206-555-0198  10-01-94  01-01-60  " + std::string(11, ' ') +
         "Old comment";
}

class PosixDatabaseRewriteTest : public tamrix::test::InTemporaryDirectory {};

// With the interpreter that the build ships, the work file takes the
// database's place.
platform::posix::MachineSetup with_shipped_interpreter() {
  platform::posix::MachineSetup setup;
  const char* command = std::getenv("TAMRIX_COMMAND");
  if (command != nullptr) setup.environment = {std::string("COMSPEC=") + command};
  return setup;
}

TEST_F(PosixDatabaseRewriteTest, WorkFileReplacesTheDatabase) {
  if (std::getenv("TAMRIX_COMMAND") == nullptr) GTEST_SKIP() << "TAMRIX_COMMAND not set";
  write_file("tamrix.dat",
             record_line("Ray Pulaski") + "\r\n" + record_line("John Smith") + "\r\n");
  tamrix::test::boot_and_start(with_shipped_interpreter());
  app::CallerFields fields;
  app::CallerRecord record;
  app::RewriteState rewrite_state;
  const tamrix::test::ExitRecord exit = tamrix::test::run_to_exit([&] {
    runtime::assign(fields.caller_name, literal("John Smith"));
    runtime::assign(fields.home_phone, literal("206-555-0101"));
    runtime::assign(fields.data_phone, literal("206-555-0102"));
    runtime::assign(fields.last_call_date, literal("11-03-94"));
    runtime::assign(fields.birth_date, literal("04-17-61"));
    runtime::assign(fields.comment, literal("New comment"));
    app::build_caller_record(fields, record);
    app::rewrite_database(record, rewrite_state);
  });
  ASSERT_EQ(exit.code, -2) << "error " << exit.error;
  EXPECT_EQ(read_file("tamrix.dat"),
            record_line("Ray Pulaski") + "\r\n" + text_of(record.record) + "\r\n");
  EXPECT_FALSE(fs::exists("tamrix.tmp"));
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  EXPECT_EQ(start, text.size()) << "every line ends in CR LF";
  return lines;
}

TEST_F(PosixDatabaseRewriteTest, ExampleNode) {
  const char* source = std::getenv("TAMRIX_SOURCE_DIR");
  if (source == nullptr || std::getenv("TAMRIX_COMMAND") == nullptr) {
    GTEST_SKIP() << "TAMRIX_SOURCE_DIR or TAMRIX_COMMAND not set";
  }
  fs::copy(fs::path(source) / "examples" / "node", directory_);
  const std::vector<std::string> before = lines_of(read_file("tamrix.dat"));
  tamrix::test::boot_and_start(with_shipped_interpreter());
  app::CallerFields fields;
  app::CallerRecord record;
  app::RewriteState rewrite_state;
  const tamrix::test::ExitRecord exit = tamrix::test::run_to_exit([&] {
    app::read_caller_fields(literal("DOOR.SYS"), fields);
    app::build_caller_record(fields, record);
    app::rewrite_database(record, rewrite_state);
  });
  ASSERT_EQ(exit.code, -2) << "error " << exit.error;
  const std::string new_record = text_of(record.record);
  EXPECT_EQ(new_record,
            "Dana Kirk           206-555-0147  206-555-0193  11-03-94  04-17-61             "
            "Ham radio KB7QXL, plays Infocom games after midnight");
  const std::vector<std::string> after = lines_of(read_file("tamrix.dat"));
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < before.size(); ++i) {
    // The caller's record in other capitals, and the line typed by hand.
    const bool callers = before[i].starts_with("DANA KIRK ") || before[i].starts_with("dana kirk ");
    EXPECT_EQ(after[i], callers ? new_record : before[i]) << "line " << i + 1;
  }
  EXPECT_FALSE(fs::exists("tamrix.tmp"));
}

}  // namespace
