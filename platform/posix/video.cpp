// Video memory, the BIOS video services and the terminal presenter.
#include "platform/machine.h"
#include "platform/posix/internal.h"
#include "platform/posix/machine_state.h"

namespace platform::posix {

void boot_video(const MachineSetup&) {}
void teletype_output(std::uint8_t) {}
void present_screen() {}
void finish_presenter() {}
const std::uint8_t* video_memory() {
  static std::uint8_t cells[80 * 25 * 2] = {};
  return cells;
}
CursorState cursor_state() { return {0, 0, 0, 3}; }

}  // namespace platform::posix

namespace platform {

VideoState read_video_state() { return {3, 80, 0}; }
std::uint8_t font_rows() { return 24; }
void set_video_mode(std::uint8_t) {}
void load_8x8_font() {}
void set_cursor_type(std::uint16_t) {}
void set_cursor_position(std::uint8_t, std::uint8_t, std::uint8_t) {}
CursorInfo read_cursor(std::uint8_t) { return {0, 0, 0x0607}; }
void select_display_page(std::uint8_t) {}
void scroll_window_up(std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t,
                      std::uint8_t) {}
void write_character_attribute(std::uint8_t, std::uint8_t, std::uint8_t, std::uint16_t) {}
void store_cells(std::uint8_t, std::uint16_t, const std::uint8_t*, std::uint16_t, std::uint8_t) {}
void set_cursor_word(std::uint8_t, std::uint8_t, std::uint8_t) {}

}  // namespace platform
