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

// With the shipped interpreter's DEL and REN as the child, the work file
// takes the database's place.
platform::memory::MachineSetup with_shipped_interpreter(platform::memory::MachineSetup setup = {}) {
  platform::memory::set_child_script(tamrix::test::command_interpreter);
  setup.environment.push_back("COMSPEC=C:\\COMMAND.COM");
  return setup;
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

// A line typed by hand is the caller's when, after blanks and tabs, it
// begins with the name (the key without its blanks) and the name does not go
// on there: no letter, digit, - or ' follows, nor one blank and a letter.
TEST_F(DatabaseRewriteTest, HandTypedLinesAreTheCallersByTheNameTheyBeginWith) {
  check_matches({
      {"the name alone", "Dana Kirk", "Dana Kirk", true},
      {"in capitals", "Dana Kirk", "DANA KIRK", true},
      {"after blanks, in small letters", "Dana Kirk", "  dana kirk", true},
      {"after a tab and a blank", "Dana Kirk", "\t dana kirk", true},
      {"a comma and a phone", "Dana Kirk", "Dana Kirk, 206-555-0147", true},
      {"two blanks and a word", "Dana Kirk", "Dana Kirk  Ham radio", true},
      {"a blank and a digit", "Dana Kirk", "Dana Kirk 206-555-0147", true},
      {"a blank and a dash", "Dana Kirk", "Dana Kirk - ham radio", true},
      {"a full stop", "Dana Kirk", "Dana Kirk.", true},
      {"a tab and notes", "Dana Kirk", "Dana Kirk\tnotes", true},
      {"a blank at the end", "Dana Kirk", "Dana Kirk ", true},
      {"the key twice, a comma between", "Dana Kirk", "Dana Kirk, Dana Kirk", true},
      {"the key twice, a blank between", "Dana Kirk", "Dana Kirk Dana Kirk", false},
      {"a longer name", "Dana Kirk", "Dana Kirkson", false},
      {"a blank and a word: a longer name", "Dana Kirk", "Dana Kirk Jr", false},
      {"a blank and a word in small letters", "Dana Kirk", "Dana Kirk ham radio", false},
      {"a blank and a letter from 128 up", "Dana Kirk",
       "Dana Kirk \x8E"
       "berg",
       false},
      {"a letter from 128 up", "Dana Kirk", "Dana Kirk\x82", false},
      {"a dash", "Dana Kirk", "Dana Kirk-Smith", false},
      {"an apostrophe", "Dana Kirk", "Dana Kirk's", false},
      {"a digit", "Dana Kirk", "Dana Kirk2", false},
      {"the name later in the line", "Dana Kirk", "Bob Smith, referred by Dana Kirk", false},
      {"part of the name", "Dana Kirk", "Dana", false},
      {"the name broken by two blanks", "Dana Kirk", "Dana  Kirk", false},
      {"an empty line", "Dana Kirk", "", false},
      {"one byte short of a record", "John Smith", record_line("John Smith, Jr.").substr(0, 78),
       true},
      // The drop file's own blanks around the name are not part of the name.
      {"a name with blanks around it", "  Dana Kirk  ", "Dana Kirk", true},
      {"CP437 capitals", "J\x94rg M\x81ller", "J\x99RG M\x9ALLER, Hamburg", true},
      {"CP437 capitals, the name going on", "J\x94rg M\x81ller", "J\x99RG M\x9ALLERS", false},
      // A name cut to 18 characters: the line may go on after the key.
      {"a cut name in capitals", "Bartholomew Simpson", "BARTHOLOMEW SIMPSON", true},
      {"a cut name going on", "Bartholomew Simpson", "Bartholomew Simpsonville", true},
      {"a cut name, the key only", "Bartholomew Simpson", "Bartholomew Simpso", true},
      {"a cut name, shorter than the key", "Bartholomew Simpson", "Bartholomew Simps", false},
      {"a name of exactly 18 is not cut", "Bartholomew Simpso", "Bartholomew Simpson", false},
      {"a name of 18 and the line ends", "Bartholomew Simpso", "BARTHOLOMEW SIMPSO", true},
      // Blanks that pad a name past 18 characters cut nothing from it.
      {"a padded name, a longer one", "Dana Kirk           ", "Dana Kirkson", false},
      {"a padded name, a second name", "Dana Kirk           ", "Dana Kirk Jr", false},
      {"a padded name, its line", "Dana Kirk           ", "Dana Kirk, 206-555-0147", true},
      {"a padded name of 18 letters", "Bartholomew Simpso   ", "Bartholomew Simpson", false},
      // A key of blanks only never finds a line typed by hand.
      {"a blank name, blanks", "    ", "          ", false},
      {"a blank name, a line", "    ", "Mary  Jones      has four blanks in a row", false},
      {"a blank name, an empty line", "    ", "", false},
  });
}

// The letters of code page 437 that have both cases match across case as A
// to Z do, in the name columns and in the key; other bytes only as they are.
TEST_F(DatabaseRewriteTest, CodePageLettersMatchWithoutRegardToCase) {
  check_matches({
      {"a record seeded in capitals", "J\x94rg M\x81ller", record_line("J\x99RG M\x9ALLER"), true},
      {"a record in small letters", "J\x99RG M\x9ALLER", record_line("j\x94rg m\x81ller"), true},
      {"a record without the accents", "J\x94rg M\x81ller", record_line("JORG MULLER"), false},
      {"a line typed by hand", "\x90mile \x80\x8Frsson", "\x82MILE \x87\x86RSSON, call back", true},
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
  // name it begins with decides.
  const std::vector<int> blank_columns = {19, 20, 33, 34, 47, 48, 57, 58, 67, 68, 69,
                                          70, 71, 72, 73, 74, 75, 76, 77, 78, 79};
  const std::vector<int> other_columns = {17, 18, 21, 32, 35, 46, 49, 56, 59, 66, 80};
  std::vector<MatchRow> rows;
  for (int column : blank_columns) {
    std::string line = record_line("John Smith, Jr.", "x");
    line[static_cast<std::size_t>(column - 1)] = '#';
    rows.push_back({"column " + std::to_string(column) + " filled", "John Smith", line, true});
  }
  for (int column : other_columns) {
    std::string line = record_line("John Smith, Jr.", "x");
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

// A database of other systems' line ends: a lone LF ends a line, an LF CR is
// one line end as a CR LF is, and so is a lone CR. Every line goes back with
// CR LF; the caller's lines are replaced, the others keep their text.
struct LineEndKind {
  const char* what;
  std::vector<std::string> ends;  // taken in turn, line after line
};

const LineEndKind kLineEndKinds[] = {
    {"LF", {"\n"}},
    {"CR LF and LF mixed", {"\r\n", "\n", "\n", "\r\n"}},
    {"LF CR", {"\n\r"}},
    {"CR", {"\r"}},
};

// A database of `count` lines, every seventh the caller's (typed by hand or
// a record), with the given line ends.
struct LineEndDatabase {
  std::string database;
  std::vector<std::string> lines;
  std::vector<bool> callers;

  // The work file: CR LF after each line, the caller's lines the record.
  std::string work_file(const std::string& record) const {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i)
      text += (callers[i] ? record : lines[i]) + "\r\n";
    return text;
  }
};

LineEndDatabase line_end_database(const LineEndKind& kind, std::size_t count) {
  LineEndDatabase result;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string number = std::to_string(i);
    const bool callers = i % 7 == 3;
    std::string line;
    if (callers) {
      line = i % 2 == 0 ? "JOHN SMITH, called " + number : record_line("John Smith", number);
    } else if (i % 5 != 0) {
      line = i % 2 == 0 ? "Caller " + number + " typed by hand" : record_line("Caller " + number);
    }
    result.database += line + kind.ends[i % kind.ends.size()];
    result.lines.push_back(line);
    result.callers.push_back(callers);
  }
  return result;
}

TEST_F(DatabaseRewriteTest, EveryLineEndEndsADatabaseLine) {
  for (const LineEndKind& kind : kLineEndKinds) {
    for (const std::size_t count : {std::size_t{12}, std::size_t{60000}}) {
      SCOPED_TRACE(std::string(kind.what) + ", " + std::to_string(count) + " lines");
      const LineEndDatabase database = line_end_database(kind, count);
      write_file("tamrix.dat", database.database);
      const Rewrite done = rewrite(Caller{});
      ASSERT_EQ(done.exit.code, -2) << "error " << done.exit.error;
      const std::string expected = database.work_file(done.record);
      const std::string actual = read_file("tamrix.tmp");
      ASSERT_EQ(actual.size(), expected.size());
      EXPECT_TRUE(actual == expected) << "the work file differs";
    }
  }
}

// A CR LF after an LF, or an LF CR after a CR, is two line ends: the
// pairs go left to right, across the buffer's 512 bytes as well.
TEST_F(DatabaseRewriteTest, LineEndPairsGoLeftToRight) {
  const std::string line = std::string(509, 'x');
  const std::string database = line + "\n\r\n" + "a\r\n\rb\n" + line + "\r" + "\n" + "c";
  write_file("tamrix.dat", database);
  const Rewrite done = rewrite(Caller{});
  ASSERT_EQ(done.exit.code, -2) << "error " << done.exit.error;
  const std::string expected = line + "\r\n\r\n" + "a\r\n\r\nb\r\n" + line + "\r\n" + "c\r\n";
  EXPECT_EQ(read_file("tamrix.tmp"), expected);
}

std::string with_blanks_for_line_ends(std::string record) {
  for (char& byte : record) {
    if (byte == '\n' || byte == '\r') byte = ' ';
  }
  return record;
}

// A drop-file line may hold LFs (and a CR after them): the screen shows the
// record as built, the database gets blanks in their place, and the next
// run reads the line as one line and finds it the caller's.
TEST_F(DatabaseRewriteTest, ARecordWithLineFeedsIsOneDatabaseLine) {
  Caller caller;
  caller.name = "John\nSmith";
  caller.home_phone = "206\n\r555";
  caller.comment = "Two\nlines";
  platform::memory::MachineSetup setup;
  setup.environment = {"TAMRIX_NEW_CALLERS=add"};
  write_file("tamrix.dat", record_line("Ray Pulaski") + "\r\n");
  const Rewrite first = rewrite(caller, true, with_shipped_interpreter(setup));
  ASSERT_EQ(first.exit.code, -2) << "error " << first.exit.error;
  const std::string stored = with_blanks_for_line_ends(first.record);
  ASSERT_NE(stored, first.record);
  EXPECT_EQ(read_file("tamrix.dat"), record_line("Ray Pulaski") + "\r\n" + stored + "\r\n");
  caller.comment = "One line";
  const Rewrite second = rewrite(caller, true, with_shipped_interpreter(setup));
  ASSERT_EQ(second.exit.code, -2) << "error " << second.exit.error;
  EXPECT_EQ(read_file("tamrix.dat"), record_line("Ray Pulaski") + "\r\n" +
                                         with_blanks_for_line_ends(second.record) + "\r\n");
}

// --- Kept placeholders and new callers ------------------------------------------

// A record of the given fields, each cut and padded to its columns.
std::string record_of(const std::string& name, const std::string& home, const std::string& data,
                      const std::string& last, const std::string& birth,
                      const std::string& comment) {
  const auto fit = [](std::string field, std::size_t cut, std::size_t width) {
    field.resize(std::min(field.size(), cut));
    field.resize(width, ' ');
    return field;
  };
  return fit(name, 18, 20) + fit(home, 12, 14) + fit(data, 12, 14) + fit(last, 8, 10) +
         fit(birth, 8, 10) + std::string(11, ' ') + comment;
}

platform::memory::MachineSetup with_variables(std::vector<std::string> variables) {
  platform::memory::MachineSetup setup;
  setup.environment = std::move(variables);
  return setup;
}

struct KeepRow {
  std::string what;
  std::string keep;  // TAMRIX_KEEP
  Caller caller;
  std::string old_line;
  std::string expected;
};

Caller with_fields(const std::string& home, const std::string& data, const std::string& last,
                   const std::string& birth, const std::string& comment) {
  Caller caller;
  caller.home_phone = home;
  caller.data_phone = data;
  caller.last_call_date = last;
  caller.birth_date = birth;
  caller.comment = comment;
  return caller;
}

// A field whose drop-file line is one of TAMRIX_KEEP's values keeps its
// columns from the caller's old record; a line typed by hand has none to keep.
TEST_F(DatabaseRewriteTest, PlaceholderFieldsKeepTheOldRecordsColumns) {
  const std::string old =
      record_of("JOHN SMITH", "206-555-0199", "206-555-0198", "10-01-94", "01-01-60", "Ham radio");
  const std::string enigma = "123-456-7890;None";
  const std::vector<KeepRow> rows = {
      {"both phones and the comment", enigma,
       with_fields("123-456-7890", "123-456-7890", "12/21/26", "04/11/61", "None"), old,
       record_of("John Smith", "206-555-0199", "206-555-0198", "12/21/26", "04/11/61",
                 "Ham radio")},
      {"the data phone only", enigma,
       with_fields("206-555-0101", "123-456-7890", "12/21/26", "04/11/61", "Fine"), old,
       record_of("John Smith", "206-555-0101", "206-555-0198", "12/21/26", "04/11/61", "Fine")},
      {"both dates, cut from four-digit years", "01-01-1971",
       with_fields("206-555-0101", "206-555-0102", "01-01-1971", "01-01-1971", "Fine"), old,
       record_of("John Smith", "206-555-0101", "206-555-0102", "10-01-94", "01-01-60", "Fine")},
      {"a comment kept longer than the new one", "x",
       with_fields("206-555-0101", "206-555-0102", "12/21/26", "04/11/61", "x"),
       old + " and an old long tail",
       record_of("John Smith", "206-555-0101", "206-555-0102", "12/21/26", "04/11/61",
                 "Ham radio and an old long tail")},
      {"a comment kept where the old one was empty", "None",
       with_fields("206-555-0101", "206-555-0102", "12/21/26", "04/11/61", "None"),
       record_of("John Smith", "", "", "", "", ""),
       record_of("John Smith", "206-555-0101", "206-555-0102", "12/21/26", "04/11/61", "")},
      {"an empty entry keeps an empty line's field", "None;",
       with_fields("", "206-555-0102", "12/21/26", "04/11/61", "Fine"), old,
       record_of("John Smith", "206-555-0199", "206-555-0102", "12/21/26", "04/11/61", "Fine")},
      {"a line typed by hand keeps nothing", enigma,
       with_fields("123-456-7890", "123-456-7890", "12/21/26", "04/11/61", "None"),
       "John Smith, 206-555-0199",
       record_of("John Smith", "123-456-7890", "123-456-7890", "12/21/26", "04/11/61", "None")},
      {"only part of a placeholder", enigma,
       with_fields("123-456-789", "23-456-7890", "12/21/26", "04/11/61", "Non"), old,
       record_of("John Smith", "123-456-789", "23-456-7890", "12/21/26", "04/11/61", "Non")},
      {"a placeholder and more", enigma,
       with_fields("123-456-7890 ", "123-456-78901", "12/21/26", "04/11/61", "None."), old,
       record_of("John Smith", "123-456-7890", "123-456-7890", "12/21/26", "04/11/61", "None.")},
      {"case counts", enigma,
       with_fields("206-555-0101", "206-555-0102", "12/21/26", "04/11/61", "NONE"), old,
       record_of("John Smith", "206-555-0101", "206-555-0102", "12/21/26", "04/11/61", "NONE")},
      {"an empty TAMRIX_KEEP keeps nothing", "",
       with_fields("", "206-555-0102", "12/21/26", "04/11/61", "None"), old,
       record_of("John Smith", "", "206-555-0102", "12/21/26", "04/11/61", "None")},
  };
  for (const KeepRow& row : rows) {
    SCOPED_TRACE(row.what);
    write_file("tamrix.dat", record_line("Ray Pulaski") + "\r\n" + row.old_line + "\r\n");
    const Rewrite done = rewrite(row.caller, false, with_variables({"TAMRIX_KEEP=" + row.keep}));
    ASSERT_EQ(done.exit.code, -2) << "error " << done.exit.error;
    const std::string actual = read_file("tamrix.tmp");
    const std::string expected = record_line("Ray Pulaski") + "\r\n" + row.expected + "\r\n";
    EXPECT_EQ(actual, expected) << "actual   " << hex(actual) << "\nexpected " << hex(expected);
  }
}

// TAMRIX_NEW_CALLERS=add: a caller with no line gets the record as the last
// line, once; a caller with a line is replaced only; a blank name is never
// added; any other value adds nobody.
TEST_F(DatabaseRewriteTest, NewCallersAddedOnRequest) {
  struct AddRow {
    std::string what;
    std::string variable;
    std::string name;
    std::string database;
    bool added;
  };
  const std::string others = record_line("Ray Pulaski") + "\r\n" + "Mary Jones\r\n";
  const std::vector<AddRow> rows = {
      {"a new caller", "TAMRIX_NEW_CALLERS=add", "John Smith", others, true},
      {"a new caller, no line end at the end", "TAMRIX_NEW_CALLERS=add", "John Smith",
       record_line("Ray Pulaski"), true},
      {"an empty database", "TAMRIX_NEW_CALLERS=add", "John Smith", "", true},
      {"a known caller", "TAMRIX_NEW_CALLERS=add", "John Smith", others + "john smith\r\n", false},
      {"a blank name", "TAMRIX_NEW_CALLERS=add", "   ", others, false},
      {"another value", "TAMRIX_NEW_CALLERS=ADD", "John Smith", others, false},
      {"unset", "TAMRIX_NEW_CALLER=add", "John Smith", others, false},
  };
  for (const AddRow& row : rows) {
    SCOPED_TRACE(row.what);
    write_file("tamrix.dat", row.database);
    Caller caller;
    caller.name = row.name;
    const Rewrite done = rewrite(caller, false, with_variables({row.variable}));
    ASSERT_EQ(done.exit.code, -2) << "error " << done.exit.error;
    const bool ended = row.database.empty() || row.database.ends_with("\r\n");
    std::string expected;
    for (const std::string& line :
         tamrix::test::lines_of(ended ? row.database : row.database + "\r\n")) {
      expected += (line == "john smith" ? done.record : line) + "\r\n";
    }
    if (row.added) expected += done.record + "\r\n";
    EXPECT_EQ(read_file("tamrix.tmp"), expected);
  }
}

// The notes a run tells the machine, which the sysop's log and the check
// read: each line that is the caller's with its new line, each that begins
// with the name where the name goes on, the fields kept, and the outcome.
TEST_F(DatabaseRewriteTest, NotesNameTheCallersLinesAndTheOutcome) {
  using platform::RunNote;
  struct Note {
    RunNote note;
    std::uint32_t number;
    std::string text;  // "=" for the caller's record
    bool operator==(const Note&) const = default;
  };
  struct NoteRow {
    std::string what;
    std::vector<std::string> variables;
    std::string name;
    std::string database;
    std::vector<Note> notes;
  };
  const std::string old =
      record_of("DANA KIRK", "206-555-0199", "206-555-0198", "10-01-94", "01-01-60", "Ham radio");
  const std::vector<NoteRow> rows = {
      {"a record, a longer name, a typed line",
       {},
       "Dana Kirk",
       "Mary Jones\r\n" + old + "\r\nDana Kirk ham radio\r\n dana kirk, 206-555-0147\r\n",
       {{RunNote::kCallersRecord, 2, "="},
        {RunNote::kNameGoesOn, 3, ""},
        {RunNote::kCallersTypedLine, 4, "="},
        {RunNote::kUpdated, 2, ""}}},
      {"placeholders kept in a record",
       {"TAMRIX_KEEP=None"},
       "Dana Kirk",
       old + "\r\n",
       {{RunNote::kCallersRecord, 1, "*"},
        {RunNote::kKeptField, 0, "home phone"},
        {RunNote::kKeptField, 0, "comment"},
        {RunNote::kUpdated, 1, ""}}},
      {"placeholders in a typed line keep nothing",
       {"TAMRIX_KEEP=None"},
       "Dana Kirk",
       "Dana Kirk\r\n",
       {{RunNote::kCallersTypedLine, 1, "="}, {RunNote::kUpdated, 1, ""}}},
      {"no line", {}, "Dana Kirk", "Mary Jones\r\n", {{RunNote::kNoCallerLine, 0, ""}}},
      {"added",
       {"TAMRIX_NEW_CALLERS=add"},
       "Dana Kirk",
       "Mary Jones\r\n",
       {{RunNote::kAdded, 0, ""}}},
      {"a name of blanks",
       {"TAMRIX_NEW_CALLERS=add"},
       "   ",
       "Mary Jones\r\n",
       {{RunNote::kNoCallerName, 0, ""}}},
  };
  for (const NoteRow& row : rows) {
    SCOPED_TRACE(row.what);
    write_file("tamrix.dat", row.database);
    Caller caller = with_fields("None", "206-555-0102", "12/21/26", "04/11/61", "None");
    caller.name = row.name;
    const Rewrite done = rewrite(caller, false, with_variables(row.variables));
    ASSERT_EQ(done.exit.code, -2) << "error " << done.exit.error;
    const std::vector<std::string> written = tamrix::test::lines_of(read_file("tamrix.tmp"));
    std::vector<Note> expected;
    for (Note note : row.notes) {
      if (note.text == "=") note.text = done.record;
      if (note.text == "*") note.text = written.at(note.number - 1);
      expected.push_back(note);
    }
    std::vector<Note> actual;
    for (const platform::memory::RunNoteCall& call : platform::memory::run_notes()) {
      actual.push_back({call.note, call.number, call.text});
    }
    EXPECT_EQ(actual, expected);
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
