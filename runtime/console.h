// The console: the command tail, the clear-screen and write-line services over
// the PC text screen in video memory, and the console steps of the other
// services.
#pragma once

#include <cstdint>

#include "runtime/string_value.h"

namespace runtime {

enum class DisplayMode : std::uint8_t { kColor40x25, kColor80x25, kMonochrome80x25 };

struct ConsoleState {
  DisplayMode layout;
  std::uint8_t bios_mode;      // the mode the console set up or adopted
  std::uint8_t rows;           // 25, 43 or 50
  std::uint8_t columns;        // 40 or 80
  std::uint8_t window_bottom;  // last row of the text window: rows - 1
  std::uint8_t page;
  std::uint8_t attribute;      // 07h
  std::uint8_t row;            // print position, from 1
  std::uint8_t column;         // from 1; columns + 1 is the pending wrap
  std::uint16_t startup_shape;
  std::uint16_t normal_shape;
  std::uint16_t shape_set;     // the cursor type last set through the BIOS
  bool taken_over;
  bool mode_reset_due;
  bool scroll_due;
  bool output_redirected;      // standard output is not the console
  bool input_redirected;       // standard input is not the console
  std::uint16_t output_column; // while standard output is not the console
};

// The text after the program's name, upper-cased, leading blanks skipped.
StringValue command_tail();
void clear_screen();
void write_console_line(StringValue text);

// --- Console steps for the other services ----------------------------------

// Reads the display (start-up, before the memory checks); registers the
// console restore as an exit step, and has the print position follow the
// line ends of the error report.
void console_start_up();
// Examines handles 1 and 0 and sets the two redirection flags.
void console_check_redirection();
void console_hand_over();
void console_take_back();
void outside_line_end();
void console_restore();
bool standard_output_redirected();
bool standard_input_redirected();

// The state, for tests.
const ConsoleState& console_state();

}  // namespace runtime
