// The run-command service on the POSIX machine with the shipped command
// interpreter started for real, as a child process, in a fresh directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/posix/machine_control.h"
#include "runtime/command_shell.h"
#include "runtime/console.h"
#include "runtime/run_end.h"
#include "runtime/string_value.h"
#include "tests/support/console_terminal.h"
#include "tests/support/run_to_exit.h"
#include "tests/support/screen_scenes.h"
#include "tests/support/temporary_directory.h"

namespace {

// Standard output is a terminal of the test's own: the console.
platform::posix::MachineSetup console_setup(const tamrix::test::ConsoleTerminal& terminal,
                                            std::vector<std::string> environment) {
  platform::posix::MachineSetup setup;
  setup.output_fd = terminal.follower();
  setup.environment = std::move(environment);
  return setup;
}

// A row of the screen's text, from video memory.
std::string screen_row(int row) {
  std::string text;
  for (int column = 0; column < 80; ++column) {
    text += static_cast<char>(tamrix::test::video_memory()[(row * 80 + column) * 2]);
  }
  return text;
}

// The program's first line on the screen, then the command.
tamrix::test::ExitRecord run_after_a_line(const std::string& command,
                                          const platform::posix::MachineSetup& setup) {
  return tamrix::test::run_program(
      [&] {
        runtime::clear_screen();
        runtime::write_console_line(runtime::literal("hello"));
        runtime::run_command(runtime::literal(command));
      },
      setup);
}

class RealInterpreter : public tamrix::test::InTemporaryDirectory {
 protected:
  void SetUp() override {
    interpreter_ = tamrix::test::shipped_interpreter();
    if (interpreter_.empty()) GTEST_SKIP() << "neither TAMRIX_COMMAND nor TAMRIX_BINARY is set";
    InTemporaryDirectory::SetUp();
  }
  void write_file(const std::string& name, const std::string& bytes) {
    std::ofstream(directory_ / name, std::ios::binary) << bytes;
  }
  std::optional<std::string> read_file(const std::string& name) {
    std::ifstream in(directory_ / name, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  platform::posix::MachineSetup setup() {
    return console_setup(terminal_, {"COMSPEC=" + interpreter_});
  }

  std::string interpreter_;
  tamrix::test::ConsoleTerminal terminal_;
};

// Its message takes the line below the program's: the print position
// follows the cursor that the child left.
TEST_F(RealInterpreter, ItsMessageLandsOnTheScreenAtThePrintPosition) {
  const tamrix::test::ExitRecord record = run_after_a_line("del tamrix.dat", setup());
  EXPECT_EQ(record.error, 0);
  EXPECT_EQ(screen_row(0).substr(0, 5), "hello");
  EXPECT_EQ(screen_row(1).substr(0, 15), "File not found ") << screen_row(1);
  EXPECT_EQ(runtime::console_state().row, 3);
  EXPECT_EQ(runtime::console_state().column, 1);
}

TEST_F(RealInterpreter, DeletesTheDatabaseAndRenamesTheWorkFile) {
  write_file("tamrix.dat", "old\r\n");
  write_file("tamrix.tmp", "new\r\n");
  const tamrix::test::ExitRecord record = tamrix::test::run_program(
      [] {
        runtime::clear_screen();
        runtime::run_command(runtime::literal("del tamrix.dat"));
        runtime::run_command(runtime::literal("ren tamrix.tmp tamrix.dat"));
      },
      setup());
  EXPECT_EQ(record.error, 0);
  EXPECT_EQ(read_file("tamrix.dat"), "new\r\n");
  EXPECT_EQ(read_file("tamrix.tmp"), std::nullopt);
  EXPECT_EQ(screen_row(0), std::string(80, ' ')) << "the interpreter wrote something";
  EXPECT_EQ(runtime::console_state().row, 1) << "the interpreter wrote something";
  EXPECT_EQ(runtime::console_state().column, 1) << "the interpreter wrote something";
}

TEST_F(RealInterpreter, AMissingInterpreterIsAnIllegalFunctionCall) {
  platform::posix::MachineSetup missing =
      console_setup(terminal_, {"COMSPEC=" + (directory_ / "command").string()});
  const tamrix::test::ExitRecord record = run_after_a_line("del tamrix.dat", missing);
  EXPECT_EQ(record.error, runtime::error::kIllegalFunctionCall);
  EXPECT_EQ(record.code, 0);
}

}  // namespace
