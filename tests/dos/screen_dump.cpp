// DUMP.COM, run in DOSBox right after the program under test: writes the
// screen to SCREEN.DMP in the current directory, as the BIOS and video memory
// hold it. Eight bytes, then the cells of the shown page, row by row, a
// character byte and an attribute byte each:
//
//   mode, columns, rows, page, cursor row, cursor column (from 0), cursor
//   type (CL, then CH)
#include <cstdint>

#include "platform/dos/interrupt.h"
#include "platform/machine.h"

namespace {

constexpr char kDumpName[] = "SCREEN.DMP";
constexpr std::uint16_t kBiosPageSize = 0x4C;
constexpr std::uint8_t kMonochromeMode = 0x07;
constexpr std::uint8_t kStandardRows = 25;

std::uint8_t row_cells[2 * 256];

void write_all(std::uint16_t handle, const void* bytes, std::uint16_t count) {
  if (platform::write_handle(handle, bytes, count).value != count) platform::exit_process(1);
}

void write_rows(std::uint16_t handle, const platform::VideoState& video, std::uint8_t rows) {
  const std::uint16_t segment = video.mode == kMonochromeMode ? 0xB000 : 0xB800;
  auto offset = static_cast<std::uint16_t>(
      video.page * platform::dos::peek_word(platform::dos::kBiosDataSegment, kBiosPageSize));
  const auto row_bytes = static_cast<std::uint16_t>(2 * video.columns);
  for (std::uint8_t row = 0; row < rows; ++row) {
    for (std::uint16_t i = 0; i < row_bytes; ++i) {
      row_cells[i] = platform::dos::peek_byte(segment, static_cast<std::uint16_t>(offset + i));
    }
    write_all(handle, row_cells, row_bytes);
    offset = static_cast<std::uint16_t>(offset + row_bytes);
  }
}

}  // namespace

void program_entry() {
  const platform::VideoState video = platform::read_video_state();
  const std::uint8_t last_row = platform::font_rows();
  const auto rows = static_cast<std::uint8_t>(last_row == 0 ? kStandardRows : last_row + 1);
  const platform::CursorInfo cursor = platform::read_cursor(video.page);
  const std::uint8_t header[8] = {video.mode,
                                  video.columns,
                                  rows,
                                  video.page,
                                  cursor.row,
                                  cursor.column,
                                  static_cast<std::uint8_t>(cursor.shape),
                                  static_cast<std::uint8_t>(cursor.shape >> 8)};
  const platform::DosResult created = platform::create_file(kDumpName, 0);
  if (created.error != 0) platform::exit_process(1);
  write_all(created.value, header, sizeof header);
  write_rows(created.value, video, rows);
  platform::close_handle(created.value);
  platform::exit_process(0);
}
