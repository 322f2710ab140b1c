#include "tests/support/screen_scenes.h"

#include <algorithm>
#include <cstdint>

#include "platform/machine.h"
#include "platform/posix/cp437.h"
#include "platform/posix/video.h"

namespace tamrix::test {
namespace {

constexpr int kColumns = 80;

}  // namespace

const std::uint8_t* video_memory() {
  return platform::posix::video().memory.data();
}

CursorState cursor_state() {
  const platform::posix::VideoHardware& video = platform::posix::video();
  return {video.cursor_row, video.cursor_column, video.cursor_shape, video.mode};
}

std::u32string memory_row(int row, int width, int left) {
  std::u32string line;
  for (int column = left; column < left + width; ++column) {
    line += platform::posix::cp437_glyph(video_memory()[2 * (row * kColumns + column)]);
  }
  return line;
}

void store_text(int row, int column, const std::string& text) {
  platform::store_cells(0, static_cast<std::uint16_t>(row * kColumns + column),
                        reinterpret_cast<const std::uint8_t*>(text.data()),
                        static_cast<std::uint16_t>(text.size()), 0x07);
}

void clear_like_the_console() {
  platform::scroll_window_up(0, 0x07, 0, 0, 23, 79);
  platform::set_cursor_position(0, 24, 0);
  platform::write_character_attribute(0, ' ', 0x07, 80);
  platform::set_cursor_position(0, 0, 0);
}

std::string numbered_line(int n) {
  std::string line = "line " + std::to_string(n) + " \xC4\xC4 \xB3 ";
  while (line.size() < kColumns) line += static_cast<char>('a' + line.size() % 26);
  return line;
}

void program_screen() {
  clear_like_the_console();
  platform::set_cursor_type(0x2707);
  store_text(24, 0, "STATUS \xDB\xB0 row 25");
  for (int n = 0; n < 30; ++n) {
    const int row = std::min(n, 23);
    if (n > 23) platform::scroll_window_up(1, 0x07, 0, 0, 23, 79);
    store_text(row, 0, numbered_line(n));
    platform::set_cursor_position(0, static_cast<std::uint8_t>(row), 79);
  }
  platform::scroll_window_up(1, 0x07, 0, 0, 23, 79);
  platform::set_cursor_position(0, 23, 0);
  platform::set_cursor_type(0x0607);
}

}  // namespace tamrix::test
