// The run-time start-up, before the program's first step.
#pragma once

namespace runtime {

// DOS version, handlers, console, memory, redirection, Ctrl-Break, string
// space, and every service's steps registered. Ends the run on a failure.
void start_up();

}  // namespace runtime

// The program's entry, where the machine starts the program, which defines
// it; its first step is start_up().
void program_entry();
