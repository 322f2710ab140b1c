// The command interpreter.
#include "runtime/command_shell.h"

namespace runtime {

void run_command(StringValue) {}

}  // namespace runtime
