#include "tests/support/memory/string_operands.h"

namespace tamrix::test {

using namespace runtime;

std::span<const std::uint8_t> span_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string take(StringValue value) {
  const std::span<const std::uint8_t> bytes = bytes_of(value);
  std::string text(bytes.begin(), bytes.end());
  release(value);
  return text;
}

Operands::~Operands() {
  for (StringVar& variable : variables) assign(variable, literal(""));
}

StringValue Operands::make(int which, Kind kind) {
  const std::string& text = texts[which];
  switch (kind) {
    case Kind::kConstant:
      return literal(text);
    case Kind::kVariable:
      assign(variables[which], literal(text));
      return value_of(variables[which]);
    case Kind::kTemporary:
      break;
  }
  return make_temporary(span_of(text));
}

}  // namespace tamrix::test
