// The message table, packed at compile time from one list.
#include "runtime/message_table.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace runtime {
namespace {

struct Message {
  std::uint16_t key;
  std::string_view text;
};

// Each key once, in ascending order.
consteval auto message_list() {
  return std::array{
      Message{0x1005, "Illegal function call"},
      Message{0x1007, "Out of memory"},
      Message{0x100E, "Out of string space"},
      Message{0x1010, "String formula too complex"},
      Message{0x1018, "Device timeout"},
      Message{0x1019, "Device fault"},
      Message{0x101B, "Out of paper"},
      Message{0x1034, "Bad file name or number"},
      Message{0x1035, "File not found"},
      Message{0x1036, "Bad file mode"},
      Message{0x1037, "File already open"},
      Message{0x1039, "Device I/O error"},
      Message{0x103D, "Disk full"},
      Message{0x103E, "Input past end of file"},
      Message{0x103F, "Bad record number"},
      Message{0x1040, "Bad file name"},
      Message{0x1043, "Too many files"},
      Message{0x1044, "Device unavailable"},
      Message{0x1046, "Permission denied"},
      Message{0x1047, "Disk not ready"},
      Message{0x1048, "Disk-media error"},
      Message{0x104B, "Path/File access error"},
      Message{0x104C, "Path not found"},
      Message{kUnprintableErrorKey, "Unprintable error"},
      Message{kReturnPromptKey, "Hit any key to return to system"},
      Message{kInKey, " in "},
      Message{kModuleKey, "module "},
      Message{kAtAddressKey, " at address "},
      Message{0x9000, "String space corrupt"},
      Message{0x9800, "Requires DOS 2.10 or later"},
      Message{0x9802, "Out of memory"},
      Message{0x9803, "DOS memory-arena error"},
      Message{0x9804, "Far heap corrupt"},
  };
}

consteval std::size_t packed_size() {
  std::size_t size = 0;
  for (const Message& message : message_list()) size += 2 + message.text.size() + 1;
  return size;
}

consteval std::array<std::uint8_t, packed_size()> pack() {
  std::array<std::uint8_t, packed_size()> table{};
  std::size_t at = 0;
  for (const Message& message : message_list()) {
    table[at++] = static_cast<std::uint8_t>(message.key & 0xFF);
    table[at++] = static_cast<std::uint8_t>(message.key >> 8);
    for (const char c : message.text) table[at++] = static_cast<std::uint8_t>(c);
    table[at++] = 0;
  }
  return table;
}

constexpr std::array<std::uint8_t, packed_size()> kTable = pack();

const std::uint8_t* find_text(std::uint16_t key) {
  const std::uint8_t* entry = kTable.data();
  const std::uint8_t* const end = entry + kTable.size();
  while (entry != end) {
    const std::uint8_t* text = entry + 2;
    if ((entry[0] | entry[1] << 8) == key) return text;
    while (*text != 0) ++text;
    entry = text + 1;
  }
  return nullptr;
}

}  // namespace

std::uint16_t message_key(std::uint16_t code) {
  return code >= 256 ? code : static_cast<std::uint16_t>(0x1000 + code);
}

const std::uint8_t* message_text(std::uint16_t key) {
  const std::uint8_t* text = find_text(key);
  return text != nullptr ? text : find_text(kUnprintableErrorKey);
}

std::span<const std::uint8_t> message_table() {
  return kTable;
}

}  // namespace runtime
