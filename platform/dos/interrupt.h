// Software interrupts and memory outside the program's segment, for the 16-bit
// DOS machine. Internal to platform/dos.
//
// The program runs in one 64 KB segment: CS, DS, ES and SS all hold it outside
// these blocks of assembly, and every pointer is an offset into it.
#pragma once

#include <cstdint>

namespace platform::dos {

// The registers an interrupt takes and gives, and the carry flag it sets.
struct Registers {
  std::uint16_t ax = 0;
  std::uint16_t bx = 0;
  std::uint16_t cx = 0;
  std::uint16_t dx = 0;
  std::uint16_t si = 0;
  std::uint16_t di = 0;
  bool carry = false;
};

// Makes the interrupt. DS, ES and EBP are kept across it: DOS function 59h
// destroys them, INT 10h function 11h gives ES:BP, and some BIOSes destroy BP
// in function 06h.
template <std::uint8_t kNumber>
Registers interrupt(Registers in) {
  Registers out = in;
  asm volatile(
      "pushl %%ebp\n\t"
      "push %%ds\n\t"
      "push %%es\n\t"
      "int %[number]\n\t"
      "pop %%es\n\t"
      "pop %%ds\n\t"
      "popl %%ebp"
      : "+a"(out.ax), "+b"(out.bx), "+c"(out.cx), "+d"(out.dx), "+S"(out.si), "+D"(out.di),
        "=@ccc"(out.carry)
      : [number] "i"(kNumber)
      : "memory");
  return out;
}

inline Registers dos(Registers in) {
  return interrupt<0x21>(in);
}

inline Registers bios_video(Registers in) {
  return interrupt<0x10>(in);
}

// The offset of an object or a function in the program's segment.
inline std::uint16_t near(const void* pointer) {
  return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

inline std::uint16_t code_segment() {
  std::uint16_t segment;
  asm("movw %%cs, %[segment]" : [segment] "=r"(segment));
  return segment;
}

// Bytes and words elsewhere in memory, through FS, which the compiled code
// never uses.
inline std::uint8_t peek_byte(std::uint16_t segment, std::uint16_t offset) {
  std::uint8_t value;
  asm volatile("movw %[segment], %%fs\n\tmovb %%fs:(%[offset]), %[value]"
               : [value] "=q"(value)
               : [segment] "r"(segment), [offset] "r"(std::uint32_t{offset})
               : "memory");
  return value;
}

inline std::uint16_t peek_word(std::uint16_t segment, std::uint16_t offset) {
  std::uint16_t value;
  asm volatile("movw %[segment], %%fs\n\tmovw %%fs:(%[offset]), %[value]"
               : [value] "=r"(value)
               : [segment] "r"(segment), [offset] "r"(std::uint32_t{offset})
               : "memory");
  return value;
}

inline void poke_word(std::uint16_t segment, std::uint16_t offset, std::uint16_t value) {
  asm volatile("movw %[segment], %%fs\n\tmovw %[value], %%fs:(%[offset])"
               :
               : [segment] "r"(segment), [offset] "r"(std::uint32_t{offset}), [value] "r"(value)
               : "memory");
}

// The BIOS data area.
inline constexpr std::uint16_t kBiosDataSegment = 0x0040;

}  // namespace platform::dos
