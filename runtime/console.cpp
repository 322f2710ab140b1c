// The console over the PC text screen.
#include "runtime/console.h"

namespace runtime {
namespace {
ConsoleState state;
}  // namespace

StringValue command_tail() { return literal(""); }
void clear_screen() {}
void write_console_line(StringValue) {}
void console_start_up() {}
void console_check_redirection() {}
void console_hand_over() {}
void console_take_back() {}
void outside_line_end() {}
void console_restore() {}
bool standard_output_redirected() { return state.output_redirected; }
bool standard_input_redirected() { return state.input_redirected; }
const ConsoleState& console_state() { return state; }

}  // namespace runtime
