// The console: the screen rules checked against video memory, the DOS rules
// against what reaches standard output, and the console steps around them.
#include "runtime/console.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/memory/memory_machine.h"
#include "runtime/start_up.h"
#include "runtime/string_value.h"
#include "tests/support/memory/memory_run.h"

namespace {

using platform::memory::StandardHandle;
using tamrix::test::hex;

constexpr int kColumns = 80;
constexpr int kRows = 25;
// Differs from the attribute 07h that the console's own cells have, so a cell the console has not
// touched can be told apart.
constexpr std::uint8_t kMarkAttribute = 0x1E;

platform::memory::MachineSetup with_output(StandardHandle output) {
  platform::memory::MachineSetup setup;
  setup.input = StandardHandle::kFile;
  setup.output = output;
  return setup;
}

// Each call writes a whole line, with its line end. The expected positions count that: one short
// text from row 1 leaves the print position at row 2, column 1.
void write(const std::string& text) {
  runtime::write_console_line(runtime::literal(text));
}

// Rows and columns count from 1. A cell is two bytes, the character and then its attribute, so
// cell(2, 1) is at byte 160 and cell(2, 1)[1] is the attribute there. The range is not checked.
const std::uint8_t* cell(int row, int column) {
  return platform::memory::video_memory() + ((row - 1) * kColumns + column - 1) * 2;
}

std::string row_text(int row) {
  std::string text;
  for (int column = 1; column <= kColumns; ++column) text += static_cast<char>(*cell(row, column));
  return text;
}

// Takes characters and attributes of all 25 rows, 4000 bytes, so comparing two copies also finds a
// change of colour alone.
std::string screen_bytes() {
  return std::string(reinterpret_cast<const char*>(platform::memory::video_memory()),
                     kColumns * kRows * 2);
}

// Makes the text exactly one row long. A text over 80 bytes would be cut, not wrapped.
std::string padded(std::string text) {
  text.resize(kColumns, ' ');
  return text;
}

// Stores a text in another attribute, straight into video memory.
void mark_row(int row, const std::string& text) {
  // The start is counted in cells from 0, not in bytes: row 25 starts at 24 * 80 = 1920.
  platform::store_cells(0, static_cast<std::uint16_t>((row - 1) * kColumns),
                        reinterpret_cast<const std::uint8_t*>(text.data()),
                        static_cast<std::uint16_t>(text.size()), kMarkAttribute);
}

struct Position {
  int row;
  int column;
};

// The print position, and the BIOS cursor that follows it.
void expect_position(Position expected) {
  const runtime::ConsoleState& state = runtime::console_state();
  EXPECT_EQ(state.row, expected.row);
  EXPECT_EQ(state.column, expected.column);
  const auto cursor = platform::memory::cursor_state();
  // The BIOS counts rows and columns from 0, the console from 1: the print position 24, 1 is the
  // cursor position 23, 0.
  EXPECT_EQ(cursor.row, expected.row - 1);
  EXPECT_EQ(cursor.column, expected.column - 1);
}

// Every cell in attribute 07h; rows from the first as given, the rest blank.
void expect_screen(const std::vector<std::string>& rows) {
  for (int row = 1; row <= kRows; ++row) {
    const std::string expected =
        padded(row <= static_cast<int>(rows.size()) ? rows[row - 1] : std::string());
    const std::string actual = row_text(row);
    EXPECT_EQ(actual, expected) << "row " << row << "\nexpected " << hex(expected) << "\nactual   "
                                << hex(actual);
    for (int column = 1; column <= kColumns; ++column) {
      // ASSERT leaves this function at the first wrong attribute; with EXPECT, a wholly wrong
      // screen would give up to 2000 messages.
      ASSERT_EQ(cell(row, column)[1], 0x07) << "attribute at row " << row << ", column " << column;
    }
  }
}

class Screen : public ::testing::Test {
 protected:
  void SetUp() override {
    tamrix::test::boot_and_start(with_output(StandardHandle::kConsole));
    // The clear gives a blank screen and the print position at row 1, column 1, which the rows of
    // cases count from.
    runtime::clear_screen();
  }
};

// --- The screen rules, as rows of cases ---------------------------------------

struct ScreenCase {
  const char* name;
  std::vector<std::string> lines;  // written in turn from row 1, column 1
  std::vector<std::string> rows;   // the screen afterwards, from row 1
  Position after;
};
void PrintTo(const ScreenCase& row, std::ostream* out) {
  *out << row.name;
}

// Screen already derives from ::testing::Test, so the parameter comes through WithParamInterface;
// TestWithParam would bring in a second Test base.
class ScreenRules : public Screen, public ::testing::WithParamInterface<ScreenCase> {};

TEST_P(ScreenRules, ShowTheLines) {
  const ScreenCase& row = GetParam();
  for (const std::string& line : row.lines) write(line);
  expect_screen(row.rows);
  expect_position(row.after);
}

// One byte short of a full row: after it the print position is column 80, with no wrap pending.
const std::string k79(79, 'a');

// A full row leaves the wrap pending until another byte needs a cell. So 80 bytes and their line
// end go down one row, not two, and "next" stands on row 2. Of81 has one byte more: it goes to row
// 2, and the line end then leads to row 3.
INSTANTIATE_TEST_SUITE_P(
    Wrap, ScreenRules,
    ::testing::Values(
        ScreenCase{
            "Exactly80", {std::string(80, 'a'), "next"}, {std::string(80, 'a'), "next"}, {3, 1}},
        ScreenCase{"Of109",
                   {std::string(109, 'b'), "next"},
                   {std::string(80, 'b'), std::string(29, 'b'), "next"},
                   {4, 1}},
        ScreenCase{"Of81", {std::string(81, 'c')}, {std::string(80, 'c'), "c"}, {3, 1}},
        ScreenCase{"EmptyTextOnlyEndsTheLine", {"", "x"}, {"", "x"}, {3, 1}},
        ScreenCase{"Of160",
                   {std::string(160, 'd'), "e"},
                   {std::string(80, 'd'), std::string(80, 'd'), "e"},
                   {4, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

// Tab stops are 8 columns apart: columns 1 and 8 both lead to 9, and column 9 leads to 17. After
// 75 bytes the print position is column 76 and the next stop would be 81, past the edge, so X
// lands at the start of the next row. A pending wrap is carried out before the tab, which puts X
// at column 9 of row 2.
INSTANTIATE_TEST_SUITE_P(
    Tabs, ScreenRules,
    ::testing::Values(ScreenCase{"AtColumn1", {"\tX"}, {"        X"}, {2, 1}},
                      ScreenCase{"AtColumn8", {"1234567\tX"}, {"1234567 X"}, {2, 1}},
                      ScreenCase{"AtColumn9", {"12345678\tX"}, {"12345678        X"}, {2, 1}},
                      ScreenCase{"TwoTabs", {"\t\tX"}, {"                X"}, {2, 1}},
                      ScreenCase{"ToTheLastColumn",
                                 {std::string(75, 'a') + "\tX"},
                                 {std::string(75, 'a'), "X"},
                                 {3, 1}},
                      ScreenCase{"AtTheLastColumn", {k79 + "\tX"}, {k79, "X"}, {3, 1}},
                      ScreenCase{"WithTheWrapPending",
                                 {std::string(80, 'a') + "\tX"},
                                 {std::string(80, 'a'), "        X"},
                                 {3, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

// The literals are split after some hex escapes, because a following c or d would be read as one
// more hex digit. Home goes to row 1, column 1: Z replaces the f of "first", and the line end
// leads to row 2 although "xy" stands on row 3. From column 80, the first move right goes to
// column 1 of the next row and the second to column 2. With the wrap pending, a move left goes
// back to column 80, so Z replaces the last a.
INSTANTIATE_TEST_SUITE_P(
    ControlBytes, ScreenRules,
    ::testing::Values(
        ScreenCase{"GlyphBytes",
                   {std::string("a\0b\bc\x1A"
                                "d\x01\x06\x0E\x1B",
                                11)},
                   {std::string("a\0b\bc\x1A"
                                "d\x01\x06\x0E\x1B",
                                11)},
                   {2, 1}},
        ScreenCase{"BellTakesNoCell", {"a\ab"}, {"ab"}, {2, 1}},
        ScreenCase{"LineFeed", {"ab\ncd"}, {"ab", "cd"}, {3, 1}},
        ScreenCase{"CarriageReturn", {"ab\rcd"}, {"ab", "cd"}, {3, 1}},
        ScreenCase{"LineEndWithTheWrapPending",
                   {std::string(80, 'a') + "\nb"},
                   {std::string(80, 'a'), "b"},
                   {3, 1}},
        ScreenCase{"Home", {"first", "second", "xy\vZ"}, {"Zirst", "second", "xy"}, {2, 1}},
        ScreenCase{"FormFeedClears", {"first", "second", "ab\fcd"}, {"cd"}, {2, 1}},
        ScreenCase{"Right",
                   {"ab\x1C"
                    "c"},
                   {"ab c"},
                   {2, 1}},
        ScreenCase{"RightFromTheLastColumn", {k79 + "\x1C\x1CZ"}, {k79, " Z"}, {3, 1}},
        ScreenCase{"Left", {"abc\x1D\x1DZ"}, {"aZc"}, {2, 1}},
        ScreenCase{
            "LeftFromColumn1", {"first", "\x1DZ"}, {"first" + std::string(74, ' ') + "Z"}, {2, 1}},
        ScreenCase{"LeftOnTheTopRow", {"\x1DZ"}, {"Z"}, {2, 1}},
        ScreenCase{"LeftWithTheWrapPending", {std::string(80, 'a') + "\x1DZ"}, {k79 + "Z"}, {2, 1}},
        ScreenCase{"Up", {"first", "ab\x1EZ"}, {"fiZst", "ab"}, {2, 1}},
        ScreenCase{"UpOnTheTopRow", {"ab\x1EZ"}, {"abZ"}, {2, 1}},
        ScreenCase{"Down", {"ab\x1FZ"}, {"ab", "  Z"}, {3, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Screen, BellGoesToDosAndTakesNoCell) {
  write("a\ab\a");
  // With the console as output, the letters and the line end go to video memory and just the two
  // bells pass through DOS.
  EXPECT_EQ(platform::memory::captured_output(), "\a\a") << hex(platform::memory::captured_output());
  expect_screen({"ab"});
}

// --- The text window and the last row ------------------------------------------

class TextWindow : public Screen {
 protected:
  void SetUp() override {
    Screen::SetUp();
    // The mark has to follow the base SetUp, whose clear would blank row 25 again. The 23 lines
    // then bring the print position to row 24, the last row of the text window, without a scroll.
    mark_row(kRows, "last row");
    for (int line = 1; line <= 23; ++line) write("line " + std::to_string(line));
  }
  void expect_last_row_untouched() {
    EXPECT_EQ(row_text(kRows), padded("last row"));
    // The attribute is checked too, because a console that wrote the same text again would leave
    // 07h here.
    EXPECT_EQ(cell(kRows, 1)[1], kMarkAttribute);
  }
  void expect_row(int row, const std::string& text) {
    EXPECT_EQ(row_text(row), padded(text)) << "row " << row;
    // Column 80 lies beyond most of the texts, so this checks that the blank rest of a row has the
    // normal attribute as well.
    EXPECT_EQ(cell(row, kColumns)[1], 0x07) << "row " << row;
  }
};

TEST_F(TextWindow, FillsTo24WithoutScrolling) {
  expect_row(1, "line 1");
  expect_row(23, "line 23");
  expect_row(24, "");
  expect_position({24, 1});
  expect_last_row_untouched();
}

TEST_F(TextWindow, LineEndOnRow24ScrollsRows1To24) {
  write("line 24");
  expect_row(1, "line 2");
  expect_row(23, "line 24");
  expect_row(24, "");
  expect_position({24, 1});
  expect_last_row_untouched();
  write("line 25");
  expect_row(1, "line 3");
  expect_row(23, "line 25");
  expect_position({24, 1});
  expect_last_row_untouched();
}

TEST_F(TextWindow, WrapOnRow24Scrolls) {
  write(std::string(100, 'w'));
  expect_row(1, "line 3");
  expect_row(22, std::string(80, 'w'));
  expect_row(23, std::string(20, 'w'));
  expect_row(24, "");
  expect_position({24, 1});
  expect_last_row_untouched();
}

TEST_F(TextWindow, MovesStopAtTheBottomRow) {
  // The print position is at column 80 of row 24, with no row below to move to, so both moves
  // right leave it there and Z takes that cell. In the next line, the move down has no effect and
  // c follows b directly. The two line ends account for the two scrolls.
  write(k79 + "\x1C\x1CZ");
  write(
      "ab\x1F"
      "c");
  expect_row(1, "line 3");
  expect_row(22, k79 + "Z");
  expect_row(23, "abc");
  expect_position({24, 1});
  expect_last_row_untouched();
}

// --- Clear ---------------------------------------------------------------------

TEST_F(Screen, ClearBlanksEveryRowAndHidesTheCursorAtTheTop) {
  // Row 25 is filled as well: unlike a scroll, the clear acts on the whole screen and not just on
  // the text window.
  for (int row = 1; row <= kRows; ++row) mark_row(row, std::string(kColumns, 'x'));
  write("text");
  runtime::clear_screen();
  expect_screen({});
  expect_position({1, 1});
  // Bit 20h in the high byte, the start line, hides the cursor; 2707h is the normal shape 0707h
  // with that bit set.
  EXPECT_EQ(platform::memory::cursor_state().shape, 0x2707);
}

// --- The fit test ----------------------------------------------------------------

struct FitCase {
  int column;          // where the text starts, from 1
  std::size_t length;  // of the text
  bool on_next_row;
};
void PrintTo(const FitCase& row, std::ostream* out) {
  *out << "column " << row.column << ", length " << row.length;
}

class FitTest : public Screen, public ::testing::WithParamInterface<FitCase> {};

// A child program can leave the cursor anywhere; the console goes on from there.
TEST_P(FitTest, WritesALineEndFirstWhenTheTextDoesNotFit) {
  const FitCase& row = GetParam();
  // BIOS row 9 is print row 10. The take-back makes the console go on from this position, so the
  // text can start in a column of the test's choice.
  platform::set_cursor_position(0, 9, static_cast<std::uint8_t>(row.column - 1));
  runtime::console_take_back();
  write(std::string(row.length, 'f'));
  const int first_row = row.on_next_row ? 11 : 10;
  const int first_column = row.on_next_row ? 1 : row.column;
  EXPECT_EQ(*cell(first_row, first_column), 'f')
      << "column " << row.column << ", length " << row.length;
  // A blank to the left shows that the text starts in this column and not before it. Column 1 has
  // no such cell.
  if (first_column > 1) {
    EXPECT_EQ(*cell(first_row, first_column - 1), ' ');
  }
  if (row.on_next_row) {
    EXPECT_EQ(row_text(10), padded(""));
  }
}

// A text fits when column + length - 1 is at most 80: from column 71, 10 bytes end at 80 and 11
// would end at 81. From column 1 a text starts where it is, whatever its length, since a new row
// would give it no more room.
INSTANTIATE_TEST_SUITE_P(Rows, FitTest,
                         ::testing::Values(FitCase{71, 10, false}, FitCase{71, 11, true},
                                           FitCase{80, 1, false}, FitCase{80, 2, true},
                                           FitCase{2, 79, false}, FitCase{2, 80, true},
                                           FitCase{1, 300, false}));

// --- Around a child program -----------------------------------------------------------

TEST_F(Screen, HandOverShowsTheNormalCursorAtThePrintPosition) {
  write("one");
  write("two");
  runtime::console_hand_over();
  const auto cursor = platform::memory::cursor_state();
  // Two lines leave the print position at row 3, column 1, which the BIOS counts as 2, 0. The
  // shape is without the hiding bit, so a child program starts with a visible cursor.
  EXPECT_EQ(cursor.row, 2);
  EXPECT_EQ(cursor.column, 0);
  EXPECT_EQ(cursor.shape, 0x0707);
}

TEST_F(Screen, TakeBackGoesOnWhereTheChildLeftTheCursor) {
  write("one");
  runtime::console_hand_over();
  platform::set_cursor_position(0, 5, 3);
  runtime::console_take_back();
  expect_position({6, 4});
  // The cursor is hidden again as part of the take-back, before anything is written.
  EXPECT_EQ(platform::memory::cursor_state().shape, 0x2707);
  write("x");
  EXPECT_EQ(*cell(6, 4), 'x');
}

TEST_F(Screen, TakeBackFromTheLastRowScrollsTheTextWindow) {
  write("top");
  write("second");
  mark_row(kRows, "child");
  runtime::console_hand_over();
  // BIOS row 24 is row 25, below the text window. The take-back scrolls rows 1 to 24 by one, which
  // drops "top", and goes on at row 24, while the child's text on row 25 stays.
  platform::set_cursor_position(0, 24, 0);
  runtime::console_take_back();
  expect_position({24, 1});
  EXPECT_EQ(row_text(1), padded("second"));
  EXPECT_EQ(row_text(kRows), padded("child"));
}

// --- The outside line end ----------------------------------------------------------------

TEST_F(Screen, OutsideLineEndMovesThePrintPositionOnly) {
  write("abc");
  const std::string before = screen_bytes();
  runtime::outside_line_end();
  // The state is read directly, not through expect_position, which would also compare the BIOS
  // cursor.
  EXPECT_EQ(runtime::console_state().row, 3);
  EXPECT_EQ(runtime::console_state().column, 1);
  EXPECT_EQ(screen_bytes(), before);
}

TEST_F(Screen, OutsideLineEndStopsAtTheBottomRowOfTheTextWindow) {
  // 23 lines bring the print position to row 24. One more outside line end neither moves it on to
  // row 25 nor scrolls the window.
  for (int line = 1; line <= 23; ++line) write("x");
  const std::string before = screen_bytes();
  runtime::outside_line_end();
  EXPECT_EQ(runtime::console_state().row, 24);
  EXPECT_EQ(runtime::console_state().column, 1);
  EXPECT_EQ(screen_bytes(), before);
}

// --- Start-up and restore ---------------------------------------------------------------

// Boots the console machine and lets a test arrange the display before the
// start-up reads it.
class BeforeStartUp : public ::testing::Test {
 protected:
  // Boots without the start-up, unlike the Screen tests, so that cursor, mode and marked rows can
  // be set first. A test must call start_up() itself once they are in place.
  void SetUp() override { platform::memory::boot(with_output(StandardHandle::kConsole)); }
  void start_up() {
    const auto record = tamrix::test::run_to_exit([] { runtime::start_up(); });
    // The code is -2 when start_up() comes back without ending the run. The ASSERT leaves this
    // helper alone; the test that called it still goes on.
    ASSERT_EQ(record.code, -2) << "the start-up ended the run, error " << record.error;
  }
};

TEST_F(BeforeStartUp, AdoptsTheDisplayAndChangesNothing) {
  platform::set_cursor_position(0, 10, 5);
  platform::set_cursor_type(0x0D0E);
  mark_row(3, "before");
  const std::string before = screen_bytes();
  start_up();
  const runtime::ConsoleState& state = runtime::console_state();
  EXPECT_EQ(state.layout, runtime::DisplayMode::kColor80x25);
  EXPECT_EQ(state.rows, 25);
  EXPECT_EQ(state.columns, 80);
  EXPECT_EQ(state.window_bottom, 24);
  EXPECT_EQ(state.row, 11);
  EXPECT_EQ(state.column, 6);
  EXPECT_EQ(state.startup_shape, 0x0D0E);
  // The start-up just reads the display. The take-over waits for the first write or clear, which
  // is why the screen, the cursor and its shape are still the old ones below.
  EXPECT_FALSE(state.taken_over);
  EXPECT_FALSE(state.mode_reset_due);
  EXPECT_FALSE(state.scroll_due);
  EXPECT_EQ(screen_bytes(), before);
  const auto cursor = platform::memory::cursor_state();
  EXPECT_EQ(cursor.row, 10);
  EXPECT_EQ(cursor.column, 5);
  EXPECT_EQ(cursor.shape, 0x0D0E);
}

TEST_F(BeforeStartUp, HiddenCursorGivesTheNormalShapeBack) {
  // 2000h has the hiding bit set. Kept as the start-up shape, it would leave no visible cursor
  // after the restore, so the normal shape takes its place.
  platform::set_cursor_type(0x2000);
  start_up();
  EXPECT_EQ(runtime::console_state().startup_shape, 0x0707);
}

// The first write scrolls once at the take-over and once at its line end.
TEST_F(BeforeStartUp, CursorOnTheLastRowScrollsAtTheTakeOver) {
  mark_row(2, "second");
  mark_row(3, "third");
  mark_row(kRows, "last");
  platform::set_cursor_position(0, 24, 0);
  start_up();
  EXPECT_EQ(runtime::console_state().row, 24);
  // The scroll is noted but not yet done: the print position is already row 24, while "second"
  // still stands on row 2.
  EXPECT_TRUE(runtime::console_state().scroll_due);
  EXPECT_EQ(row_text(2), padded("second"));
  write("X");
  // The take-over moves "third" from row 3 to 2, and the line end moves it to 1. X is written on
  // row 24 between the two scrolls, so it moves up just once.
  EXPECT_EQ(row_text(1), padded("third"));
  EXPECT_EQ(row_text(23), padded("X"));
  EXPECT_EQ(row_text(24), padded(""));
  EXPECT_EQ(row_text(kRows), padded("last"));
  expect_position({24, 1});
}

TEST_F(BeforeStartUp, GraphicsModeGivesTheTextModeAtTheClear) {
  platform::set_video_mode(0x12);
  start_up();
  EXPECT_TRUE(runtime::console_state().mode_reset_due);
  EXPECT_EQ(runtime::console_state().bios_mode, 0x03);
  // The text mode 03h was chosen at the start-up, but the clear is what sets it. The restore later
  // keeps that mode and the text, and does not go back to mode 12h.
  runtime::clear_screen();
  EXPECT_EQ(platform::memory::cursor_state().mode, 0x03);
  write("text");
  runtime::console_restore();
  EXPECT_EQ(platform::memory::cursor_state().mode, 0x03);
  EXPECT_EQ(row_text(1), padded("text"));
}

TEST_F(BeforeStartUp, MonochromeDisplayIsAdoptedWithItsNormalShape) {
  platform::set_video_mode(0x07);
  platform::set_cursor_position(0, 3, 0);
  start_up();
  EXPECT_EQ(runtime::console_state().layout, runtime::DisplayMode::kMonochrome80x25);
  EXPECT_FALSE(runtime::console_state().mode_reset_due);
  EXPECT_EQ(runtime::console_state().row, 4);
  write("mono");
  runtime::console_hand_over();
  // The normal shape depends on the display: 0C0Ch in mode 07h, where the colour text mode has
  // 0707h.
  EXPECT_EQ(platform::memory::cursor_state().shape, 0x0C0C);
  EXPECT_EQ(platform::memory::cursor_state().mode, 0x07);
  EXPECT_EQ(row_text(4), padded("mono"));
}

TEST_F(BeforeStartUp, RestoreShowsTheStartUpCursorBelowTheText) {
  platform::set_cursor_type(0x0B0C);
  start_up();
  runtime::clear_screen();
  write("one");
  write(std::string(100, 'r'));
  runtime::console_restore();
  const auto cursor = platform::memory::cursor_state();
  // "one" takes row 1 and the 100 bytes take rows 2 and 3, so the cursor comes out on row 4, which
  // is BIOS row 3, in the shape it had before the start-up.
  EXPECT_EQ(cursor.row, 3);
  EXPECT_EQ(cursor.column, 0);
  EXPECT_EQ(cursor.shape, 0x0B0C);
  EXPECT_EQ(cursor.mode, 0x03);
  EXPECT_EQ(row_text(1), padded("one"));
}

TEST_F(BeforeStartUp, RestoreWithoutTakeOverLeavesTheDisplay) {
  platform::set_cursor_position(0, 7, 9);
  platform::set_cursor_type(0x0D0E);
  start_up();
  // Nothing was written or cleared, so there is no take-over to undo, and the cursor keeps its
  // place and shape.
  runtime::console_restore();
  const auto cursor = platform::memory::cursor_state();
  EXPECT_EQ(cursor.row, 7);
  EXPECT_EQ(cursor.column, 9);
  EXPECT_EQ(cursor.shape, 0x0D0E);
}

// --- Redirection ------------------------------------------------------------------------

struct HandlesCase {
  StandardHandle input;
  StandardHandle output;
  bool input_redirected;
  bool output_redirected;
};
void PrintTo(const HandlesCase& row, std::ostream* out) {
  *out << "input " << static_cast<int>(row.input) << ", output " << static_cast<int>(row.output);
}

class Redirection : public ::testing::TestWithParam<HandlesCase> {};

TEST_P(Redirection, FlagsTheHandlesThatAreNotTheConsole) {
  const HandlesCase& row = GetParam();
  platform::memory::MachineSetup setup;
  setup.input = row.input;
  setup.output = row.output;
  tamrix::test::boot_and_start(setup);
  EXPECT_EQ(runtime::standard_input_redirected(), row.input_redirected);
  EXPECT_EQ(runtime::standard_output_redirected(), row.output_redirected);
}

// The two handles are judged apart, as the mixed rows show, and the null device counts as
// redirected just as a file does.
INSTANTIATE_TEST_SUITE_P(
    Handles, Redirection,
    ::testing::Values(HandlesCase{StandardHandle::kConsole, StandardHandle::kConsole, false, false},
                      HandlesCase{StandardHandle::kConsole, StandardHandle::kFile, false, true},
                      HandlesCase{StandardHandle::kFile, StandardHandle::kConsole, true, false},
                      HandlesCase{StandardHandle::kNull, StandardHandle::kNull, true, true}));

// --- The DOS rules ------------------------------------------------------------------------

struct DosCase {
  const char* name;
  std::string text;
  std::string expected;  // the bytes on standard output
};
void PrintTo(const DosCase& row, std::ostream* out) {
  *out << row.name;
}

class DosRules : public ::testing::TestWithParam<DosCase> {};

TEST_P(DosRules, WriteTheBytesOneByOne) {
  const DosCase& row = GetParam();
  tamrix::test::boot_and_start(with_output(StandardHandle::kFile));
  runtime::clear_screen();
  // The copy is taken after the clear, so a later difference can come from the write alone.
  // Redirected output has to leave both the screen and the cursor as they were.
  const std::string screen = screen_bytes();
  const auto cursor = platform::memory::cursor_state();
  write(row.text);
  const std::string& actual = platform::memory::captured_output();
  EXPECT_EQ(actual, row.expected) << "text     " << hex(row.text) << "\nexpected "
                                  << hex(row.expected) << "\nactual   " << hex(actual);
  const auto& sizes = platform::memory::write_sizes();
  // One DOS write is expected for each byte that comes out: "Tamrix v1.1" has 11 bytes, and with
  // CR and LF that makes 13 writes of size 1. A dropped zero byte makes no write.
  EXPECT_EQ(sizes.size(), row.expected.size());
  for (const std::uint16_t size : sizes) EXPECT_EQ(size, 1);
  EXPECT_EQ(screen_bytes(), screen);
  EXPECT_EQ(platform::memory::cursor_state().row, cursor.row);
  EXPECT_EQ(platform::memory::cursor_state().column, cursor.column);
}

// A single CR or LF in the text comes out as the pair CR LF, and a zero byte is dropped. Bytes
// that move the print position or clear on the screen, such as 1Ch or \f, pass unchanged here, and
// 300 bytes stay one line because a file has no right edge.
INSTANTIATE_TEST_SUITE_P(
    Bytes, DosRules,
    ::testing::Values(DosCase{"Text", "Tamrix v1.1", "Tamrix v1.1\r\n"},
                      DosCase{"Empty", "", "\r\n"}, DosCase{"TabUnchanged", "a\tb\t", "a\tb\t\r\n"},
                      DosCase{"NulDropped", std::string("x\0y\0", 4), "xy\r\n"},
                      DosCase{"BellAndEndOfFileUnchanged", "\a\x1A\f\v\b", "\a\x1A\f\v\b\r\n"},
                      DosCase{"LineFeedIsALineEnd", "one\ntwo", "one\r\ntwo\r\n"},
                      DosCase{"CarriageReturnIsALineEnd", "one\rtwo", "one\r\ntwo\r\n"},
                      DosCase{"HighBytesAndScreenMoves", "\x1C\x1D\x1E\x1F\xB0\xFF",
                              "\x1C\x1D\x1E\x1F\xB0\xFF\r\n"},
                      DosCase{"LongLineNotBroken", std::string(300, 'L'),
                              std::string(300, 'L') + "\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DosRulesRun, LinesFollowEachOtherWithoutBreaks) {
  tamrix::test::boot_and_start(with_output(StandardHandle::kFile));
  runtime::clear_screen();
  // On the screen, 100 bytes would wrap and the tab after 79 bytes would reach the edge. Here
  // neither adds a line end, and "c" starts right after the pair that ends the line before it.
  write(std::string(100, 'a'));
  write(std::string(79, 'b') + "\t");
  write("c");
  const std::string expected =
      std::string(100, 'a') + "\r\n" + std::string(79, 'b') + "\t\r\nc\r\n";
  EXPECT_EQ(platform::memory::captured_output(), expected)
      << hex(platform::memory::captured_output());
}

TEST(DosRulesRun, ClearActsOnTheScreenOnly) {
  tamrix::test::boot_and_start(with_output(StandardHandle::kFile));
  mark_row(kRows, "last row");
  runtime::clear_screen();
  // The clear sends no byte to the file, not even a form feed, yet it still blanks the screen with
  // the marked row 25.
  EXPECT_EQ(platform::memory::captured_output(), "");
  expect_screen({});
}

TEST(DosRulesRun, NulDeviceTakesEverything) {
  tamrix::test::boot_and_start(with_output(StandardHandle::kNull));
  mark_row(1, "before");
  runtime::clear_screen();
  // The null device is not the console, so the text must not fall back to the screen either: it
  // stays blank after the clear.
  write("gone");
  write("\a");
  EXPECT_EQ(platform::memory::captured_output(), "");
  expect_screen({});
}

}  // namespace
