// DOS errors as DOS explains them: what function 59h tells of each DOS error,
// the DOS error of a critical error the handler did not retry, and what DOS
// hands the critical-error handler. Both machines that carry DOS out on the
// host (POSIX, in memory) explain errors through this one unit.
// Freestanding: no heap, no library code.
#pragma once

#include <cstdint>

#include "platform/machine.h"

namespace platform::dos_errors {

// Codes 13h to 1Fh are the critical errors 00h to 0Ch as a DOS call gives them.
inline constexpr std::uint16_t kDosWriteProtected = 0x13;
inline constexpr std::uint16_t kDosNotReady = 0x15;
inline constexpr std::uint16_t kDosGeneralFailure = 0x1F;

// Critical-error codes (INT 24h, DI).
inline constexpr std::uint8_t kCriticalWriteProtected = 0x00;
inline constexpr std::uint8_t kCriticalNotReady = 0x02;
inline constexpr std::uint8_t kCriticalGeneralFailure = 0x0C;

// The critical-error handler's answers in AL.
inline constexpr std::uint8_t kRetryAnswer = 1;
inline constexpr std::uint8_t kAbortAnswer = 2;
inline constexpr std::uint8_t kFailAnswer = 3;

// Function 59h's answer for a DOS error code: class, suggested action, locus.
ExtendedError extended_error_of(std::uint16_t code);

// The DOS error that a call fails with when the critical-error handler
// answers ignore or fail: the extended error that matches the code.
std::uint16_t dos_error_of_critical(std::uint16_t critical_code);

// What DOS tells the handler of a disk that fails: ignore, retry and fail
// allowed, the disk area and bit 0 for a write in operation, the drive
// counted from A = 0.
CriticalError disk_critical_error(std::uint8_t code, std::uint8_t operation, std::uint8_t drive);
// The same for a character device: bit 7 of AH, no drive, the attribute word
// of a character device's driver.
CriticalError device_critical_error(std::uint8_t code, bool writing);

}  // namespace platform::dos_errors
