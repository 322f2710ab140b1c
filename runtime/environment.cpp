// The program's environment block: the value of one of its variables.
#include "runtime/environment.h"

#include <cstddef>
#include <cstdint>

#include "platform/machine.h"

namespace runtime {
namespace {

// The string's value when it begins with the name and "="; null otherwise.
const char* value_after_name(const char* entry, std::string_view name) {
  for (const char letter : name) {
    if (*entry++ != letter) return nullptr;
  }
  return *entry == '=' ? entry + 1 : nullptr;
}

std::size_t length_of(const char* text) {
  std::size_t length = 0;
  while (text[length] != '\0') ++length;
  return length;
}

}  // namespace

EnvironmentValue environment_value(std::string_view name) {
  for (const char* entry = platform::environment_block(); *entry != '\0';) {
    const std::size_t length = length_of(entry);
    if (const char* value = value_after_name(entry, name); value != nullptr) {
      return {true, {reinterpret_cast<const std::uint8_t*>(value), length_of(value)}};
    }
    entry += length + 1;
  }
  return {false, {}};
}

}  // namespace runtime
