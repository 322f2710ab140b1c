// The console over the PC text screen: characters go straight into video
// memory, the BIOS scrolls, blanks and places the cursor. While standard
// output is not the console, text goes to DOS instead.
#include "runtime/console.h"

#include <array>
#include <cstddef>
#include <span>

#include "platform/machine.h"
#include "platform/rules/dos_name.h"
#include "runtime/error_report.h"
#include "runtime/run_end.h"

namespace runtime {
namespace {

// Keeps the print position and the screen's layout in one shared state and turns bytes into cells,
// cursor moves or DOS output. Start-up only reads the display; drawing and cursor placement go
// through ensure_taken_over(), which first carries out any mode set or scroll that was put off. A
// line passes from write_console_line() through make_room_for() to the screen rules or, when
// output is redirected, to DOS byte by byte. console_hand_over() and console_take_back() must
// enclose the run of another program, and console_restore() leaves the cursor in order at the end.
constexpr std::uint8_t kTextAttribute = 0x07;
constexpr std::uint16_t kHiddenShape = 0x2707;
constexpr std::uint16_t kColorShape = 0x0707;
constexpr std::uint16_t kMonochromeShape = 0x0C0C;
// No cursor type known: a mode set gives the BIOS's own.
constexpr std::uint16_t kShapeUnknown = 0xFFFF;
constexpr std::uint8_t kStandardRows = 25;
constexpr std::uint8_t kTabWidth = 8;
constexpr std::uint16_t kLongText = 256;
constexpr std::uint16_t kStandardOutput = 1;
constexpr std::uint16_t kStandardInput = 0;

constexpr std::uint8_t kBlank = 32;
constexpr std::uint8_t kBell = 7;
constexpr std::uint8_t kTab = 9;
constexpr std::uint8_t kLineFeed = 10;
constexpr std::uint8_t kHome = 11;
constexpr std::uint8_t kFormFeed = 12;
constexpr std::uint8_t kCarriageReturn = 13;
constexpr std::uint8_t kRight = 28;
constexpr std::uint8_t kLeft = 29;
constexpr std::uint8_t kUp = 30;
constexpr std::uint8_t kDown = 31;

ConsoleState state;

// --- Start-up ------------------------------------------------------------------

bool is_monochrome_mode(std::uint8_t mode) {
  // Mode 0Fh counts as monochrome here but not as text in is_text_mode(), so it gets the
  // monochrome layout together with a mode set.
  return mode == 0x07 || mode == 0x0F;
}
bool is_text_mode(std::uint8_t mode) {
  return mode <= 0x03 || mode == 0x07;
}

DisplayMode layout_of(const platform::VideoState& video) {
  if (is_monochrome_mode(video.mode)) return DisplayMode::kMonochrome80x25;
  return video.columns == 40 ? DisplayMode::kColor40x25 : DisplayMode::kColor80x25;
}

std::uint8_t columns_of(DisplayMode layout) {
  return layout == DisplayMode::kColor40x25 ? 40 : 80;
}

std::uint8_t bios_mode_of(DisplayMode layout) {
  switch (layout) {
    case DisplayMode::kColor40x25:
      return 0x01;
    case DisplayMode::kColor80x25:
      return 0x03;
    case DisplayMode::kMonochrome80x25:
      return 0x07;
  }
  return 0x03;
}

std::uint16_t normal_shape_of(DisplayMode layout) {
  return layout == DisplayMode::kMonochrome80x25 ? kMonochromeShape : kColorShape;
}

// The rows the display shows: 25 when the BIOS gives no font information.
std::uint8_t displayed_rows() {
  const std::uint8_t last_row = platform::font_rows();
  // The BIOS gives the number of the last row: 24 means 25 rows, 42 means 43.
  return last_row == 0 ? kStandardRows : static_cast<std::uint8_t>(last_row + 1);
}

// 43 or 50 rows that the font information reports are rows the adapter
// offers: only an adapter that has them answers that call with them.
bool is_tall(std::uint8_t rows) {
  return rows == 43 || rows == 50;
}

void read_display() {
  const platform::VideoState video = platform::read_video_state();
  const std::uint8_t rows = displayed_rows();
  state.layout = layout_of(video);
  state.columns = columns_of(state.layout);
  // All the tests must hold for the current mode to stay. Mode 03h with 30 rows fails the last
  // one, so it is set anew with 25 rows.
  const bool adopted = is_text_mode(video.mode) && video.columns == state.columns &&
                       (rows == kStandardRows || is_tall(rows));
  state.mode_reset_due = !adopted;
  // An adopted mode keeps its own number, so mode 02h is not turned into 03h.
  state.bios_mode = adopted ? video.mode : bios_mode_of(state.layout);
  state.rows = is_tall(rows) ? rows : kStandardRows;
  // Counted from 1, the window's last row is 24 of 25; the display's bottom row never scrolls.
  state.window_bottom = static_cast<std::uint8_t>(state.rows - 1);
  // A mode set shows page 0.
  state.page = adopted ? video.page : 0;
}

void read_start_up_cursor() {
  const platform::CursorInfo cursor = platform::read_cursor(state.page);
  state.normal_shape = normal_shape_of(state.layout);
  // The high byte is the cursor's first scan line and the low byte its last. A start past the end,
  // as in 2707h, is not kept for the exit; the normal shape takes its place.
  const bool odd_shape = (cursor.shape >> 8) > (cursor.shape & 0xFF);
  state.startup_shape = odd_shape ? state.normal_shape : cursor.shape;
  // This records the shape really in force, even an odd one, because set_shape() compares against
  // it.
  state.shape_set = cursor.shape;
  state.row = state.mode_reset_due ? 1 : static_cast<std::uint8_t>(cursor.row + 1);
  state.column = state.mode_reset_due ? 1 : static_cast<std::uint8_t>(cursor.column + 1);
  // A cursor on row 25 of 25 is below the window. The position becomes row 24, and the scroll that
  // makes room there waits for the take-over.
  if (state.row >= state.rows) {
    state.row = state.window_bottom;
    state.scroll_due = true;
  }
}

bool is_console(std::uint16_t handle) {
  // INT 21h function 44h, subfunction 00h: device information.
  const platform::DosResult info = platform::device_information(handle);
  // A handle that DOS reports an error for counts as redirected.
  if (info.error != 0) return false;
  const bool device = (info.value & platform::kDeviceCharacter) != 0;
  const bool console_device =
      (info.value & (platform::kDeviceConsoleInput | platform::kDeviceConsoleOutput)) != 0;
  return device && console_device;
}

// --- The cursor and the take-over ------------------------------------------------

void set_shape(std::uint16_t shape) {
  if (shape == state.shape_set) return;
  platform::set_cursor_type(shape);
  state.shape_set = shape;
}

void set_mode() {
  platform::set_video_mode(state.bios_mode);
  // A mode set gives 25 rows, so the 8x8 font has to be loaded after it to get 43 or 50 back.
  if (state.rows != kStandardRows) platform::load_8x8_font();
  // Without this, set_shape() could take the old shape for the current one and skip its call.
  state.shape_set = kShapeUnknown;
}

void scroll_text_window(std::uint8_t lines) {
  // The BIOS counts rows from 0, hence the subtraction. A count of 0 lines blanks the whole
  // window, which clear() uses.
  platform::scroll_window_up(lines, state.attribute, 0, 0,
                             static_cast<std::uint8_t>(state.window_bottom - 1),
                             static_cast<std::uint8_t>(state.columns - 1));
}

void take_over() {
  state.taken_over = true;
  if (state.mode_reset_due) {
    set_mode();
    state.mode_reset_due = false;
  }
  if (state.scroll_due) {
    scroll_text_window(1);
    state.scroll_due = false;
  }
  // Hiding comes last because a mode set brings a visible cursor back.
  set_shape(kHiddenShape);
}

void ensure_taken_over() {
  if (!state.taken_over) take_over();
}

struct CellPosition {
  std::uint8_t row;  // from 0
  std::uint8_t column;
};

// The cell the cursor stands on; with the wrap pending, the start of the next
// row, the cell after the last one written.
CellPosition cursor_cell() {
  // After column 80 of row 5 is written, column is 81 and row is still 5. Counted from 0, row 5 is
  // already the next row, so no addition is needed.
  if (state.column > state.columns) return {state.row, 0};
  return {static_cast<std::uint8_t>(state.row - 1), static_cast<std::uint8_t>(state.column - 1)};
}

void place_cursor() {
  ensure_taken_over();
  const CellPosition cell = cursor_cell();
  platform::set_cursor_position(state.page, cell.row, cell.column);
}

// --- The screen rules ------------------------------------------------------------

void screen_line_end() {
  ensure_taken_over();
  // The row can be past the window, since console_take_back() may read row 25; it is then brought
  // back to the last window row.
  if (state.row >= state.window_bottom) {
    scroll_text_window(1);
    state.row = state.window_bottom;
  } else {
    ++state.row;
  }
  state.column = 1;
  place_cursor();
}

// Stores characters at the print position, all on its row.
void store_characters(const std::uint8_t* characters, std::uint16_t count) {
  ensure_taken_over();
  // Cells count from 0 across the page: row 2, column 1 of 80 columns is cell 80.
  const auto cell = static_cast<std::uint16_t>((state.row - 1) * state.columns + state.column - 1);
  platform::store_cells(state.page, cell, characters, count, state.attribute);
  // The column may reach one past the last, 81 of 80. That value is the pending wrap, and the row
  // does not change yet.
  state.column = static_cast<std::uint8_t>(state.column + count);
  const CellPosition after = cursor_cell();
  platform::set_cursor_word(state.page, after.row, after.column);
}

void put_printable(std::uint8_t character) {
  // The wrap waits for a further character, so 80 characters and a line end take one row, not two.
  if (state.column > state.columns) screen_line_end();
  store_characters(&character, 1);
}

void put_tab() {
  // At least one blank is written, so a tab at a stop goes on to the next: column 1 moves to 9,
  // and so does column 8.
  do {
    put_printable(kBlank);
  } while ((state.column - 1) % kTabWidth != 0);
}

void move_right() {
  if (state.column < state.columns) {
    ++state.column;
  } else if (state.row < state.window_bottom) {
    ++state.row;
    state.column = 1;
  } else {
    // In the window's last row the cursor stops at the edge instead of scrolling; a pending wrap
    // at 81 becomes 80.
    state.column = state.columns;
  }
  place_cursor();
}

void move_left() {
  if (state.column > 1) {
    // From a pending wrap at 81 this gives 80, the cell of the character last written.
    state.column = static_cast<std::uint8_t>(state.column - 1);
  } else if (state.row > 1 && state.row <= state.window_bottom) {
    --state.row;
    state.column = state.columns;
  }
  place_cursor();
}

void move_up() {
  if (state.row > 1 && state.row <= state.window_bottom) --state.row;
  place_cursor();
}

void move_down() {
  if (state.row < state.window_bottom) ++state.row;
  place_cursor();
}

void clear() {
  ensure_taken_over();
  scroll_text_window(0);
  // The scroll leaves out the bottom row, so it is blanked by itself. Counted from 0,
  // window_bottom is exactly that row.
  platform::set_cursor_position(state.page, state.window_bottom, 0);
  platform::write_character_attribute(state.page, kBlank, state.attribute, state.columns);
  state.row = 1;
  state.column = 1;
  place_cursor();
}

void put_screen_byte(std::uint8_t byte) {
  switch (byte) {
    case kBell:
      // The bell leaves the print position alone and causes no take-over.
      platform::direct_console_output(kBell);  // INT 21h function 06h
      return;
    case kTab:
      return put_tab();
    // Each of the two bytes ends a line by itself, so CR followed by LF moves down two rows.
    case kLineFeed:
    case kCarriageReturn:
      return screen_line_end();
    case kHome:
      state.row = 1;
      state.column = 1;
      return place_cursor();
    case kFormFeed:
      return clear();
    case kRight:
      return move_right();
    case kLeft:
      return move_left();
    case kUp:
      return move_up();
    case kDown:
      return move_down();
    default:
      return put_printable(byte);
  }
}

bool holds_control_byte(std::span<const std::uint8_t> text) {
  for (const std::uint8_t byte : text) {
    if (byte < kBlank) return true;
  }
  return false;
}

void write_screen_text(std::span<const std::uint8_t> text) {
  // At column 78 three characters fit, as 77 + 3 is 80. With a wrap pending, 80 + 1 is too many,
  // and the text goes byte by byte so that put_printable() can wrap it.
  const bool fits = state.column - 1 + text.size() <= state.columns;
  if (fits && !holds_control_byte(text)) {
    // Empty text draws nothing and so does not take the screen over.
    if (!text.empty()) store_characters(text.data(), static_cast<std::uint16_t>(text.size()));
    return;
  }
  for (const std::uint8_t byte : text) put_screen_byte(byte);
}

// --- The DOS rules -----------------------------------------------------------------

// The result is not looked at: what DOS does not take is lost.
void write_to_dos(std::uint8_t byte) {
  platform::write_handle(kStandardOutput, &byte, 1);
}  // 40h

std::uint16_t next_tab_stop(std::uint16_t column) {
  // Columns 1 to 8 give 9, and column 9 gives 17.
  return static_cast<std::uint16_t>((column - 1) / kTabWidth * kTabWidth + kTabWidth + 1);
}

void put_dos_byte(std::uint8_t byte) {
  // A zero byte is neither written nor counted as a column.
  if (byte == 0) return;
  if (byte == kCarriageReturn || byte == kLineFeed) {
    write_to_dos(kCarriageReturn);
    write_to_dos(kLineFeed);
  } else {
    write_to_dos(byte);
  }
  // Bytes 10 to 13 all return the column to 1, though 11 and 12 are written unchanged.
  if (byte >= kLineFeed && byte <= kCarriageReturn) {
    state.output_column = 1;
  } else if (byte == kTab) {
    state.output_column = next_tab_stop(state.output_column);
  } else {
    ++state.output_column;
  }
}

// --- Write-line ---------------------------------------------------------------------

void put_line_end() {
  if (state.output_redirected) return put_dos_byte(kCarriageReturn);
  screen_line_end();
}

void make_room_for(std::size_t length) {
  const int column = state.output_redirected ? state.output_column : state.column;
  // The room is signed because output_column is not held to the screen's width and can pass it.
  // With a wrap pending the room is 0, so any text that is not empty starts a new line.
  const int room = state.columns - (column - 1);
  const bool too_long = static_cast<int>(length) > room || length >= kLongText;
  // At column 1 a new line would gain no room, so long text starts where it is.
  if (too_long && column != 1) put_line_end();
}

void write_text(std::span<const std::uint8_t> text) {
  if (!state.output_redirected) return write_screen_text(text);
  for (const std::uint8_t byte : text) put_dos_byte(byte);
}

}  // namespace

StringValue command_tail() {
  const ServiceCall call{__builtin_return_address(0)};
  constexpr std::size_t kTailArea = platform::kPspSize - platform::kPspTailOffset;
  const std::uint8_t* area = platform::program_segment_prefix() + platform::kPspTailOffset;
  std::size_t at = 0;
  while (at < kTailArea && area[at] == kBlank) ++at;
  std::array<std::uint8_t, kTailArea> tail;
  std::size_t length = 0;
  // The text ends at a CR, a zero byte or the end of the area; the PSP's count byte is not
  // consulted.
  for (; at < kTailArea && area[at] != kCarriageReturn && area[at] != 0; ++at) {
    tail[length++] =
        static_cast<std::uint8_t>(platform::dos_name::upper(static_cast<char>(area[at])));
  }
  return make_temporary(std::span<const std::uint8_t>{tail.data(), length});
}

void clear_screen() {
  const ServiceCall call{__builtin_return_address(0)};
  clear();
}

void write_console_line(StringValue text) {
  const ServiceCall call{__builtin_return_address(0)};
  const std::span<const std::uint8_t> bytes = bytes_of(text);
  make_room_for(bytes.size());
  write_text(bytes);
  put_line_end();
  // The release comes last because bytes is a view of the string and is used until then.
  release(text);
}

void console_start_up() {
  state = ConsoleState{};
  state.attribute = kTextAttribute;
  state.output_column = 1;
  read_display();
  // This needs the page, layout, rows and mode_reset_due that read_display() has just stored.
  read_start_up_cursor();
  register_step(StepList::kExit, console_restore);
  follow_report_line_ends(outside_line_end);
}

void console_check_redirection() {
  state.output_redirected = !is_console(kStandardOutput);
  state.input_redirected = !is_console(kStandardInput);
}

void console_hand_over() {
  place_cursor();
  // The shape follows place_cursor(), since a take-over in there would hide the cursor again.
  set_shape(state.normal_shape);
}

void console_take_back() {
  const platform::CursorInfo cursor = platform::read_cursor(state.page);
  // The other program may have changed the shape; recording the real one keeps set_shape() below
  // from wrongly skipping its call.
  state.shape_set = cursor.shape;
  state.row = static_cast<std::uint8_t>(cursor.row + 1);
  state.column = static_cast<std::uint8_t>(cursor.column + 1);
  set_shape(kHiddenShape);
  // A cursor left on row 25 of 25 scrolls the window once and ends at row 24, column 1.
  if (state.row > state.window_bottom) screen_line_end();
}

void outside_line_end() {
  // Only the recorded position changes here, for a line end written by other code; the cursor is
  // not moved and nothing scrolls.
  state.row = state.row < state.window_bottom ? static_cast<std::uint8_t>(state.row + 1)
                                              : state.window_bottom;
  state.column = 1;
  state.output_column = 1;
}

void console_restore() {
  // If the screen was never taken over, it is left as it was found.
  if (!state.taken_over) return;
  const platform::VideoState video = platform::read_video_state();
  if (video.mode != state.bios_mode || video.columns != state.columns ||
      displayed_rows() != state.rows) {
    // The mode set also marks the shape as unknown, so the shape must be set after it.
    set_mode();
  }
  place_cursor();
  platform::select_display_page(state.page);
  set_shape(state.startup_shape);
}

bool standard_output_redirected() {
  return state.output_redirected;
}
bool standard_input_redirected() {
  return state.input_redirected;
}
const ConsoleState& console_state() {
  return state;
}

}  // namespace runtime
