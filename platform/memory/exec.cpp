// Function 29h and EXEC in memory: a child is the test's script, given the
// program's name and the command line.
#include <cstring>
#include <string_view>

#include "platform/machine.h"
#include "platform/memory/memory_machine.h"
#include "platform/memory/state.h"

namespace platform::memory {
namespace {

// Function 29h: the parse flags in AL.
constexpr std::uint8_t kParseSkipSeparators = 0x01;
constexpr std::uint8_t kParseKeepDrive = 0x02;
constexpr std::uint8_t kParseKeepName = 0x04;
constexpr std::uint8_t kParseKeepExtension = 0x08;
constexpr std::uint8_t kParseWildcards = 0x01;
constexpr std::uint8_t kParseInvalidDrive = 0xFF;
// Drive C: is the only drive of this machine (1 = A).
constexpr std::uint8_t kDriveNumberC = 3;
constexpr std::uint8_t kCarriageReturn = 13;

bool is_white_space(char c) {
  return c == ' ' || c == '\t';
}

// The separators that flag 01h skips once in front of the name.
bool is_separator(char c) {
  return std::string_view(":.;,=+").find(c) != std::string_view::npos;
}

// Where a name or an extension ends.
bool is_terminator(char c) {
  return static_cast<unsigned char>(c) <= ' ' ||
         std::string_view(".\"/\\[]:|<>+=;,").find(c) != std::string_view::npos;
}

char upper_case(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Copies one field up to a terminator, upper-cased and blank-padded; '*'
// fills the rest of the field with '?'. Characters past the field's width
// are passed over; keep leaves a field that the text does not give as it is.
const char* parse_field(const char* text, char* field, std::size_t width, bool keep) {
  if (is_terminator(*text)) {
    if (!keep) std::memset(field, ' ', width);
    return text;
  }
  std::size_t i = 0;
  for (; !is_terminator(*text); ++text) {
    if (i == width) continue;
    if (*text == '*') {
      for (; i < width; ++i) field[i] = '?';
    } else {
      field[i++] = upper_case(*text);
    }
  }
  for (; i < width; ++i) field[i] = ' ';
  return text;
}

bool has_wildcard(const FileControlBlock& fcb) {
  return std::memchr(fcb.name, '?', sizeof fcb.name) != nullptr ||
         std::memchr(fcb.extension, '?', sizeof fcb.extension) != nullptr;
}

// The tail's text: the bytes after the count, up to the count or a CR.
std::string command_line_of(const std::uint8_t* tail) {
  std::string line;
  for (std::size_t i = 1; i <= tail[0] && tail[i] != kCarriageReturn; ++i) {
    line += static_cast<char>(tail[i]);
  }
  return line;
}

std::string block_bytes(const FileControlBlock* fcb) {
  constexpr std::size_t kBlockBytes = 16;
  return std::string(reinterpret_cast<const char*>(fcb), kBlockBytes);
}

}  // namespace

void set_child_script(ChildScript script) {
  machine().child_script = std::move(script);
}

const std::vector<ExecCall>& exec_calls() {
  return machine().exec_calls;
}

}  // namespace platform::memory

namespace platform {

ParseResult parse_file_name(const char* text, std::uint8_t flags, FileControlBlock& fcb) {
  using namespace memory;
  dos_call(0x29);  // Parse a file name into an FCB
  const char* start = text;
  while (is_white_space(*text)) ++text;
  if ((flags & kParseSkipSeparators) != 0 && is_separator(*text)) {
    ++text;
    while (is_white_space(*text)) ++text;
  }
  std::uint8_t status = 0;
  if (!is_terminator(*text) && text[1] == ':') {
    fcb.drive = static_cast<std::uint8_t>(upper_case(*text) - 'A' + 1);
    if (fcb.drive != kDriveNumberC) status = kParseInvalidDrive;
    text += 2;
  } else if ((flags & kParseKeepDrive) == 0) {
    fcb.drive = 0;
  }
  text = parse_field(text, fcb.name, sizeof fcb.name, (flags & kParseKeepName) != 0);
  if (*text == '.') {
    text = parse_field(text + 1, fcb.extension, sizeof fcb.extension, false);
  } else if ((flags & kParseKeepExtension) == 0) {
    std::memset(fcb.extension, ' ', sizeof fcb.extension);
  }
  if (status == 0 && has_wildcard(fcb)) status = kParseWildcards;
  return {status, static_cast<std::uint16_t>(text - start)};
}

DosResult execute_program(const char* path, const ExecParameterBlock& block) {
  using namespace memory;
  if (const std::uint16_t error = dos_call(0x4B)) return {0, error};  // Load and execute
  const std::uint8_t* tail = block.command_tail;
  machine().exec_calls.push_back({path,
                                  std::string(reinterpret_cast<const char*>(tail), tail[0] + 2),
                                  block_bytes(block.first_fcb), block_bytes(block.second_fcb)});
  const ChildScript script = machine().child_script;
  if (!script) return {0, record_dos_error(kDosFileNotFound)};
  const std::uint16_t error = script(path, command_line_of(block.command_tail));
  if (error != 0) record_dos_error(error);
  return {0, error};
}

}  // namespace platform
