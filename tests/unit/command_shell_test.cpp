// The run-command service: the tail, the file control blocks and the path it
// hands to EXEC, the hand-over and take-back around the interpreter, and the
// errors of a start that fails.
#include "runtime/command_shell.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/memory/memory_machine.h"
#include "runtime/console.h"
#include "runtime/run_end.h"
#include "runtime/string_value.h"
#include "tests/support/interpreter_scenes.h"
#include "tests/support/memory/command_script.h"
#include "tests/support/memory/memory_run.h"

namespace {

using platform::memory::StandardHandle;
using tamrix::test::hex;

// The cursor shape the tests expect whenever the program itself is in control. HandOver requires
// the child to see a different value and this one to be back once the command returns.
constexpr std::uint16_t kHiddenShape = 0x2707;

// What EXEC was handed.
struct ExecSeen {
  // The program path exactly as passed, with trailing blanks and an empty value kept, so the
  // COMSPEC cases can compare it byte for byte.
  std::string path;
  std::string tail;  // count, bytes, CR
  std::string first_fcb;
  std::string second_fcb;
};

// Runs each command through the service with a child script that does
// nothing; the machine keeps what EXEC was handed.
struct ShellRun {
  // One entry for each EXEC call, in call order, so the size also tells whether the service
  // started the interpreter at all.
  std::vector<ExecSeen> seen;
  tamrix::test::ExitRecord record;
};

// All the commands run inside a single program run, one after the other, so a later command meets
// whatever the earlier ones left in the service's buffers. RebuildsEverythingOnEachCall depends on
// that.
ShellRun run_commands(const std::vector<std::string>& commands,
                      const platform::memory::MachineSetup& setup = {}) {
  ShellRun run;
  // The value a script returns stands for the DOS error of the start, as FailureTable shows. Zero
  // means the start succeeded.
  platform::memory::set_child_script(
      [](const std::string&, const std::string&) { return std::uint16_t{0}; });
  run.record = tamrix::test::run_program(
      [&] {
        for (const std::string& command : commands) runtime::run_command(runtime::literal(command));
      },
      setup);
  // The script belongs to the machine, not to this run, so it is taken out before returning and
  // cannot answer for a later test.
  platform::memory::set_child_script(nullptr);
  for (const platform::memory::ExecCall& call : platform::memory::exec_calls()) {
    run.seen.push_back({call.program, call.tail, call.first_fcb, call.second_fcb});
  }
  return run;
}

// A file control block for a missing argument, 16 bytes long: a zero drive byte for the default
// drive, 11 blanks for name and extension, and 4 zero bytes.
std::string blank_block() {
  return std::string(1, '\0') + std::string(11, ' ') + std::string(4, '\0');
}

// The argument must be exactly 11 characters, the name padded to 8 and the extension to 3, without
// the dot: tamrix.dat becomes "TAMRIX  DAT". Nothing checks the length here, so a wrong one shows
// up only as a failed comparison. The drive byte is fixed at zero, which is why the case with a
// drive letter builds its block by hand.
std::string block(const std::string& name_and_extension) {
  return std::string(1, '\0') + name_and_extension + std::string(4, '\0');
}

// The expected tail holds the count byte, the text and the carriage return. The count covers "/C "
// and the command but not the carriage return.
struct TailCase {
  // This becomes part of the GoogleTest test name, so it must be unique within the table and hold
  // only letters, digits or underscores.
  const char* name;
  std::string command;
  std::string tail;
  std::string first_fcb;
  std::string second_fcb;
};

// GoogleTest finds this by argument type and prints the row's name in its messages instead of a
// dump of the struct's bytes.
void PrintTo(const TailCase& row, std::ostream* out) {
  *out << row.name;
}

class TailTable : public ::testing::TestWithParam<TailCase> {};

TEST_P(TailTable, HandsTheInterpreterTheTailAndBlocks) {
  const TailCase& row = GetParam();
  const ShellRun run = run_commands({row.command});
  // An assertion rather than an expectation, because the next line indexes the first entry and
  // must not run when EXEC was never called.
  ASSERT_EQ(run.seen.size(), 1u) << "command " << row.command;
  const ExecSeen& seen = run.seen[0];
  EXPECT_EQ(seen.tail, row.tail) << "command  " << row.command << "\nexpected " << hex(row.tail)
                                 << "\nactual   " << hex(seen.tail);
  EXPECT_EQ(seen.first_fcb, row.first_fcb)
      << "command  " << row.command << "\nexpected " << hex(row.first_fcb) << "\nactual   "
      << hex(seen.first_fcb);
  EXPECT_EQ(seen.second_fcb, row.second_fcb)
      << "command  " << row.command << "\nexpected " << hex(row.second_fcb) << "\nactual   "
      << hex(seen.second_fcb);
  EXPECT_EQ(run.record.error, 0);
  EXPECT_EQ(run.record.code, 0);
}

// The count for "del tamrix.dat" is 14 bytes plus 3 for "/C ", so 17 or 0x11; the rename gives 25
// plus 3, or 0x1C. An empty command sends no "/C" at all, and its string needs an explicit length
// because it starts with a zero byte. The blocks come from the words after the command word, in
// capitals, while the tail keeps case and blanks. For c:*.* the drive byte is 3 and the stars fill
// all 11 places with question marks.
INSTANTIATE_TEST_SUITE_P(
    Commands, TailTable,
    ::testing::Values(TailCase{"Delete", "del tamrix.dat", "\x11/C del tamrix.dat\r",
                               block("TAMRIX  DAT"), blank_block()},
                      TailCase{"Rename", "ren tamrix.tmp tamrix.dat",
                               "\x1C/C ren tamrix.tmp tamrix.dat\r", block("TAMRIX  TMP"),
                               block("TAMRIX  DAT")},
                      TailCase{"Empty", "", std::string("\0\r", 2), blank_block(), blank_block()},
                      TailCase{"PassedOnUnchanged", "  DeL  Tamrix.Dat ",
                               "\x15/C   DeL  Tamrix.Dat \r", block("TAMRIX  DAT"), blank_block()},
                      TailCase{"DriveAndWildcards", "del c:*.* x", "\x0E/C del c:*.* x\r",
                               std::string("\x03????????????", 12) + std::string(4, '\0'),
                               block("X          ")},
                      TailCase{"WordOnly", "dir", "\x06/C dir\r", blank_block(), blank_block()}),
    [](const auto& info) { return std::string(info.param.name); });

// The longest text accepted: 4 plus 120 bytes is 124, and "/C " brings the count to 127, or 0x7F.
// One byte more is refused, as RefusesATextOf125BytesBeforeAnythingElse checks.
TEST(RunCommand, RunsATextOf124Bytes) {
  const std::string text = "del " + std::string(120, 'x');
  const ShellRun run = run_commands({text});
  ASSERT_EQ(run.seen.size(), 1u);
  EXPECT_EQ(run.seen[0].tail, "\x7F/C " + text + "\r") << hex(run.seen[0].tail);
  EXPECT_EQ(run.record.error, 0);
}

// Each round makes a new temporary string and hands it over. If the service did not release them,
// a hundred would pile up within one run, which this test could notice only through a runtime
// error or a missing call.
TEST(RunCommand, ConsumesATemporaryText) {
  ShellRun run;
  platform::memory::set_child_script([&](const std::string&, const std::string&) {
    // The entries stay empty because only their number matters; here the script counts the starts
    // itself instead of reading them from the machine.
    run.seen.push_back({});
    return std::uint16_t{0};
  });
  const std::string text = "del tamrix.dat";
  run.record = tamrix::test::run_program([&] {
    for (int i = 0; i < 100; ++i) {
      runtime::run_command(runtime::make_temporary(
          {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}));
    }
  });
  platform::memory::set_child_script(nullptr);
  EXPECT_EQ(run.record.error, 0);
  EXPECT_EQ(run.seen.size(), 100u);
}

// The second command is shorter and has one file name where the first had two. Left-over bytes of
// the first would therefore show in the tail, or as TAMRIX DAT in a second block that has to be
// blank again.
TEST(RunCommand, RebuildsEverythingOnEachCall) {
  const ShellRun run = run_commands({"ren tamrix.tmp tamrix.dat", "del tamrix.dat"});
  ASSERT_EQ(run.seen.size(), 2u);
  EXPECT_EQ(run.seen[1].tail, "\x11/C del tamrix.dat\r") << hex(run.seen[1].tail);
  EXPECT_EQ(run.seen[1].first_fcb, block("TAMRIX  DAT")) << hex(run.seen[1].first_fcb);
  EXPECT_EQ(run.seen[1].second_fcb, blank_block()) << hex(run.seen[1].second_fcb);
}

// The environment is a list of whole NAME=value strings, in the order in which the service meets
// them.
struct ComspecCase {
  const char* name;
  std::vector<std::string> environment;
  std::string path;
};

void PrintTo(const ComspecCase& row, std::ostream* out) {
  *out << row.name;
}

class ComspecTable : public ::testing::TestWithParam<ComspecCase> {};

TEST_P(ComspecTable, FindsTheInterpreter) {
  const ComspecCase& row = GetParam();
  platform::memory::MachineSetup setup;
  // The environment has to be in the setup before the run starts, since the program finds it there
  // when the command looks up COMSPEC.
  setup.environment = row.environment;
  const ShellRun run = run_commands({"del tamrix.dat"}, setup);
  ASSERT_EQ(run.seen.size(), 1u);
  EXPECT_EQ(run.seen[0].path, row.path)
      << "expected " << hex(row.path) << "\nactual   " << hex(run.seen[0].path);
}

// Only a string that starts with COMSPEC= in capitals counts, and the first such string wins. Its
// value is passed on untouched, so "COMSPEC=" gives an empty path and not the default. The default
// \COMMAND.COM is used only when no string matches, as with COMSPECX=, a COMSPEC without the
// equals sign, or strings shorter than the name.
INSTANTIATE_TEST_SUITE_P(
    Environments, ComspecTable,
    ::testing::Values(
        ComspecCase{"Missing", {"PATH=C:\\DOS", "PROMPT=$P$G"}, "\\COMMAND.COM"},
        ComspecCase{"EmptyEnvironment", {}, "\\COMMAND.COM"},
        ComspecCase{
            "Set", {"PATH=C:\\DOS", "COMSPEC=C:\\DOS\\COMMAND.COM"}, "C:\\DOS\\COMMAND.COM"},
        ComspecCase{"Empty", {"COMSPEC="}, ""},
        ComspecCase{"TrailingBlanksKept", {"COMSPEC=C:\\COMMAND.COM  "}, "C:\\COMMAND.COM  "},
        ComspecCase{"LowerCaseDoesNotCount", {"comspec=C:\\X.COM"}, "\\COMMAND.COM"},
        ComspecCase{"MixedCaseDoesNotCount", {"ComSpec=C:\\X.COM"}, "\\COMMAND.COM"},
        ComspecCase{
            "LowerCaseBeforeUpper", {"comspec=C:\\X.COM", "COMSPEC=C:\\Y.COM"}, "C:\\Y.COM"},
        ComspecCase{
            "FirstOfTwoWins", {"COMSPEC=C:\\FIRST.COM", "COMSPEC=C:\\SECOND.COM"}, "C:\\FIRST.COM"},
        ComspecCase{"NameMustEndAtEquals", {"COMSPECX=C:\\X.COM", "COMSPEC"}, "\\COMMAND.COM"},
        ComspecCase{"ShortStrings", {"C", "COMSP", "A=1"}, "\\COMMAND.COM"},
        ComspecCase{"HostPath",
                    {"COMSPEC=/usr/local/libexec/tamrix/command"},
                    "/usr/local/libexec/tamrix/command"}),
    [](const auto& info) { return std::string(info.param.name); });

// The machine as an error step sees it when the service raises an error.
struct MachineAtError {
  // Stays false when no error step ran, which keeps the zeros below from being taken for real
  // readings.
  bool seen = false;
  std::uint16_t shape = 0;
  platform::InterruptVector critical_error{};
  std::uint8_t row = 0;
  std::uint8_t column = 0;
};

// The error step takes no arguments and returns nothing, so it leaves its readings here.
// run_after_a_line resets them inside each run.
MachineAtError at_error;

// Reads the cursor shape and the vector from the machine, but row and column from the console's
// own record, which counts from 1. It has to run as an error step, because the tests want the
// state at the moment of the error and not after the program has ended.
void record_machine_at_error() {
  at_error = {true, platform::memory::cursor_state().shape,
              platform::get_vector(platform::kCriticalErrorVector), runtime::console_state().row,
              runtime::console_state().column};
}

// A vector as DOS has it before the program installs its own handler.
platform::InterruptVector vector_before_start_up(std::uint8_t number,
                                                 const platform::memory::MachineSetup& setup) {
  // Boots a machine only to read the vector, so a test must call this before its own run and with
  // the same setup, or the comparison means nothing.
  platform::memory::boot(setup);
  return platform::get_vector(number);
}

// Output goes to the console, which the tests of the screen, the cursor and the print position
// rely on. With no argument the environment is empty, and the interpreter's path falls back to the
// default.
platform::memory::MachineSetup console_setup(std::vector<std::string> environment = {}) {
  platform::memory::MachineSetup setup;
  setup.output = StandardHandle::kConsole;
  setup.environment = std::move(environment);
  return setup;
}

// The characters of one screen row (counted from 0).
std::string screen_row(int row) {
  return tamrix::test::screen_row(platform::memory::video_memory(), row);
}

// The program's first line on the screen, then the command; the child
// script answers for the interpreter.
tamrix::test::ExitRecord run_after_a_line(const std::string& command,
                                          const platform::memory::MachineSetup& setup,
                                          platform::InterruptVector* program_vector = nullptr) {
  // The steps have to stay in this order: the line fixes the print position at row 2, column 1,
  // the vector is read before any hand-over, and the error step is registered before the command
  // that may fail.
  return tamrix::test::run_program(
      [&] {
        runtime::clear_screen();
        runtime::write_console_line(runtime::literal("hello"));
        if (program_vector != nullptr) {
          *program_vector = platform::get_vector(platform::kCriticalErrorVector);
        }
        // Without this reset, readings from an earlier test could satisfy the checks of a run that
        // raised no error.
        at_error = {};
        runtime::register_step(runtime::StepList::kError, record_machine_at_error);
        runtime::run_command(runtime::literal(command));
      },
      setup);
}

// Takes readings at three moments, before start-up, inside the child and after the command, and
// compares them once the run is over. In the child the vectors must equal those from before
// start-up; afterwards the critical-error vector must be the program's again.
TEST(HandOver, TheInterpreterHasTheMachineAndTheProgramGetsItBack) {
  const platform::memory::MachineSetup setup = console_setup();
  const platform::InterruptVector dos_critical =
      vector_before_start_up(platform::kCriticalErrorVector, setup);
  const platform::InterruptVector dos_divide =
      vector_before_start_up(platform::kDivideErrorVector, setup);
  const platform::InterruptVector dos_overflow =
      vector_before_start_up(platform::kOverflowVector, setup);
  platform::memory::CursorState cursor_in_child{};
  platform::InterruptVector in_child[3]{};
  platform::memory::set_child_script([&](const std::string&, const std::string&) {
    // The script only stores what it sees; the checks wait until the run has ended.
    cursor_in_child = platform::memory::cursor_state();
    in_child[0] = platform::get_vector(platform::kCriticalErrorVector);
    in_child[1] = platform::get_vector(platform::kDivideErrorVector);
    in_child[2] = platform::get_vector(platform::kOverflowVector);
    return std::uint16_t{0};
  });
  platform::InterruptVector program_critical{};
  platform::InterruptVector after_critical{};
  std::uint16_t shape_after = 0;
  const tamrix::test::ExitRecord record = tamrix::test::run_program(
      [&] {
        runtime::clear_screen();
        runtime::write_console_line(runtime::literal("hello"));
        program_critical = platform::get_vector(platform::kCriticalErrorVector);
        runtime::run_command(runtime::literal("del tamrix.dat"));
        after_critical = platform::get_vector(platform::kCriticalErrorVector);
        shape_after = platform::memory::cursor_state().shape;
      },
      setup);
  platform::memory::set_child_script(nullptr);
  EXPECT_EQ(record.error, 0);
  EXPECT_NE(cursor_in_child.shape, kHiddenShape) << "the cursor is hidden while the child runs";
  // The machine counts from 0, so row 1, column 0 is the console's print position of row 2, column
  // 1, just below "hello".
  EXPECT_EQ(cursor_in_child.row, 1);
  EXPECT_EQ(cursor_in_child.column, 0);
  EXPECT_TRUE(in_child[0] == dos_critical) << "the critical-error vector stayed the program's";
  EXPECT_TRUE(in_child[1] == dos_divide) << "the divide-error vector stayed the program's";
  EXPECT_TRUE(in_child[2] == dos_overflow) << "the overflow vector stayed the program's";
  // Gives the check inside the child its weight: had the program never installed a handler, the
  // child would see the DOS vector without any hand-over.
  EXPECT_FALSE(program_critical == dos_critical) << "the program's handler was never installed";
  EXPECT_TRUE(after_critical == program_critical) << "the program's handler was not taken back";
  EXPECT_EQ(shape_after, kHiddenShape);
}

// The child turns break checking on, as a user's command might. The program must run with it off
// again, yet the new setting has to be in force after the end, so the service must note what the
// interpreter left behind.
TEST(HandOver, BreakSwitchedOnInTheInterpreterStaysOnAfterTheRun) {
  platform::memory::set_child_script([](const std::string&, const std::string&) {
    platform::set_ctrl_break_checking(1);
    return std::uint16_t{0};
  });
  // Neither 0 nor 1, so the check fails if the run ends before the reading is taken.
  std::uint8_t while_running = 0xFF;
  const tamrix::test::ExitRecord record = tamrix::test::run_program([&] {
    runtime::run_command(runtime::literal(""));
    while_running = platform::ctrl_break_checking();
  });
  platform::memory::set_child_script(nullptr);
  EXPECT_EQ(record.error, 0);
  EXPECT_EQ(while_running, 0) << "checking is off again while the program runs";
  EXPECT_EQ(platform::ctrl_break_checking(), 1) << "the user's new setting is kept at the end";
}

// The two positions use different bases: the child's counts from 0 as the machine does, the
// expected one from 1 as the console does.
struct TakeBackCase {
  const char* name;
  std::uint8_t child_row;  // where the interpreter leaves the cursor, from 0
  std::uint8_t child_column;
  std::uint8_t row;  // the print position afterwards, from 1
  std::uint8_t column;
  bool scrolled;  // a line end was written on the last row
};

void PrintTo(const TakeBackCase& row, std::ostream* out) {
  *out << row.name;
}

class TakeBackTable : public ::testing::TestWithParam<TakeBackCase> {};

// Checks that the console takes its position from the real cursor after the command and not from
// where it stood before.
TEST_P(TakeBackTable, ContinuesWhereTheInterpreterLeftTheCursor) {
  const TakeBackCase& row = GetParam();
  platform::memory::set_child_script([&](const std::string&, const std::string&) {
    platform::set_cursor_position(0, row.child_row, row.child_column);
    return std::uint16_t{0};
  });
  const tamrix::test::ExitRecord record = run_after_a_line("del tamrix.dat", console_setup());
  platform::memory::set_child_script(nullptr);
  EXPECT_EQ(record.error, 0);
  const runtime::ConsoleState& console = runtime::console_state();
  EXPECT_EQ(console.row, row.row);
  EXPECT_EQ(console.column, row.column);
  const std::string first_row = screen_row(0);
  // Both sides are truth values: "hello" must still be on the top row exactly when no scroll was
  // expected.
  EXPECT_EQ(first_row.substr(0, 5) == "hello", !row.scrolled) << "first row: " << first_row;
}

// Cursor 9, 20 becomes print position 10, 21. Machine row 24 lies below the console's last print
// row, 24 counted from 1, so a line end is written there, the screen moves up one line and
// printing goes on at row 24, column 1. This happens even when the cursor already stands in column
// 0.
INSTANTIATE_TEST_SUITE_P(Cursors, TakeBackTable,
                         ::testing::Values(TakeBackCase{"InsideTheWindow", 9, 20, 10, 21, false},
                                           TakeBackCase{"WindowBottom", 23, 5, 24, 6, false},
                                           TakeBackCase{"LastRowStart", 24, 0, 24, 1, true},
                                           TakeBackCase{"LastRowMiddle", 24, 14, 24, 1, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Here 4 plus 121 bytes make 125, one more than the longest text accepted. The refusal has to come
// before the hand-over: the interpreter never starts, the cursor shape and the vector are still
// the program's, and the print position is still the one after "hello".
TEST(RunCommand, RefusesATextOf125BytesBeforeAnythingElse) {
  bool started = false;
  platform::memory::set_child_script([&](const std::string&, const std::string&) {
    started = true;
    return std::uint16_t{0};
  });
  platform::InterruptVector program_critical{};
  const tamrix::test::ExitRecord record =
      run_after_a_line("del " + std::string(121, 'x'), console_setup(), &program_critical);
  platform::memory::set_child_script(nullptr);
  EXPECT_FALSE(started);
  EXPECT_EQ(record.error, runtime::error::kIllegalFunctionCall);
  EXPECT_EQ(record.code, 0);
  ASSERT_TRUE(at_error.seen);
  EXPECT_EQ(at_error.shape, kHiddenShape) << "the cursor was handed over";
  EXPECT_TRUE(at_error.critical_error == program_critical) << "the vectors were handed over";
  EXPECT_EQ(at_error.row, 2);
  EXPECT_EQ(at_error.column, 1);
}

// Pairs the DOS error that the script returns from the start with the runtime error number the
// program must end with.
struct FailureCase {
  const char* name;
  std::uint16_t dos_error;
  std::uint8_t error_number;
};

void PrintTo(const FailureCase& row, std::ostream* out) {
  *out << row.name;
}

class FailureTable : public ::testing::TestWithParam<FailureCase> {};

// The script moves the cursor before it reports failure. Position 10, 21 at the error, in place of
// 2, 1, shows that the take-back was finished before the error was raised.
TEST_P(FailureTable, RaisesTheErrorAfterTheTakeBack) {
  const FailureCase& row = GetParam();
  platform::memory::set_child_script([&](const std::string&, const std::string&) {
    platform::set_cursor_position(0, 9, 20);
    return row.dos_error;
  });
  platform::InterruptVector program_critical{};
  const tamrix::test::ExitRecord record =
      run_after_a_line("del tamrix.dat", console_setup(), &program_critical);
  platform::memory::set_child_script(nullptr);
  EXPECT_EQ(record.error, row.error_number) << "DOS error " << row.dos_error;
  EXPECT_EQ(record.code, 0);
  ASSERT_TRUE(at_error.seen);
  EXPECT_EQ(at_error.shape, kHiddenShape);
  EXPECT_TRUE(at_error.critical_error == program_critical);
  EXPECT_EQ(at_error.row, 10);
  EXPECT_EQ(at_error.column, 21);
}

// Of these, only DOS error 8 has a number of its own, 7; the other four all become 5.
INSTANTIATE_TEST_SUITE_P(DosErrors, FailureTable,
                         ::testing::Values(FailureCase{"FileNotFound", 2, 5},
                                           FailureCase{"PathNotFound", 3, 5},
                                           FailureCase{"AccessDenied", 5, 5},
                                           FailureCase{"NotEnoughMemory", 8, 7},
                                           FailureCase{"BadFormat", 11, 5}),
                         [](const auto& info) { return std::string(info.param.name); });

// The shipped interpreter's DEL and REN as the child, over the disk.
class ShippedInterpreter : public tamrix::test::OnEmptyDisk {
 protected:
  // The script is set after the base class has prepared the disk on which the interpreter's
  // commands work.
  void SetUp() override {
    OnEmptyDisk::SetUp();
    platform::memory::set_child_script(tamrix::test::command_interpreter);
  }
  platform::memory::MachineSetup setup() { return console_setup({"COMSPEC=C:\\COMMAND.COM"}); }
};

// The disk holds no tamrix.dat, so DEL has something to complain about. The complaint appears on
// the screen, but the program still sees no error, because the start itself succeeded.
TEST_F(ShippedInterpreter, ItsMessageLandsOnTheScreenAtThePrintPosition) {
  const tamrix::test::ExitRecord record = run_after_a_line("del tamrix.dat", setup());
  EXPECT_EQ(record.error, 0);
  tamrix::test::expect_message_below_the_line(platform::memory::video_memory());
}

// The two files differ in content, so "new" in tamrix.dat proves that the rename took place and
// that the old file did not merely survive.
TEST_F(ShippedInterpreter, DeletesTheDatabaseAndRenamesTheWorkFile) {
  write_file("tamrix.dat", "old\r\n");
  write_file("tamrix.tmp", "new\r\n");
  const tamrix::test::ExitRecord record =
      tamrix::test::run_program(tamrix::test::replace_the_database, setup());
  EXPECT_EQ(record.error, 0);
  EXPECT_EQ(read_file("tamrix.dat"), "new\r\n");
  EXPECT_FALSE(exists("tamrix.tmp"));
  tamrix::test::expect_nothing_written(platform::memory::video_memory());
}

// No program to start: EXEC fails with file not found.
TEST(RunCommand, AMissingInterpreterIsAnIllegalFunctionCall) {
  // Set here explicitly, because a script left in place would answer for the program and the start
  // would not fail.
  platform::memory::set_child_script(nullptr);
  const tamrix::test::ExitRecord record =
      run_after_a_line("del tamrix.dat", console_setup({"COMSPEC=C:\\NOWHERE\\COMMAND.COM"}));
  EXPECT_EQ(record.error, runtime::error::kIllegalFunctionCall);
  EXPECT_EQ(record.code, 0);
}

}  // namespace
