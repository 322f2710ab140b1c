// Rewriting the caller database: which lines are the caller's, what the work
// file holds, and the two commands that put it in the database's place.
#include "app/database_rewrite.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/caller_record.h"
#include "app/drop_file.h"
#include "platform/memory/memory_machine.h"
#include "runtime/run_end.h"
#include "runtime/string_value.h"
#include "tests/support/caller_rows.h"
#include "tests/support/memory/command_script.h"
#include "tests/support/memory/memory_run.h"

namespace {

namespace fs = std::filesystem;
using runtime::literal;
using namespace std::string_literals;
using tamrix::test::Caller;
using tamrix::test::hex;
using tamrix::test::record_line;
using tamrix::test::text_of;

struct Rewrite {
  tamrix::test::ExitRecord exit;
  std::string record;                 // the caller's new record
  std::vector<std::string> commands;  // what the interpreter was handed
};

// Builds the caller's record and rewrites the database. Unless the real
// interpreter is asked for, the commands are only noted, so "tamrix.tmp"
// keeps the new database and "tamrix.dat" the old one.
Rewrite rewrite(const Caller& caller, bool real_interpreter = false,
                const platform::memory::MachineSetup& setup = {}) {
  tamrix::test::boot_and_start(setup);
  Rewrite result;
  if (!real_interpreter) {
    platform::memory::set_child_script(
        [&result](const std::string&, const std::string& command_line) -> std::uint16_t {
          result.commands.push_back(command_line);
          return 0;
        });
  }
  app::CallerFields fields;
  app::CallerRecord record;
  app::RewriteState rewrite_state;
  result.exit = tamrix::test::run_to_exit([&] {
    tamrix::test::assign_fields(caller, fields);
    app::build_caller_record(fields, record);
    app::rewrite_database(record, rewrite_state);
  });
  platform::memory::set_child_script(nullptr);
  if (result.exit.code == -2) result.record = text_of(record.record);
  return result;
}

struct MatchRow {
  std::string what;
  std::string caller_name;
  std::string line;
  bool callers_line;
};

class DatabaseRewriteTest : public tamrix::test::OnEmptyDisk {
 protected:
  static void check_matches(const std::vector<MatchRow>& rows);
};

void DatabaseRewriteTest::check_matches(const std::vector<MatchRow>& rows) {
  for (const MatchRow& row : rows) {
    write_file("tamrix.dat", row.line + "\r\n");
    Caller caller;
    caller.name = row.caller_name;
    const Rewrite done = rewrite(caller);
    ASSERT_EQ(done.exit.code, -2) << row.what << ": error " << done.exit.error;
    const std::string expected = (row.callers_line ? done.record : row.line) + "\r\n";
    const std::string actual = read_file("tamrix.tmp");
    EXPECT_EQ(actual, expected) << row.what << " (caller \"" << row.caller_name << "\")\nline     "
                                << hex(row.line) << "\nactual   " << hex(actual);
  }
}

TEST_F(DatabaseRewriteTest, RecordLinesAreTheCallersByTheirNameColumns) {
  check_matches({
      {"the caller's record", "John Smith", record_line("John Smith"), true},
      {"in capitals", "John Smith", record_line("JOHN SMITH"), true},
      {"in small letters", "John Smith", record_line("john smith", ""), true},
      {"a longer name that begins with the caller's", "John Smith", record_line("John Smithson"),
       false},
      {"the caller's name in another caller's comment", "John Smith",
       record_line("Mary Jones", "Knows John Smith from the radio club"), false},
      {"the key in small letters in a comment", "John Smith",
       record_line("Mary Jones", "john smith"), false},
      {"another name", "John Smith", record_line("Jon Smith"), false},
      // The drop file's own trailing blanks are in the key but not beyond
      // column 20 of the record.
      {"a name with trailing blanks", "John Smith  ", record_line("John Smith"), true},
      // Two names that agree in their first 18 characters cannot be told
      // apart: the record holds no more of either.
      {"a long name, cut", "Alexandra Montgomery-Bush", record_line("Alexandra Montgomery-Bush"),
       true},
      {"a long name agreeing in 18 characters", "Alexandra Montgomery-Bush",
       record_line("Alexandra Montgomery-Smith"), true},
      {"a caller named by blanks, own record", "    ", record_line(""), true},
      {"a caller named by blanks, another record", "    ", record_line("Mary Jones"), false},
  });
}

TEST_F(DatabaseRewriteTest, OtherLinesAreTheCallersWhenTheyHoldTheKey) {
  check_matches({
      {"the name typed in capitals", "John Smith", "JOHN SMITH", true},
      {"the name inside a note", "John Smith", "call john smith about the upload ratio", true},
      {"a longer name typed by hand", "John Smith", "John Smithson, new member", true},
      {"another name", "John Smith", "Mary Jones", false},
      {"an empty line", "John Smith", "", false},
      {"the name broken by two blanks", "John Smith", "John  Smith", false},
      {"one byte short of a record", "John Smith", record_line("John Smithson").substr(0, 78),
       true},
      {"the key of a long name", "Alexandra Montgomery-Bush", "ALEXANDRA MONTGOMERY-BUSH", true},
      {"the long name beyond its 18 characters only", "Alexandra Montgomery-Bush",
       "Montgomery-Bush, Alexandra", false},
      {"a name with trailing blanks needs them", "John Smith  ", "John Smith", false},
      // A key of blanks only never finds a line by itself.
      {"blanks, two in a row", "    ", "Mary  Jones      has four blanks in a row", false},
      {"blanks only", "    ", "          ", false},
  });
}

// The letters of code page 437 that have both cases match across case as A
// to Z do, in the name columns and in the key; other bytes only as they are.
TEST_F(DatabaseRewriteTest, CodePageLettersMatchWithoutRegardToCase) {
  check_matches({
      {"a record seeded in capitals", "J\x94rg M\x81ller", record_line("J\x99RG M\x9ALLER"), true},
      {"a record in small letters", "J\x99RG M\x9ALLER", record_line("j\x94rg m\x81ller"), true},
      {"a record without the accents", "J\x94rg M\x81ller", record_line("JORG MULLER"), false},
      {"a line typed by hand", "\x90mile \x80\x8Frsson", "call \x82MILE \x87\x86RSSON back", true},
      {"every pair", "\x84\x86\x91\x87\x82\xA4\x94\x81", "\x8E\x8F\x92\x80\x90\xA5\x99\x9A", true},
      {"sharp s has no capital",
       "Stra\xE1"
       "e",
       "STRASSE", false},
      {"Latin-1 capitals are no letters here", "J\x94rg", "J\xD6RG", false},
      {"the cent sign is no letter", "\x9B Shop", "c SHOP", false},
  });
}

TEST_F(DatabaseRewriteTest, RecordLayoutNeedsEveryFieldsClosingBlanks) {
  // A longer name in record layout is not the caller's; with any of the
  // blanks that end the fields filled, it is a line typed by hand and the
  // key decides.
  const std::vector<int> blank_columns = {19, 20, 33, 34, 47, 48, 57, 58, 67, 68, 69,
                                          70, 71, 72, 73, 74, 75, 76, 77, 78, 79};
  const std::vector<int> other_columns = {17, 18, 21, 32, 35, 46, 49, 56, 59, 66, 80};
  std::vector<MatchRow> rows;
  for (int column : blank_columns) {
    std::string line = record_line("John Smithson", "x");
    line[static_cast<std::size_t>(column - 1)] = '#';
    rows.push_back({"column " + std::to_string(column) + " filled", "John Smith", line, true});
  }
  for (int column : other_columns) {
    std::string line = record_line("John Smithson", "x");
    line[static_cast<std::size_t>(column - 1)] = '#';
    rows.push_back({"column " + std::to_string(column) + " filled", "John Smith", line, false});
  }
  check_matches(rows);
}

TEST_F(DatabaseRewriteTest, WholeDatabase) {
  const std::string database = record_line("Ray Pulaski") + "\r\n" +       //
                               record_line("JOHN SMITH") + "\r\n" +        // the caller
                               record_line("John Smithson") + "\r\n" +     //
                               "john smith, john smith: called twice\r" +  // the caller, by hand
                               "Mary Jones\r\n" +                          //
                               "last line without a line end";
  write_file("tamrix.dat", database);
  write_file("tamrix.tmp", std::string(5000, 'z'));  // left behind by an earlier run
  const Rewrite done = rewrite(Caller{});
  ASSERT_EQ(done.exit.code, -2) << "error " << done.exit.error;
  const std::string expected = record_line("Ray Pulaski") + "\r\n" + done.record + "\r\n" +
                               record_line("John Smithson") + "\r\n" + done.record + "\r\n" +
                               "Mary Jones\r\n" + "last line without a line end\r\n";
  const std::string actual = read_file("tamrix.tmp");
  EXPECT_EQ(actual, expected) << "actual   " << hex(actual) << "\nexpected " << hex(expected);
  EXPECT_EQ(read_file("tamrix.dat"), database);
  EXPECT_EQ(done.commands,
            (std::vector<std::string>{"/C del tamrix.dat", "/C ren tamrix.tmp tamrix.dat"}));
}

TEST_F(DatabaseRewriteTest, CallerNotInTheDatabaseIsNotAdded) {
  const std::string database = record_line("Ray Pulaski") + "\r" + "Mary\0Jones\r\n"s + "\r\n" +
                               record_line("Irene Kowalczyk") + "\r\n" + "\x1a\x1a\r\n\0"s;
  write_file("tamrix.dat", database);
  const Rewrite done = rewrite(Caller{});
  ASSERT_EQ(done.exit.code, -2) << "error " << done.exit.error;
  // Line ends become CR LF, NUL bytes go, and the mark 26 and its padding go.
  const std::string expected = record_line("Ray Pulaski") + "\r\n" + "MaryJones\r\n" + "\r\n" +
                               record_line("Irene Kowalczyk") + "\r\n";
  const std::string actual = read_file("tamrix.tmp");
  EXPECT_EQ(actual, expected) << "actual   " << hex(actual) << "\nexpected " << hex(expected);
  EXPECT_EQ(done.commands.size(), 2u);
}

// Lines behind a mark 26 would be lost: the database stays as it was, the
// work file (emptied by this run) is removed, the commands are not run.
TEST_F(DatabaseRewriteTest, LinesBehindAnEndOfFileMarkStopTheRewrite) {
  const std::string database = record_line("Ray Pulaski") + "\r\n" + record_line("John Smith") +
                               "\r\n" + "\x1a\r\n" + record_line("Mary Jones") + "\r\n";
  for (const bool earlier_work_file : {false, true}) {
    SCOPED_TRACE(earlier_work_file ? "a work file of an earlier run" : "no work file");
    write_file("tamrix.dat", database);
    if (earlier_work_file) write_file("tamrix.tmp", std::string(5000, 'z'));
    const Rewrite done = rewrite(Caller{});
    EXPECT_EQ(done.exit.code, 0);
    EXPECT_EQ(done.exit.error, runtime::error::kInputPastEndOfFile);
    EXPECT_EQ(read_file("tamrix.dat"), database);
    EXPECT_FALSE(exists("tamrix.tmp"));
    EXPECT_TRUE(done.commands.empty());
  }
}

TEST_F(DatabaseRewriteTest, LineFeedDatabaseIsCopiedAsItIs) {
  // Line ends of LF alone make the whole file one line, which holds other
  // callers too: replacing it would lose them.
  const std::string first_the_caller = record_line("John Smith") + "\n" +
                                       record_line("Ray Pulaski") + "\n" +
                                       record_line("Mary Jones") + "\n";
  const std::string caller_inside = "Ray Pulaski\nJohn Smith\nMary Jones\n";
  for (const std::string& database : {first_the_caller, caller_inside}) {
    write_file("tamrix.dat", database);
    const Rewrite done = rewrite(Caller{});
    ASSERT_EQ(done.exit.code, -2) << "error " << done.exit.error;
    const std::string actual = read_file("tamrix.tmp");
    EXPECT_EQ(actual, database + "\r\n")
        << "database " << hex(database) << "\nactual   " << hex(actual);
  }
}

TEST_F(DatabaseRewriteTest, EmptyDatabase) {
  write_file("tamrix.dat", "");
  const Rewrite done = rewrite(Caller{});
  ASSERT_EQ(done.exit.code, -2) << "error " << done.exit.error;
  ASSERT_TRUE(exists("tamrix.tmp"));
  EXPECT_EQ(read_file("tamrix.tmp"), "");
  EXPECT_EQ(done.commands.size(), 2u);
}

TEST_F(DatabaseRewriteTest, MissingDatabaseStopsBeforeTheWorkFile) {
  const Rewrite done = rewrite(Caller{});
  EXPECT_EQ(done.exit.code, 0);
  EXPECT_EQ(done.exit.error, runtime::error::kFileNotFound);
  EXPECT_FALSE(exists("tamrix.tmp"));
  EXPECT_TRUE(done.commands.empty());
}

// With the shipped interpreter's DEL and REN as the child, the work file
// takes the database's place.
platform::memory::MachineSetup with_shipped_interpreter() {
  platform::memory::set_child_script(tamrix::test::command_interpreter);
  platform::memory::MachineSetup setup;
  setup.environment = {"COMSPEC=C:\\COMMAND.COM"};
  return setup;
}

TEST_F(DatabaseRewriteTest, WorkFileReplacesTheDatabase) {
  write_file("tamrix.dat",
             record_line("Ray Pulaski") + "\r\n" + record_line("John Smith") + "\r\n");
  const Rewrite done = rewrite(Caller{}, true, with_shipped_interpreter());
  ASSERT_EQ(done.exit.code, -2) << "error " << done.exit.error;
  EXPECT_EQ(read_file("tamrix.dat"), record_line("Ray Pulaski") + "\r\n" + done.record + "\r\n");
  EXPECT_FALSE(exists("tamrix.tmp"));
  EXPECT_EQ(done.exit.output.find("not found"), std::string::npos)
      << "the interpreter said something: " << done.exit.output;
}

// The example node's files, on the disk.
void put_example_node(const fs::path& node) {
  for (const fs::directory_entry& entry : fs::directory_iterator(node)) {
    std::ifstream file(entry.path(), std::ios::binary);
    platform::memory::put_file(entry.path().filename().string(),
                               std::string(std::istreambuf_iterator<char>(file), {}));
  }
}

TEST_F(DatabaseRewriteTest, ExampleNode) {
  const char* source = std::getenv("TAMRIX_SOURCE_DIR");
  if (source == nullptr) GTEST_SKIP() << "TAMRIX_SOURCE_DIR not set";
  put_example_node(fs::path(source) / "examples" / "node");
  const std::string before = read_file("tamrix.dat");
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
  tamrix::test::expect_example_node_rewritten(before, read_file("tamrix.dat"),
                                              text_of(record.record));
  EXPECT_FALSE(exists("tamrix.tmp"));
}

}  // namespace
