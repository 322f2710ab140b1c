// String values: 0 to 32,767 bytes of any value, kept in the string space.
//
// A StringVar owns its value. An operand (StringValue) is a constant, a
// variable's value or a temporary value; every operation consumes the
// temporary values it is given. At most 20 temporary values exist at once.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace runtime {

inline constexpr std::uint16_t kMaxStringLength = 32767;
inline constexpr std::uint16_t kMaxTemporaries = 20;

// A string variable. Starts as the empty value; lives in static storage for
// the whole run (the string space refers back to it). Not copyable: assign.
struct StringVar {
  std::uint16_t slot = 0;  // 0: the empty value, nothing in the string space
  StringVar() = default;
  StringVar(const StringVar&) = delete;
  StringVar& operator=(const StringVar&) = delete;
};

// An operand of a string operation.
struct StringValue {
  std::uint16_t slot;          // a variable's or temporary's slot; 0 for a constant
  const std::uint8_t* bytes;   // a constant's bytes (slot 0)
  std::uint16_t length;        // a constant's length (slot 0)
};

// A constant: the bytes stay where they are and take no string space.
StringValue literal(std::string_view text);
StringValue literal(std::span<const std::uint8_t> bytes);
// The current value of a variable, as an operand (not consumed).
StringValue value_of(const StringVar& variable);
// A new temporary value holding a copy of the bytes (Out of string space,
// String formula too complex).
StringValue make_temporary(std::span<const std::uint8_t> bytes);

// The bytes of a value; valid until the next operation that makes a value.
// A temporary operand is not consumed by looking at it.
std::span<const std::uint8_t> bytes_of(StringValue value);
std::span<const std::uint8_t> bytes_of(const StringVar& variable);

void assign(StringVar& target, StringValue value);        // 14, 16
bool equal(StringValue a, StringValue b);                 // consumes temporaries
int compare(StringValue a, StringValue b);                // < 0, 0, > 0
std::uint16_t length(StringValue s);                      // consumes a temporary
StringValue left(StringValue s, std::int16_t count);      // 5, 14, 16
StringValue join(StringValue a, StringValue b);           // 5, 14, 16
StringValue lower_case(StringValue s);                    // 14, 16
std::uint16_t find(StringValue haystack, StringValue needle);  // 1-based, 0 none
// Frees a temporary value that no operation will consume.
void release(StringValue value);

// --- For the other services ---------------------------------------------------

// Sets up the string space in the data area (Out of memory when it cannot be).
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

}  // namespace runtime
