// The core of the POSIX machine: PSP, environment, DOS version, memory block,
// vectors, the critical-error call, Ctrl-Break, the keyboard and the exit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/machine.h"
#include "platform/posix/core.h"
#include "platform/posix/handles.h"
#include "platform/posix/host_calls.h"
#include "platform/posix/presenter.h"
#include "tests/support/console_terminal.h"
#include "tests/support/host_faults.h"
#include "tests/support/run_to_exit.h"
#include "tests/support/temporary_directory.h"

namespace {

using platform::posix::MachineSetup;
using tamrix::test::hex;

std::uint16_t psp_word(std::size_t offset) {
  const std::uint8_t* psp = platform::program_segment_prefix();
  return static_cast<std::uint16_t>(psp[offset] | psp[offset + 1] << 8);
}

MachineSetup with_arguments(std::vector<std::string> arguments) {
  MachineSetup setup;
  setup.arguments = std::move(arguments);
  return setup;
}

// --- The PSP and the environment ---------------------------------------------

TEST(ProgramSegmentPrefix, CommandTailFromTheArguments) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::string tail;  // without the CR
  };
  const std::string long_word(200, 'w');
  const Case cases[] = {
      {"no arguments", {}, ""},
      {"one path", {"DOOR.SYS"}, " DOOR.SYS"},
      {"several words", {"c:\\bbs\\door.sys", "extra", "x"}, " c:\\bbs\\door.sys extra x"},
      {"an empty argument", {""}, " "},
      {"125 bytes of text", {std::string(124, 'a')}, std::string(1, ' ') + std::string(124, 'a')},
      {"exactly 126", {std::string(125, 'b')}, std::string(1, ' ') + std::string(125, 'b')},
      {"cut at 126", {long_word}, std::string(1, ' ') + long_word.substr(0, 125)},
      {"cut inside later words",
       {std::string(120, 'c'), "defghijk"},
       std::string(1, ' ') + std::string(120, 'c') + " defg"},
  };
  for (const Case& c : cases) {
    platform::posix::boot(with_arguments(c.arguments));
    const std::uint8_t* psp = platform::program_segment_prefix();
    EXPECT_EQ(psp[0x80], c.tail.size()) << c.name;
    const std::string actual(reinterpret_cast<const char*>(psp + 0x81), c.tail.size() + 1);
    EXPECT_EQ(hex(actual), hex(c.tail + "\r")) << c.name;
  }
}

TEST(ProgramSegmentPrefix, MemoryTopAndEnvironmentSegment) {
  platform::posix::boot({});
  const std::uint8_t* psp = platform::program_segment_prefix();
  EXPECT_EQ(psp[0], 0xCD);
  EXPECT_EQ(psp[1], 0x20);
  EXPECT_GT(psp_word(0x02), platform::program_segment());
  EXPECT_LE(psp_word(0x02), 0xA000);
  EXPECT_NE(psp_word(0x2C), 0);
  MachineSetup small;
  small.memory_paragraphs = 0x0800;
  platform::posix::boot(small);
  EXPECT_EQ(psp_word(0x02), platform::program_segment() + 0x0800);
}

TEST(Environment, BlockOfTheSetupsStrings) {
  struct Case {
    std::vector<std::string> strings;
    std::string block;
  };
  const Case cases[] = {
      {{}, std::string("\0", 1)},
      {{"PATH=C:\\DOS"}, std::string("PATH=C:\\DOS\0\0", 13)},
      {{"A=1", "COMSPEC=C:\\COMMAND.COM", "B="},
       std::string("A=1\0COMSPEC=C:\\COMMAND.COM\0B=\0\0", 31)},
  };
  for (const Case& c : cases) {
    MachineSetup setup;
    setup.environment = c.strings;
    platform::posix::boot(setup);
    const std::string actual(platform::environment_block(), c.block.size());
    EXPECT_EQ(hex(actual), hex(c.block));
  }
}

TEST(Environment, ComspecAddedOnlyWhenTheHostSetsNone) {
  struct Case {
    const char* name;
    std::vector<const char*> host;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"none set", {"HOME=/root"}, {"HOME=/root", "COMSPEC=/opt/command"}},
      {"empty host", {}, {"COMSPEC=/opt/command"}},
      {"set", {"COMSPEC=/bin/cmd", "X=1"}, {"COMSPEC=/bin/cmd", "X=1"}},
      {"set empty", {"COMSPEC="}, {"COMSPEC="}},
      {"lower case is another name",
       {"comspec=/bin/cmd"},
       {"comspec=/bin/cmd", "COMSPEC=/opt/command"}},
      {"a longer name", {"COMSPECS=/bin/cmd"}, {"COMSPECS=/bin/cmd", "COMSPEC=/opt/command"}},
  };
  for (const Case& c : cases) {
    std::vector<const char*> host = c.host;
    host.push_back(nullptr);
    EXPECT_EQ(platform::posix::dos_environment(host.data(), "/opt/command"), c.expected) << c.name;
  }
}

TEST(Environment, InstalledInterpreterWhenNoneIsBesideTheExecutable) {
  char executable[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", executable, sizeof executable - 1), 0);
  std::string beside(executable);
  beside = beside.substr(0, beside.rfind('/') + 1) + "command";
  ASSERT_NE(access(beside.c_str(), F_OK), 0) << beside << " is there";
  EXPECT_EQ(platform::posix::shipped_interpreter("../libexec/tamrix/command",
                                                 "/usr/libexec/tamrix/command"),
            "/usr/libexec/tamrix/command");
}

class InterpreterOfAnInstalledTree : public tamrix::test::InTemporaryDirectory {
 protected:
  // A program file at the path below the tree, executable or not.
  void place(const std::string& path, bool executable = true) {
    std::filesystem::create_directories((directory_ / path).parent_path());
    write_host_file(directory_ / path, "#!/bin/sh\n");
    std::filesystem::permissions(directory_ / path, executable
                                                        ? std::filesystem::perms::owner_all
                                                        : std::filesystem::perms::owner_read);
  }
  std::string found_for_program_in(const std::string& program_directory) {
    return platform::posix::interpreter_for_program_in((directory_ / program_directory).string(),
                                                       "../libexec/tamrix/command",
                                                       "/usr/libexec/tamrix/command");
  }
  std::string at(const std::string& path) { return (directory_ / path).string(); }
};

TEST_F(InterpreterOfAnInstalledTree, BesideTheProgramFirst) {
  place("bin/command");
  place("libexec/tamrix/command");
  EXPECT_EQ(found_for_program_in("bin"), at("bin/command"));
}

TEST_F(InterpreterOfAnInstalledTree, RelativeToTheProgramWhereverTheTreeIs) {
  place("opt/bbs/libexec/tamrix/command");
  std::filesystem::create_directories(directory_ / "opt/bbs/bin");
  EXPECT_EQ(found_for_program_in("opt/bbs/bin"), at("opt/bbs/libexec/tamrix/command"));
  std::filesystem::rename(directory_ / "opt/bbs", directory_ / "moved");
  EXPECT_EQ(found_for_program_in("moved/bin"), at("moved/libexec/tamrix/command"));
}

TEST_F(InterpreterOfAnInstalledTree, TheConfiguredOneWhenNeitherCanBeRun) {
  struct Case {
    const char* name;
    std::vector<std::string> placed;  // with a trailing '-': not executable
  };
  const Case cases[] = {
      {"nothing there", {}},
      {"not executable", {"bin/command-", "libexec/tamrix/command-"}},
      {"directories", {"bin/command/x", "libexec/tamrix/command/x"}},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(directory_ / "bin");
    std::filesystem::remove_all(directory_ / "libexec");
    std::filesystem::create_directories(directory_ / "bin");
    for (std::string path : c.placed) {
      const bool executable = path.back() != '-';
      if (!executable) path.pop_back();
      place(path, executable);
    }
    EXPECT_EQ(found_for_program_in("bin"), "/usr/libexec/tamrix/command") << c.name;
  }
}

// --- Version, memory, vectors, Ctrl-Break -------------------------------------

TEST(DosVersion, FromTheSetup) {
  for (const platform::DosVersion version :
       {platform::DosVersion{3, 30}, platform::DosVersion{2, 0}}) {
    MachineSetup setup;
    setup.dos_major = version.major;
    setup.dos_minor = version.minor;
    platform::posix::boot(setup);
    EXPECT_EQ(platform::dos_version().major, version.major);
    EXPECT_EQ(platform::dos_version().minor, version.minor);
  }
}

TEST(MemoryBlock, ResizeWithinWhatIsFreeAndBeyond) {
  struct Step {
    std::uint16_t paragraphs;
    std::uint16_t value;
    std::uint16_t error;
  };
  const Step steps[] = {
      {0xFFFF, 0x3000, 8},  // the start-up's first request tells the largest size
      {0x3000, 0, 0},      {0x3001, 0x3000, 8}, {0x0100, 0, 0},
      {0x3000, 0, 0},      {0x0010, 0, 0},      {0x2FFF, 0, 0},
  };
  MachineSetup setup;
  setup.memory_paragraphs = 0x3000;
  platform::posix::boot(setup);
  int index = 0;
  for (const Step& step : steps) {
    const std::uint16_t before = platform::posix::core().memory_block;
    const platform::DosResult result = platform::resize_memory(step.paragraphs);
    EXPECT_EQ(result.error, step.error) << "step " << index;
    EXPECT_EQ(result.value, step.value) << "step " << index;
    EXPECT_EQ(platform::posix::core().memory_block, result.error == 0 ? step.paragraphs : before)
        << "step " << index;
    ++index;
  }
}

TEST(MemoryBlock, BootGivesTheProgramAllFreeMemory) {
  MachineSetup small;
  small.memory_paragraphs = 0x0800;
  platform::posix::boot(small);
  EXPECT_EQ(platform::resize_memory(0x0100).error, 0);
  platform::posix::boot({});
  const platform::DosResult largest = platform::resize_memory(0xFFFF);
  EXPECT_EQ(largest.error, 8);
  EXPECT_EQ(platform::program_segment() + largest.value, psp_word(0x02));
  EXPECT_EQ(platform::resize_memory(largest.value).error, 0);
}

std::uint8_t answer_retry(const platform::CriticalError&) {
  return 1;
}

platform::CriticalError seen_error;
int seen_calls = 0;
std::uint8_t answer_ignore(const platform::CriticalError& error) {
  seen_error = error;
  ++seen_calls;
  return 0;
}

void fault_handler() {}

TEST(Vectors, InitialValuesLookLikeTheBiosAndDos) {
  platform::posix::boot({});
  const std::uint8_t numbers[] = {0x00, 0x04, 0x08, 0x09, 0x10, 0x1C, 0x21, 0x24};
  for (std::uint8_t number : numbers) {
    const platform::InterruptVector vector = platform::get_vector(number);
    EXPECT_NE(vector.segment, 0) << "vector " << int{number};
    EXPECT_NE(vector.segment, platform::program_segment()) << "vector " << int{number};
  }
  EXPECT_EQ(platform::get_vector(0x08).segment, 0xF000);
}

TEST(Vectors, SetAndGetAndTheProgramsHandlers) {
  platform::posix::boot({});
  const platform::InterruptVector retry = platform::vector_of(answer_retry);
  const platform::InterruptVector ignore = platform::vector_of(answer_ignore);
  const platform::InterruptVector fault = platform::vector_of(fault_handler);
  EXPECT_EQ(platform::vector_of(answer_retry), retry) << "one handler, one vector";
  EXPECT_NE(retry, ignore);
  EXPECT_NE(retry, fault);
  EXPECT_NE(ignore, fault);
  platform::set_vector(0xEF, retry);
  EXPECT_EQ(platform::get_vector(0xEF), retry);
  platform::posix::boot({});
  EXPECT_NE(platform::get_vector(0xEF), retry) << "boot sets the table afresh";
}

TEST(CriticalError, ReachesTheHandlerThatVector24hNames) {
  platform::posix::boot({});
  const platform::CriticalError error{0x1A, 2, 0x0C, 0x0842};
  EXPECT_EQ(platform::posix::raise_critical_error(error), 3) << "DOS's own handler fails the call";
  const platform::InterruptVector dos_own = platform::get_vector(0x24);
  platform::set_vector(0x24, platform::vector_of(answer_ignore));
  seen_calls = 0;
  EXPECT_EQ(platform::posix::raise_critical_error(error), 0);
  ASSERT_EQ(seen_calls, 1);
  EXPECT_EQ(seen_error.ah, 0x1A);
  EXPECT_EQ(seen_error.drive, 2);
  EXPECT_EQ(seen_error.code, 0x0C);
  EXPECT_EQ(seen_error.device_attributes, 0x0842);
  platform::set_vector(0x24, platform::vector_of(answer_retry));
  EXPECT_EQ(platform::posix::raise_critical_error(error), 1);
  platform::set_vector(0x24, platform::vector_of(fault_handler));
  EXPECT_EQ(platform::posix::raise_critical_error(error), 3) << "not a critical-error handler";
  platform::set_vector(0x24, dos_own);
  EXPECT_EQ(platform::posix::raise_critical_error(error), 3);
  EXPECT_EQ(seen_calls, 1);
}

TEST(CtrlBreak, CheckingSetAndReadBack) {
  platform::posix::boot({});
  EXPECT_EQ(platform::ctrl_break_checking(), 0);
  platform::set_ctrl_break_checking(1);
  EXPECT_EQ(platform::ctrl_break_checking(), 1);
  platform::set_ctrl_break_checking(0);
  EXPECT_EQ(platform::ctrl_break_checking(), 0);
  platform::set_ctrl_break_checking(0x40);
  EXPECT_EQ(platform::ctrl_break_checking(), 1);
  platform::posix::boot({});
  EXPECT_EQ(platform::ctrl_break_checking(), 0);
}

TEST(TimerInterrupt, MaskRecorded) {
  platform::posix::boot({});
  const bool& masked = platform::posix::core().timer_masked;
  EXPECT_FALSE(masked);
  platform::mask_timer_interrupt(true);
  EXPECT_TRUE(masked);
  platform::mask_timer_interrupt(false);
  EXPECT_FALSE(masked);
  platform::mask_timer_interrupt(true);
  platform::posix::boot({});
  EXPECT_FALSE(masked) << "boot unmasks the timer";
}

// --- The keyboard -------------------------------------------------------------

// Standard input of the process replaced for one test.
class StandardInput {
 public:
  explicit StandardInput(int fd) : saved_(dup(STDIN_FILENO)) { dup2(fd, STDIN_FILENO); }
  ~StandardInput() {
    dup2(saved_, STDIN_FILENO);
    close(saved_);
  }
  StandardInput(const StandardInput&) = delete;
  StandardInput& operator=(const StandardInput&) = delete;

 private:
  int saved_;
};

TEST(Keyboard, RedirectedInputGivesOneByteAtATime) {
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  ASSERT_EQ(write(pipe_ends[1], "xy", 2), 2);
  close(pipe_ends[1]);
  {
    StandardInput input(pipe_ends[0]);
    platform::posix::boot({});
    EXPECT_EQ(platform::flush_buffer_read_key(), 'x');
    EXPECT_EQ(platform::flush_buffer_read_key(), 'y');
    EXPECT_EQ(platform::flush_buffer_read_key(), 0) << "at the end of the input";
  }
  close(pipe_ends[0]);
}

// Reads the terminal's output (packet mode) until the slave flushes its input.
void wait_for_input_flush(int master) {
  char packet[256];
  for (;;) {
    const ssize_t count = read(master, packet, sizeof packet);
    if (count <= 0) return;
    if (packet[0] & TIOCPKT_FLUSHREAD) return;
  }
}

void read_echo(int master, std::size_t bytes) {
  std::string echo;
  char piece[64];
  while (echo.size() < bytes) {
    const ssize_t count = read(master, piece, sizeof piece);
    if (count <= 0) return;
    echo.append(piece, static_cast<std::size_t>(count));
  }
}

TEST(Keyboard, TerminalFlushedThenOneWholeKeyInRawModeThenSettingsBack) {
  int master = -1;
  int slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios before{};
  ASSERT_EQ(tcgetattr(slave, &before), 0);
  ASSERT_EQ(write(master, "early", 5), 5);
  read_echo(master, 5);  // the terminal has taken the keys typed before
  int on = 1;
  ASSERT_EQ(ioctl(master, TIOCPKT, &on), 0);
  std::thread typist([master] {
    wait_for_input_flush(master);
    // An arrow key: three bytes at once.
    [[maybe_unused]] const ssize_t written = write(master, "\x1b[A", 3);
  });
  std::uint8_t key = 0;
  {
    StandardInput input(slave);
    platform::posix::boot({});
    key = platform::flush_buffer_read_key();
  }
  typist.join();
  EXPECT_EQ(key, 0x1B);
  int left = -1;
  ASSERT_EQ(ioctl(slave, FIONREAD, &left), 0);
  EXPECT_EQ(left, 0) << "the rest of the key is not left for the shell";
  termios after{};
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
  close(slave);
  close(master);
}

// Keys typed while 0Ch waits come in order, Ctrl-C as a key like any other.
TEST(Keyboard, KeysTypedAfterTheFlushInOrderCtrlCIncluded) {
  const tamrix::test::ConsoleTerminal terminal;
  int on = 1;
  ASSERT_EQ(ioctl(terminal.leader(), TIOCPKT, &on), 0);
  MachineSetup setup;
  setup.input_fd = terminal.follower();
  platform::posix::boot(tamrix::test::with_test_standard_handles(setup));
  for (const char key : {'\x03', 'y'}) {
    std::thread typist([&terminal, key] {
      wait_for_input_flush(terminal.leader());
      terminal.type(std::string(1, key));
    });
    EXPECT_EQ(platform::flush_buffer_read_key(), static_cast<std::uint8_t>(key));
    typist.join();
  }
  platform::posix::boot({});
}

// --- The exit and the code ------------------------------------------------------

TEST(Exit, TheHostsExitGetsTheCodeAndINT20hGivesMinusOne) {
  platform::posix::boot({});
  const tamrix::test::ExitRecord seven =
      tamrix::test::run_to_exit([] { platform::exit_process(7); });
  EXPECT_EQ(seven.code, 7);
  EXPECT_EQ(seven.status, 7);
  EXPECT_EQ(tamrix::test::run_to_exit([] { platform::exit_process(0); }).code, 0);
  EXPECT_EQ(tamrix::test::run_to_exit([] { platform::terminate_program(); }).code, -1);
  platform::posix::boot({});
  EXPECT_EQ(tamrix::test::run_to_exit([] { platform::exit_process(255); }).code, 255);
}

// A run that told the sysop of a failure tells its caller too.
TEST(Exit, ARunThatToldTheSysopExitsWithStatus1) {
  platform::posix::boot({});
  testing::internal::CaptureStderr();
  platform::report_to_sysop("the database is gone");
  const tamrix::test::ExitRecord ended =
      tamrix::test::run_to_exit([] { platform::exit_process(0); });
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "tamrix: the database is gone\n");
  EXPECT_EQ(ended.code, 0);
  EXPECT_EQ(ended.status, 1);
  EXPECT_EQ(tamrix::test::run_to_exit([] { platform::exit_process(3); }).status, 3);
}

// Where standard output is not the screen, a line written a byte at a time
// goes to the host in one write when it ends; bytes after it wait no longer
// than the next point where the program draws, reads, waits on the sysop's
// line or lets handle 1 go.
TEST(DirectConsoleOutput, GoesToStandardOutputALineAWrite) {
  platform::posix::boot(tamrix::test::with_test_standard_handles({}));
  const tamrix::test::HostCallProbe<&platform::posix::HostCalls::write> host_write;
  for (std::uint8_t byte : {'O', 'k', '\r', '\n', '\x07', '\0'})
    platform::direct_console_output(byte);
  EXPECT_EQ(hex(tamrix::test::standard_output()), hex("Ok\r\n"));
  EXPECT_EQ(host_write.calls(), 1);
  platform::posix::present_screen();
  EXPECT_EQ(hex(tamrix::test::standard_output()), hex(std::string("Ok\r\n\x07\0", 6)));
  EXPECT_EQ(host_write.calls(), 2);
}

TEST(DirectConsoleOutput, WhatWaitsGoesOutBeforeTheProgramReadsOrTheSysopIsTold) {
  struct Case {
    const char* what;
    void (*point)();
  };
  const Case cases[] = {
      {"a read of handle 0",
       [] {
         std::uint8_t byte = 0;
         platform::read_handle(0, &byte, 1);
       }},
      {"a line for the sysop",
       [] {
         testing::internal::CaptureStderr();
         platform::report_to_sysop("the database is gone");
         testing::internal::GetCapturedStderr();
       }},
      {"the close of handle 1", [] { platform::close_handle(1); }},
      {"a write of several bytes", [] { platform::write_handle(1, "!!", 2); }},
  };
  for (const Case& c : cases) {
    platform::posix::boot(tamrix::test::with_test_standard_handles({}));
    // The host file, read also once handle 1 has let it go.
    const int fd = platform::posix::files().handles[1].fd;
    const auto written = [fd] { return static_cast<long>(lseek(fd, 0, SEEK_END)); };
    const long before = written();
    platform::direct_console_output('?');
    EXPECT_EQ(written(), before) << c.what;
    c.point();
    char first = 0;
    EXPECT_EQ(pread(fd, &first, 1, before), 1) << c.what;
    EXPECT_EQ(first, '?') << c.what;
  }
}

[[gnu::noinline]] const void* return_address_here() {
  return __builtin_return_address(0);
}

std::string run_command(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char piece[256];
  while (std::fgets(piece, sizeof piece, pipe) != nullptr) output += piece;
  pclose(pipe);
  return output;
}

TEST(CodeLocation, Addr2lineNamesTheLineOfTheCall) {
  ASSERT_FALSE(run_command("command -v addr2line").empty()) << "addr2line is missing";
  const int line = __LINE__ + 1;
  const void* address = return_address_here();
  const platform::CodeLocation location = platform::code_location(address);
  const std::uint32_t number = (std::uint32_t{location.segment} << 16 | location.offset) - 1;
  char executable[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", executable, sizeof executable - 1), 0);
  char command[4200];
  std::snprintf(command, sizeof command, "addr2line -e '%s' 0x%X", executable, number);
  const std::string named = run_command(command);
  EXPECT_NE(named.find("posix_core_test.cpp:" + std::to_string(line)), std::string::npos)
      << command << " named " << named;
}

}  // namespace
