// Host failures as DOS meets them: the DOS error and the extended error of
// function 59h, and the critical error through the INT 24h vector.
#include "platform/posix/critical_errors.h"

#include "platform/machine.h"
#include "platform/posix/core.h"
#include "platform/posix/handles.h"
#include "platform/posix/host_errors.h"
#include "platform/posix/paths.h"

namespace platform::posix {
namespace {

// The operation is AH's disk area and bit 0 for a write.
CriticalError critical_error_on(std::uint8_t code, std::uint8_t operation, bool character_device) {
  if (character_device) return dos_errors::device_critical_error(code, (operation & 1) != 0);
  return dos_errors::disk_critical_error(code, operation, drive_counted_from_0(kDriveLetter));
}

// DOS meets a critical error: the handler that vector 24h names answers. Gives
// kRetry, or the DOS error that the call fails with (ignore counts as fail:
// nothing on the host was done).
std::uint16_t meet_critical_error(const CriticalError& error) {
  const std::uint8_t answer = raise_critical_error(error);
  if (answer == dos_errors::kRetryAnswer) return kRetry;
  if (answer == dos_errors::kAbortAnswer) exit_process(0);
  return record_dos_error(dos_error_of_critical(error.code));
}

}  // namespace

std::uint16_t fail(std::uint16_t code, std::uint16_t extended) {
  files().last_error = extended_error_of(extended);
  return code;
}

std::uint16_t record_dos_error(std::uint16_t code) {
  return fail(code, code);
}

std::uint16_t host_failure(int host_error, std::uint8_t operation, bool character_device) {
  const DosFailure failure = dos_failure_of(host_error);
  if (failure.critical == kNotCritical) return fail(failure.code, failure.extended);
  return meet_critical_error(
      critical_error_on(static_cast<std::uint8_t>(failure.critical), operation, character_device));
}

DosResult device_not_ready(std::uint8_t operation) {
  for (;;) {
    const std::uint16_t error =
        meet_critical_error(critical_error_on(kCriticalNotReady, operation, true));
    if (error != kRetry) return {0, error};
  }
}

}  // namespace platform::posix
