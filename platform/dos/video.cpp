// The BIOS video services, video memory and the BIOS cursor words.
#include <cstdint>

#include "platform/dos/interrupt.h"
#include "platform/machine.h"

namespace platform {
namespace {

using dos::Registers;

// The BIOS data area: video mode, bytes per display page, cursor words.
constexpr std::uint16_t kBiosVideoMode = 0x49;
constexpr std::uint16_t kBiosPageSize = 0x4C;
constexpr std::uint16_t kBiosCursorWords = 0x50;
constexpr std::uint8_t kMonochromeMode = 0x07;
constexpr std::uint16_t kMonochromeSegment = 0xB000;
constexpr std::uint16_t kColorSegment = 0xB800;

std::uint16_t video_segment() {
  const std::uint8_t mode = dos::peek_byte(dos::kBiosDataSegment, kBiosVideoMode);
  return mode == kMonochromeMode ? kMonochromeSegment : kColorSegment;
}

std::uint16_t page_start(std::uint8_t page) {
  return static_cast<std::uint16_t>(page * dos::peek_word(dos::kBiosDataSegment, kBiosPageSize));
}

std::uint16_t row_column(std::uint8_t row, std::uint8_t column) {
  return static_cast<std::uint16_t>(row << 8 | column);
}

}  // namespace

VideoState read_video_state() {
  Registers r;
  r.ax = 0x0F00;  // INT 10h function 0Fh: get video state
  const Registers out = dos::bios_video(r);
  return {static_cast<std::uint8_t>(out.ax), static_cast<std::uint8_t>(out.ax >> 8),
          static_cast<std::uint8_t>(out.bx >> 8)};
}

// DL stays 0 when the BIOS does not know the call.
std::uint8_t font_rows() {
  Registers r;
  r.ax = 0x1130;  // INT 10h function 11h, subfunction 30h: get font information
  return static_cast<std::uint8_t>(dos::bios_video(r).dx);
}

void set_video_mode(std::uint8_t mode) {
  Registers r;
  r.ax = 0x0000 | mode;  // INT 10h function 00h: set video mode
  dos::bios_video(r);
}

void load_8x8_font() {
  Registers r;
  r.ax = 0x1112;  // INT 10h function 11h, subfunction 12h: load the 8x8 font
  dos::bios_video(r);
}

void set_cursor_type(std::uint16_t shape) {
  Registers r;
  r.ax = 0x0100;  // INT 10h function 01h: set cursor type
  r.cx = shape;
  dos::bios_video(r);
}

void set_cursor_position(std::uint8_t page, std::uint8_t row, std::uint8_t column) {
  Registers r;
  r.ax = 0x0200;  // INT 10h function 02h: set cursor position
  r.bx = static_cast<std::uint16_t>(page << 8);
  r.dx = row_column(row, column);
  dos::bios_video(r);
}

CursorInfo read_cursor(std::uint8_t page) {
  Registers r;
  r.ax = 0x0300;  // INT 10h function 03h: read cursor position and type
  r.bx = static_cast<std::uint16_t>(page << 8);
  const Registers out = dos::bios_video(r);
  return {static_cast<std::uint8_t>(out.dx >> 8), static_cast<std::uint8_t>(out.dx), out.cx};
}

void select_display_page(std::uint8_t page) {
  Registers r;
  r.ax = 0x0500 | page;  // INT 10h function 05h: select display page
  dos::bios_video(r);
}

void scroll_window_up(std::uint8_t lines, std::uint8_t attribute, std::uint8_t top,
                      std::uint8_t left, std::uint8_t bottom, std::uint8_t right) {
  Registers r;
  r.ax = 0x0600 | lines;  // INT 10h function 06h: scroll window up
  r.bx = static_cast<std::uint16_t>(attribute << 8);
  r.cx = row_column(top, left);
  r.dx = row_column(bottom, right);
  dos::bios_video(r);
}

void write_character_attribute(std::uint8_t page, std::uint8_t character, std::uint8_t attribute,
                               std::uint16_t count) {
  Registers r;
  r.ax = 0x0900 | character;  // INT 10h function 09h: write character and attribute
  r.bx = static_cast<std::uint16_t>(page << 8 | attribute);
  r.cx = count;
  dos::bios_video(r);
}

// Each character with the attribute, one word a cell, through ES.
void store_cells(std::uint8_t page, std::uint16_t cell, const std::uint8_t* characters,
                 std::uint16_t count, std::uint8_t attribute) {
  if (count == 0) return;
  std::uint16_t source = dos::near(characters);
  auto target = static_cast<std::uint16_t>(page_start(page) + cell * 2);
  auto cell_word = static_cast<std::uint16_t>(attribute << 8);
  asm volatile(
      "push %%es\n\t"
      "movw %[segment], %%es\n\t"
      "1:\n\t"
      "lodsb\n\t"
      "stosw\n\t"
      "loop 1b\n\t"
      "pop %%es"
      : "+S"(source), "+D"(target), "+c"(count), "+a"(cell_word)
      : [segment] "d"(video_segment())
      : "memory");
}

void set_cursor_word(std::uint8_t page, std::uint8_t row, std::uint8_t column) {
  dos::poke_word(dos::kBiosDataSegment, static_cast<std::uint16_t>(kBiosCursorWords + 2 * page),
                 row_column(row, column));
}

}  // namespace platform
