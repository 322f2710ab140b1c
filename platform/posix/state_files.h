// DOS handles over host descriptors, and the extended error.
#pragma once

#include <cstdint>

namespace platform::posix {

struct FileState {
  std::uint16_t extended_error;
};

}  // namespace platform::posix
