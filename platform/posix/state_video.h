// Video memory, the BIOS video state and the terminal presenter.
#pragma once

#include <cstdint>

namespace platform::posix {

struct VideoHardware {
  std::uint8_t mode;
};

}  // namespace platform::posix
