// tamrix-door on a pseudo-terminal, as a BBS runs a door: the caller's
// terminal is the one that line 20 of the drop file names, whatever TERM the
// BBS set (ENiGMA½ sets xterm): under GR the whole run holds only sequences of
// the ansi entry, none of xterm's own; under NG and 7E lines with no escape
// sequence; without line 20 the BBS's TERM. And --linger, for a BBS that
// passes the door's output on a byte at a time and stops reading when the
// door exits (as WWIV does): every byte of the run arrives.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/bytes.h"
#include "tests/support/terminal_model.h"
#include "tests/support/terminfo_sequences.h"

namespace {

namespace fs = std::filesystem;
using tamrix::test::has_entry;
using tamrix::test::hex;
using tamrix::test::Sequence;
using tamrix::test::sequences_used;
using tamrix::test::TerminalModel;
using tamrix::test::tput_sequences;

constexpr char kRecordStart[] =
    "Dana Kirk           206-555-0147  206-555-0193  11-03-94  04-17-61";

std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// How the BBS reads the door's pseudo-terminal: to the end, or a byte at a
// time, slowly, only while the door runs.
enum class Reader { kToTheEnd, kWhileTheDoorRuns };

struct DoorRun {
  std::string line_20;
  const char* bbs_term;
  std::vector<std::string> options;
  Reader reader = Reader::kToTheEnd;
};

class DoorTerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/dtermXXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    work_ = name;
  }
  void TearDown() override { fs::remove_all(work_); }

  // A node of the example's database, and the BBS's drop file (LF line
  // ends, as WWIV writes it) with the given line 20.
  fs::path make_node(const DoorRun& run) {
    const fs::path node = work_ / ("node" + std::to_string(++nodes_));
    const fs::path example = fs::path(std::getenv("TAMRIX_SOURCE_DIR")) / "examples/node";
    fs::create_directory(node);
    fs::copy_file(example / "tamrix.dat", node / "tamrix.dat");
    std::istringstream lines(file_bytes(example / "DOOR.SYS"));
    std::ofstream drop(node / "door.sys", std::ios::binary);
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (++number == 20) line = run.line_20;
      drop << line << '\n';
    }
    return node;
  }

  // The bytes the BBS read from the door's terminal in one run.
  std::string run_door(const DoorRun& run) {
    const fs::path node = make_node(run);
    std::vector<std::string> arguments = {std::getenv("TAMRIX_DOOR"), "-d", node.string()};
    arguments.insert(arguments.end(), run.options.begin(), run.options.end());
    arguments.push_back((node / "door.sys").string());
    int master = -1;
    int slave = -1;
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) return "openpty failed";
    const pid_t door = fork();
    if (door == 0) start_door(arguments, run.bbs_term, master, slave);
    close(slave);
    std::string bytes = run.reader == Reader::kToTheEnd ? read_to_the_end(master, door)
                                                        : read_while_running(master, door);
    close(master);
    return bytes;
  }

  fs::path work_;
  int nodes_ = 0;

 private:
  [[noreturn]] static void start_door(const std::vector<std::string>& arguments,
                                      const char* bbs_term, int master, int slave) {
    close(master);
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    for (int fd = 0; fd < 3; ++fd) dup2(slave, fd);
    if (slave > 2) close(slave);
    unsetenv("COMSPEC");
    // A run that fails does not wait for a key.
    setenv("TAMRIX_PROMPT_WAIT", "0", 1);
    if (bbs_term != nullptr) {
      setenv("TERM", bbs_term, 1);
    } else {
      unsetenv("TERM");
    }
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }

  // Every byte, until the terminal has no writer left.
  static std::string read_to_the_end(int master, pid_t door) {
    std::string bytes;
    char piece[4096];
    for (;;) {
      const ssize_t count = read(master, piece, sizeof piece);
      if (count > 0) {
        bytes.append(piece, static_cast<std::size_t>(count));
      } else if (count == 0 || errno != EINTR) {
        break;
      }
    }
    waitpid(door, nullptr, 0);
    return bytes;
  }

  // A byte at a time, a fifth of a millisecond apart, until the door has
  // exited.
  static std::string read_while_running(int master, pid_t door) {
    std::string bytes;
    while (waitpid(door, nullptr, WNOHANG) == 0) {
      pollfd ready{master, POLLIN, 0};
      if (poll(&ready, 1, 1) == 1 && (ready.revents & POLLIN) != 0) {
        char byte;
        if (read(master, &byte, 1) == 1) bytes += byte;
      }
      usleep(200);
    }
    return bytes;
  }
};

std::string shown_rows(const TerminalModel& model) {
  std::string rows;
  for (const std::u32string& row : model.grid) rows += tamrix::test::utf8(row) + "\n";
  return rows;
}

// Rows: line 20, the BBS's TERM, the door's options, the terminal whose
// terminfo entry the bytes must keep to.
struct TermCase {
  const char* line_20;
  const char* bbs_term;
  std::vector<std::string> options;
  const char* terminal;
};

TEST_F(DoorTerminalTest, TheWholeRunKeepsToTheTerminalOfLine20) {
  const TermCase cases[] = {
      {"GR", "xterm", {}, "ansi"},
      {"NG", "xterm", {}, "dumb"},
      {"7E", "xterm", {}, "dumb"},
      {"", "xterm", {}, "xterm"},
      {"GR", "xterm", {"-t", "vt100"}, "vt100"},
  };
  for (const TermCase& c : cases) {
    const std::string when = std::string("line 20 ") + c.line_20 + ", " + c.terminal;
    if (!has_entry(c.terminal)) GTEST_SKIP() << "no terminfo entry for " << c.terminal;
    const std::string bytes = run_door({c.line_20, c.bbs_term, c.options});
    const std::vector<Sequence> sequences = tput_sequences(c.terminal);
    const std::vector<std::string> used = sequences_used(bytes, sequences);
    for (const std::string& name : used) {
      EXPECT_EQ(name.rfind("unknown", 0), std::string::npos) << when << ": " << name;
    }
    if (sequences.empty()) {
      // Lines: the record's text as it stands, no escape sequence at all.
      EXPECT_TRUE(used.empty()) << when << ": " << hex(bytes);
      EXPECT_NE(bytes.find(kRecordStart), std::string::npos) << when << ": " << hex(bytes);
      continue;
    }
    TerminalModel model(25, 80, U' ');
    model.wraps_at_once = !tamrix::test::tput_flag(c.terminal, "xenl");
    model.feed(bytes);
    EXPECT_NE(shown_rows(model).find(kRecordStart), std::string::npos) << when << ":\n"
                                                                       << shown_rows(model);
    if (std::string(c.terminal) == "xterm") {
      EXPECT_NE(bytes.find("\033[?"), std::string::npos) << when << ": the BBS's TERM not kept";
    } else if (std::string(c.terminal) == "ansi") {
      // None of xterm's own: the character set, autowrap, blinking, private modes.
      for (const char* xterm_only : {"\033(B", "\033[?7l", "\033[?12l", "\033[?"}) {
        EXPECT_EQ(bytes.find(xterm_only), std::string::npos) << when << ": " << hex(xterm_only);
      }
    }
  }
}

// The BBS stops reading at the door's exit: without --linger the end of the
// run is lost to it (the record, the terminal's settings given back), with
// --linger 1 nothing is.
TEST_F(DoorTerminalTest, LingerLetsABbsThatStopsAtTheDoorsExitReadEveryByte) {
  const std::string whole = run_door({"GR", "ansi", {}, Reader::kToTheEnd});
  TerminalModel model(25, 80, U' ');
  model.feed(whole);
  ASSERT_NE(shown_rows(model).find(kRecordStart), std::string::npos) << shown_rows(model);
  const std::string lingered =
      run_door({"GR", "ansi", {"--linger", "1"}, Reader::kWhileTheDoorRuns});
  EXPECT_EQ(lingered, whole) << "read " << lingered.size() << " of " << whole.size() << " bytes";
  const std::string cut = run_door({"GR", "ansi", {}, Reader::kWhileTheDoorRuns});
  if (cut.size() == whole.size()) {
    std::cout << "the reader kept up without --linger this time: " << cut.size() << " bytes\n";
  }
}

}  // namespace
