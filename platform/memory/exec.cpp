// Function 29h and EXEC in memory: a child is the test's script, given the
// program's name and the command line.
#include <string>

#include "platform/machine.h"
#include "platform/memory/core.h"
#include "platform/memory/files.h"
#include "platform/memory/memory_machine.h"
#include "platform/rules/fcb_name.h"

namespace platform::memory {
namespace {

constexpr std::uint8_t kCarriageReturn = 13;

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
  memory::dos_call(0x29);  // Parse a file name into an FCB
  return fcb_name::parse(text, flags, fcb, memory::kDriveLetter);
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
