// The version of the DOS in use, read at start-up.
#pragma once

namespace runtime {

// DOS version: below 2 the run ends at once through INT 20h, below 2.10 with
// "Requires DOS 2.10 or later".
void check_dos_version();
// Whether the DOS in use has extended errors (3.0 and later).
bool dos_has_extended_errors();

}  // namespace runtime
