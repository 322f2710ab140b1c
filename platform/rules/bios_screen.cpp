// The BIOS rules of a PC text screen.
#include "platform/rules/bios_screen.h"

namespace platform::bios_screen {
namespace {

// Carries out teletype output, cursor moves, window scrolls and direct cell writes on arrays and
// cursor bytes that the caller owns; no state stays here between calls. Printable bytes run from
// teletype through teletype_character and, at the right edge, line_feed, which calls scroll_up on
// the last row; scroll_up calls the presenter when whole rows move. put_cell and move_cell do not
// check cell numbers, so their callers must keep them below kCells.
int smaller(int a, int b) {
  return a < b ? a : b;
}

std::uint8_t attribute_at(const Screen& screen, int cell) {
  return screen.memory[2 * cell + 1];
}

void move_cell(const Screen& screen, int to, int from) {
  screen.memory[2 * to] = screen.memory[2 * from];
  screen.memory[2 * to + 1] = screen.memory[2 * from + 1];
  screen.written[to] = screen.written[from];
}

// Going from the top down, each row is copied from a row below that has not been overwritten yet;
// the other direction would spread the blank rows upward. With lines equal to the height nothing
// is copied and each cell is blanked.
void shift_rows(const Screen& screen, const Window& window, int lines, std::uint8_t attribute) {
  for (int row = window.top; row <= window.bottom; ++row) {
    for (int column = window.left; column <= window.right; ++column) {
      const int cell = row * kColumns + column;
      if (row + lines <= window.bottom) {
        move_cell(screen, cell, cell + lines * kColumns);
      } else {
        put_cell(screen, cell, kBlank, attribute);
      }
    }
  }
}

void line_feed(const Screen& screen) {
  if (*screen.cursor_row < kLastRow) {
    ++*screen.cursor_row;
    return;
  }
  // The attribute is read before the scroll moves anything, so the new bottom row takes the one
  // under the cursor; the cursor itself stays on row 24.
  scroll_up(screen, {0, 0, kLastRow, kLastColumn}, 1, attribute_at(screen, cursor_cell(screen)));
}

void teletype_character(const Screen& screen, std::uint8_t character) {
  put_cell(screen, cursor_cell(screen), character, attribute_at(screen, cursor_cell(screen)));
  if (*screen.cursor_column < kLastColumn) {
    ++*screen.cursor_column;
    return;
  }
  *screen.cursor_column = 0;
  line_feed(screen);
}

}  // namespace

void put_cell(const Screen& screen, int cell, std::uint8_t character, std::uint8_t attribute) {
  screen.memory[2 * cell] = character;
  screen.memory[2 * cell + 1] = attribute;
  screen.written[cell] = true;
}

// Blanked cells count as written, which is why boot_video clears the flags after this call.
void blank(const Screen& screen) {
  for (int cell = 0; cell < kCells; ++cell) put_cell(screen, cell, kBlank, kNormalAttribute);
  *screen.cursor_row = 0;
  *screen.cursor_column = 0;
}

void place_cursor(const Screen& screen, int row, int column) {
  *screen.cursor_row = static_cast<std::uint8_t>(smaller(row, kLastRow));
  *screen.cursor_column = static_cast<std::uint8_t>(smaller(column, kLastColumn));
}

int cursor_cell(const Screen& screen) {
  return *screen.cursor_row * kColumns + *screen.cursor_column;
}

void scroll_up(const Screen& screen, const Window& window, int lines, std::uint8_t attribute) {
  const int height = window.bottom - window.top + 1;
  if (lines == 0 || lines > height) lines = height;
  const bool whole_rows = lines < height && window.left == 0 && window.right == kLastColumn;
  if (whole_rows && screen.presenter.before_scroll != nullptr) screen.presenter.before_scroll();
  shift_rows(screen, window, lines, attribute);
  if (whole_rows && screen.presenter.scrolled != nullptr) {
    screen.presenter.scrolled(window.top, window.bottom, lines);
  }
}

bool clip(Window& window) {
  window.bottom = smaller(window.bottom, kLastRow);
  window.right = smaller(window.right, kLastColumn);
  return window.top <= window.bottom && window.left <= window.right;
}

void teletype(const Screen& screen, std::uint8_t byte) {
  constexpr std::uint8_t kBell = 7;
  constexpr std::uint8_t kBackspace = 8;
  constexpr std::uint8_t kLineFeed = 10;
  constexpr std::uint8_t kCarriageReturn = 13;
  switch (byte) {
    case kBell:
      if (screen.presenter.bell != nullptr) screen.presenter.bell();
      break;
    case kBackspace:
      if (*screen.cursor_column > 0) --*screen.cursor_column;
      break;
    case kLineFeed:
      line_feed(screen);
      break;
    case kCarriageReturn:
      *screen.cursor_column = 0;
      break;
    default:
      teletype_character(screen, byte);
  }
}

void repeat_at_cursor(const Screen& screen, std::uint8_t character, std::uint8_t attribute,
                      std::uint16_t count) {
  // The sum is an int, so it does not wrap at 16 bits: cursor cell 1990 with count 20 gives 2010,
  // cut to 2000, and ten cells are written.
  const int end = smaller(cursor_cell(screen) + count, kCells);
  for (int cell = cursor_cell(screen); cell < end; ++cell) {
    put_cell(screen, cell, character, attribute);
  }
}

void store(const Screen& screen, std::uint16_t cell, const std::uint8_t* characters,
           std::uint16_t count, std::uint8_t attribute) {
  // A start past the screen writes nothing: cell 3000 is already beyond the end of 2000.
  const int end = smaller(cell + count, kCells);
  for (int at = cell; at < end; ++at) put_cell(screen, at, characters[at - cell], attribute);
}

}  // namespace platform::bios_screen
