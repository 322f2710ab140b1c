// Host errors as DOS reports them: the DOS error code of a failed host call
// and whether DOS would meet it as a critical error. What DOS makes of a DOS
// error is platform/rules/dos_errors.h.
#pragma once

#include <cstdint>

#include "platform/machine.h"
#include "platform/rules/dos_errors.h"

namespace platform::posix {

using dos_errors::dos_error_of_critical;
using dos_errors::extended_error_of;
using dos_errors::kCriticalGeneralFailure;
using dos_errors::kCriticalNotReady;
using dos_errors::kCriticalWriteProtected;

inline constexpr std::int16_t kNotCritical = -1;

struct DosFailure {
  std::uint16_t code;      // what the call gives in AX
  std::uint16_t extended;  // what function 59h gives
  std::int16_t critical;   // the critical-error code DOS meets first, or kNotCritical
};

// The one table from errno to DOS.
DosFailure dos_failure_of(int host_error);

// A write that fails for want of room: DOS writes what fits and no more.
bool is_full_disk(int host_error);

}  // namespace platform::posix
