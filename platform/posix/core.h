// The core of the POSIX machine (core.cpp): how main() and the tests set it up
// and boot it, which boots the other parts in turn; the PSP, environment, DOS
// version, memory block, vectors, keyboard and exit. Host code only; nothing
// in app/ or runtime/ includes this.
#pragma once

#include <termios.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/rules/dos_process.h"

namespace platform::posix {

struct MachineSetup {
  std::vector<std::string> arguments;    // after the program's name
  std::vector<std::string> environment;  // NAME=value strings
  std::uint8_t dos_major = 5;
  std::uint8_t dos_minor = 0;
  // The paragraphs of memory DOS has free for the program, at most the 640 KB
  // above its PSP at 1000h.
  std::uint16_t memory_paragraphs = 0x9000;
  // The host descriptors that DOS's handles 0, 1 and 2 stand for: a terminal
  // is the console, a regular file a disk file, anything else a device that
  // is not the console. The keys of function 0Ch come from handle 0's.
  int input_fd = STDIN_FILENO;
  int output_fd = STDOUT_FILENO;
  int error_fd = STDERR_FILENO;
  // Whether the screen is drawn in the process's terminal (the real program).
  bool present_on_terminal = false;
  // A check of the node (node_check.h): nothing on the host is changed.
  bool check = false;
  // The terminal to draw in; -1: standard output when it is a terminal, else
  // the controlling terminal, else none.
  int terminal_fd = -1;
};

// Boots the machine afresh: PSP, environment, vectors, video memory, handles.
void boot(const MachineSetup& setup);

// The environment handed to the program: the host's strings, with COMSPEC
// naming the interpreter when the host sets none.
std::vector<std::string> dos_environment(const char* const* host_environment,
                                         const std::string& interpreter);
// The shipped command interpreter of the running executable: "command" beside
// it (the build tree), else the interpreter at the relative path from its
// directory (an installed tree, wherever it has been moved), else the one
// installed under the configured prefix.
std::string shipped_interpreter(const char* relative, const char* installed);
// The same for a program in this host directory.
std::string interpreter_for_program_in(const std::string& directory, const char* relative,
                                       const char* installed);

using dos_process::ProgramHandler;

// The host descriptor of handle 0, where 0Ch reads its keys, and its
// terminal while 0Ch waits for a key in raw mode.
struct KeyboardState {
  int fd = STDIN_FILENO;
  int raw_fd = -1;  // -1 when no terminal is in raw mode
  termios cooked;   // its settings before
};

using dos_process::kDataAreaSize;

struct CoreState {
  std::array<std::uint8_t, kPspSize> psp;
  alignas(16) std::array<std::uint8_t, kDataAreaSize> data_area;
  std::string environment;  // the block: strings, each NUL-terminated, and an empty one
  std::uint8_t dos_major;
  std::uint8_t dos_minor;
  std::uint16_t memory_available;  // paragraphs DOS has in all for the block
  std::uint16_t memory_block;      // paragraphs the block has now
  std::array<InterruptVector, 256> vectors;
  std::vector<ProgramHandler> handlers;  // vector_of(): dos_process::handler_vector(index)
  std::uint8_t ctrl_break;
  bool timer_masked;
  KeyboardState keyboard;
  // How the program ended: function 4Ch, or INT 20h; 0 while it runs. And
  // its return code (AL of 4Ch, 0 for INT 20h), as function 4Dh gives it to
  // the parent.
  std::uint8_t ending;
  std::uint8_t return_code;
};

inline constexpr std::uint8_t kEndedByFunction4C = 0x4C;
inline constexpr std::uint8_t kEndedByInt20 = 0x20;

// The core's state, for the whole process.
CoreState& core();

// DOS meets a critical error: calls the handler that the INT 24h vector names
// and gives its action (0 ignore, 1 retry, 2 abort, 3 fail). With DOS's own
// handler in the vector the action is fail.
std::uint8_t raise_critical_error(const CriticalError& error);
// The keyboard's terminal back in the settings it had before a key was
// awaited in raw mode (safe in a signal handler).
void restore_keyboard();

}  // namespace platform::posix
