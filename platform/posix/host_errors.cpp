// Host errors as DOS reports them.
#include "platform/posix/host_errors.h"

#include <cerrno>

namespace platform::posix {
namespace {

// Turns an errno into the code a DOS call returns, the extended code behind it and the critical
// error, if there is one, through a table searched from the top. Errors without a row share one
// fallback, so a lookup gives an answer for any number.
struct HostErrorRow {
  int host;
  DosFailure failure;
};

using dos_errors::kDosGeneralFailure;
using dos_errors::kDosNotReady;
using dos_errors::kDosWriteProtected;

// The two DOS codes differ where the call's own code is coarser: ENOSPC returns access denied,
// while the extended code tells of insufficient space. Rows with a critical code are the ones DOS
// meets as critical errors first.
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

}  // namespace

// Call this only after a failure: 0 has no row either and would come back as the fallback's access
// denied.
DosFailure dos_failure_of(int host_error) {
  for (const HostErrorRow& row : kHostErrors) {
    if (row.host == host_error) return row.failure;
  }
  return kOtherHostError;
}

// These are the errors whose rows above carry kDosInsufficientSpace; a change to one list needs
// the same change in the other.
bool is_full_disk(int host_error) {
  return host_error == ENOSPC || host_error == EDQUOT || host_error == EFBIG;
}

}  // namespace platform::posix
