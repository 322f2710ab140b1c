// The program as DOS has started it on a machine of one program: where its
// PSP, memory and environment lie, the PSP with its command tail, the vector
// table DOS hands over, and the addresses of the program's own handlers. Both
// machines that carry DOS out on the host (POSIX, in memory) lay out the
// program through this one unit. Freestanding: no heap, no library code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/machine.h"

namespace platform::dos_process {

// The PSP at 1000h, memory up to 640 KB, the environment block below the PSP.
inline constexpr std::uint16_t kPspSegment = 0x1000;
inline constexpr std::uint16_t kTopOfMemory = 0xA000;
inline constexpr std::uint16_t kEnvironmentSegment = 0x0F00;
// The data area's size: the program's image and stack take the rest of the
// 64 KB segment.
inline constexpr std::uint16_t kDataAreaSize = 56 * 1024;

// A fresh PSP: INT 20h at 00h, the end of the program's memory at 02h, the
// environment's segment at 2Ch, INT 21h with a far return at 50h, an empty
// command tail.
void lay_out_psp(std::span<std::uint8_t, kPspSize> psp, std::uint16_t memory_paragraphs);
// The end of the program's memory block, PSP word 02h.
void set_memory_end(std::span<std::uint8_t, kPspSize> psp, std::uint16_t memory_paragraphs);
// One argument more in the command tail: a blank, then the argument; the
// tail holds 126 bytes at the most, a CR after them.
void add_to_tail(std::span<std::uint8_t, kPspSize> psp, std::string_view argument);

// The vectors as the program finds them: the BIOS's entry points, DOS's own
// handlers and those of the command interpreter that started it.
void set_initial_vectors(std::span<InterruptVector, 256> vectors);

// A handler of the program's own that a vector names (vector_of()).
struct ProgramHandler {
  CriticalErrorHandler critical_error;
  FaultHandler fault;
};
// The program's handlers lie in its code segment (the PSP's, as for a .COM
// program), 16 bytes apart: the vector of the handler at an index.
InterruptVector handler_vector(std::size_t index);
// Where a handler stands among the program's, or handlers.size().
std::size_t index_of(std::span<const ProgramHandler> handlers, const ProgramHandler& handler);
// The program's handler that a vector names, or none (a BIOS or DOS address).
const ProgramHandler* handler_named(std::span<const ProgramHandler> handlers,
                                    InterruptVector vector);

// DOS meets a critical error: the answer of the program's handler that the
// INT 24h vector names (0 ignore, 1 retry, 2 abort, 3 fail); with DOS's own
// handler in the vector the answer is fail.
std::uint8_t answer_critical_error(std::span<const ProgramHandler> handlers, InterruptVector vector,
                                   const CriticalError& error);

// The offset of an address in the executable's image that starts at
// image_start, split in two 16-bit halves: addr2line names the line from the
// 32-bit number they make.
CodeLocation image_location(const void* address, const void* image_start);

}  // namespace platform::dos_process
