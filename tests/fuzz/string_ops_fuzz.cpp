// Sequences of string operations over four variables, each result checked
// against std::string, with the errors of the limits (5, 14, 16) when the
// model says so, and the room left in the string space and the count of
// temporary values checked after every operation.
//
// Input: a list of operations on a stack of operands. Each operation is one
// byte, the operation (byte % 13) and its argument (byte / 13); some take
// further bytes. Operands are variables, constants or temporary values; an
// operation takes its operands from the top of the stack and leaves its
// value there. An operation that lacks operands, or a push onto a full stack,
// is skipped.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "runtime/run_end.h"
#include "runtime/string_value.h"
#include "tests/fuzz/fuzz_run.h"

namespace {

using runtime::StringValue;
using tamrix::fuzz::finding;
using tamrix::fuzz::text_of;

enum Operation : std::uint8_t {
  kPushVariable,   // variable (argument % 4)
  kPushConstant,   // the next (argument) bytes of the input
  kMakeTemporary,  // the bytes counted by the next byte
  kPushPattern,    // the pattern from (argument) on, for the count in the next 2 bytes
  kJoin,
  kLeft,  // count: argument odd, the next byte (signed); even, the next 2 bytes
  kLowerCase,
  kFind,
  kEqual,
  kEqualReversed,  // equality with the top operand first
  kLength,
  kAssign,  // to variable (argument % 4)
  kRelease,
  kOperationCount,
};

constexpr std::size_t kVariables = 4;
constexpr std::size_t kMaxStack = 40;
constexpr std::size_t kPatternLength = runtime::kMaxStringLength + 32;

enum class Kind : std::uint8_t { kVariable, kConstant, kTemporary };

struct Operand {
  Kind kind;
  std::uint8_t variable;
  StringValue value;  // a constant or a temporary value
  std::string model;  // its bytes, for a constant or a temporary value
};

runtime::StringVar variables[kVariables];
std::string models[kVariables];
std::vector<Operand> stack;
std::string pattern;
std::span<const std::uint8_t> input;
std::size_t next_byte = 0;
// What the operation in progress is expected to give.
std::uint16_t expected_error = 0;
std::string expected;
std::size_t operation_count = 0;

std::string_view whole_input() {
  return text_of(input);
}

std::size_t piece_size(std::size_t length) {
  return length == 0 ? 0 : 2 + length + (length & 1);
}

const std::string& model_of(const Operand& operand) {
  return operand.kind == Kind::kVariable ? models[operand.variable] : operand.model;
}

StringValue value_of(const Operand& operand) {
  return operand.kind == Kind::kVariable ? runtime::value_of(variables[operand.variable])
                                         : operand.value;
}

std::size_t live_temporaries() {
  std::size_t count = 0;
  for (const Operand& operand : stack) count += operand.kind == Kind::kTemporary;
  return count;
}

std::size_t room_in_use() {
  std::size_t used = 0;
  for (const std::string& model : models) used += piece_size(model.size());
  for (const Operand& operand : stack) {
    if (operand.kind == Kind::kTemporary) used += piece_size(operand.model.size());
  }
  return used;
}

// The error that making a new value of this length raises now: none for the
// empty value, which takes neither a temporary value nor room.
std::uint16_t new_value_error(std::size_t length) {
  if (length == 0) return 0;
  if (live_temporaries() == runtime::kMaxTemporaries) {
    return runtime::error::kStringFormulaTooComplex;
  }
  if (piece_size(length) > runtime::string_space().size - room_in_use()) {
    return runtime::error::kOutOfStringSpace;
  }
  return 0;
}

std::string operation_name() {
  return "operation " + std::to_string(operation_count);
}

void check_bytes(std::string_view what, StringValue value, const std::string& model) {
  const std::string_view actual = text_of(runtime::bytes_of(value));
  if (actual != model) {
    finding(operation_name() + ": " + std::string(what), whole_input(), model, actual);
  }
}

// The operands that an operation is about to take hold what the model says.
void check_operands(std::size_t count) {
  for (std::size_t i = stack.size() - count; i < stack.size(); ++i) {
    check_bytes("an operand", value_of(stack[i]), model_of(stack[i]));
  }
}

// After every operation: the room left in the string space and the temporary
// values in use.
void check_space() {
  const std::size_t room = runtime::string_space().size - room_in_use();
  if (runtime::free_string_room() != room) {
    finding(operation_name() + ": free room in the string space", whole_input(),
            std::to_string(room), std::to_string(runtime::free_string_room()));
  }
  if (runtime::string_space().temporaries != live_temporaries()) {
    finding(operation_name() + ": temporary values in use", whole_input(),
            std::to_string(live_temporaries()),
            std::to_string(runtime::string_space().temporaries));
  }
}

// At the end: every variable and every operand left.
void check_all() {
  for (std::size_t i = 0; i < kVariables; ++i) {
    check_bytes("variable " + std::to_string(i), runtime::value_of(variables[i]), models[i]);
  }
  check_operands(stack.size());
}

void expect_success() {
  if (expected_error != 0) {
    finding(operation_name() + " succeeded", whole_input(),
            "error " + std::to_string(expected_error), "");
  }
}

std::uint8_t take_byte() {
  return next_byte < input.size() ? input[next_byte++] : 0;
}

std::span<const std::uint8_t> take_bytes(std::size_t count) {
  const std::size_t available = std::min(count, input.size() - next_byte);
  const std::span<const std::uint8_t> bytes = input.subspan(next_byte, available);
  next_byte += available;
  return bytes;
}

void push(Kind kind, std::uint8_t variable, StringValue value, std::string_view model) {
  Operand& operand = stack.emplace_back();
  operand.kind = kind;
  operand.variable = variable;
  operand.value = value;
  operand.model.assign(model);
}

// A value that an operation made: a temporary value, or the empty constant.
void push_made(StringValue value) {
  expect_success();
  push(expected.empty() ? Kind::kConstant : Kind::kTemporary, 0, value, expected);
  check_bytes("its value", value, expected);
}

void pop(std::size_t count) {
  stack.resize(stack.size() - count);
}

const Operand& top(std::size_t from_top) {
  return stack[stack.size() - 1 - from_top];
}

void push_constant(std::span<const std::uint8_t> bytes) {
  push(Kind::kConstant, 0, runtime::literal(bytes), text_of(bytes));
}

void make_temporary(std::span<const std::uint8_t> bytes) {
  expected.assign(text_of(bytes));
  expected_error = new_value_error(bytes.size());
  push_made(runtime::make_temporary(bytes));
}

void push_pattern(std::uint8_t from) {
  const std::size_t count = (take_byte() | take_byte() << 8) % (runtime::kMaxStringLength + 1);
  push_constant(std::span(reinterpret_cast<const std::uint8_t*>(pattern.data()) + from, count));
}

void join() {
  expected = model_of(top(1)) + model_of(top(0));
  expected_error = expected.size() > runtime::kMaxStringLength
                       ? runtime::error::kIllegalFunctionCall
                       : new_value_error(expected.size());
  const StringValue made = runtime::join(value_of(top(1)), value_of(top(0)));
  pop(2);
  push_made(made);
}

std::int16_t take_count(bool small) {
  if (small) return static_cast<std::int8_t>(take_byte());
  return static_cast<std::int16_t>(take_byte() | take_byte() << 8);
}

void left(std::int16_t count) {
  const std::string& whole = model_of(top(0));
  expected = whole.substr(0, count < 0 ? 0 : static_cast<std::size_t>(count));
  expected_error =
      count < 0 ? runtime::error::kIllegalFunctionCall : new_value_error(expected.size());
  const StringValue made = runtime::left(value_of(top(0)), count);
  pop(1);
  push_made(made);
}

void lower_case() {
  expected = model_of(top(0));
  for (char& byte : expected) {
    if (byte >= 'A' && byte <= 'Z') byte = static_cast<char>(byte + ('a' - 'A'));
  }
  expected_error = new_value_error(expected.size());
  const StringValue made = runtime::lower_case(value_of(top(0)));
  pop(1);
  push_made(made);
}

std::size_t model_find(const std::string& haystack, const std::string& needle) {
  if (haystack.empty()) return 0;
  const std::size_t at = haystack.find(needle);
  return at == std::string::npos ? 0 : at + 1;
}

void check_number(std::string_view what, long expected_number, long actual) {
  if (actual != expected_number) {
    finding(operation_name() + ": " + std::string(what), whole_input(),
            std::to_string(expected_number), std::to_string(actual));
  }
}

void find() {
  const std::size_t position = model_find(model_of(top(1)), model_of(top(0)));
  const std::uint16_t found = runtime::find(value_of(top(1)), value_of(top(0)));
  check_number("find", static_cast<long>(position), found);
  pop(2);
}

void equal() {
  const bool same = model_of(top(1)) == model_of(top(0));
  const bool found = runtime::equal(value_of(top(1)), value_of(top(0)));
  check_number("equal", same, found);
  pop(2);
}

void equal_reversed() {
  const bool same = model_of(top(0)) == model_of(top(1));
  const bool found = runtime::equal(value_of(top(0)), value_of(top(1)));
  check_number("equal reversed", same, found);
  pop(2);
}

void length() {
  const std::size_t bytes = model_of(top(0)).size();
  const std::uint16_t found = runtime::length(value_of(top(0)));
  check_number("length", static_cast<long>(bytes), found);
  pop(1);
}

// A temporary value passes to the variable; anything else is copied first.
void assign(std::uint8_t variable) {
  const Operand& value = top(0);
  const bool same_variable = value.kind == Kind::kVariable && value.variable == variable;
  const bool copied = value.kind != Kind::kTemporary && !same_variable;
  expected = model_of(value);
  expected_error = copied ? new_value_error(expected.size()) : 0;
  runtime::assign(variables[variable], value_of(value));
  expect_success();
  models[variable] = expected;
  pop(1);
  check_bytes("the variable assigned", runtime::value_of(variables[variable]), models[variable]);
}

void release() {
  runtime::release(value_of(top(0)));
  pop(1);
}

std::size_t operands_needed(Operation operation) {
  switch (operation) {
    case kJoin:
    case kFind:
    case kEqual:
    case kEqualReversed:
      return 2;
    case kLeft:
    case kLowerCase:
    case kLength:
    case kAssign:
    case kRelease:
      return 1;
    default:
      return 0;
  }
}

bool pushes(Operation operation) {
  return operation <= kPushPattern;
}

void run(Operation operation, std::uint8_t argument) {
  switch (operation) {
    case kPushVariable:
      return push(Kind::kVariable, argument % kVariables, {}, "");
    case kPushConstant:
      return push_constant(take_bytes(argument));
    case kMakeTemporary:
      return make_temporary(take_bytes(take_byte()));
    case kPushPattern:
      return push_pattern(argument);
    case kJoin:
      return join();
    case kLeft:
      return left(take_count((argument & 1) != 0));
    case kLowerCase:
      return lower_case();
    case kFind:
      return find();
    case kEqual:
      return equal();
    case kEqualReversed:
      return equal_reversed();
    case kLength:
      return length();
    case kAssign:
      return assign(argument % kVariables);
    case kRelease:
      return release();
    case kOperationCount:
      return;
  }
}

void run_operations() {
  while (next_byte < input.size()) {
    const std::uint8_t byte = take_byte();
    const auto operation = static_cast<Operation>(byte % kOperationCount);
    const auto argument = static_cast<std::uint8_t>(byte / kOperationCount);
    ++operation_count;
    if (stack.size() < operands_needed(operation)) continue;
    if (pushes(operation) && stack.size() == kMaxStack) continue;
    check_operands(operands_needed(operation));
    expected_error = 0;
    run(operation, argument);
    check_space();
  }
  expected_error = 0;
  check_all();
}

void reset() {
  for (std::string& model : models) model.clear();
  stack.clear();
  next_byte = 0;
  operation_count = 0;
  expected_error = 0;
  if (pattern.empty()) {
    constexpr std::string_view kPatternBytes =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 \xc4\xe4";
    pattern.reserve(kPatternLength);
    while (pattern.size() < kPatternLength) {
      pattern += kPatternBytes[pattern.size() % kPatternBytes.size()];
    }
    stack.reserve(kMaxStack);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  input = {data, size};
  reset();
  const tamrix::fuzz::RunEnd end = tamrix::fuzz::run_program(run_operations);
  if (end.code != 0 || end.error != expected_error) {
    finding(operation_name() + " ended the run with exit code " + std::to_string(end.code) +
                ", error " + std::to_string(end.error),
            whole_input(), "error " + std::to_string(expected_error),
            "error " + std::to_string(end.error));
  }
  return 0;
}
