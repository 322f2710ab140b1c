// The message table: the texts of the error numbers, the fatal conditions and
// the pieces of the report and the return prompt, packed into one list of
// entries, each a 16-bit key (low byte first) and its text ended by a zero.
#pragma once

#include <cstdint>
#include <span>

namespace runtime {

// Keys of the pieces that the report and the return prompt write.
inline constexpr std::uint16_t kReturnPromptKey = 0x8007;
inline constexpr std::uint16_t kInKey = 0x8008;
inline constexpr std::uint16_t kModuleKey = 0x800B;
inline constexpr std::uint16_t kAtAddressKey = 0x800C;
// The text used for every key that has none of its own.
inline constexpr std::uint16_t kUnprintableErrorKey = 0x10FF;

// The key of an error code's text: the code itself from 256 on, otherwise
// 1000h plus the error number.
std::uint16_t message_key(std::uint16_t code);
// The text of the first entry with the key, or "Unprintable error"; it ends
// at a zero byte.
const std::uint8_t* message_text(std::uint16_t key);
// The packed table as it is stored.
std::span<const std::uint8_t> message_table();

}  // namespace runtime
