// The command interpreter: one command line run through the program that
// COMSPEC names, with the machine handed over to it and taken back after.
#include "runtime/command_shell.h"

#include <cstdint>
#include <span>

#include "platform/machine.h"
#include "runtime/console.h"
#include "runtime/environment.h"
#include "runtime/memory_block.h"
#include "runtime/run_end.h"
#include "runtime/vectors.h"

namespace runtime {
namespace {

constexpr std::uint16_t kMaxCommandLength = 124;
constexpr std::uint8_t kCarriageReturn = 13;
// Function 29h: skip the separators in front of the name.
constexpr std::uint8_t kSkipLeadingSeparators = 0x01;
constexpr char kDefaultInterpreter[] = "\\COMMAND.COM";

// What DOS is handed: rebuilt on every call, static because nothing may be
// allocated while the interpreter is started.
struct CommandShellState {
  std::uint8_t tail[129];
  platform::FileControlBlock first_fcb;
  platform::FileControlBlock second_fcb;
  platform::ExecParameterBlock block;
};

CommandShellState shell;

// The tail: the count, "/C", a blank, the text and CR; for an empty text the
// count 0 and CR alone.
void build_tail(std::span<const std::uint8_t> text) {
  if (text.empty()) {
    shell.tail[0] = 0;
    shell.tail[1] = kCarriageReturn;
    return;
  }
  shell.tail[1] = '/';
  shell.tail[2] = 'C';
  shell.tail[3] = ' ';
  if (text.size() > kMaxCommandLength) raise_error(error::kIllegalFunctionCall);
  __builtin_memcpy(shell.tail + 4, text.data(), text.size());
  shell.tail[4 + text.size()] = kCarriageReturn;
  shell.tail[0] = static_cast<std::uint8_t>(text.size() + 3);
}

// COMSPEC gives the path, taken as it stands; without it, COMMAND.COM in the
// root directory.
const char* interpreter_path() {
  const EnvironmentValue comspec = environment_value("COMSPEC");
  if (!comspec.found) return kDefaultInterpreter;
  return reinterpret_cast<const char*>(comspec.value.data());
}

bool is_blank(std::uint8_t byte) {
  return byte == ' ' || byte == '\t';
}

// The command's first word ends at a blank, or at the CR that ends the tail.
const char* after_command_word(const std::uint8_t* text) {
  while (is_blank(*text)) ++text;
  while (*text >= ' ' && !is_blank(*text)) ++text;
  return reinterpret_cast<const char*>(text);
}

// The first and second arguments of the command, as DOS parses them (a
// missing one gives a blank block).
void fill_file_control_blocks() {
  shell.first_fcb = {};
  shell.second_fcb = {};
  const std::uint8_t* text = shell.tail[0] == 0 ? shell.tail + 1 : shell.tail + 4;
  const char* first = after_command_word(text);
  const platform::ParseResult parsed =
      platform::parse_file_name(first, kSkipLeadingSeparators, shell.first_fcb);
  platform::parse_file_name(first + parsed.consumed, kSkipLeadingSeparators, shell.second_fcb);
}

// Memory, then the Ctrl-Break setting and the vectors, then the cursor.
void hand_over() {
  give_back_memory();
  give_back_handlers();
  console_hand_over();
}

// The divide-error handler and the clock vectors, the print position from the
// cursor, the other handlers and Ctrl-Break, then memory; runs whether the
// start succeeded or not.
void take_back() {
  take_back_clock_vectors();
  console_take_back();
  take_back_handlers();
  take_back_memory();
}

std::uint16_t start_interpreter(const char* path) {
  shell.block.environment_segment = 0;
  shell.block.command_tail = shell.tail;
  shell.block.first_fcb = &shell.first_fcb;
  shell.block.second_fcb = &shell.second_fcb;
  return platform::execute_program(path, shell.block).error;
}

}  // namespace

void run_command(StringValue text) {
  const ServiceCall call{__builtin_return_address(0)};
  build_tail(bytes_of(text));
  release(text);
  const char* path = interpreter_path();
  hand_over();
  fill_file_control_blocks();
  const std::uint16_t dos_error = start_interpreter(path);
  take_back();
  if (dos_error == platform::kDosNotEnoughMemory) raise_error(error::kOutOfMemory);
  if (dos_error != 0) raise_error(error::kIllegalFunctionCall);
}

}  // namespace runtime
