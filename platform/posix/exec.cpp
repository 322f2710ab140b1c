// Function 29h and EXEC: the command interpreter as a child process.
#include "platform/machine.h"
#include "platform/posix/internal.h"
#include "platform/posix/machine_state.h"

namespace platform::posix {

void set_exec_hook(ExecHook) {}

}  // namespace platform::posix

namespace platform {

ParseResult parse_file_name(const char*, std::uint8_t, FileControlBlock&) { return {0, 0}; }
DosResult execute_program(const char*, const ExecParameterBlock&) { return {0, kDosFileNotFound}; }

}  // namespace platform
