// String values as the services' tests make them: from text, in each form an
// operand takes (a constant, a variable's value, a temporary), and back.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "runtime/string_value.h"

namespace tamrix::test {

std::span<const std::uint8_t> span_of(std::string_view text);
// The bytes of a result, which is then released.
std::string take(runtime::StringValue value);

enum class Kind { kConstant, kVariable, kTemporary };
inline constexpr std::array<Kind, 3> kKinds{Kind::kConstant, Kind::kVariable, Kind::kTemporary};

// Two operands in each form; its variables give their slots back when it goes.
struct Operands {
  std::array<std::string, 2> texts;
  std::array<runtime::StringVar, 2> variables;
  ~Operands();
  runtime::StringValue make(int which, Kind kind);
};

}  // namespace tamrix::test
