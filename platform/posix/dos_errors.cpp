// Host errors as DOS reports them.
#include "platform/posix/dos_errors.h"

#include <cerrno>

namespace platform::posix {
namespace {

struct HostErrorRow {
  int host;
  DosFailure failure;
};

// Codes 13h to 1Fh are the critical errors 00h to 0Ch as a DOS call gives them.
constexpr std::uint16_t kFirstCriticalError = 0x13;
constexpr std::uint16_t kDosWriteProtected = 0x13;
constexpr std::uint16_t kDosNotReady = 0x15;
constexpr std::uint16_t kDosGeneralFailure = 0x1F;
constexpr std::uint16_t kDosInsufficientSpace = 0x27;

constexpr HostErrorRow kHostErrors[] = {
    {ENOENT, {kDosFileNotFound, kDosFileNotFound, kNotCritical}},
    {ENOTDIR, {kDosPathNotFound, kDosPathNotFound, kNotCritical}},
    {ENAMETOOLONG, {kDosPathNotFound, kDosPathNotFound, kNotCritical}},
    {ELOOP, {kDosPathNotFound, kDosPathNotFound, kNotCritical}},
    {EMFILE, {kDosTooManyOpenFiles, kDosTooManyOpenFiles, kNotCritical}},
    {ENFILE, {kDosTooManyOpenFiles, kDosTooManyOpenFiles, kNotCritical}},
    {EACCES, {kDosAccessDenied, kDosAccessDenied, kNotCritical}},
    {EPERM, {kDosAccessDenied, kDosAccessDenied, kNotCritical}},
    {EISDIR, {kDosAccessDenied, kDosAccessDenied, kNotCritical}},
    {ETXTBSY, {kDosAccessDenied, kDosSharingViolation, kNotCritical}},
    {EBUSY, {kDosAccessDenied, kDosSharingViolation, kNotCritical}},
    {EAGAIN, {kDosAccessDenied, kDosLockViolation, kNotCritical}},
    {EDEADLK, {kDosAccessDenied, kDosLockViolation, kNotCritical}},
    {ENOLCK, {kDosAccessDenied, kDosLockViolation, kNotCritical}},
    {EBADF, {6, 6, kNotCritical}},
    {ENOMEM, {kDosNotEnoughMemory, kDosNotEnoughMemory, kNotCritical}},
    {ENOSPC, {kDosAccessDenied, kDosInsufficientSpace, kNotCritical}},
    {EDQUOT, {kDosAccessDenied, kDosInsufficientSpace, kNotCritical}},
    {EFBIG, {kDosAccessDenied, kDosInsufficientSpace, kNotCritical}},
    {EROFS, {kDosWriteProtected, kDosWriteProtected, kCriticalWriteProtected}},
    {ENOMEDIUM, {kDosNotReady, kDosNotReady, kCriticalNotReady}},
    {EIO, {kDosGeneralFailure, kDosGeneralFailure, kCriticalGeneralFailure}},
};
constexpr DosFailure kOtherHostError = {kDosAccessDenied, kDosGeneralFailure, kNotCritical};

// Function 59h's error classes, suggested actions and loci.
enum : std::uint8_t {
  kOutOfResource = 0x01,
  kAuthorization = 0x03,
  kHardwareFailure = 0x05,
  kApplicationError = 0x07,
  kNotFound = 0x08,
  kBadFormat = 0x09,
  kLocked = 0x0A,
  kMediaError = 0x0B,
  kUnknownClass = 0x0D,
};
enum : std::uint8_t {
  kDelayRetry = 0x02,
  kReenterInput = 0x03,
  kAbortCleanly = 0x04,
  kRetryAfterUser = 0x07,
};
enum : std::uint8_t { kUnknownLocus = 0x01, kBlockDevice = 0x02, kMemory = 0x05 };

struct ExplanationRow {
  std::uint16_t code;
  std::uint8_t error_class;
  std::uint8_t action;
  std::uint8_t locus;
};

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

DosFailure dos_failure_of(int host_error) {
  for (const HostErrorRow& row : kHostErrors) {
    if (row.host == host_error) return row.failure;
  }
  return kOtherHostError;
}

bool is_full_disk(int host_error) {
  return host_error == ENOSPC || host_error == EDQUOT || host_error == EFBIG;
}

std::uint16_t dos_error_of_critical(std::uint8_t critical_code) {
  if (critical_code > kCriticalGeneralFailure) return kDosGeneralFailure;
  return static_cast<std::uint16_t>(kFirstCriticalError + critical_code);
}

ExtendedError extended_error_of(std::uint16_t code) {
  if (code == 0) return {0, 0, 0, 0};
  for (const ExplanationRow& row : kExplanations) {
    if (row.code == code) return {code, row.error_class, row.action, row.locus};
  }
  if (code > kFirstCriticalError && code < kDosGeneralFailure) {
    return {code, kHardwareFailure, kRetryAfterUser, kBlockDevice};
  }
  return {code, kUnknownClass, kAbortCleanly, kUnknownLocus};
}

}  // namespace platform::posix
