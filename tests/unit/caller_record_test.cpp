// The caller record and the search key: the cuts, the padding, the record's
// columns, and the six lines shown on the console.
#include "app/caller_record.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "runtime/run_end.h"
#include "runtime/string_value.h"
#include "tests/support/bytes.h"
#include "tests/support/caller_rows.h"
#include "tests/support/memory/memory_run.h"

namespace {

using tamrix::test::Caller;
using tamrix::test::hex;
using tamrix::test::text_of;

struct Built {
  tamrix::test::ExitRecord exit;
  std::string record;
  std::string search_key;
  std::string shown_name;  // the caller name field after the call
};

Built build(const Caller& in) {
  tamrix::test::boot_and_start();
  app::CallerFields fields;
  app::CallerRecord result;
  Built built;
  built.exit = tamrix::test::run_to_exit([&] {
    tamrix::test::assign_fields(in, fields);
    app::build_caller_record(fields, result);
  });
  if (built.exit.code == -2) {
    built.record = text_of(result.record);
    built.search_key = text_of(result.search_key);
    built.shown_name = text_of(fields.caller_name);
  }
  return built;
}

struct Row {
  Caller in;
  // The five fields as shown and as they stand in the record, in order:
  // name, home phone, data phone, last-call date, birth date.
  std::string columns[5];
  std::string search_key;
};

const std::string kReserved(11, ' ');

TEST(CallerRecord, OneRecordColumnByColumn) {
  const Built built = build(
      {"Dana Kirk", "206-555-0147", "206-555-0193", "11-03-94", "04-17-61", "Ham radio KB7QXL"});
  ASSERT_EQ(built.exit.code, -2) << "error " << built.exit.error;
  //                     1-20                21-34         35-48         49-58     59-68
  const std::string expected =
      "Dana Kirk           206-555-0147  206-555-0193  11-03-94  "
      "04-17-61             Ham radio KB7QXL";
  EXPECT_EQ(built.record, expected) << hex(built.record);
  EXPECT_EQ(built.record.size(), 79u + 16u);
  EXPECT_EQ(built.search_key, "dana kirk");
}

// A date whose year is written in full, or counted from 1900, keeps the
// year's last two digits; any other date is cut to eight characters.
TEST(CallerRecord, DatesWithLongYears) {
  struct DateRow {
    const char* date;
    const char* column;
  };
  const DateRow rows[] = {
      {"11/03/1994", "11/03/94  "}, {"07-04-1980", "07-04-80  "}, {"01.01.2000", "01.01.00  "},
      {"09/05/101", "09/05/01  "},  {"12/31/199", "12/31/99  "},  {"11-03-94", "11-03-94  "},
      // Not the form: separators that differ, a letter, other lengths.
      {"11/03-1994", "11/03-19  "}, {"11/O3/1994", "11/O3/19  "}, {"1/3/1994", "1/3/1994  "},
      {"11/03/19945", "11/03/19  "}, {"1994-11-03", "1994-11-  "}, {"11031994xx", "11031994  "},
      {"11//031994", "11//0319  "},
  };
  for (const DateRow& row : rows) {
    const Built built = build({"Al", "", "", row.date, row.date, ""});
    ASSERT_EQ(built.exit.code, -2) << row.date;
    EXPECT_EQ(built.record.substr(48, 10), row.column) << "last-call date " << row.date;
    EXPECT_EQ(built.record.substr(58, 10), row.column) << "birth date " << row.date;
  }
}

TEST(CallerRecord, CutsPaddingAndKey) {
  const Row rows[] = {
      // A 10-character name in mixed case: 10 blanks follow; the key has none.
      {{"John Smith", "206-555-0101", "206-555-0102", "11-03-94", "04-17-61", "x"},
       {"John Smith          ", "206-555-0101  ", "206-555-0102  ", "11-03-94  ", "04-17-61  "},
       "john smith"},
      // 25 characters: the first 18 stay, then exactly 2 blanks.
      {{"Alexandra Montgomery-Bush", "", "", "", "", ""},
       {"Alexandra Montgome  ", "              ", "              ", "          ", "          "},
       "alexandra montgome"},
      // Exactly 18 characters.
      {{"Bartholomew Quincy", "", "", "", "", ""},
       {"Bartholomew Quincy  ", "              ", "              ", "          ", "          "},
       "bartholomew quincy"},
      // Capitals stay in the record; only the key is small.
      {{"JOHN MacDONALD", "", "", "", "", ""},
       {"JOHN MacDONALD      ", "              ", "              ", "          ", "          "},
       "john macdonald"},
      // Four-digit years keep their last two digits; long phones are cut.
      {{"Al", "206-555-0147 x12", "(206) 555-0193", "11-03-1994", "04-17-1961", ""},
       {"Al                  ", "206-555-0147  ", "(206) 555-01  ", "11-03-94  ", "04-17-61  "},
       "al"},
      // Blanks of the drop-file line itself stay in the field and the key.
      {{"  Dana Kirk  ", " 555 ", "", "1-2-94", "", ""},
       {"  Dana Kirk         ", " 555          ", "              ", "1-2-94    ", "          "},
       "  dana kirk  "},
      // A name of blanks only gives a key of blanks.
      {{"   ", "", "", "", "", ""},
       {"                    ", "              ", "              ", "          ", "          "},
       "   "},
      // The letters of the DOS code page that have both cases are made small
      // in the key as A to Z are; another byte above 127 (here ß) stays; the
      // record keeps the capitals.
      {{"\x99ZT\xE1 Jos\x82 \x8E"
        "berle",
        "", "", "", "", ""},
       {"\x99ZT\xE1 Jos\x82 \x8E"
        "berle    ",
        "              ", "              ", "          ", "          "},
       "\x94zt\xE1 jos\x82 \x84"
       "berle"},
  };
  const std::size_t widths[5] = {20, 14, 14, 10, 10};
  for (const Row& row : rows) {
    for (int i = 0; i < 5; ++i)
      ASSERT_EQ(row.columns[i].size(), widths[i]) << row.in.name << " " << i;
    const Built built = build(row.in);
    ASSERT_EQ(built.exit.code, -2) << "error " << built.exit.error << ", name " << row.in.name;
    std::string expected;
    std::string shown;
    for (const std::string& column : row.columns) {
      expected += column;
      shown += column + "\r\n";
    }
    expected += kReserved + row.in.comment;
    shown += expected + "\r\n";
    EXPECT_EQ(built.record, expected) << "name " << row.in.name << "\nactual   "
                                      << hex(built.record) << "\nexpected " << hex(expected);
    EXPECT_EQ(built.search_key, row.search_key) << "name " << hex(row.in.name);
    EXPECT_EQ(built.shown_name, row.columns[0]) << "the name field is padded in place";
    EXPECT_EQ(built.exit.output, shown) << "name " << row.in.name << "\nactual   "
                                        << hex(built.exit.output) << "\nexpected " << hex(shown);
  }
}

TEST(CallerRecord, EmptyCommentEndsInTheReservedBlanks) {
  const Built built = build({"Dana Kirk", "206-555-0147", "", "11-03-94", "04-17-61", ""});
  ASSERT_EQ(built.exit.code, -2) << "error " << built.exit.error;
  ASSERT_EQ(built.record.size(), 79u);
  EXPECT_EQ(built.record.substr(68), kReserved) << hex(built.record);
  EXPECT_EQ(built.record.substr(34, 14), std::string(14, ' ')) << "the empty data phone";
}

TEST(CallerRecord, CommentIsNeitherCutNorPadded) {
  std::string comment(1000, 'c');
  comment += "  \t\x1a";
  const Built built = build({"Dana Kirk", "", "", "", "", comment});
  ASSERT_EQ(built.exit.code, -2) << "error " << built.exit.error;
  EXPECT_EQ(built.record.size(), 79u + comment.size());
  EXPECT_EQ(built.record.substr(79), comment);
}

TEST(CallerRecord, RecordPastTheLongestStringFails) {
  // 79 columns and this comment make 32,768 bytes: one more than a string holds.
  const Built built = build({"Dana Kirk", "", "", "", "", std::string(32768 - 79, 'c')});
  EXPECT_EQ(built.exit.code, 0);
  EXPECT_EQ(built.exit.error, runtime::error::kIllegalFunctionCall);
}

}  // namespace
