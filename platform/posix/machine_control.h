// Arranging the POSIX machine: how main() boots it. Host code only; nothing in
// app/ or runtime/ includes this.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/machine.h"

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

}  // namespace platform::posix
