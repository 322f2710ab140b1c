// The program's environment block: the value of one of its variables.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace runtime {

struct EnvironmentValue {
  bool found;
  // The bytes after the name and its "=", NUL-terminated, in the block
  // itself, which stays as it is for the whole run.
  std::span<const std::uint8_t> value;
};

// The first environment string that begins with the name and "=", the name
// spelt as it stands (DOS's SET gives names in capitals).
EnvironmentValue environment_value(std::string_view name);

}  // namespace runtime
