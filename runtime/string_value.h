// String values: 0 to 32,767 bytes of any value, kept in the string space.
//
// A StringVar owns its value. An operand (StringValue) is a constant, a
// variable's value or a temporary value; every operation consumes the
// temporary values it is given. At most 20 temporary values exist at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace runtime {

inline constexpr std::uint16_t kMaxStringLength = 32767;
inline constexpr std::uint16_t kMaxTemporaries = 20;

// A string variable. Starts as the empty value; lives in static storage for
// the whole run (the string space refers back to it). Not copyable: assign.
// One that goes away while it holds a value keeps its slot in the pool of 48:
// give it the empty value first.
struct StringVar {
  std::uint16_t slot = 0;  // 0: the empty value, nothing in the string space
  StringVar() = default;
  StringVar(const StringVar&) = delete;
  StringVar& operator=(const StringVar&) = delete;
};

// An operand of a string operation. Small enough to travel in registers.
struct StringValue {
  std::uint16_t slot;         // a variable's or temporary's slot; 0 for a constant
  std::uint16_t length;       // a constant's length (slot 0)
  const std::uint8_t* bytes;  // a constant's bytes (slot 0)
};

// A constant: the bytes stay where they are and take no string space.
StringValue literal(std::string_view text);
StringValue literal(std::span<const std::uint8_t> bytes);
// The current value of a variable, as an operand (not consumed).
StringValue value_of(const StringVar& variable);
// A new temporary value holding a copy of the bytes (Out of string space,
// String formula too complex; Illegal function call past 32,767 bytes).
// The bytes of a constant or of make_temporary lie outside the string space.
StringValue make_temporary(std::span<const std::uint8_t> bytes);

// The bytes of a value; valid until the next operation that makes a value.
// A temporary operand is not consumed by looking at it.
std::span<const std::uint8_t> bytes_of(StringValue value);
std::span<const std::uint8_t> bytes_of(const StringVar& variable);

// A constant or a variable's value is copied, into the target's own piece
// when that piece can hold it or is topmost and a new value of its length
// could be made now: never more room, the same errors.
void assign(StringVar& target, StringValue value);             // 14, 16
bool equal(StringValue a, StringValue b);                      // consumes temporaries
std::uint16_t length(StringValue s);                           // consumes a temporary
StringValue left(StringValue s, std::int16_t count);           // 5, 14, 16
StringValue join(StringValue a, StringValue b);                // 5, 14, 16
StringValue lower_case(StringValue s);                         // 14, 16
std::uint16_t find(StringValue haystack, StringValue needle);  // 1-based, 0 none

// Without regard to case: folding makes small the letters that have both
// cases in code page 437, A to Z and Ä Å Æ Ç É Ñ Ö Ü; every other byte stays
// as it is. A value is compared, as folded, with a value folded already.
StringValue fold_case(StringValue s);  // 14, 16
// The position of the folded needle in the folded haystack, as find gives it,
// without a folded copy of the haystack.
std::uint16_t find_folded(StringValue haystack, StringValue folded_needle);
// Whether the value, folded, begins with the folded prefix.
bool starts_with_folded(StringValue s, StringValue folded_prefix);

// Frees a temporary value that no operation will consume.
void release(StringValue value);

// --- For the other services ---------------------------------------------------

// Sets up the string space in the data area, empty, and registers the error
// step below. Every variable holds the empty value afterwards.
void string_space_start_up();
// Error step: releases every temporary value.
void release_temporaries();

// Blocks for the working data of open files, taken from the same data area;
// they never move. Null when there is no room even after compaction.
void* allocate_block(std::uint16_t bytes);
void free_block(void* block);

// Around a child program: compacts the string space and gives up the room
// behind the last value in use; afterwards lets it grow again.
// Gives back the number of bytes given up.
std::uint16_t shrink_string_space();
void grow_string_space(std::uint16_t bytes);

// --- The string space, for tests ---------------------------------------------

inline constexpr std::uint16_t kVariableSlots = 48;
inline constexpr std::uint16_t kFirstTemporarySlot = 1 + kVariableSlots;
inline constexpr std::uint16_t kSlotCount = kFirstTemporarySlot + kMaxTemporaries;
inline constexpr std::uint8_t kMaxBlocks = 32;

// A value in use: its bytes at area[offset], behind the 2 bytes at
// area[offset - 2] that name this slot. Length 0: the slot is free.
struct StringDescriptor {
  std::uint16_t offset;
  std::uint16_t length;
  const StringVar* owner;  // null for a temporary value
};

struct DataBlock {
  std::uint16_t offset;
  std::uint16_t size;
  bool in_use;
};

// The data area (platform::data_area()) holds, from its start, the pieces of
// the string space up to `end` (values in use and free pieces), spare room up
// to `limit`, then the blocks, the first taken at the top. A free piece starts
// with its size plus 1.
// The free pieces that can hold a value, in address order (offsets; FFFFh
// for none).
struct FreeList {
  std::uint16_t first;
  std::uint16_t after_small;    // the first piece after the small ones
  std::uint16_t last_small;     // the last of them
  std::uint16_t largest_small;  // no small piece is larger
};

struct StringSpace {
  std::uint16_t end;
  std::uint16_t limit;
  std::uint16_t in_use;                      // bytes of the pieces of values in use
  std::uint8_t temporaries;                  // in use
  std::uint8_t block_count;                  // blocks[0] is the highest in the area
  StringDescriptor descriptors[kSlotCount];  // slot 0 unused: constants
  DataBlock blocks[kMaxBlocks];
  FreeList free_list;
  std::uint8_t* area;
  std::uint16_t size;  // of the data area
};

const StringSpace& string_space();
// The bytes below the limit that no value in use takes: a new value of n
// bytes fits, after compaction, when n + 2 (n + 3 when n is odd) do.
std::uint16_t free_string_room();

}  // namespace runtime
