// The core of the POSIX machine (core.cpp): PSP, environment, DOS version,
// memory block, vectors, keyboard and exit; it boots the other parts in turn.
#pragma once

#include <termios.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/rules/dos_process.h"
#include "platform/machine.h"

namespace platform::posix {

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
