// Video memory and the cursor as the machine's state holds them, screens that
// the terminal tests have a program leave there, and video memory read back
// as glyphs.
#pragma once

#include <cstdint>
#include <string>

namespace tamrix::test {

// The machine's video memory of page 0 (2 bytes a cell, 80 x 25), read in
// its state.
const std::uint8_t* video_memory();
// The BIOS cursor, the cursor type last set and the video mode.
struct CursorState {
  std::uint8_t row;
  std::uint8_t column;
  std::uint16_t shape;
  std::uint8_t mode;
};
CursorState cursor_state();

// Columns left to left + width - 1 of a row of video memory, as glyphs.
std::u32string memory_row(int row, int width, int left = 0);
// The text stored in video memory from row, column on, in attribute 07h.
void store_text(int row, int column, const std::string& text);
// The console's clear: the text window, then the last row, then the cursor.
void clear_like_the_console();
// An 80-column line that starts with its number and holds box-drawing bytes.
std::string numbered_line(int n);
// The screen a program leaves: lines written and scrolled in the text window,
// a status row at the bottom, the print position on an empty row.
void program_screen();

}  // namespace tamrix::test
