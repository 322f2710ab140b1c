// Video memory and the BIOS video services of the machine in memory, by the
// BIOS screen rules; nothing draws it.
#include "platform/memory/video.h"

#include <array>

#include "platform/machine.h"
#include "platform/memory/memory_machine.h"
#include "platform/rules/bios_screen.h"

namespace platform::memory {
namespace {

namespace screen = platform::bios_screen;

struct VideoHardware {
  std::array<std::uint8_t, 2 * screen::kCells> video;
  std::array<bool, screen::kCells> written;
  std::uint8_t video_mode;
  std::uint8_t cursor_row;
  std::uint8_t cursor_column;
  std::uint16_t cursor_shape;
};

VideoHardware& video_state() {
  static VideoHardware state{};
  return state;
}

screen::Screen video() {
  VideoHardware& m = video_state();
  return {m.video.data(), m.written.data(), &m.cursor_row, &m.cursor_column, {}};
}

// Only page 0 exists; calls naming another page change nothing.
bool shown_page(std::uint8_t page) {
  return page == 0;
}

}  // namespace

void boot_video() {
  screen::blank(video());
  video_state().written.fill(false);
  video_state().video_mode = screen::kColorTextMode;
  video_state().cursor_shape = screen::kColorCursor;
}

void teletype_output(std::uint8_t byte) {
  screen::teletype(video(), byte);
}

const std::uint8_t* video_memory() {
  return video_state().video.data();
}

CursorState cursor_state() {
  const VideoHardware& m = video_state();
  return {m.cursor_row, m.cursor_column, m.cursor_shape, m.video_mode};
}

}  // namespace platform::memory

namespace platform {

namespace screen = platform::bios_screen;
using memory::video_state;

// INT 10h, function 0Fh: read video state.
VideoState read_video_state() {
  return {video_state().video_mode, screen::kColumns, 0};
}

// INT 10h, function 11h, subfunction 30h: font information; DL = rows - 1.
std::uint8_t font_rows() {
  return screen::kRows - 1;
}

// INT 10h, function 00h: set video mode. The screen is blanked, the cursor
// goes home in the mode's normal shape.
void set_video_mode(std::uint8_t mode) {
  screen::blank(memory::video());
  video_state().video_mode = mode;
  video_state().cursor_shape =
      mode == screen::kMonochromeMode ? screen::kMonochromeCursor : screen::kColorCursor;
}

// INT 10h, function 11h, subfunction 12h: load the 8x8 font. The adapter has
// 25 rows only, so the screen stays as it is.
void load_8x8_font() {}

// INT 10h, function 01h: set cursor type.
void set_cursor_type(std::uint16_t shape) {
  video_state().cursor_shape = shape;
}

// INT 10h, function 02h: set cursor position.
void set_cursor_position(std::uint8_t page, std::uint8_t row, std::uint8_t column) {
  if (memory::shown_page(page)) screen::place_cursor(memory::video(), row, column);
}

// INT 10h, function 03h: read cursor position and type.
CursorInfo read_cursor(std::uint8_t page) {
  const memory::VideoHardware& m = video_state();
  if (!memory::shown_page(page)) return {0, 0, m.cursor_shape};
  return {m.cursor_row, m.cursor_column, m.cursor_shape};
}

// INT 10h, function 05h: select display page.
void select_display_page(std::uint8_t) {}

// INT 10h, function 06h: scroll window up.
void scroll_window_up(std::uint8_t lines, std::uint8_t attribute, std::uint8_t top,
                      std::uint8_t left, std::uint8_t bottom, std::uint8_t right) {
  screen::Window window{top, left, bottom, right};
  if (screen::clip(window)) screen::scroll_up(memory::video(), window, lines, attribute);
}

// INT 10h, function 09h: write character and attribute at the cursor; the
// cursor stays.
void write_character_attribute(std::uint8_t page, std::uint8_t character, std::uint8_t attribute,
                               std::uint16_t count) {
  if (memory::shown_page(page)) {
    screen::repeat_at_cursor(memory::video(), character, attribute, count);
  }
}

void store_cells(std::uint8_t page, std::uint16_t cell, const std::uint8_t* characters,
                 std::uint16_t count, std::uint8_t attribute) {
  if (memory::shown_page(page)) {
    screen::store(memory::video(), cell, characters, count, attribute);
  }
}

void set_cursor_word(std::uint8_t page, std::uint8_t row, std::uint8_t column) {
  if (memory::shown_page(page)) screen::place_cursor(memory::video(), row, column);
}

}  // namespace platform
