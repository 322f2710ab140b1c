// Video memory of the machine in memory (video.cpp): booted blank, written by
// the BIOS teletype.
#pragma once

#include <cstdint>

namespace platform::memory {

void boot_video();
void teletype_output(std::uint8_t byte);

}  // namespace platform::memory
