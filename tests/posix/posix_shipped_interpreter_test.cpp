// The run-command service on the POSIX machine with the shipped command
// interpreter started for real, as a child process, in a fresh directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/posix/core.h"
#include "runtime/run_end.h"
#include "tests/support/console_terminal.h"
#include "tests/support/interpreter_scenes.h"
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

// The program's first line on the screen, then the command.
tamrix::test::ExitRecord run_after_a_line(const std::string& command,
                                          const platform::posix::MachineSetup& setup) {
  return tamrix::test::run_program([&] { tamrix::test::line_then_command(command.c_str()); },
                                   setup);
}

class RealInterpreter : public tamrix::test::InTemporaryDirectory {
 protected:
  void SetUp() override {
    interpreter_ = tamrix::test::shipped_interpreter();
    if (interpreter_.empty()) GTEST_SKIP() << "neither TAMRIX_COMMAND nor TAMRIX_BINARY is set";
    InTemporaryDirectory::SetUp();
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
  tamrix::test::expect_message_below_the_line(tamrix::test::video_memory());
}

TEST_F(RealInterpreter, DeletesTheDatabaseAndRenamesTheWorkFile) {
  write_host_file("tamrix.dat", "old\r\n");
  write_host_file("tamrix.tmp", "new\r\n");
  const tamrix::test::ExitRecord record =
      tamrix::test::run_program(tamrix::test::replace_the_database, setup());
  EXPECT_EQ(record.error, 0);
  EXPECT_EQ(read_file("tamrix.dat"), "new\r\n");
  EXPECT_EQ(read_file("tamrix.tmp"), std::nullopt);
  tamrix::test::expect_nothing_written(tamrix::test::video_memory());
}

TEST_F(RealInterpreter, AMissingInterpreterIsAnIllegalFunctionCall) {
  platform::posix::MachineSetup missing =
      console_setup(terminal_, {"COMSPEC=" + (directory_ / "command").string()});
  const tamrix::test::ExitRecord record = run_after_a_line("del tamrix.dat", missing);
  EXPECT_EQ(record.error, runtime::error::kIllegalFunctionCall);
  EXPECT_EQ(record.code, 0);
}

}  // namespace
