// The run-command service with the shipped interpreter as its child: scenes
// that the tests of either machine play, the machine's video memory given.
#pragma once

#include <cstdint>

namespace tamrix::test {

// The program's first line on a cleared screen, then the command.
void line_then_command(const char* command);

// After line_then_command("del tamrix.dat") with no such file: the
// interpreter's message on the row below the program's, and the print
// position, which follows the cursor the child left, on the row after it.
void expect_message_below_the_line(const std::uint8_t* video_memory);

// On a cleared screen: DEL of the database, then REN of the work file in its
// place.
void replace_the_database();

// After replace_the_database: the interpreter wrote nothing on the screen.
void expect_nothing_written(const std::uint8_t* video_memory);

}  // namespace tamrix::test
