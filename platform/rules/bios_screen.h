// The BIOS rules of a PC text screen, 80 by 25, one display page: video
// memory, the cursor, scrolling a window, the teletype. Both machines that
// keep the screen in memory (POSIX, in memory) draw through this one unit.
// Freestanding: no heap, no library code.
#pragma once

#include <cstdint>

namespace platform::bios_screen {

inline constexpr int kRows = 25;
inline constexpr int kColumns = 80;
inline constexpr int kCells = kRows * kColumns;
inline constexpr int kLastRow = kRows - 1;
inline constexpr int kLastColumn = kColumns - 1;
inline constexpr std::uint8_t kColorTextMode = 3;
inline constexpr std::uint8_t kMonochromeMode = 7;
inline constexpr std::uint16_t kColorCursor = 0x0607;
inline constexpr std::uint16_t kMonochromeCursor = 0x0B0C;
inline constexpr std::uint8_t kNormalAttribute = 0x07;
inline constexpr std::uint8_t kBlank = 0x20;

// What a presenter does around the screen's changes; any may be null.
struct Presenter {
  void (*before_scroll)();  // the terminal is about to move whole rows
  void (*scrolled)(int top, int bottom, int lines);
  void (*bell)();
};

// The screen's parts, where the machine keeps them: 2 bytes a cell
// (character, attribute), and whether the program wrote each cell.
struct Screen {
  std::uint8_t* memory;
  bool* written;
  std::uint8_t* cursor_row;
  std::uint8_t* cursor_column;
  Presenter presenter;
};

struct Window {
  int top;
  int left;
  int bottom;
  int right;
};

void put_cell(const Screen& screen, int cell, std::uint8_t character, std::uint8_t attribute);
// Every cell blank in the normal attribute, the cursor home.
void blank(const Screen& screen);
void place_cursor(const Screen& screen, int row, int column);
int cursor_cell(const Screen& screen);
// Lines of 0, or more than the window has, blank it. Whole rows that move
// are moved by the presenter too.
void scroll_up(const Screen& screen, const Window& window, int lines, std::uint8_t attribute);
// The window cut to the screen; false when nothing of it is left.
bool clip(Window& window);
// One byte at the cursor as the BIOS teletype writes it (CR, LF, BS, BEL;
// scrolls the whole screen).
void teletype(const Screen& screen, std::uint8_t byte);
// Function 09h: count cells from the cursor on, the cursor stays.
void repeat_at_cursor(const Screen& screen, std::uint8_t character, std::uint8_t attribute,
                      std::uint16_t count);
// Count characters from the cell on, each with the attribute.
void store(const Screen& screen, std::uint16_t cell, const std::uint8_t* characters,
           std::uint16_t count, std::uint8_t attribute);

}  // namespace platform::bios_screen
