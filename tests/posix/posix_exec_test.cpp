// Function 29h and EXEC on the POSIX machine: file names parsed into file
// control blocks, and programs started as child processes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/posix/core.h"
#include "platform/posix/host_calls.h"
#include "platform/posix/video.h"
#include "tests/support/bytes.h"
#include "tests/support/console_terminal.h"
#include "tests/support/host_faults.h"
#include "tests/support/run_to_exit.h"
#include "tests/support/scripted_child.h"
#include "tests/support/temporary_directory.h"

namespace {

using tamrix::test::hex;

// Checks two DOS services against the POSIX machine: parsing a name into a file control block, and
// EXEC. The parse half is a table whose rows give the text, the flags and the exact block, status
// and count expected. The EXEC half writes small scripts into a temporary directory, boots the
// machine with handle 1 on a terminal or a file, and runs them with a command tail. It then looks
// at the screen, the files left behind and the messages on standard error. Some tests replace the
// host's spawn call or script the child, to see what was asked for or to choose how it ends.
struct ParseCase {
  const char* name;
  std::string text;
  // Bit 0 skips one leading separator; bits 1, 2 and 3 keep the old drive, name and extension when
  // the text gives none. So 0x0A keeps drive and extension but blanks a missing name.
  std::uint8_t flags;
  bool prefilled;        // drive 5, name OLDNAME, extension OLD before the call
  std::string expected;  // drive, name and extension: 12 bytes
  // 0 for a plain name, 1 when the block holds question marks, 0xFF for a drive that does not
  // exist.
  std::uint8_t status;
  // Characters passed over from the start of the text, skipped blanks and separators included.
  std::uint16_t consumed;
};

// GoogleTest finds this overload by argument-dependent lookup and names the row with it in failure
// messages, instead of dumping the bytes of the struct.
void PrintTo(const ParseCase& row, std::ostream* out) {
  *out << row.name;
}

// The lengths are given explicitly because the drive byte may be 0 and the name and extension are
// padded with blanks, not ended by a zero.
std::string fcb_bytes(const platform::FileControlBlock& fcb) {
  return std::string(1, static_cast<char>(fcb.drive)) + std::string(fcb.name, 8) +
         std::string(fcb.extension, 3);
}

class ParseTable : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTable, FillsTheBlockAsDosDoes) {
  const ParseCase& row = GetParam();
  platform::FileControlBlock fcb{};
  if (row.prefilled) {
    fcb.drive = 5;
    std::memcpy(fcb.name, "OLDNAME ", 8);
    std::memcpy(fcb.extension, "OLD", 3);
  }
  // A filler that is neither zero nor blank, so that clearing or padding beyond the extension
  // would show in the last check.
  std::memset(fcb.rest, 0xAA, sizeof fcb.rest);
  const platform::ParseResult result = platform::parse_file_name(row.text.c_str(), row.flags, fcb);
  const std::string actual = fcb_bytes(fcb);
  EXPECT_EQ(actual, row.expected) << "text     " << hex(row.text) << "\nexpected "
                                  << hex(row.expected) << "\nactual   " << hex(actual);
  EXPECT_EQ(result.status, row.status) << "text " << hex(row.text);
  EXPECT_EQ(result.consumed, row.consumed) << "text " << hex(row.text);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(fcb.rest), sizeof fcb.rest),
            std::string(sizeof fcb.rest, '\xAA'))
      << "bytes past the extension changed";
}

const std::string kBlank = std::string(1, '\0') + std::string(11, ' ');

// Drive numbers count from 1 for A:, and 0 means that the text named no drive. The name must come
// already padded to 11 characters.
std::string drive(int number, const std::string& name_and_extension) {
  return std::string(1, static_cast<char>(number)) + name_and_extension;
}

INSTANTIATE_TEST_SUITE_P(
    Names, ParseTable,
    ::testing::Values(
        ParseCase{"Plain", "tamrix.dat", 0, false, drive(0, "TAMRIX  DAT"), 0, 10},
        ParseCase{"MixedCase", "Tamrix.Dat", 0, false, drive(0, "TAMRIX  DAT"), 0, 10},
        ParseCase{"LeadingBlanksStopAtBlank", "  tamrix.dat x", 1, false, drive(0, "TAMRIX  DAT"),
                  0, 12},
        ParseCase{"LeadingBlanksSkippedWithoutFlag", " \tx", 0, false, drive(0, "X          "), 0,
                  3},
        ParseCase{"SeparatorSkipped", ";x.y", 1, false, drive(0, "X       Y  "), 0, 4},
        ParseCase{"SeparatorBetweenBlanks", " , x", 1, false, drive(0, "X          "), 0, 4},
        ParseCase{"SeparatorStopsWithoutFlag", ";x.y", 0, false, kBlank, 0, 0},
        ParseCase{"OnlyOneSeparatorSkipped", ";;x", 1, false, kBlank, 0, 1},
        ParseCase{"Drive", "c:foo.txt", 0, false, drive(3, "FOO     TXT"), 0, 9},
        ParseCase{"LowerCaseDrive", "C:x", 0, false, drive(3, "X          "), 0, 3},
        ParseCase{"DriveThatDoesNotExist", "a:foo", 0, false, drive(1, "FOO        "), 0xFF, 5},
        ParseCase{"StarStar", "*.*", 0, false, drive(0, "???????????"), 1, 3},
        ParseCase{"StarAndQuestionMark", "ab*.d?", 0, false, drive(0, "AB??????D? "), 1, 6},
        ParseCase{"AfterStarIgnored", "ab*cd.e", 0, false, drive(0, "AB??????E  "), 1, 7},
        ParseCase{"LongNameCut", "longfilename.text", 0, false, drive(0, "LONGFILETEX"), 0, 17},
        ParseCase{"StopsAtBlank", "x.y z", 0, false, drive(0, "X       Y  "), 0, 3},
        ParseCase{"EmptyExtension", "name.", 0, false, drive(0, "NAME       "), 0, 5},
        ParseCase{"StopsAtSecondDot", "a.b.c", 0, false, drive(0, "A       B  "), 0, 3},
        ParseCase{"StopsAtSlash", "a/b", 0, false, drive(0, "A          "), 0, 1},
        ParseCase{"StopsAtBackslash", "dir\\x", 0, false, drive(0, "DIR        "), 0, 3},
        ParseCase{"CarriageReturn", "\r", 1, false, kBlank, 0, 0},
        ParseCase{"EmptyBlanksFields", "", 0, true, kBlank, 0, 0},
        ParseCase{"KeepsAllThree", "", 0x0E, true, drive(5, "OLDNAME OLD"), 0, 0},
        ParseCase{"KeepsDriveAndExtension", "new", 0x0A, true, drive(5, "NEW     OLD"), 0, 3},
        ParseCase{"KeepsName", ".x", 0x04, true, drive(0, "OLDNAME X  "), 0, 2},
        ParseCase{"GivenDriveReplacesKept", "c:", 0x0E, true, drive(3, "OLDNAME OLD"), 0, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// A fresh directory as the machine's current directory.
class ExecTest : public tamrix::test::InTemporaryDirectory {
 protected:
  void write_file(const std::string& name, const std::string& bytes, mode_t mode) {
    const std::filesystem::path path = directory_ / name;
    write_host_file(path, bytes);
    // Set separately so that the mode is exactly the one asked for, whatever the umask of the
    // tester.
    chmod(path.c_str(), mode);
  }
  std::string read_file(const std::filesystem::path& path) { return read_host_file(path); }
  // Handle 1 is the console (a terminal), or the host descriptor given.
  void boot(int output_fd, std::vector<std::string> environment = {}) {
    platform::posix::MachineSetup setup;
    setup.output_fd = output_fd;
    setup.environment = std::move(environment);
    platform::posix::boot(tamrix::test::with_test_standard_handles(setup));
  }
  void boot_on_console(std::vector<std::string> environment = {}) {
    boot(terminal_.follower(), std::move(environment));
  }
  // EXEC with the tail "/C" and the words given.
  std::uint16_t execute(const std::string& path, const std::string& words = "a  b\tc") {
    // A DOS command tail: a length byte, the text, then a carriage return that the length leaves
    // out. The 3 stands for "/C ", so the default six characters of words give 9. The length is a
    // single byte, so more than 252 characters of words would wrap it.
    tail_ = std::string(1, static_cast<char>(words.size() + 3)) + "/C " + words + "\r";
    // An environment of 0 asks for the parent's own environment to be passed on, which is how the
    // values given to boot reach the child.
    const platform::ExecParameterBlock block{0, reinterpret_cast<const std::uint8_t*>(tail_.data()),
                                             &fcb_, &fcb_};
    return platform::execute_program(path.c_str(), block).error;
  }

  tamrix::test::ConsoleTerminal terminal_;
  std::string tail_;
  platform::FileControlBlock fcb_{};
};

// The characters of one screen row (counted from 0), blanks at the end cut.
std::string screen_row(int row) {
  std::string text = tamrix::test::screen_row(platform::posix::video().memory.data(), row);
  // The set is built with its length, 2, so that it contains the zero character as well as the
  // blank. On an empty row nothing is found, npos + 1 wraps to 0, and the whole text is erased.
  return text.erase(text.find_last_not_of(std::string(" \0", 2)) + 1);
}

// The bar after each argument makes the splitting of the tail visible: "a  b\tc" must arrive as
// a|b|c|, with no empty argument for the double blank. The exit status 3 is there to show that
// EXEC still reports success.
const char kEchoScript[] =
    "#!/bin/sh\n"
    "printf '%s|' \"$@\"\n"
    "printf '[%s]\\r\\n' \"$TAMRIX_EXEC_VALUE\"\n"
    "printf 'to stderr\\r\\n' >&2\n"
    "exit 3\n";

TEST_F(ExecTest, TheChildsOutputGoesThroughTheTeletypeWhenHandleOneIsTheConsole) {
  write_file("echo.sh", kEchoScript, 0755);
  boot_on_console({"TAMRIX_EXEC_VALUE=from the block"});
  EXPECT_EQ(execute("ECHO.SH"), 0);
  EXPECT_EQ(screen_row(0), "/C|a|b|c|[from the block]");
  EXPECT_EQ(screen_row(1), "to stderr");
  // Two lines were written, each ended by a carriage return and a line feed, so the cursor waits
  // at the start of the third row.
  const platform::CursorInfo cursor = platform::read_cursor(0);
  EXPECT_EQ(cursor.row, 2);
  EXPECT_EQ(cursor.column, 0);
}

TEST_F(ExecTest, TheChildInheritsStandardOutputWhenItIsNotTheConsole) {
  write_file("echo.sh", kEchoScript, 0755);
  const std::filesystem::path output = directory_ / "output.txt";
  const int file = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  boot(file, {"TAMRIX_EXEC_VALUE=v"});
  const std::uint16_t error = execute(directory_ / "echo.sh");
  close(file);
  EXPECT_EQ(error, 0);
  // The child's line for standard error must not turn up in the file: only handle 1 was directed
  // there.
  EXPECT_EQ(read_file(output), "/C|a|b|c|[v]\r\n");
  EXPECT_EQ(screen_row(0).find("/C"), std::string::npos) << screen_row(0);
}

TEST_F(ExecTest, ReturnsOnlyWhenTheChildHasEnded) {
  // The script closes both its outputs before it writes the file. A wait that took the end of the
  // output for the end of the child could return before ended.txt is there.
  write_file("late.sh", "#!/bin/sh\nexec >&- 2>&-\nprintf x > ended.txt\n", 0755);
  boot_on_console();
  EXPECT_EQ(execute("late.sh"), 0);
  EXPECT_EQ(read_file(directory_ / "ended.txt"), "x");
}

// What the host is asked to start: the resolved host file, with the words
// of the tail and the program's environment.
std::string spawned_path;
std::vector<std::string> spawned_arguments;
std::vector<std::string> spawned_environment;

// Has the signature of posix_spawn and, like it, returns the error number instead of setting
// errno. A plain function can capture nothing, so what it was given is kept in the variables
// above.
int refuse_to_spawn(pid_t*, const char* path, const posix_spawn_file_actions_t*,
                    const posix_spawnattr_t*, char* const argv[], char* const envp[]) {
  spawned_path = path;
  // Copies the strings up to the null pointer that ends the array, looking at 64 entries at most.
  spawned_arguments.assign(argv, argv + std::distance(argv, std::find(argv, argv + 64, nullptr)));
  spawned_environment.assign(envp, envp + std::distance(envp, std::find(envp, envp + 64, nullptr)));
  return ENOEXEC;
}

TEST_F(ExecTest, TheHostIsAskedForTheResolvedFileWithTheTailAndTheEnvironment) {
  write_file("Late.sh", "#!/bin/sh\nprintf x > ended.txt\n", 0755);
  boot_on_console({"A=1", "COMSPEC=late.sh"});
  const tamrix::test::SwappedHostCall spawn(platform::posix::hosts().spawn, refuse_to_spawn);
  testing::internal::CaptureStderr();
  const std::uint16_t error = execute("LATE.SH");
  const std::string told = testing::internal::GetCapturedStderr();
  EXPECT_EQ(error, 11) << "a file the host cannot run is an invalid format";
  const std::string host_path = (directory_ / "Late.sh").string();
  EXPECT_EQ(spawned_path, host_path);
  EXPECT_EQ(spawned_arguments, (std::vector<std::string>{host_path, "/C", "a", "b", "c"}));
  // Exactly the block given at boot, in its order: no variable of the tester's own environment is
  // added.
  EXPECT_EQ(spawned_environment, (std::vector<std::string>{"A=1", "COMSPEC=late.sh"}));
  EXPECT_EQ(told, "tamrix: " + host_path + ": cannot run: Exec format error\n");
  // The script could have run under a shell, so its missing file shows that the refusal was not
  // answered by trying another way.
  EXPECT_FALSE(std::filesystem::exists(directory_ / "ended.txt"));
}

// DOS does not look at how a child ended; the sysop is told of one that
// failed, with the command it ran.
TEST_F(ExecTest, AChildThatFailsIsToldToTheSysopAndTheCallSucceeds) {
  // The file has to exist for the name to resolve, but its content does not matter: the lambda
  // below decides the effect and the exit status.
  write_file("tool.sh", "#!/bin/sh\n", 0755);
  boot_on_console();
  const std::string host_path = (directory_ / "tool.sh").string();
  struct Row {
    int status;
    std::string told;
  };
  for (const Row& row :
       {Row{0, ""}, Row{2, "tamrix: " + host_path + " exited with status 2 running '/C a b c'\n"}}) {
    const tamrix::test::ScriptedChild child([&](const std::vector<std::string>& arguments) {
      std::ofstream(directory_ / "effect.txt") << arguments.size();
      return row.status;
    });
    testing::internal::CaptureStderr();
    EXPECT_EQ(execute("TOOL.SH"), 0) << "status " << row.status;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), row.told);
    ASSERT_EQ(child.started().size(), 1u);
    EXPECT_EQ(child.started()[0].front(), host_path);
    // Five arguments: the host path, "/C", "a", "b" and "c".
    EXPECT_EQ(read_file(directory_ / "effect.txt"), "5") << "status " << row.status;
  }
}

struct StartFailure {
  const char* name;
  std::string path;
  std::uint16_t error;
};

void PrintTo(const StartFailure& row, std::ostream* out) {
  *out << row.name;
}

// Takes only the parameter interface, since TestWithParam would bring in a second ::testing::Test
// base beside the one from ExecTest.
class StartFailureTable : public ExecTest, public ::testing::WithParamInterface<StartFailure> {};

TEST_P(StartFailureTable, GivesDosError) {
  // A valid script that lacks only the execute bits, while garbage.com has the bits but no format
  // the host can run. Each row thus meets one cause of failure.
  write_file("plain.com", "#!/bin/sh\nexit 0\n", 0644);
  write_file("garbage.com", std::string(64, '\x01'), 0755);
  std::filesystem::create_directory(directory_ / "sub");
  boot_on_console();
  EXPECT_EQ(execute(GetParam().path), GetParam().error) << "path " << GetParam().path;
}

// The numbers are DOS error codes: 2 file not found, 3 path not found, 5 access denied, 11 invalid
// format. A missing directory must stay distinct from a missing file.
INSTANTIATE_TEST_SUITE_P(Starts, StartFailureTable,
                         ::testing::Values(StartFailure{"MissingFile", "MISSING.COM", 2},
                                           StartFailure{"MissingDirectory", "NODIR\\X.COM", 3},
                                           StartFailure{"ADirectory", "SUB", 5},
                                           StartFailure{"NotExecutable", "PLAIN.COM", 5},
                                           StartFailure{"BadFormat", "GARBAGE.COM", 11}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
