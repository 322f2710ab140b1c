// The program as DOS has started it.
#include "platform/rules/dos_process.h"

#include "platform/rules/dos_errors.h"

namespace platform::dos_process {
namespace {

// Fills in the PSP and the vector table that a program finds at its start, in storage the caller
// owns, and maps the program's handlers to vectors and back. A handler's place in the array fixes
// its vector, so handler_named() recovers it by comparing against handler_vector(), and
// answer_critical_error() builds on that. lay_out_psp() has to come before add_to_tail(), which
// continues from the count already in the block.
constexpr std::uint16_t kHandlerOffset = 0x1000;
constexpr std::uint16_t kHandlerSpacing = 16;
constexpr std::size_t kTailCountOffset = 0x80;
constexpr std::size_t kTailLimit = 126;
constexpr std::uint8_t kCarriageReturn = 13;

struct InitialVector {
  std::uint8_t number;
  InterruptVector vector;
};

// Each entry holds the interrupt number, then the offset and the segment. Numbers not listed end
// up as 0:0.
constexpr InitialVector kInitialVectors[] = {
    {0x00, {0x10A0, 0x0070}}, {0x04, {0xFF53, 0xF000}}, {0x05, {0xFF54, 0xF000}},
    {0x08, {0xFEA5, 0xF000}}, {0x09, {0xE987, 0xF000}}, {0x0E, {0xEF57, 0xF000}},
    {0x10, {0xF065, 0xF000}}, {0x11, {0xF84D, 0xF000}}, {0x12, {0xF841, 0xF000}},
    {0x13, {0xEC59, 0xF000}}, {0x14, {0xE739, 0xF000}}, {0x15, {0xF859, 0xF000}},
    {0x16, {0xE82E, 0xF000}}, {0x17, {0xEFD2, 0xF000}}, {0x19, {0xE6F2, 0xF000}},
    {0x1A, {0xFE6E, 0xF000}}, {0x1B, {0x0DB8, 0x0070}}, {0x1C, {0xFF53, 0xF000}},
    {0x1D, {0xF0A4, 0xF000}}, {0x1E, {0xEFC7, 0xF000}}, {0x20, {0x10A8, 0x0070}},
    {0x21, {0x40F8, 0x0070}}, {0x22, {0x0156, 0x0A3C}}, {0x23, {0x0160, 0x0A3C}},
    {0x24, {0x016A, 0x0A3C}}, {0x25, {0x10B6, 0x0070}}, {0x26, {0x10BC, 0x0070}},
    {0x27, {0x10C2, 0x0070}}, {0x28, {0x10C8, 0x0070}}, {0x29, {0x10CE, 0x0070}},
    {0x2A, {0x10D4, 0x0070}}, {0x2E, {0x10DA, 0x0070}}, {0x2F, {0x10E0, 0x0070}},
};

void put_word(std::span<std::uint8_t, kPspSize> psp, std::size_t offset, std::uint16_t value) {
  psp[offset] = static_cast<std::uint8_t>(value);
  psp[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

}  // namespace

void lay_out_psp(std::span<std::uint8_t, kPspSize> psp, std::uint16_t memory_paragraphs) {
  // The zeros also serve as the empty tail's count, so only its CR is written below.
  for (std::uint8_t& byte : psp) byte = 0;
  psp[0x00] = 0xCD;
  psp[0x01] = 0x20;
  set_memory_end(psp, memory_paragraphs);
  put_word(psp, 0x2C, kEnvironmentSegment);
  psp[0x50] = 0xCD;
  psp[0x51] = 0x21;
  psp[0x52] = 0xCB;
  psp[kPspTailOffset] = kCarriageReturn;
}

void set_memory_end(std::span<std::uint8_t, kPspSize> psp, std::uint16_t memory_paragraphs) {
  // This is the first segment past the block: 9000h paragraphs from 1000h give A000h.
  put_word(psp, 0x02, static_cast<std::uint16_t>(kPspSegment + memory_paragraphs));
}

void add_to_tail(std::span<std::uint8_t, kPspSize> psp, std::string_view argument) {
  std::size_t length = psp[kTailCountOffset];
  const auto append = [&](char c) {
    // Characters past the limit are dropped without notice, which leaves room for the CR.
    if (length < kTailLimit) psp[kPspTailOffset + length++] = static_cast<std::uint8_t>(c);
  };
  append(' ');
  for (const char c : argument) append(c);
  psp[kTailCountOffset] = static_cast<std::uint8_t>(length);
  // The CR is not in the count, so the next argument's blank overwrites it.
  psp[kPspTailOffset + length] = kCarriageReturn;
}

void set_initial_vectors(std::span<InterruptVector, 256> vectors) {
  for (InterruptVector& vector : vectors) vector = {0, 0};
  for (const InitialVector& initial : kInitialVectors) vectors[initial.number] = initial.vector;
}

InterruptVector handler_vector(std::size_t index) {
  // Index 2 gives offset 1020h. The order of the handlers must not change while a vector is in
  // use.
  return {static_cast<std::uint16_t>(kHandlerOffset + kHandlerSpacing * index), kPspSegment};
}

std::size_t index_of(std::span<const ProgramHandler> handlers, const ProgramHandler& handler) {
  for (std::size_t index = 0; index < handlers.size(); ++index) {
    // Both pointers must agree; of equal entries the first one is found.
    if (handlers[index].critical_error == handler.critical_error &&
        handlers[index].fault == handler.fault) {
      return index;
    }
  }
  return handlers.size();
}

const ProgramHandler* handler_named(std::span<const ProgramHandler> handlers,
                                    InterruptVector vector) {
  for (std::size_t index = 0; index < handlers.size(); ++index) {
    // Only the exact start of a slot matches, not an address inside its 16 bytes.
    if (handler_vector(index) == vector) return &handlers[index];
  }
  return nullptr;
}

std::uint8_t answer_critical_error(std::span<const ProgramHandler> handlers, InterruptVector vector,
                                   const CriticalError& error) {
  const ProgramHandler* handler = handler_named(handlers, vector);
  // An entry may exist for its fault function alone, so a null critical_error also answers fail.
  if (handler == nullptr || handler->critical_error == nullptr) return dos_errors::kFailAnswer;
  return handler->critical_error(error);
}

CodeLocation image_location(const void* address, const void* image_start) {
  const auto offset = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(address) -
                                                 reinterpret_cast<std::uintptr_t>(image_start));
  // The high half comes first: offset 12345h gives 1 and 2345h.
  return {static_cast<std::uint16_t>(offset >> 16), static_cast<std::uint16_t>(offset)};
}

}  // namespace platform::dos_process
