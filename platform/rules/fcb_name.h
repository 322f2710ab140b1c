// Function 29h: a file name parsed into a file control block, as DOS does it.
// Both machines that carry DOS out on the host (POSIX, in memory) parse
// through this one unit. Freestanding: no heap, no library code.
#pragma once

#include <cstdint>

#include "platform/machine.h"

namespace platform::fcb_name {

// Blanks skipped, with flag 01h one separator too; a drive, the name and the
// extension upper-cased and blank-padded, '*' filling a field with '?'. Flags
// 02h, 04h and 08h keep the drive, name and extension that the text does not
// give. AL is FFh for a drive other than the machine's one drive, else 01h
// when the block holds a wildcard.
ParseResult parse(const char* text, std::uint8_t flags, FileControlBlock& fcb, char drive_letter);

}  // namespace platform::fcb_name
