// The screen as lines, for a terminal without cursor addressing: the text of
// each row in the order the cursor passes the rows, no escape sequence at
// all. The presenter calls these at its drawing points.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/posix/video.h"

namespace platform::posix {

// A terminal without cursor addressing gets the screen's rows as lines: what
// of each row has gone out, and the row that the terminal's line shows.
struct LineOutput {
  int row;                                     // the screen row of the terminal's line
  std::array<std::uint8_t, kScreenRows> sent;  // columns of each row sent
  std::array<bool, kScreenRows> ended;         // a line end followed them
  int blank_lines;                             // passed, waiting for text below them
  bool driver_adds_cr;                         // the terminal's driver sends LF as CR LF
};

struct PresenterState;  // presenter.h

// At boot: nothing has gone out to the terminal on fd; its line shows the
// cursor's row.
void start_lines(LineOutput& lines, int cursor_row, int fd);
// Appends what the rows gained since the last drawing.
void present_lines(std::string& out, PresenterState& p);
// Rows top to bottom of video memory have just moved up by lines.
void lines_scrolled(std::string& out, PresenterState& p, int top, int bottom, int lines);
// At the end: the terminal's line ended when text stands on it, so that
// what comes next starts a line of its own; blank lines still waiting go out.
void end_lines(std::string& out, PresenterState& p);

}  // namespace platform::posix
