// String values in the string space.
#include "runtime/string_value.h"

namespace runtime {

StringValue literal(std::string_view text) {
  return {0, reinterpret_cast<const std::uint8_t*>(text.data()),
          static_cast<std::uint16_t>(text.size())};
}
StringValue literal(std::span<const std::uint8_t> bytes) {
  return {0, bytes.data(), static_cast<std::uint16_t>(bytes.size())};
}
StringValue value_of(const StringVar&) { return {0, nullptr, 0}; }
StringValue make_temporary(std::span<const std::uint8_t>) { return {0, nullptr, 0}; }
std::span<const std::uint8_t> bytes_of(StringValue value) { return {value.bytes, value.length}; }
std::span<const std::uint8_t> bytes_of(const StringVar&) { return {}; }
void assign(StringVar&, StringValue) {}
bool equal(StringValue, StringValue) { return true; }
int compare(StringValue, StringValue) { return 0; }
std::uint16_t length(StringValue s) { return s.length; }
StringValue left(StringValue s, std::int16_t) { return s; }
StringValue join(StringValue a, StringValue) { return a; }
StringValue lower_case(StringValue s) { return s; }
std::uint16_t find(StringValue, StringValue) { return 0; }
void release(StringValue) {}
void string_space_start_up() {}
void release_temporaries() {}
void* allocate_block(std::uint16_t) { return nullptr; }
void free_block(void*) {}
std::uint16_t shrink_string_space() { return 0; }
void grow_string_space(std::uint16_t) {}

}  // namespace runtime
