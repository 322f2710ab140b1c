// The core of the POSIX machine: PSP, environment, DOS version, memory block,
// vectors, keyboard, exit.
#pragma once

#include <cstdint>

namespace platform::posix {

struct CoreState {
  std::uint8_t dos_major;
  std::uint8_t dos_minor;
};

}  // namespace platform::posix
