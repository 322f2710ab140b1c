// Runs one command line through the DOS command interpreter.
#pragma once

#include "runtime/string_value.h"

namespace runtime {

// Returns when the interpreter has ended. Illegal function call when the text
// is longer than 124 bytes or the interpreter cannot be started; Out of memory
// when DOS has too little memory for it.
void run_command(StringValue text);

}  // namespace runtime
