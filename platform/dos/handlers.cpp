// The program's interrupt handlers as the vector table names them: small entry
// stubs that give the handler the program's segment registers and a 32-bit
// stack pointer, call it, and return to whoever raised the interrupt if it
// returns.
//
// DOS calls INT 24h on the stack of the program's DOS call, below the
// registers it saved there; a handler that never returns ends the run from
// that stack. The CPU raises INT 00h and INT 04h on the stack of the faulting
// code.
#include <cstdint>

#include "platform/dos/interrupt.h"
#include "platform/machine.h"

extern "C" {
void dos_critical_error_entry();
void dos_fault_entry_0();
void dos_fault_entry_1();
// The handlers that the fault stubs call, one a stub.
platform::FaultHandler dos_fault_handlers[2];
// Called by the INT 24h stub with AX, DI and the driver's attribute word;
// gives the action for AL.
std::uint8_t dos_critical_error(std::uint32_t ax, std::uint32_t di, std::uint32_t attributes);
}

// The INT 24h stub. The attribute word is at offset 4 of the device driver's
// header at BP:SI. The action goes into AL of the registers that are restored.
asm(R"(
  .section .text.dos_critical_error_entry,"ax",@progbits
  .globl dos_critical_error_entry
dos_critical_error_entry:
  pushal
  push %ds
  push %es
  movw %bp, %ds
  movw 4(%si), %cx
  movw %cs, %bx
  movw %bx, %ds
  movw %bx, %es
  movzwl %sp, %esp
  cld
  movzwl %cx, %ecx
  pushl %ecx
  movzwl %di, %edi
  pushl %edi
  movzwl %ax, %eax
  pushl %eax
  calll dos_critical_error
  addl $12, %esp
  movw %sp, %bx
  movb %al, %ss:32(%bx)
  pop %es
  pop %ds
  popal
  iret
  .previous
)");

// The stubs of INT 00h and INT 04h, one for each slot of dos_fault_handlers.
asm(R"(
  .macro dos_fault_entry slot
  .section .text.dos_fault_entry_\slot,"ax",@progbits
  .globl dos_fault_entry_\slot
dos_fault_entry_\slot:
  pushal
  push %ds
  push %es
  movw %cs, %ax
  movw %ax, %ds
  movw %ax, %es
  movzwl %sp, %esp
  cld
  calll *dos_fault_handlers + 4 * \slot
  pop %es
  pop %ds
  popal
  iret
  .previous
  .endm
  dos_fault_entry 0
  dos_fault_entry 1
)");

namespace platform {
namespace {

constexpr std::uint8_t kFaultSlots = 2;
constexpr void (*kFaultEntries[kFaultSlots])() = {dos_fault_entry_0, dos_fault_entry_1};

CriticalErrorHandler critical_error_handler;

// The stub of the handler: the one that has it already, else the first free
// one, else the last.
std::uint8_t fault_slot(FaultHandler handler) {
  std::uint8_t slot = 0;
  while (slot + 1 < kFaultSlots && dos_fault_handlers[slot] != nullptr &&
         dos_fault_handlers[slot] != handler) {
    ++slot;
  }
  return slot;
}

InterruptVector vector_of_entry(void (*entry)()) {
  return {dos::near(reinterpret_cast<const void*>(entry)), dos::code_segment()};
}

}  // namespace

InterruptVector vector_of(CriticalErrorHandler handler) {
  critical_error_handler = handler;
  return vector_of_entry(dos_critical_error_entry);
}

InterruptVector vector_of(FaultHandler handler) {
  const std::uint8_t slot = fault_slot(handler);
  dos_fault_handlers[slot] = handler;
  return vector_of_entry(kFaultEntries[slot]);
}

}  // namespace platform

std::uint8_t dos_critical_error(std::uint32_t ax, std::uint32_t di, std::uint32_t attributes) {
  const platform::CriticalError error{static_cast<std::uint8_t>(ax >> 8),
                                      static_cast<std::uint8_t>(ax), static_cast<std::uint16_t>(di),
                                      static_cast<std::uint16_t>(attributes)};
  return platform::critical_error_handler(error);
}
