// The version of the DOS in use, read at start-up.
#include "runtime/dos_version.h"

#include <cstdint>

#include "platform/machine.h"
#include "runtime/run_end.h"

namespace runtime {
namespace {

std::uint8_t dos_major;

}  // namespace

void check_dos_version() {
  const platform::DosVersion version = platform::dos_version();  // INT 21h function 30h
  dos_major = version.major;
  if (version.major < 2) platform::terminate_program();  // INT 20h
  if (version.major == 2 && version.minor < 10) raise_fatal(FatalCondition::kRequiresDos210);
}

bool dos_has_extended_errors() {
  return dos_major >= 3;
}

}  // namespace runtime
