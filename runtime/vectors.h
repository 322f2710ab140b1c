// The program's handlers of interrupts 00h (divide error), 04h (overflow)
// and 24h (critical error), the vectors they replace, the keyboard and timer
// vectors and the DOS Ctrl-Break setting, given back around a child program
// and at the end.
#pragma once

namespace runtime {

// Saves the vectors of interrupts 00h, 04h and 24h and installs the three
// handlers; keeps the keyboard and timer vectors found. From here on every
// exit, a start-up failure's too, sets the three vectors back.
void install_handlers();
// Start-up, after the console's: registers the exit steps that set the
// keyboard, timer and spare vectors, the Ctrl-Break setting and the three
// handlers' vectors back, in this order, after the console's own.
void vectors_start_up();
// Saves the DOS Ctrl-Break setting and switches checking off.
void switch_off_ctrl_break();
// The vectors and Ctrl-Break setting given back around a child program. After
// it: first the divide-error handler and the clock vectors, then (after the
// console) the other handlers and Ctrl-Break checking off.
void give_back_handlers();
void take_back_clock_vectors();
void take_back_handlers();

}  // namespace runtime
