// The program on DOS: its start at CS:0100h, the PSP, the environment, its
// segment and code addresses, and the timer's line at the interrupt
// controller.
//
// DOS starts a .COM program with CS, DS, ES and SS on the PSP and SP at the
// top of the segment. The start-up moves the stack below the data area (see
// tamrix.ld), clears the static data and calls the program with a 32-bit
// call, as the compiled code expects.
#include <cstdint>

#include "platform/dos/interrupt.h"
#include "platform/machine.h"

extern "C" {
// The first 256 bytes of the program's segment, placed there by tamrix.ld.
extern const std::uint8_t dos_program_segment_prefix[platform::kPspSize];
[[noreturn]] void dos_run_program();
}

asm(R"(
  .section .start,"ax",@progbits
  .globl dos_start
dos_start:
  movl $dos_stack_top, %esp
  cld
  movw $dos_bss_start, %di
  movw $dos_bss_end, %cx
  subw %di, %cx
  xorb %al, %al
  rep stosb
  calll dos_run_program
  .previous
)");

void dos_run_program() {
  program_entry();
  platform::exit_process(0);
}

namespace platform {
namespace {

constexpr std::size_t kPspEnvironmentSegment = 0x2C;
// The environment is copied into the program's segment, where a pointer can
// reach it; a longer block is cut after its last whole string.
constexpr std::uint16_t kEnvironmentCopySize = 1024;
// The interrupt controller's mask register; bit 0 is the timer.
constexpr std::uint16_t kInterruptMaskPort = 0x21;
constexpr std::uint8_t kTimerLine = 0x01;

char environment_copy[kEnvironmentCopySize];

std::uint16_t environment_segment() {
  const std::uint8_t* psp = dos_program_segment_prefix;
  return static_cast<std::uint16_t>(psp[kPspEnvironmentSegment] | psp[kPspEnvironmentSegment + 1]
                                                                      << 8);
}

}  // namespace

const std::uint8_t* program_segment_prefix() {
  return dos_program_segment_prefix;
}

// The strings up to the empty one that ends the block.
const char* environment_block() {
  const std::uint16_t segment = environment_segment();
  std::uint16_t string_start = 0;
  for (std::uint16_t at = 0; at + 1 < kEnvironmentCopySize; ++at) {
    const auto byte = static_cast<char>(dos::peek_byte(segment, at));
    environment_copy[at] = byte;
    if (byte != '\0') continue;
    if (at == string_start) return environment_copy;
    string_start = static_cast<std::uint16_t>(at + 1);
  }
  environment_copy[string_start] = '\0';
  return environment_copy;
}

std::uint16_t program_segment() {
  return dos::code_segment();
}

CodeLocation code_location(const void* return_address) {
  return {dos::code_segment(), dos::near(return_address)};
}

void mask_timer_interrupt(bool masked) {
  std::uint8_t mask;
  asm volatile("inb %w[port], %[mask]" : [mask] "=a"(mask) : [port] "Nd"(kInterruptMaskPort));
  mask = masked ? (mask | kTimerLine) : (mask & ~kTimerLine);
  asm volatile("outb %[mask], %w[port]" : : [mask] "a"(mask), [port] "Nd"(kInterruptMaskPort));
}

}  // namespace platform
