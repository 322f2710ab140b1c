// Video memory and the BIOS video services of a PC text screen: 80 by 25,
// mode 3, one display page. The presenter draws it at the BIOS calls.
#include "platform/posix/video.h"

#include "platform/machine.h"
#include "platform/posix/presenter.h"
#include "platform/rules/bios_screen.h"

namespace platform::posix {

VideoHardware& video() {
  static VideoHardware state;
  return state;
}

namespace {

namespace screen = platform::bios_screen;

// Video memory by the BIOS rules; the presenter draws before whole rows
// move on the terminal, and moves them after.
screen::Screen bios_screen() {
  VideoHardware& v = video();
  return {v.memory.data(),
          v.written.data(),
          &v.cursor_row,
          &v.cursor_column,
          {present_screen, presenter_scrolled, presenter_bell}};
}

// Only page 0 exists; calls naming another page change nothing.
bool shown_page(std::uint8_t page) {
  return page == 0;
}

}  // namespace

void boot_video(const MachineSetup& setup) {
  VideoHardware& v = video();
  screen::blank(bios_screen());
  v.written.fill(false);
  v.mode = screen::kColorTextMode;
  v.cursor_shape = screen::kColorCursor;
  start_presenter(setup);
}

void teletype_output(std::uint8_t byte) {
  screen::teletype(bios_screen(), byte);
}

}  // namespace platform::posix

namespace platform {

namespace screen = platform::bios_screen;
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
  screen::blank(posix::bios_screen());
  v.mode = mode;
  v.cursor_shape =
      mode == screen::kMonochromeMode ? screen::kMonochromeCursor : screen::kColorCursor;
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
  screen::place_cursor(posix::bios_screen(), row, column);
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
  screen::Window window{top, left, bottom, right};
  if (!screen::clip(window)) return;
  screen::scroll_up(posix::bios_screen(), window, lines, attribute);
  posix::present_screen();
}

// INT 10h, function 09h: write character and attribute at the cursor; the
// cursor stays.
void write_character_attribute(std::uint8_t page, std::uint8_t character, std::uint8_t attribute,
                               std::uint16_t count) {
  if (!posix::shown_page(page)) return;
  screen::repeat_at_cursor(posix::bios_screen(), character, attribute, count);
}

void store_cells(std::uint8_t page, std::uint16_t cell, const std::uint8_t* characters,
                 std::uint16_t count, std::uint8_t attribute) {
  if (!posix::shown_page(page)) return;
  screen::store(posix::bios_screen(), cell, characters, count, attribute);
}

void set_cursor_word(std::uint8_t page, std::uint8_t row, std::uint8_t column) {
  if (posix::shown_page(page)) screen::place_cursor(posix::bios_screen(), row, column);
}

}  // namespace platform
