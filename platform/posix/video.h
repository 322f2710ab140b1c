// Video memory and the BIOS video state of a PC text screen (video.cpp): the
// screen that the presenter draws.
#pragma once

#include <array>
#include <cstdint>

#include "platform/posix/core.h"

namespace platform::posix {

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenCells = kScreenRows * kScreenColumns;

struct VideoHardware {
  std::array<std::uint8_t, 2 * kScreenCells> memory;  // character, attribute
  std::array<bool, kScreenCells> written;             // cells the program has written since boot
  std::uint8_t mode;
  std::uint8_t cursor_row;
  std::uint8_t cursor_column;
  std::uint16_t cursor_shape;
};

// The video hardware's state, for the whole process.
VideoHardware& video();

// At boot: a blank screen in mode 3, and the presenter started.
void boot_video(const MachineSetup& setup);
// Writes one byte at the BIOS cursor as the BIOS teletype does (CR, LF, BS,
// BEL; scrolls the whole screen), as DOS's CON device writes to the screen.
void teletype_output(std::uint8_t byte);

}  // namespace platform::posix
