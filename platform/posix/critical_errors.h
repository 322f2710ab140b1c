// Host failures as DOS meets them (critical_errors.cpp): the DOS error and
// the extended error of function 59h, and the critical error through the
// INT 24h vector.
#pragma once

#include <cerrno>
#include <cstdint>

#include "platform/machine.h"

namespace platform::posix {

// The call fails with the DOS error, function 59h gives the extended one.
std::uint16_t fail(std::uint16_t code, std::uint16_t extended);
// A DOS call fails with this error code: function 59h gives it from now on.
// Gives the code back.
std::uint16_t record_dos_error(std::uint16_t code);

// What DOS was doing when a host call failed, as the critical-error handler
// is told in AH: the directory read or written, the data read or written.
inline constexpr std::uint8_t kOpening = 0x04;
inline constexpr std::uint8_t kCreating = 0x05;
inline constexpr std::uint8_t kReadingData = 0x06;
inline constexpr std::uint8_t kWritingData = 0x07;
// Not a DOS error: the critical-error handler asked for the host call again.
inline constexpr std::uint16_t kRetry = 0xFFFF;
// A host call failed: the DOS error it gives, after the critical-error
// handler when DOS would meet a critical error. kRetry: make the call again.
std::uint16_t host_failure(int host_error, std::uint8_t operation, bool character_device = false);
// AUX, PRN and the ports: DOS's driver finds no device there.
DosResult device_not_ready(std::uint8_t operation);

// A host call made until it is done: the step makes it and gives 0, or the
// host's error (EINTR: made again at once). A failure goes through
// host_failure(); the handler's retry makes the call again. Gives 0 or the
// DOS error.
template <typename Step>
std::uint16_t with_retry(std::uint8_t operation, Step step, bool character_device = false) {
  for (;;) {
    const int host_error = step();
    if (host_error == 0) return 0;
    if (host_error == EINTR) continue;
    const std::uint16_t error = host_failure(host_error, operation, character_device);
    if (error != kRetry) return error;
  }
}

}  // namespace platform::posix
