// The terminal presenter: the PC text screen in video memory drawn in the
// terminal that the process has, changed cells only. present_screen() and
// finish_presenter() are its drawing points.
#pragma once

#include <termios.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/posix/core.h"
#include "platform/posix/cp437.h"
#include "platform/posix/line_output.h"
#include "platform/posix/terminfo.h"
#include "platform/posix/video.h"

namespace platform::posix {

// A cell of the shown copy that the terminal may hold anything in.
inline constexpr std::uint16_t kUnknownCell = 0x100;

// What the terminal shows, as far as the presenter has drawn it. A terminal
// smaller than the screen is a view onto it: the screen's view_top row and
// view_left column are drawn in the terminal's first row and column.
struct PresenterState {
  int fd = -1;   // -1: the screen exists only in memory
  bool owns_fd;  // the controlling terminal, opened by the presenter
  TerminalControls controls;
  Charset charset;
  bool taken_over;    // something has been drawn
  bool wrap_stopped;  // the terminal's autowrap is off until the end
  int rows;           // the terminal's size at the last drawing
  int columns;
  int view_top;
  int view_left;
  // The byte drawn in each terminal cell (kScreenColumns a row), or kUnknownCell.
  std::array<std::uint16_t, kScreenCells> shown;
  int row = -1;  // where the terminal's cursor stands; -1 unknown
  int column = -1;
  int cursor_visible = -1;  // -1 unknown
  int region_top;           // the terminal's scroll region, rows from 1; 0 none set
  int region_bottom;
  int bells;  // rung since the last drawing
  bool settings_saved;
  termios settings;  // the terminal's settings before the take-over
  // What a signal handler sends to give the terminal back, made ready beforehand.
  std::array<char, 128> give_back;
  std::size_t give_back_length;
  LineOutput lines;
};

// At boot: the terminal to draw in, if the setup asks for one. Nothing is
// drawn before the program changes the screen.
void start_presenter(const MachineSetup& setup);
// Rows top to bottom (from 0, full width) of video memory have just moved up
// by lines, after the screen was drawn: the terminal scrolls the same rows.
void presenter_scrolled(int top, int bottom, int lines);
// The BIOS rang the bell: a BEL goes out at the next drawing.
void presenter_bell();
// Draws the changed cells and the cursor on the terminal, if there is one.
void present_screen();
// At the end of the process: the last changes drawn, the cursor shown, the
// terminal as it was found.
void finish_presenter();

}  // namespace platform::posix
