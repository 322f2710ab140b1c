// The terminal presenter: video memory mirrored to the terminal, changed cells
// only, each byte by its CP437 glyph in the terminal's character set, all in
// the terminal's own colours (attribute 07h), with the sequences that the
// terminal's terminfo entry gives and only those. A terminal smaller than the
// screen shows the part of it that holds the cursor, and that view follows
// the cursor. A terminal without cursor addressing gets the rows as lines
// (line_output.cpp).
#include "platform/posix/presenter.h"

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include "platform/machine.h"
#include "platform/posix/core.h"
#include "platform/posix/cp437.h"
#include "platform/posix/line_output.h"
#include "platform/posix/terminal.h"
#include "platform/posix/terminfo.h"
#include "platform/posix/transfers.h"
#include "platform/posix/video.h"

namespace platform::posix {
namespace {

constexpr std::uint8_t kBlank = 0x20;

PresenterState& presenter() {
  static PresenterState state;
  return state;
}

std::uint8_t character_at(int cell) {
  return video().memory[2 * static_cast<std::size_t>(cell)];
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

int terminal_cell(int row, int column) {
  return row * kScreenColumns + column;
}

// The screen cell that the view puts in this cell of the terminal.
int screen_cell(const PresenterState& p, int row, int column) {
  return (p.view_top + row) * kScreenColumns + p.view_left + column;
}

// A cell the program never wrote keeps the terminal's own contents, unless
// the presenter drew another cell there before the view moved.
bool needs_drawing(const PresenterState& p, int row, int column) {
  const int cell = screen_cell(p, row, column);
  const std::uint16_t shown = p.shown[terminal_cell(row, column)];
  if (!video().written[cell] && shown == kUnknownCell) return false;
  return !shows(shown, character_at(cell));
}

// The first of count rows (or columns) out of total, moved as little as it
// takes to hold the one at.
int follow(int first, int count, int total, int at) {
  if (at >= first + count) first = at - count + 1;
  if (at < first) first = at;
  return std::clamp(first, 0, total - count);
}

// A start line past the end line, or bit 5 of the start line: no cursor.
bool cursor_hidden(std::uint16_t shape) {
  const int start = shape >> 8;
  const int end = shape & 0xFF;
  return (start & 0x20) != 0 || (start & 0x1F) > (end & 0x1F);
}

void move_to(std::string& out, PresenterState& p, int row, int column) {
  if (p.row == row && p.column == column) return;
  out += cursor_to(p.controls, row, column);
  p.row = row;
  p.column = column;
}

// The cursor is hidden only on a terminal that can show it again.
bool hides_cursor(const TerminalControls& controls) {
  return !controls.hide.empty() && !controls.show.empty();
}

void set_cursor_visible(std::string& out, PresenterState& p, bool visible) {
  if (!hides_cursor(p.controls) || p.cursor_visible == static_cast<int>(visible)) return;
  out += visible ? p.controls.show : p.controls.hide;
  p.cursor_visible = visible;
}

// What the signal handler sends to give the terminal back, made ready for the
// terminal's size: the scroll region reset with the cursor saved around it
// (the reset homes it), then autowrap and the cursor back on.
void prepare_give_back(PresenterState& p) {
  const TerminalControls& c = p.controls;
  std::string text;
  if (!c.region.empty()) text = c.save + scroll_region(c, 0, p.rows - 1) + c.restore;
  if (p.wrap_stopped) text += c.wrap_on;
  if (hides_cursor(c)) text += c.show;
  if (text.size() > p.give_back.size()) text.clear();
  p.give_back_length = 0;
  std::copy(text.begin(), text.end(), p.give_back.begin());
  p.give_back_length = text.size();
}

void forget_shown(PresenterState& p) {
  p.shown.fill(kUnknownCell);
  p.row = -1;
  p.column = -1;
  p.region_top = 0;
  p.region_bottom = 0;
}

// A terminal that changed its size may have moved or dropped what it showed:
// it gets a view of its new size that holds the cursor.
void measure(PresenterState& p) {
  const TerminalSize size = terminal_size(p.fd);
  if (size.rows == p.rows && size.columns == p.columns) return;
  p.rows = size.rows;
  p.columns = size.columns;
  forget_shown(p);
  prepare_give_back(p);
  const VideoHardware& video = posix::video();
  p.view_top = follow(0, visible_rows(p), kScreenRows, video.cursor_row);
  p.view_left = follow(0, visible_columns(p), kScreenColumns, video.cursor_column);
}

bool any_change(const PresenterState& p) {
  for (int row = 0; row < visible_rows(p); ++row) {
    for (int column = 0; column < visible_columns(p); ++column) {
      if (needs_drawing(p, row, column)) return true;
    }
  }
  return false;
}

bool screen_blank() {
  for (int cell = 0; cell < kScreenCells; ++cell) {
    if (!video().written[cell] || !shows(kBlank, character_at(cell))) return false;
  }
  return true;
}

bool shown_blank(const PresenterState& p) {
  for (int row = 0; row < visible_rows(p); ++row) {
    for (int column = 0; column < visible_columns(p); ++column) {
      if (!shows(p.shown[terminal_cell(row, column)], kBlank)) return false;
    }
  }
  return true;
}

// Erases the terminal where it can (from its home on, or by its clear); false
// where it cannot, and the blanks are drawn.
bool erase_screen(std::string& out, PresenterState& p) {
  const TerminalControls& c = p.controls;
  if (!c.erase_below.empty()) {
    move_to(out, p, 0, 0);
    out += c.erase_below;
  } else if (!c.clear_all.empty()) {
    // Not every terminal homes the cursor at this clear (ANSI.SYS's does).
    out += c.clear_all;
    p.row = -1;
    p.column = -1;
  } else {
    return false;
  }
  for (int row = 0; row < visible_rows(p); ++row) {
    for (int column = 0; column < visible_columns(p); ++column) {
      p.shown[terminal_cell(row, column)] = kBlank;
    }
  }
  return true;
}

// The cells from this one on in its row that need drawing and are blank.
int blank_run(const PresenterState& p, int row, int column) {
  int run = 0;
  for (int at = column; at < visible_columns(p); ++at) {
    if (!needs_drawing(p, row, at) || !shows(kBlank, character_at(screen_cell(p, row, at)))) break;
    ++run;
  }
  return run;
}

// A glyph in the terminal's last cell would scroll it on a terminal that
// wraps at once and cannot stop wrapping: that cell is left as it is.
bool last_cell_scrolls(const PresenterState& p, int row, int column) {
  const TerminalControls& c = p.controls;
  return row == p.rows - 1 && column == p.columns - 1 && c.wraps && !c.wrap_waits &&
         !p.wrap_stopped;
}

void draw_glyph(std::string& out, PresenterState& p, int row, int column) {
  const std::uint8_t character = character_at(screen_cell(p, row, column));
  p.shown[terminal_cell(row, column)] = character;
  if (last_cell_scrolls(p, row, column)) return;
  move_to(out, p, row, column);
  append_glyph(out, character, p.charset);
  // Past the last column the cursor stands wherever the terminal's wrapping
  // left it.
  p.column = column + 1 < p.columns ? column + 1 : -1;
}

// A run of blank cells is erased in place where it reaches the terminal's
// last column (to the end of the line), or where the terminal erases a count
// of characters and the run is long enough to gain by it.
bool erases(const PresenterState& p, int column, int run) {
  constexpr int kShortestErase = 4;
  const TerminalControls& c = p.controls;
  if (column + run == p.columns && !c.erase_to_end.empty()) return true;
  return run >= kShortestErase && !c.erase_count.empty();
}

// Erases a run of blank cells in place; the cursor does not move.
void erase_run(std::string& out, PresenterState& p, int row, int column, int run) {
  move_to(out, p, row, column);
  out += column + run == p.columns && !p.controls.erase_to_end.empty()
             ? p.controls.erase_to_end
             : erase_characters(p.controls, run);
  for (int at = column; at < column + run; ++at) p.shown[terminal_cell(row, at)] = kBlank;
}

void draw_row(std::string& out, PresenterState& p, int row) {
  for (int column = 0; column < visible_columns(p);) {
    if (!needs_drawing(p, row, column)) {
      ++column;
      continue;
    }
    set_cursor_visible(out, p, false);
    const int run = blank_run(p, row, column);
    if (run > 0 && erases(p, column, run)) {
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
  const VideoHardware& video = posix::video();
  move_to(out, p, video.cursor_row - p.view_top, video.cursor_column - p.view_left);
  set_cursor_visible(out, p, !cursor_hidden(video.cursor_shape));
}

void shift_shown(PresenterState& p, int top, int last, int lines) {
  for (int row = top; row <= last; ++row) {
    for (int column = 0; column < kScreenColumns; ++column) {
      const int cell = terminal_cell(row, column);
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
  out += scroll_region(p.controls, top, last);
  p.region_top = top + 1;
  p.region_bottom = last + 1;
  // Setting the region homes the terminal's cursor.
  p.row = 0;
  p.column = 0;
}

// Whether the terminal can move its rows top to last up: in a scroll region,
// or all of them at its last row. Where it cannot, the rows are drawn anew.
bool can_scroll(const PresenterState& p, int top, int last) {
  const TerminalControls& c = p.controls;
  if (c.index_down.empty()) return false;
  return !c.region.empty() || (top == 0 && last == p.rows - 1);
}

// Terminal rows top to last move up by lines, as the cells they show did.
void scroll_terminal(std::string& out, PresenterState& p, int top, int last, int lines) {
  set_cursor_visible(out, p, false);
  if (!p.controls.region.empty()) set_region(out, p, top, last);
  move_to(out, p, last, 0);
  for (int line = 0; line < lines; ++line) out += p.controls.index_down;
  shift_shown(p, top, last, lines);
}

// The view moves to hold the cursor. Moved down by fewer rows than the
// terminal has, what it shows scrolls up with it, so only the new rows are
// drawn.
void follow_cursor(std::string& out, PresenterState& p) {
  const VideoHardware& video = posix::video();
  const int top = follow(p.view_top, visible_rows(p), kScreenRows, video.cursor_row);
  const int down = top - p.view_top;
  p.view_top = top;
  p.view_left = follow(p.view_left, visible_columns(p), kScreenColumns, video.cursor_column);
  if (p.taken_over && down > 0 && down < visible_rows(p) && can_scroll(p, 0, visible_rows(p) - 1)) {
    scroll_terminal(out, p, 0, visible_rows(p) - 1, down);
  }
}

void end_on_signal(int number) {
  restore_keyboard();
  const PresenterState& p = presenter();
  if (p.taken_over) {
    write_terminal(p.fd, std::string_view(p.give_back.data(), p.give_back_length));
    if (p.settings_saved) restore_settings(p.fd, p.settings);
  }
  raise(number);
}

void take_over(std::string& out, PresenterState& p) {
  const TerminalControls& c = p.controls;
  p.taken_over = true;
  p.settings_saved = stop_echo(p.fd, p.settings);
  // The terminal's own colours stand for attribute 07h; a glyph in the last
  // column must not wrap.
  out += c.plain_text;
  if (c.wraps && !c.wrap_off.empty()) {
    out += c.wrap_off;
    p.wrap_stopped = true;
  }
  prepare_give_back(p);
  catch_ending_signals(end_on_signal);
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

// Whether text stands in the cursor's row from the cursor on: what the next
// program writes there would mix with it.
bool text_from_cursor(const PresenterState& p) {
  const VideoHardware& video = posix::video();
  const int row = video.cursor_row - p.view_top;
  for (int column = video.cursor_column - p.view_left; column < visible_columns(p); ++column) {
    if (!shows(kBlank, character_at(screen_cell(p, row, column)))) return true;
  }
  return false;
}

// The cursor shown at the print position, which the view holds. The shell
// writes its prompt where the cursor stands: with text there, the cursor goes
// to a new line below it.
std::string end_sequence(const PresenterState& p) {
  const TerminalControls& c = p.controls;
  const VideoHardware& video = posix::video();
  std::string out;
  if (!c.region.empty()) out += scroll_region(c, 0, p.rows - 1);
  if (p.wrap_stopped) out += c.wrap_on;
  out += cursor_to(c, video.cursor_row - p.view_top, video.cursor_column - p.view_left);
  if (text_from_cursor(p)) out += "\r\n";
  if (hides_cursor(c)) out += c.show;
  return out;
}

// The screen in place: the view follows the cursor, then what changed.
void draw_screen(std::string& out, PresenterState& p) {
  measure(p);
  follow_cursor(out, p);
  if (p.taken_over || any_change(p)) {
    if (!p.taken_over) take_over(out, p);
    draw_cells(out, p);
    place_cursor(out, p);
  }
}

void write_lines(std::string& out, PresenterState& p) {
  std::string text;
  present_lines(text, p);
  if (text.empty()) return;
  if (!p.taken_over) take_over(out, p);
  out += text;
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
  if (p.fd < 0) return;
  p.controls = terminal_controls(std::getenv("TERM"), p.fd);
  p.charset = terminal_charset();
  start_lines(p.lines, video().cursor_row, p.fd);
}

void present_screen() {
  send_standard_output();
  PresenterState& p = presenter();
  if (p.fd < 0) return;
  std::string out;
  if (p.controls.addressed) {
    draw_screen(out, p);
  } else {
    write_lines(out, p);
  }
  out.append(static_cast<std::size_t>(p.bells), '\a');
  p.bells = 0;
  send(out, p);
}

void presenter_scrolled(int top, int bottom, int lines) {
  PresenterState& p = presenter();
  if (p.fd < 0) return;
  std::string out;
  if (!p.controls.addressed) {
    lines_scrolled(out, p, top, bottom, lines);
    send(out, p);
    return;
  }
  measure(p);
  // The rows of the view that moved, as terminal rows.
  const int first = std::max(top, p.view_top) - p.view_top;
  const int last = std::min(bottom, p.view_top + visible_rows(p) - 1) - p.view_top;
  // A region of one row, or a scroll past all its rows, is left to the drawing.
  if (last <= first || lines > last - first || !can_scroll(p, first, last)) return;
  if (!p.taken_over) take_over(out, p);
  scroll_terminal(out, p, first, last, lines);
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
    std::string out;
    if (p.controls.addressed) {
      out = end_sequence(p);
    } else {
      end_lines(out, p);
    }
    send(out, p);
    give_back(p);
  }
  release(p);
}

}  // namespace platform::posix
