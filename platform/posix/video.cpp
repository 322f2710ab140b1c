// Video memory and the BIOS video services of a PC text screen: 80 by 25,
// mode 3, one display page. The presenter draws it at the BIOS calls.
#include <algorithm>

#include "platform/machine.h"
#include "platform/posix/internal.h"
#include "platform/posix/machine_state.h"
#include "platform/posix/presenter.h"

namespace platform::posix {
namespace {

constexpr std::uint8_t kColorTextMode = 3;
constexpr std::uint8_t kMonochromeMode = 7;
constexpr std::uint16_t kColorCursor = 0x0607;
constexpr std::uint16_t kMonochromeCursor = 0x0B0C;
constexpr std::uint8_t kNormalAttribute = 0x07;
constexpr std::uint8_t kBlank = 0x20;
constexpr std::uint8_t kLastRow = kScreenRows - 1;
constexpr std::uint8_t kLastColumn = kScreenColumns - 1;

VideoHardware& video() {
  return machine().video;
}

// Only page 0 exists; calls naming another page change nothing.
bool shown_page(std::uint8_t page) {
  return page == 0;
}

void put_cell(int cell, std::uint8_t character, std::uint8_t attribute) {
  VideoHardware& v = video();
  v.memory[2 * static_cast<std::size_t>(cell)] = character;
  v.memory[2 * static_cast<std::size_t>(cell) + 1] = attribute;
  v.written[cell] = true;
}

std::uint8_t attribute_at(int cell) {
  return video().memory[2 * static_cast<std::size_t>(cell) + 1];
}

int cursor_cell() {
  return video().cursor_row * kScreenColumns + video().cursor_column;
}

void place_cursor(int row, int column) {
  video().cursor_row = static_cast<std::uint8_t>(std::min(row, int{kLastRow}));
  video().cursor_column = static_cast<std::uint8_t>(std::min(column, int{kLastColumn}));
}

void move_cell(int to, int from) {
  VideoHardware& v = video();
  v.memory[2 * static_cast<std::size_t>(to)] = v.memory[2 * static_cast<std::size_t>(from)];
  v.memory[2 * static_cast<std::size_t>(to) + 1] = v.memory[2 * static_cast<std::size_t>(from) + 1];
  v.written[to] = v.written[from];
}

struct Window {
  int top;
  int left;
  int bottom;
  int right;
};

void shift_rows(const Window& window, int lines, std::uint8_t attribute) {
  for (int row = window.top; row <= window.bottom; ++row) {
    for (int column = window.left; column <= window.right; ++column) {
      const int cell = row * kScreenColumns + column;
      if (row + lines <= window.bottom) {
        move_cell(cell, cell + lines * kScreenColumns);
      } else {
        put_cell(cell, kBlank, attribute);
      }
    }
  }
}

// Lines of 0, or more than the window has, blank it. Whole rows that move are
// moved on the terminal too, after it has drawn what they hold.
void scroll_up(const Window& window, int lines, std::uint8_t attribute) {
  const int height = window.bottom - window.top + 1;
  if (lines == 0 || lines > height) lines = height;
  const bool terminal_scrolls =
      lines < height && window.left == 0 && window.right == kScreenColumns - 1;
  if (terminal_scrolls) present_screen();
  shift_rows(window, lines, attribute);
  if (terminal_scrolls) presenter_scrolled(window.top, window.bottom, lines);
}

void line_feed() {
  VideoHardware& v = video();
  if (v.cursor_row < kLastRow) {
    ++v.cursor_row;
    return;
  }
  scroll_up({0, 0, kLastRow, kLastColumn}, 1, attribute_at(cursor_cell()));
}

void teletype_character(std::uint8_t character) {
  VideoHardware& v = video();
  put_cell(cursor_cell(), character, attribute_at(cursor_cell()));
  if (v.cursor_column < kLastColumn) {
    ++v.cursor_column;
    return;
  }
  v.cursor_column = 0;
  line_feed();
}

}  // namespace

void boot_video(const MachineSetup& setup) {
  VideoHardware& v = video();
  for (int cell = 0; cell < kScreenCells; ++cell) put_cell(cell, kBlank, kNormalAttribute);
  v.written.fill(false);
  v.mode = kColorTextMode;
  v.cursor_row = 0;
  v.cursor_column = 0;
  v.cursor_shape = kColorCursor;
  start_presenter(setup);
}

void teletype_output(std::uint8_t byte) {
  constexpr std::uint8_t kBell = 7;
  constexpr std::uint8_t kBackspace = 8;
  constexpr std::uint8_t kLineFeed = 10;
  constexpr std::uint8_t kCarriageReturn = 13;
  VideoHardware& v = video();
  switch (byte) {
    case kBell:
      presenter_bell();
      break;
    case kBackspace:
      if (v.cursor_column > 0) --v.cursor_column;
      break;
    case kLineFeed:
      line_feed();
      break;
    case kCarriageReturn:
      v.cursor_column = 0;
      break;
    default:
      teletype_character(byte);
  }
}

}  // namespace platform::posix

namespace platform {

using posix::kScreenColumns;
using posix::kScreenRows;

// INT 10h, function 0Fh: read video state.
VideoState read_video_state() {
  return {posix::video().mode, kScreenColumns, 0};
}

// INT 10h, function 11h, subfunction 30h: font information; DL = rows - 1.
std::uint8_t font_rows() {
  return kScreenRows - 1;
}

// INT 10h, function 00h: set video mode. The screen is blanked, the cursor
// goes home in the mode's normal shape.
void set_video_mode(std::uint8_t mode) {
  posix::VideoHardware& v = posix::video();
  for (int cell = 0; cell < posix::kScreenCells; ++cell) {
    posix::put_cell(cell, posix::kBlank, posix::kNormalAttribute);
  }
  v.mode = mode;
  v.cursor_row = 0;
  v.cursor_column = 0;
  v.cursor_shape = mode == posix::kMonochromeMode ? posix::kMonochromeCursor : posix::kColorCursor;
  posix::present_screen();
}

// INT 10h, function 11h, subfunction 12h: load the 8x8 font. The adapter has
// 25 rows only, so the screen stays as it is.
void load_8x8_font() {}

// INT 10h, function 01h: set cursor type.
void set_cursor_type(std::uint16_t shape) {
  posix::video().cursor_shape = shape;
  posix::present_screen();
}

// INT 10h, function 02h: set cursor position.
void set_cursor_position(std::uint8_t page, std::uint8_t row, std::uint8_t column) {
  if (!posix::shown_page(page)) return;
  posix::place_cursor(row, column);
  posix::present_screen();
}

// INT 10h, function 03h: read cursor position and type.
CursorInfo read_cursor(std::uint8_t page) {
  const posix::VideoHardware& v = posix::video();
  if (!posix::shown_page(page)) return {0, 0, v.cursor_shape};
  return {v.cursor_row, v.cursor_column, v.cursor_shape};
}

// INT 10h, function 05h: select display page.
void select_display_page(std::uint8_t) {}

// INT 10h, function 06h: scroll window up.
void scroll_window_up(std::uint8_t lines, std::uint8_t attribute, std::uint8_t top,
                      std::uint8_t left, std::uint8_t bottom, std::uint8_t right) {
  const posix::Window window{top, left, std::min<int>(bottom, posix::kLastRow),
                             std::min<int>(right, posix::kLastColumn)};
  if (window.top > window.bottom || window.left > window.right) return;
  posix::scroll_up(window, lines, attribute);
  posix::present_screen();
}

// INT 10h, function 09h: write character and attribute at the cursor; the
// cursor stays.
void write_character_attribute(std::uint8_t page, std::uint8_t character, std::uint8_t attribute,
                               std::uint16_t count) {
  if (!posix::shown_page(page)) return;
  const int end = std::min(posix::cursor_cell() + count, posix::kScreenCells);
  for (int cell = posix::cursor_cell(); cell < end; ++cell) {
    posix::put_cell(cell, character, attribute);
  }
}

void store_cells(std::uint8_t page, std::uint16_t cell, const std::uint8_t* characters,
                 std::uint16_t count, std::uint8_t attribute) {
  if (!posix::shown_page(page)) return;
  const int end = std::min(cell + count, posix::kScreenCells);
  for (int at = cell; at < end; ++at) posix::put_cell(at, characters[at - cell], attribute);
}

void set_cursor_word(std::uint8_t page, std::uint8_t row, std::uint8_t column) {
  if (posix::shown_page(page)) posix::place_cursor(row, column);
}

}  // namespace platform
