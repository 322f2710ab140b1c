// The program's memory block: grown at start-up to all that DOS can give,
// cut back around a child program and grown again after it.
//
// The block starts at the PSP: the program's image up to the top of its
// stack, then the string space, up to the end of the 64 KB segment; the rest
// of the block is unused. Around a child program it is cut back to the
// strings and file blocks in use.
#include "runtime/memory_block.h"

#include <cstdint>

#include "platform/machine.h"
#include "runtime/run_end.h"
#include "runtime/string_value.h"

namespace runtime {
namespace {

constexpr std::uint32_t kParagraph = 16;
// The first request, which DOS must refuse with the largest size it can give.
constexpr std::uint16_t kLargestRequest = 0xFFFF;
// The 1 MB address limit, in paragraphs.
constexpr std::uint32_t kAddressLimit = 0x10000;
// PSP word: the first paragraph after the memory that DOS gave the program.
constexpr std::uint16_t kPspMemoryTop = 0x02;

struct MemoryState {
  std::uint16_t block_paragraphs;  // the size of the DOS memory block
  std::uint16_t given_back;        // paragraphs given back by the last hand-over
  std::uint16_t string_room;       // bytes the string space gave up with them
};

MemoryState memory;

// PSP, code, static data and stack, below the data area.
std::uint16_t stack_top_paragraphs() {
  return static_cast<std::uint16_t>((0x10000 - platform::data_area().size) / kParagraph);
}

platform::DosResult resize_block(std::uint16_t paragraphs) {
  return platform::resize_memory(paragraphs);  // INT 21h function 4Ah
}

[[noreturn]] void refuse_resize(std::uint16_t dos_error) {
  raise_fatal(dos_error == platform::kDosArenaTrashed ? FatalCondition::kDosMemoryArenaError
                                                      : FatalCondition::kFarHeapCorrupt);
}

void check_resize(std::uint16_t dos_error) {
  if (dos_error != 0) refuse_resize(dos_error);
}

void check_memory_top() {
  const std::uint8_t* psp = platform::program_segment_prefix();
  const std::uint32_t top = psp[kPspMemoryTop] | psp[kPspMemoryTop + 1] << 8;
  const std::uint32_t start = platform::program_segment();
  if (top < start + stack_top_paragraphs()) raise_fatal(FatalCondition::kOutOfMemory);
}

// All the memory that DOS can give: the first request tells the size.
void grow_memory_block() {
  const platform::DosResult largest = resize_block(kLargestRequest);
  if (largest.error == 0) raise_fatal(FatalCondition::kDosMemoryArenaError);
  if (largest.error != platform::kDosNotEnoughMemory) refuse_resize(largest.error);
  const platform::DosResult grown = resize_block(largest.value);
  if (grown.error == platform::kDosNotEnoughMemory) {
    raise_fatal(FatalCondition::kDosMemoryArenaError);
  }
  check_resize(grown.error);
  memory.block_paragraphs = largest.value;
}

// The block with the string space cut back: the image, then the strings and
// file blocks in use.
std::uint16_t compact_paragraphs(std::uint16_t string_room) {
  const std::uint32_t in_use = platform::data_area().size - string_room;
  return static_cast<std::uint16_t>(stack_top_paragraphs() +
                                    (in_use + kParagraph - 1) / kParagraph);
}

std::uint16_t largest_within_address_limit(std::uint32_t paragraphs) {
  const std::uint32_t room = kAddressLimit - platform::program_segment();
  return static_cast<std::uint16_t>(paragraphs < room ? paragraphs : room);
}

// Grows the block to the size, or to the largest that DOS offers when it has
// less; gives the size reached.
std::uint16_t regrow_block(std::uint16_t paragraphs) {
  const platform::DosResult grown = resize_block(paragraphs);
  if (grown.error != platform::kDosNotEnoughMemory) {
    check_resize(grown.error);
    return paragraphs;
  }
  const platform::DosResult retry = resize_block(grown.value);
  if (retry.error == platform::kDosNotEnoughMemory) raise_error(error::kOutOfMemory);
  check_resize(retry.error);
  return grown.value;
}

}  // namespace

void memory_block_start_up() {
  memory = MemoryState{};
  check_memory_top();
  grow_memory_block();
}

void give_back_memory() {
  const std::uint16_t room = shrink_string_space();
  const std::uint16_t compact = compact_paragraphs(room);
  memory.given_back = 0;
  if (memory.block_paragraphs <= compact) {
    grow_string_space(room);
    return;
  }
  check_resize(resize_block(compact).error);
  // The string space keeps the rest of its last paragraph.
  const auto slack = static_cast<std::uint16_t>((compact - stack_top_paragraphs()) * kParagraph -
                                                (platform::data_area().size - room));
  grow_string_space(slack);
  memory.given_back = static_cast<std::uint16_t>(memory.block_paragraphs - compact);
  memory.string_room = static_cast<std::uint16_t>(room - slack);
  memory.block_paragraphs = compact;
}

void take_back_memory() {
  if (memory.given_back == 0) return;
  const std::uint16_t wanted =
      largest_within_address_limit(std::uint32_t{memory.block_paragraphs} + memory.given_back);
  const std::uint16_t reached = regrow_block(wanted);
  const std::uint32_t gained =
      reached > memory.block_paragraphs ? (reached - memory.block_paragraphs) * kParagraph : 0;
  memory.block_paragraphs = reached;
  memory.given_back = 0;
  grow_string_space(
      static_cast<std::uint16_t>(gained < memory.string_room ? gained : memory.string_room));
}

}  // namespace runtime
