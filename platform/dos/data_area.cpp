// The data area: from the top of the stack to the end of the 64 KB segment.
#include <cstdint>

#include "platform/dos/interrupt.h"
#include "platform/machine.h"

extern "C" {
// Placed by tamrix.ld on a paragraph, right above the stack.
extern std::uint8_t dos_data_area[];
}

namespace platform {

DataArea data_area() {
  return {dos_data_area, static_cast<std::uint16_t>(0x10000 - dos::near(dos_data_area))};
}

}  // namespace platform
