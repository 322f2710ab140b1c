// A child for the machine in memory: the shipped command interpreter's "/C"
// with DEL and REN, carried out over the disk with DOS's rules and messages,
// as the database rewrite uses them.
#pragma once

#include <cstdint>
#include <string>

namespace tamrix::test {

// A platform::memory::ChildScript: whatever the program, the command line
// is the interpreter's. Messages go to the child's output, CR LF after each.
std::uint16_t command_interpreter(const std::string& program, const std::string& command_line);

}  // namespace tamrix::test
