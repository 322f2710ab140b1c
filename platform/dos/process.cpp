// The DOS calls of the process: version, console bytes and the key, memory,
// Ctrl-Break checking, vectors, file-name parsing, EXEC and the exit.
#include <cstdint>

#include "platform/dos/interrupt.h"
#include "platform/machine.h"

namespace platform {
namespace {

using dos::near;
using dos::Registers;

// The parameter block of function 4B00h as DOS reads it: far pointers.
struct [[gnu::packed]] DosExecBlock {
  std::uint16_t environment_segment;
  std::uint16_t tail_offset;
  std::uint16_t tail_segment;
  std::uint16_t first_fcb_offset;
  std::uint16_t first_fcb_segment;
  std::uint16_t second_fcb_offset;
  std::uint16_t second_fcb_segment;
};

struct ExecState {
  DosExecBlock block;
  // ESP while the child runs: DOS 2 keeps neither SS:SP nor the segment
  // registers across EXEC.
  std::uint32_t stack;
};

ExecState exec;

DosExecBlock dos_block_of(const ExecParameterBlock& block) {
  const std::uint16_t segment = dos::code_segment();
  return {block.environment_segment,
          near(block.command_tail),
          segment,
          near(block.first_fcb),
          segment,
          near(block.second_fcb),
          segment};
}

}  // namespace

DosVersion dos_version() {
  Registers r;
  r.ax = 0x3000;  // INT 21h function 30h: get DOS version
  const Registers out = dos::dos(r);
  return {static_cast<std::uint8_t>(out.ax), static_cast<std::uint8_t>(out.ax >> 8)};
}

void direct_console_output(std::uint8_t byte) {
  Registers r;
  r.ax = 0x0600;  // INT 21h function 06h: direct console output
  r.dx = byte;
  dos::dos(r);
}

std::uint8_t flush_buffer_read_key() {
  Registers r;
  r.ax = 0x0C07;  // INT 21h function 0Ch: flush buffer, then function 07h: read key
  return static_cast<std::uint8_t>(dos::dos(r).ax);
}

void reset_disks() {
  Registers r;
  r.ax = 0x0D00;  // INT 21h function 0Dh: disk reset
  dos::dos(r);
}

DosResult resize_memory(std::uint16_t paragraphs) {
  Registers r;
  r.ax = 0x4A00;  // INT 21h function 4Ah: resize memory block (ES = the PSP)
  r.bx = paragraphs;
  const Registers out = dos::dos(r);
  if (!out.carry) return {0, 0};
  return {out.bx, out.ax};
}

std::uint8_t ctrl_break_checking() {
  Registers r;
  r.ax = 0x3300;  // INT 21h function 33h, subfunction 00h: get Ctrl-Break checking
  return static_cast<std::uint8_t>(dos::dos(r).dx);
}

void set_ctrl_break_checking(std::uint8_t on) {
  Registers r;
  r.ax = 0x3301;  // INT 21h function 33h, subfunction 01h: set Ctrl-Break checking
  r.dx = on;
  dos::dos(r);
}

// ES:BX comes back; ES is the program's again afterwards.
InterruptVector get_vector(std::uint8_t number) {
  std::uint16_t ax =
      static_cast<std::uint16_t>(0x3500 | number);  // INT 21h function 35h: get vector
  std::uint16_t offset;
  std::uint16_t segment;
  asm volatile(
      "push %%es\n\t"
      "int $0x21\n\t"
      "movw %%es, %%dx\n\t"
      "pop %%es"
      : "+a"(ax), "=b"(offset), "=d"(segment)
      :
      : "memory");
  return {offset, segment};
}

// DS:DX names the handler; DS is the program's again afterwards.
void set_vector(std::uint8_t number, InterruptVector vector) {
  std::uint16_t ax =
      static_cast<std::uint16_t>(0x2500 | number);  // INT 21h function 25h: set vector
  asm volatile(
      "push %%ds\n\t"
      "movw %[segment], %%ds\n\t"
      "int $0x21\n\t"
      "pop %%ds"
      : "+a"(ax)
      : "d"(vector.offset), [segment] "b"(vector.segment)
      : "memory");
}

ParseResult parse_file_name(const char* text, std::uint8_t flags, FileControlBlock& fcb) {
  Registers r;
  r.ax = 0x2900 | flags;  // INT 21h function 29h: parse file name into an FCB
  r.si = near(text);
  r.di = near(&fcb);
  const Registers out = dos::dos(r);
  return {static_cast<std::uint8_t>(out.ax), static_cast<std::uint16_t>(out.si - r.si)};
}

// The child may leave every register changed: the stack and the segment
// registers come back from the program's own segment, CS, which DOS returns
// to.
DosResult execute_program(const char* path, const ExecParameterBlock& block) {
  exec.block = dos_block_of(block);
  std::uint16_t ax = 0x4B00;  // INT 21h function 4Bh, subfunction 00h: load and execute
  std::uint16_t bx = near(&exec.block);
  std::uint16_t dx = near(path);
  bool carry;
  asm volatile(
      "pushl %%ebp\n\t"
      "push %%ds\n\t"
      "push %%es\n\t"
      "movl %%esp, %%cs:%c[stack]\n\t"
      "int $0x21\n\t"
      "movw %%cs, %%bx\n\t"
      "movw %%bx, %%ss\n\t"
      "movl %%cs:%c[stack], %%esp\n\t"
      "pop %%es\n\t"
      "pop %%ds\n\t"
      "popl %%ebp"
      : "+a"(ax), "+b"(bx), "+d"(dx), "=@ccc"(carry)
      : [stack] "i"(&exec.stack)
      : "ecx", "esi", "edi", "memory");
  if (carry) return {0, ax};
  return {ax, 0};
}

void exit_process(std::uint8_t code) {
  Registers r;
  r.ax = 0x4C00 | code;  // INT 21h function 4Ch: terminate with a return code
  dos::dos(r);
  __builtin_unreachable();
}

// CS is the PSP's segment, as INT 20h needs.
void terminate_program() {
  asm volatile("int $0x20");  // INT 20h: terminate program
  __builtin_unreachable();
}

}  // namespace platform
