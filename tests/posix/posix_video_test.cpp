// The PC text screen of the POSIX machine: the INT 10h calls, the stores into
// video memory and the BIOS teletype, read back from video memory.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/machine.h"
#include "platform/posix/core.h"
#include "platform/posix/video.h"
#include "tests/support/run_to_exit.h"
#include "tests/support/screen_scenes.h"

namespace {

using tamrix::test::cursor_state;
using tamrix::test::hex;
using tamrix::test::video_memory;

constexpr int kColumns = 80;
constexpr int kRows = 25;

// A cell is two bytes, the character and then its attribute, so row 1, column 2 starts at byte 2 *
// (80 + 2) = 164. Row and column are not checked here.
std::uint8_t character(int row, int column) {
  return video_memory()[2 * (row * kColumns + column)];
}
std::uint8_t attribute(int row, int column) {
  return video_memory()[2 * (row * kColumns + column) + 1];
}

std::string row_text(int row) {
  std::string text;
  for (int column = 0; column < kColumns; ++column)
    text += static_cast<char>(character(row, column));
  return text;
}

// The first character of every row: a screen of rows each filled with one letter.
std::string row_letters() {
  std::string letters;
  for (int row = 0; row < kRows; ++row) letters += static_cast<char>(character(row, 0));
  return letters;
}

void store_text(int row, int column, const std::string& text, std::uint8_t attribute_byte = 0x07) {
  // The offset counts cells, not bytes: row 24, column 77 is 1997.
  platform::store_cells(0, static_cast<std::uint16_t>(row * kColumns + column),
                        reinterpret_cast<const std::uint8_t*>(text.data()),
                        static_cast<std::uint16_t>(text.size()), attribute_byte);
}

// Row r holds the letter 'A' + r in every column, in attribute 10h + r.
void fill_lettered_rows() {
  // The rows run from 'A' in 10h to 'Y' in 28h. No two share a letter or an attribute, so a scroll
  // that moved only one of the two bytes would show.
  for (int row = 0; row < kRows; ++row) {
    store_text(row, 0, std::string(kColumns, static_cast<char>('A' + row)),
               static_cast<std::uint8_t>(0x10 + row));
  }
}

void teletype(const std::string& bytes) {
  // The loop runs over the string's whole length, zero bytes included, and as unsigned char, so
  // bytes above 7Fh do not turn negative.
  for (unsigned char byte : bytes) platform::posix::teletype_output(byte);
}

// The screen and the cursor belong to the platform and not to this fixture, so each test boots
// again to start from blank cells in 07h with the cursor home.
class VideoTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::posix::boot({}); }
};

// SetUp has booted already, so the screen is filled and the cursor moved first; otherwise a boot
// that cleared nothing would pass. For 25 rows font_rows gives 24, one less than the count.
TEST_F(VideoTest, BootsIntoModeThreeBlankWithTheCursorHome) {
  fill_lettered_rows();
  platform::set_cursor_position(0, 10, 20);
  platform::posix::boot({});
  const platform::VideoState state = platform::read_video_state();
  EXPECT_EQ(state.mode, 3);
  EXPECT_EQ(state.columns, 80);
  EXPECT_EQ(state.page, 0);
  EXPECT_EQ(platform::font_rows(), 24);
  EXPECT_EQ(row_letters(), std::string(kRows, ' '));
  EXPECT_EQ(attribute(24, 79), 0x07);
  EXPECT_EQ(cursor_state().row, 0);
  EXPECT_EQ(cursor_state().column, 0);
}

TEST_F(VideoTest, ModeSetBlanksTheScreenAndHomesTheCursorInTheNormalShape) {
  struct Case {
    std::uint8_t mode;
    std::uint16_t shape;
  };
  // The normal shape depends on the mode: 0607h in mode 3, 0B0Ch in mode 7. The 2707h set
  // beforehand differs from both, so the mode set itself has to restore the shape.
  for (const Case& c : {Case{3, 0x0607}, Case{7, 0x0B0C}}) {
    fill_lettered_rows();
    platform::set_cursor_position(0, 12, 40);
    platform::set_cursor_type(0x2707);
    platform::set_video_mode(c.mode);
    for (int cell = 0; cell < kRows * kColumns; ++cell) {
      ASSERT_EQ(video_memory()[2 * cell], ' ') << "mode " << int{c.mode} << " cell " << cell;
      ASSERT_EQ(video_memory()[2 * cell + 1], 0x07) << "mode " << int{c.mode} << " cell " << cell;
    }
    const platform::CursorInfo cursor = platform::read_cursor(0);
    EXPECT_EQ(cursor.row, 0);
    EXPECT_EQ(cursor.column, 0);
    EXPECT_EQ(cursor.shape, c.shape) << "mode " << int{c.mode};
    EXPECT_EQ(platform::read_video_state().mode, c.mode);
  }
}

TEST_F(VideoTest, ScrollMovesWholeRowsOfTheWindowAndBlanksTheNewOnes) {
  struct Case {
    const char* name;
    std::uint8_t lines;
    std::uint8_t top;
    std::uint8_t bottom;
    std::string letters;  // first column of every row afterwards
  };
  // In the middle rows case, rows 5 to 9 hold FGHIJ; two lines up leaves HIJ and two blanks. In
  // the last case the bottom row 40 counts as 24, so UVWXY becomes VWXY and a blank.
  const Case cases[] = {
      {"text window, one row", 1, 0, 23, "BCDEFGHIJKLMNOPQRSTUVWX Y"},
      {"text window, three rows", 3, 0, 23, "DEFGHIJKLMNOPQRSTUVWX   Y"},
      {"lines 0 blanks the window", 0, 0, 23, "                        Y"},
      {"more lines than rows blanks", 30, 0, 23, "                        Y"},
      {"middle rows", 2, 5, 9, "ABCDEHIJ  KLMNOPQRSTUVWXY"},
      {"bottom beyond the screen", 1, 20, 40, "ABCDEFGHIJKLMNOPQRSTVWXY "},
  };
  for (const Case& c : cases) {
    platform::posix::boot({});
    fill_lettered_rows();
    platform::scroll_window_up(c.lines, 0x4E, c.top, 0, c.bottom, 79);
    EXPECT_EQ(row_letters(), c.letters) << c.name;
    for (int row = 0; row < kRows; ++row) {
      const char letter = c.letters[row];
      EXPECT_EQ(row_text(row), std::string(kColumns, letter)) << c.name << ", row " << row;
      // A moved row brings its attribute along: an 'H' must show 17h wherever it lands. New rows
      // take the call's 4Eh, which no filled row has.
      const std::uint8_t expected =
          letter == ' ' ? 0x4E : static_cast<std::uint8_t>(0x10 + letter - 'A');
      EXPECT_EQ(attribute(row, 79), expected) << c.name << ", row " << row;
    }
  }
}

TEST_F(VideoTest, ScrollOfANarrowWindowLeavesTheColumnsBesideIt) {
  fill_lettered_rows();
  // The window is rows 2 to 4 and columns 10 to 19, both ends included. Its last row is blanked
  // and does not draw in the F of row 5, which lies outside.
  platform::scroll_window_up(1, 0x07, 2, 10, 4, 19);
  EXPECT_EQ(row_text(2), std::string(10, 'C') + std::string(10, 'D') + std::string(60, 'C'));
  EXPECT_EQ(row_text(3), std::string(10, 'D') + std::string(10, 'E') + std::string(60, 'D'));
  EXPECT_EQ(row_text(4), std::string(10, 'E') + std::string(10, ' ') + std::string(60, 'E'));
  EXPECT_EQ(row_text(5), std::string(80, 'F'));
}

TEST_F(VideoTest, WriteCharacterAttributeFillsFromTheCursorWhichStays) {
  struct Case {
    std::uint8_t row;
    std::uint8_t column;
    std::uint16_t count;
    int first_cell;
    int cells;  // written, the screen's end stops the count
  };
  // The count runs on across rows: four cells from row 3, column 78 are cells 318 to 321, the last
  // two in row 4. From row 24, column 78, which is cell 1998, only two of five fit before 2000.
  const Case cases[] = {
      {24, 0, 80, 24 * 80, 80},
      {3, 78, 4, 3 * 80 + 78, 4},
      {24, 78, 5, 24 * 80 + 78, 2},
      {10, 5, 0, 10 * 80 + 5, 0},
  };
  for (const Case& c : cases) {
    platform::posix::boot({});
    fill_lettered_rows();
    // The length is given, so the copy holds all 4000 bytes, and cells outside the count can be
    // compared in both character and attribute.
    const std::string before(reinterpret_cast<const char*>(video_memory()), 2 * kRows * kColumns);
    platform::set_cursor_position(0, c.row, c.column);
    platform::write_character_attribute(0, 'x', 0x70, c.count);
    for (int cell = 0; cell < kRows * kColumns; ++cell) {
      const bool written = cell >= c.first_cell && cell < c.first_cell + c.cells;
      const std::string expected =
          written ? std::string("x\x70") : before.substr(2 * static_cast<std::size_t>(cell), 2);
      const std::string actual(reinterpret_cast<const char*>(video_memory()) + 2 * cell, 2);
      ASSERT_EQ(hex(actual), hex(expected)) << "count " << c.count << " at " << int{c.row} << ","
                                            << int{c.column} << ", cell " << cell;
    }
    EXPECT_EQ(cursor_state().row, c.row);
    EXPECT_EQ(cursor_state().column, c.column);
  }
}

TEST_F(VideoTest, StoreCellsWritesCharactersInTheAttributeUpToTheScreenEnd) {
  // "ab" ends row 0 and "cd" opens row 1, where the next cell keeps its 07h. From row 24, column
  // 77 below, only three cells are left and the 'z' is dropped.
  store_text(0, 78, "abcd", 0x1F);
  EXPECT_EQ(row_text(0).substr(78), "ab");
  EXPECT_EQ(row_text(1).substr(0, 3), "cd ");
  EXPECT_EQ(attribute(1, 1), 0x1F);
  EXPECT_EQ(attribute(1, 2), 0x07);
  store_text(24, 77, "wxyz");
  EXPECT_EQ(row_text(24).substr(77), "wxy");
  EXPECT_EQ(row_text(0).substr(0, 2), "  ") << "nothing wraps past the screen's end";
}

// A call that ignored its page number would show on page 0: a 'Q' in the first cell, or the cursor
// away from home.
TEST_F(VideoTest, OtherPagesAreNotThere) {
  const std::uint8_t text[] = {'Q'};
  platform::store_cells(1, 0, text, 1, 0x07);
  platform::set_cursor_position(1, 5, 5);
  platform::write_character_attribute(1, 'R', 0x07, 10);
  platform::set_cursor_word(2, 6, 6);
  EXPECT_EQ(row_letters(), std::string(kRows, ' '));
  EXPECT_EQ(cursor_state().row, 0);
  EXPECT_EQ(cursor_state().column, 0);
}

TEST_F(VideoTest, CursorPositionTypeAndWord) {
  platform::set_cursor_position(0, 7, 33);
  platform::set_cursor_type(0x2707);
  platform::CursorInfo cursor = platform::read_cursor(0);
  EXPECT_EQ(cursor.row, 7);
  EXPECT_EQ(cursor.column, 33);
  EXPECT_EQ(cursor.shape, 0x2707);
  // This call moves the cursor but must leave its shape alone, so 2707h is checked again
  // afterwards.
  platform::set_cursor_word(0, 14, 0);
  cursor = platform::read_cursor(0);
  EXPECT_EQ(cursor.row, 14);
  EXPECT_EQ(cursor.column, 0);
  EXPECT_EQ(cursor_state().shape, 0x2707);
  EXPECT_EQ(cursor_state().mode, 3);
}

TEST_F(VideoTest, ACursorBeyondTheScreenStaysOnItsLastRowAndColumn) {
  platform::set_cursor_position(0, 30, 90);
  EXPECT_EQ(cursor_state().row, 24);
  EXPECT_EQ(cursor_state().column, 79);
  // The cursor is held at row 24, column 79, so 'z' fills the last cell, the cursor wraps and the
  // scroll carries the 'z' up to row 23.
  teletype("z");
  EXPECT_EQ(character(23, 79), 'z') << "the whole screen scrolled after the last cell";
}

struct TeletypeCase {
  const char* name;
  std::uint8_t row;
  std::uint8_t column;
  std::string bytes;
  std::uint8_t end_row;
  std::uint8_t end_column;
  int text_row;      // where the row that held the text is afterwards
  std::string text;  // from column 0 of that row
};

TEST_F(VideoTest, TeletypeMovesAsTheBiosDoes) {
  // Backspace moves without erasing: after "abc" two of them go from column 3 to 1, and 'X'
  // replaces the 'b'. LF keeps column 2, so "cd" stands after two blanks. In the last case 'p'
  // fills the last cell, the scroll takes it to row 23 and 'q' starts the new row. The string with
  // the zero byte needs its length of 3, or it would end before that byte.
  const TeletypeCase cases[] = {
      {"plain text", 3, 0, "Hello", 3, 5, 3, "Hello"},
      {"CR back to column 0", 3, 0, "Hello\rJ", 3, 1, 3, "Jello"},
      {"LF keeps the column", 3, 0, "ab\ncd", 4, 4, 4, "  cd"},
      {"BS back one", 3, 0, "abc\b\bX", 3, 2, 3, "aXc"},
      {"BS at column 0 stays", 3, 0, "\bq", 3, 1, 3, "q"},
      {"BEL takes no cell", 3, 0, "a\ab", 3, 2, 3, "ab"},
      {"wrap after column 79", 3, 78, "xyz", 4, 1, 4, "z"},
      {"bytes 0, 26 and 27 are characters", 3, 0, std::string("\0\x1a\x1b", 3), 3, 3, 3,
       std::string("\0\x1a\x1b", 3)},
      {"LF on the last row scrolls", 24, 0, "last\r\nnew", 24, 3, 23, "last"},
      {"wrap on the last row scrolls", 24, 79, "pq", 24, 1, 23, std::string(79, ' ') + "p"},
  };
  for (const TeletypeCase& c : cases) {
    platform::posix::boot({});
    platform::set_cursor_position(0, c.row, c.column);
    teletype(c.bytes);
    EXPECT_EQ(cursor_state().row, c.end_row) << c.name;
    EXPECT_EQ(cursor_state().column, c.end_column) << c.name;
    // Only the length of the expected text is compared, as hex, so that control bytes can be read
    // in a failure message.
    EXPECT_EQ(hex(row_text(c.text_row).substr(0, c.text.size())), hex(c.text)) << c.name;
  }
}

TEST_F(VideoTest, TeletypeScrollMovesTheWholeScreenAndKeepsAttributes) {
  fill_lettered_rows();
  platform::set_cursor_position(0, 24, 0);
  teletype("\n");
  EXPECT_EQ(row_letters(), "BCDEFGHIJKLMNOPQRSTUVWXY ");
  EXPECT_EQ(attribute(24, 0), 0x10 + 24) << "the new row takes the attribute at the cursor";
  teletype("k");
  EXPECT_EQ(character(24, 0), 'k');
  EXPECT_EQ(attribute(24, 0), 0x10 + 24) << "a character keeps the cell's attribute";
}

TEST_F(VideoTest, TeletypeFromTheScreensEndRunsOnAtTheBottomRow) {
  platform::set_cursor_position(0, 24, 0);
  std::string text;
  // The 200 characters fill two rows and 40 cells, with a scroll after the 80th and the 160th. As
  // 80 is no multiple of 26, the three rows begin with 'a', 'c' and 'e' and cannot be mistaken for
  // one another.
  for (int i = 0; i < 200; ++i) text += static_cast<char>('a' + i % 26);
  teletype(text);
  EXPECT_EQ(cursor_state().row, 24);
  EXPECT_EQ(cursor_state().column, 40);
  EXPECT_EQ(row_text(22), text.substr(0, 80));
  EXPECT_EQ(row_text(23), text.substr(80, 80));
  EXPECT_EQ(row_text(24), text.substr(160) + std::string(40, ' '));
}

}  // namespace
