// The screen as lines. The terminal's line shows one screen row, the one the
// cursor is on: at each drawing it gets what that row gained, trailing
// blanks left out. When the cursor moves down, the row it left and each row
// it passed go out whole, each ended by CR LF (a lone LF where the terminal's
// driver makes it CR LF); blank rows go out only once text
// follows them or at the end, so that a cursor sent down to blank the last
// row and back up (the console's clear) leaves no empty lines. When the
// cursor moves up, the row it left is ended. A row goes out once: one that
// the cursor comes back to sends only what stands beyond the columns already
// sent, as a new line with blanks before it. Rows the cursor never reaches (a
// status row) never go out. A screen blanked all over, or a row blanked after
// its text went out, starts afresh.
#include "platform/posix/line_output.h"

#include <termios.h>

#include <string_view>

#include "platform/posix/presenter.h"
#include "platform/posix/video.h"

namespace platform::posix {
namespace {

std::uint8_t character_at(int row, int column) {
  return video().memory[2 * static_cast<std::size_t>(row * kScreenColumns + column)];
}

// The row's columns up to its last one that is not blank.
int text_length(int row) {
  for (int column = kScreenColumns; column > 0; --column) {
    if (cp437_glyph(character_at(row, column - 1)) != U' ') return column;
  }
  return 0;
}

void forget_row(LineOutput& lines, int row) {
  lines.sent[static_cast<std::size_t>(row)] = 0;
  lines.ended[static_cast<std::size_t>(row)] = false;
}

void forget_blanked_rows(LineOutput& lines) {
  bool screen_blank = true;
  for (int row = 0; row < kScreenRows; ++row) screen_blank = screen_blank && text_length(row) == 0;
  for (int row = 0; row < kScreenRows; ++row) {
    if (screen_blank || (text_length(row) == 0 && lines.sent[static_cast<std::size_t>(row)] > 0)) {
      forget_row(lines, row);
    }
  }
}

bool has_new_text(const LineOutput& lines, int row) {
  return text_length(row) > lines.sent[static_cast<std::size_t>(row)];
}

void end_terminal_line(std::string& out, const LineOutput& lines) {
  out += lines.driver_adds_cr ? "\n" : "\r\n";
}

void send_blank_lines(std::string& out, LineOutput& lines) {
  for (; lines.blank_lines > 0; --lines.blank_lines) end_terminal_line(out, lines);
}

void send_text(std::string& out, PresenterState& p, int row) {
  const auto at = static_cast<std::size_t>(row);
  LineOutput& lines = p.lines;
  const int length = text_length(row);
  if (length <= lines.sent[at]) return;
  send_blank_lines(out, lines);
  if (lines.ended[at]) {
    out.append(lines.sent[at], ' ');
    lines.ended[at] = false;
  }
  for (int column = lines.sent[at]; column < length; ++column) {
    append_glyph(out, character_at(row, column), p.charset);
  }
  lines.sent[at] = static_cast<std::uint8_t>(length);
}

void end_line(std::string& out, PresenterState& p, int row) {
  const auto at = static_cast<std::size_t>(row);
  send_text(out, p, row);
  if (p.lines.sent[at] > 0) {
    end_terminal_line(out, p.lines);
  } else {
    ++p.lines.blank_lines;
  }
  p.lines.ended[at] = true;
}

// A row that the cursor left downwards or passed: a line of its own, blank
// or not, unless it already went out whole.
void pass_row(std::string& out, PresenterState& p, int row) {
  if (!p.lines.ended[static_cast<std::size_t>(row)] || has_new_text(p.lines, row)) {
    end_line(out, p, row);
  }
}

// The row that the cursor left upwards: its line ends if it holds text; the
// blank rows passed on the way down were no lines.
void leave_row(std::string& out, PresenterState& p, int row) {
  const auto at = static_cast<std::size_t>(row);
  if ((p.lines.sent[at] > 0 && !p.lines.ended[at]) || has_new_text(p.lines, row)) {
    end_line(out, p, row);
  }
  p.lines.blank_lines = 0;
}

}  // namespace

void start_lines(LineOutput& lines, int cursor_row, int fd) {
  termios settings{};
  lines.driver_adds_cr = tcgetattr(fd, &settings) == 0 && (settings.c_oflag & OPOST) != 0 &&
                         (settings.c_oflag & ONLCR) != 0;
  lines.row = cursor_row;
  lines.sent.fill(0);
  lines.ended.fill(false);
  lines.blank_lines = 0;
}

void present_lines(std::string& out, PresenterState& p) {
  LineOutput& lines = p.lines;
  forget_blanked_rows(lines);
  const int cursor = video().cursor_row;
  if (cursor > lines.row) {
    for (int row = lines.row; row < cursor; ++row) pass_row(out, p, row);
  } else if (cursor < lines.row) {
    leave_row(out, p, lines.row);
  }
  lines.row = cursor;
  send_text(out, p, cursor);
}

void lines_scrolled(std::string& out, PresenterState& p, int top, int bottom, int lines) {
  LineOutput& output = p.lines;
  if (output.row >= top && output.row <= bottom) {
    if (output.row - lines >= top) {
      output.row -= lines;
    } else {
      // The terminal's line scrolled off the screen: it ends.
      const auto at = static_cast<std::size_t>(output.row);
      if (output.sent[at] > 0 && !output.ended[at]) end_terminal_line(out, output);
      output.row = top;
    }
  }
  for (int row = top; row <= bottom; ++row) {
    const auto at = static_cast<std::size_t>(row);
    if (row + lines <= bottom) {
      output.sent[at] = output.sent[at + static_cast<std::size_t>(lines)];
      output.ended[at] = output.ended[at + static_cast<std::size_t>(lines)];
    } else {
      forget_row(output, row);
    }
  }
}

void end_lines(std::string& out, PresenterState& p) {
  const auto at = static_cast<std::size_t>(p.lines.row);
  if (p.lines.sent[at] > 0 && !p.lines.ended[at]) end_terminal_line(out, p.lines);
  send_blank_lines(out, p.lines);
}

}  // namespace platform::posix
