/*
 * Plays short command scenes through the run-command service, then checks the video memory passed
 * in and the runtime's print position. A scene has to run before the check that belongs to it.
 */
#include "tests/support/interpreter_scenes.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/command_shell.h"
#include "runtime/console.h"
#include "runtime/string_value.h"
#include "tests/support/bytes.h"

namespace tamrix::test {

void line_then_command(const char* command) {
  runtime::clear_screen();
  runtime::write_console_line(runtime::literal("hello"));
  runtime::run_command(runtime::literal(command));
}

void expect_message_below_the_line(const std::uint8_t* video_memory) {
  EXPECT_EQ(screen_row(video_memory, 0).substr(0, 5), "hello");
  // The space after the message shows that the text ends there.
  EXPECT_EQ(screen_row(video_memory, 1).substr(0, 15), "File not found ")
      << screen_row(video_memory, 1);
  // The print position counts from 1 while screen_row counts from 0, so the message in row 1 is
  // followed by print row 3.
  EXPECT_EQ(runtime::console_state().row, 3);
  EXPECT_EQ(runtime::console_state().column, 1);
}

void replace_the_database() {
  runtime::clear_screen();
  runtime::run_command(runtime::literal("del tamrix.dat"));
  runtime::run_command(runtime::literal("ren tamrix.tmp tamrix.dat"));
}

void expect_nothing_written(const std::uint8_t* video_memory) {
  EXPECT_EQ(screen_row(video_memory, 0), std::string(80, ' ')) << "the interpreter wrote something";
  // Print row 1, column 1 is where the cleared screen left the position.
  EXPECT_EQ(runtime::console_state().row, 1) << "the interpreter wrote something";
  EXPECT_EQ(runtime::console_state().column, 1) << "the interpreter wrote something";
}

}  // namespace tamrix::test
