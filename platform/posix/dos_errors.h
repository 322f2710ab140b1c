// Host errors as DOS reports them: the DOS error code of a failed host call,
// whether DOS would meet it as a critical error, and what function 59h tells
// of each DOS error.
#pragma once

#include <cstdint>

#include "platform/machine.h"

namespace platform::posix {

// Critical-error codes (INT 24h, DI) that host failures stand for.
inline constexpr std::uint8_t kCriticalWriteProtected = 0x00;
inline constexpr std::uint8_t kCriticalNotReady = 0x02;
inline constexpr std::uint8_t kCriticalGeneralFailure = 0x0C;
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

// The DOS error that a call fails with when the critical-error handler
// answers ignore or fail: the extended error that matches the code.
std::uint16_t dos_error_of_critical(std::uint8_t critical_code);

// Function 59h's answer for a DOS error code: class, suggested action, locus.
ExtendedError extended_error_of(std::uint16_t code);

}  // namespace platform::posix
