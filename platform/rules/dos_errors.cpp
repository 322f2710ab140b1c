// DOS errors as DOS explains them.
#include "platform/rules/dos_errors.h"

namespace platform::dos_errors {
namespace {

// Turns DOS error codes into the details that programs and critical-error handlers are given.
// extended_error_of looks a code up in a table, then tries a range, then falls back on a general
// answer. dos_error_of_critical maps critical codes into the same numbering, so extended_error_of
// can explain its result. The last two functions pack the handler's flag byte with drive, code and
// attributes.
constexpr std::uint16_t kFirstCriticalError = 0x13;

// What DOS tells the critical-error handler in AH: ignore, retry and fail
// allowed; bit 7 for a character device.
constexpr std::uint8_t kAllAnswersAllowed = 0x38;
constexpr std::uint8_t kCharacterDeviceError = 0x80;
constexpr std::uint16_t kCharacterDeviceAttributes = 0x8000;

// Function 59h's error classes, suggested actions and loci.
constexpr std::uint8_t kOutOfResource = 0x01;
constexpr std::uint8_t kAuthorization = 0x03;
constexpr std::uint8_t kHardwareFailure = 0x05;
constexpr std::uint8_t kApplicationError = 0x07;
constexpr std::uint8_t kNotFound = 0x08;
constexpr std::uint8_t kBadFormat = 0x09;
constexpr std::uint8_t kLocked = 0x0A;
constexpr std::uint8_t kMediaError = 0x0B;
constexpr std::uint8_t kUnknownClass = 0x0D;

constexpr std::uint8_t kDelayRetry = 0x02;
constexpr std::uint8_t kReenterInput = 0x03;
constexpr std::uint8_t kAbortCleanly = 0x04;
constexpr std::uint8_t kRetryAfterUser = 0x07;

constexpr std::uint8_t kUnknownLocus = 0x01;
constexpr std::uint8_t kBlockDevice = 0x02;
constexpr std::uint8_t kMemory = 0x05;

struct ExplanationRow {
  std::uint16_t code;
  std::uint8_t error_class;
  std::uint8_t action;
  std::uint8_t locus;
};

// Searched before the range test in extended_error_of, so a row here overrides what the range
// would answer.
constexpr ExplanationRow kExplanations[] = {
    {0x01, kApplicationError, kAbortCleanly, kUnknownLocus},
    {kDosFileNotFound, kNotFound, kReenterInput, kBlockDevice},
    {kDosPathNotFound, kNotFound, kReenterInput, kBlockDevice},
    {kDosTooManyOpenFiles, kOutOfResource, kAbortCleanly, kUnknownLocus},
    {kDosAccessDenied, kAuthorization, kReenterInput, kBlockDevice},
    {0x06, kApplicationError, kAbortCleanly, kUnknownLocus},
    {kDosNotEnoughMemory, kOutOfResource, kAbortCleanly, kMemory},
    {0x0C, kApplicationError, kAbortCleanly, kUnknownLocus},
    {0x0D, kBadFormat, kAbortCleanly, kUnknownLocus},
    {0x0F, kNotFound, kReenterInput, kBlockDevice},
    {kDosWriteProtected, kMediaError, kRetryAfterUser, kBlockDevice},
    {kDosGeneralFailure, kUnknownClass, kAbortCleanly, kUnknownLocus},
    {kDosSharingViolation, kLocked, kDelayRetry, kBlockDevice},
    {kDosLockViolation, kLocked, kDelayRetry, kBlockDevice},
    {kDosInsufficientSpace, kOutOfResource, kAbortCleanly, kBlockDevice},
    {kDosNoDirectoryEntry, kOutOfResource, kAbortCleanly, kBlockDevice},
};

}  // namespace

ExtendedError extended_error_of(std::uint16_t code) {
  if (code == 0) return {0, 0, 0, 0};
  for (const ExplanationRow& row : kExplanations) {
    if (row.code == code) return {code, row.error_class, row.action, row.locus};
  }
  // Both ends are left out because they have rows of their own. Code 0x15 has none and lies
  // between 0x13 and 0x1F, so it gets the hardware failure class.
  if (code > kFirstCriticalError && code < kDosGeneralFailure) {
    return {code, kHardwareFailure, kRetryAfterUser, kBlockDevice};
  }
  return {code, kUnknownClass, kAbortCleanly, kUnknownLocus};
}

std::uint16_t dos_error_of_critical(std::uint16_t critical_code) {
  // Keeps the result within 0x13 to 0x1F: 0x02 gives 0x15, 0x0C gives 0x1F, and anything higher
  // also gives 0x1F.
  if (critical_code > kCriticalGeneralFailure) return kDosGeneralFailure;
  return static_cast<std::uint16_t>(kFirstCriticalError + critical_code);
}

// The operation is merged in by OR, so its bit 7 must be clear or the error would read as a
// character device's; 0x01 gives 0x39.
CriticalError disk_critical_error(std::uint8_t code, std::uint8_t operation, std::uint8_t drive) {
  return {static_cast<std::uint8_t>(kAllAnswersAllowed | operation), drive, code, 0};
}

// A write gives 0xB9 and a read 0xB8. The drive is 0, which for a disk means A, so only bit 7
// tells the two kinds apart there.
CriticalError device_critical_error(std::uint8_t code, bool writing) {
  return {static_cast<std::uint8_t>(kCharacterDeviceError | kAllAnswersAllowed | (writing ? 1 : 0)),
          0, code, kCharacterDeviceAttributes};
}

}  // namespace platform::dos_errors
