// The terminal presenter: video memory mirrored to the terminal, changed cells
// only, each byte by its CP437 glyph, all in the terminal's own colours
// (attribute 07h). Rows and columns that the terminal lacks are not drawn.
#include "platform/posix/presenter.h"

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <string_view>

#include "platform/posix/cp437.h"
#include "platform/posix/internal.h"
#include "platform/posix/machine_state.h"
#include "platform/posix/terminal.h"

namespace platform::posix {
namespace {

constexpr std::uint8_t kBlank = 0x20;
// Saves the cursor around the scroll-region reset (which homes it), then
// autowrap and the cursor back on: all a signal handler can do.
constexpr std::string_view kGiveBackOnSignal = "\0337\033[r\0338\033[?7h\033[?25h";

PresenterState& presenter() {
  return machine().video.presenter;
}

std::uint8_t character_at(int cell) {
  return machine().video.memory[2 * static_cast<std::size_t>(cell)];
}

int visible_rows(const PresenterState& p) {
  return std::min(p.rows, kScreenRows);
}
int visible_columns(const PresenterState& p) {
  return std::min(p.columns, kScreenColumns);
}

bool shows(std::uint16_t shown, std::uint8_t character) {
  return shown != kUnknownCell &&
         cp437_glyph(static_cast<std::uint8_t>(shown)) == cp437_glyph(character);
}

bool needs_drawing(const PresenterState& p, int cell) {
  return machine().video.written[cell] && !shows(p.shown[cell], character_at(cell));
}

// A start line past the end line, or bit 5 of the start line: no cursor.
bool cursor_hidden(std::uint16_t shape) {
  const int start = shape >> 8;
  const int end = shape & 0xFF;
  return (start & 0x20) != 0 || (start & 0x1F) > (end & 0x1F);
}

std::string position(int row, int column) {
  return "\033[" + std::to_string(row + 1) + ';' + std::to_string(column + 1) + 'H';
}

void move_to(std::string& out, PresenterState& p, int row, int column) {
  if (p.row == row && p.column == column) return;
  out += position(row, column);
  p.row = row;
  p.column = column;
}

void set_cursor_visible(std::string& out, PresenterState& p, bool visible) {
  if (p.cursor_visible == static_cast<int>(visible)) return;
  out += visible ? "\033[?25h" : "\033[?25l";
  p.cursor_visible = visible;
}

void forget_shown(PresenterState& p) {
  p.shown.fill(kUnknownCell);
  p.row = -1;
  p.column = -1;
  p.region_top = 0;
  p.region_bottom = 0;
}

// A terminal that changed its size may have moved or dropped what it showed.
void measure(PresenterState& p) {
  const TerminalSize size = terminal_size(p.fd);
  if (size.rows == p.rows && size.columns == p.columns) return;
  p.rows = size.rows;
  p.columns = size.columns;
  forget_shown(p);
}

bool any_change(const PresenterState& p) {
  for (int row = 0; row < visible_rows(p); ++row) {
    for (int column = 0; column < visible_columns(p); ++column) {
      if (needs_drawing(p, row * kScreenColumns + column)) return true;
    }
  }
  return false;
}

bool screen_blank() {
  for (int cell = 0; cell < kScreenCells; ++cell) {
    if (!machine().video.written[cell] || !shows(kBlank, character_at(cell))) return false;
  }
  return true;
}

bool shown_blank(const PresenterState& p) {
  for (int row = 0; row < visible_rows(p); ++row) {
    for (int column = 0; column < visible_columns(p); ++column) {
      if (!shows(p.shown[row * kScreenColumns + column], kBlank)) return false;
    }
  }
  return true;
}

void erase_screen(std::string& out, PresenterState& p) {
  out += "\033[2J";
  for (int row = 0; row < visible_rows(p); ++row) {
    for (int column = 0; column < visible_columns(p); ++column) {
      p.shown[row * kScreenColumns + column] = kBlank;
    }
  }
}

// The cells from this one on in its row that need drawing and are blank.
int blank_run(const PresenterState& p, int row, int column) {
  int run = 0;
  for (int at = column; at < visible_columns(p); ++at) {
    const int cell = row * kScreenColumns + at;
    if (!needs_drawing(p, cell) || !shows(kBlank, character_at(cell))) break;
    ++run;
  }
  return run;
}

void draw_glyph(std::string& out, PresenterState& p, int row, int column) {
  const int cell = row * kScreenColumns + column;
  move_to(out, p, row, column);
  append_glyph(out, character_at(cell));
  p.shown[cell] = character_at(cell);
  // Without autowrap the terminal's cursor stays in its last column.
  p.column = column + 1 < p.columns ? column + 1 : -1;
}

// Erases a run of blank cells in place; the cursor does not move.
void erase_run(std::string& out, PresenterState& p, int row, int column, int run) {
  move_to(out, p, row, column);
  out += "\033[" + std::to_string(run) + 'X';
  for (int at = column; at < column + run; ++at) p.shown[row * kScreenColumns + at] = kBlank;
}

void draw_row(std::string& out, PresenterState& p, int row) {
  constexpr int kShortestErase = 4;
  for (int column = 0; column < visible_columns(p);) {
    if (!needs_drawing(p, row * kScreenColumns + column)) {
      ++column;
      continue;
    }
    set_cursor_visible(out, p, false);
    const int run = blank_run(p, row, column);
    if (run >= kShortestErase) {
      erase_run(out, p, row, column, run);
      column += run;
    } else {
      draw_glyph(out, p, row, column);
      ++column;
    }
  }
}

void draw_cells(std::string& out, PresenterState& p) {
  if (screen_blank() && !shown_blank(p)) {
    set_cursor_visible(out, p, false);
    erase_screen(out, p);
  }
  for (int row = 0; row < visible_rows(p); ++row) draw_row(out, p, row);
}

void place_cursor(std::string& out, PresenterState& p) {
  const VideoHardware& video = machine().video;
  move_to(out, p, std::min<int>(video.cursor_row, p.rows - 1),
          std::min<int>(video.cursor_column, p.columns - 1));
  set_cursor_visible(out, p, !cursor_hidden(video.cursor_shape));
}

void shift_shown(PresenterState& p, int top, int last, int lines) {
  for (int row = top; row <= last; ++row) {
    for (int column = 0; column < kScreenColumns; ++column) {
      const int cell = row * kScreenColumns + column;
      if (row + lines <= last) {
        p.shown[cell] = p.shown[cell + lines * kScreenColumns];
      } else {
        p.shown[cell] = column < p.columns ? kBlank : kUnknownCell;
      }
    }
  }
}

void set_region(std::string& out, PresenterState& p, int top, int last) {
  if (p.region_top == top + 1 && p.region_bottom == last + 1) return;
  out += "\033[" + std::to_string(top + 1) + ';' + std::to_string(last + 1) + 'r';
  p.region_top = top + 1;
  p.region_bottom = last + 1;
  // Setting the region homes the terminal's cursor.
  p.row = 0;
  p.column = 0;
}

void end_on_signal(int number) {
  restore_keyboard();
  const PresenterState& p = presenter();
  if (p.taken_over) {
    write_terminal(p.fd, kGiveBackOnSignal);
    if (p.settings_saved) restore_settings(p.fd, p.settings);
  }
  raise(number);
}

void take_over(std::string& out, PresenterState& p) {
  p.taken_over = true;
  p.settings_saved = stop_echo(p.fd, p.settings);
  catch_ending_signals(end_on_signal);
  // The terminal's own colours stand for attribute 07h; a glyph in the last
  // column must not wrap.
  out += "\033[0m\033[?7l";
}

void give_back(PresenterState& p) {
  if (p.settings_saved) restore_settings(p.fd, p.settings);
  p.settings_saved = false;
  release_ending_signals(end_on_signal);
  p.taken_over = false;
}

void release(PresenterState& p) {
  if (p.owns_fd) close(p.fd);
  p.fd = -1;
  p.owns_fd = false;
}

void send(std::string_view out, PresenterState& p) {
  if (out.empty() || write_terminal(p.fd, out)) return;
  // The terminal is gone: the screen goes on in memory only.
  give_back(p);
  release(p);
}

std::string end_sequence(const PresenterState& p) {
  const VideoHardware& video = machine().video;
  std::string out = "\033[r\033[?7h";
  if (video.cursor_row < p.rows) {
    out += position(video.cursor_row, std::min<int>(video.cursor_column, p.columns - 1));
  } else {
    // The print position lies below a small terminal: a new line under what it shows.
    out += position(p.rows - 1, 0) + "\r\n";
  }
  return out + "\033[?25h";
}

}  // namespace

void start_presenter(const MachineSetup& setup) {
  PresenterState& p = presenter();
  release_ending_signals(end_on_signal);
  release(p);
  p = PresenterState{};
  forget_shown(p);
  if (!setup.present_on_terminal) return;
  if (setup.terminal_fd >= 0) {
    p.fd = setup.terminal_fd;
  } else {
    p.fd = find_terminal(p.owns_fd);
  }
}

void present_screen() {
  PresenterState& p = presenter();
  if (p.fd < 0) return;
  measure(p);
  std::string out;
  if (p.taken_over || any_change(p)) {
    if (!p.taken_over) take_over(out, p);
    draw_cells(out, p);
    place_cursor(out, p);
  }
  out.append(static_cast<std::size_t>(p.bells), '\a');
  p.bells = 0;
  send(out, p);
}

void presenter_scrolled(int top, int bottom, int lines) {
  PresenterState& p = presenter();
  if (p.fd < 0) return;
  measure(p);
  const int last = std::min(bottom, p.rows - 1);
  // A region of one row, or a scroll past all its rows, is left to the drawing.
  if (last <= top || lines > last - top) return;
  std::string out;
  if (!p.taken_over) take_over(out, p);
  set_cursor_visible(out, p, false);
  set_region(out, p, top, last);
  move_to(out, p, last, 0);
  for (int line = 0; line < lines; ++line) out += "\033D";
  shift_shown(p, top, last, lines);
  send(out, p);
}

void presenter_bell() {
  PresenterState& p = presenter();
  if (p.fd >= 0) ++p.bells;
}

void finish_presenter() {
  PresenterState& p = presenter();
  if (p.fd < 0) return;
  present_screen();
  if (p.taken_over) {
    send(end_sequence(p), p);
    give_back(p);
  }
  release(p);
}

}  // namespace platform::posix
