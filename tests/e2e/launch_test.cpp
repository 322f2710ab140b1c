// The built program started the ways a BBS starts a door, on a copy of the
// example node: on a pseudo-terminal as a telnet server spawns it, with a
// socket for standard input and output, on /dev/null, with no controlling
// terminal and its output in a file, and from another working directory with
// the drop file's absolute path. Each run completes the update without
// hanging; the screen is drawn only on a terminal, so no escape sequence
// reaches a socket or a file; a terminal without cursor addressing gets the
// screen's lines, each once, in order.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_to_exit.h"
#include "tests/support/terminal_model.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using tamrix::test::hex;
using tamrix::test::TerminalModel;
using tamrix::test::utf8;

// A run that has not ended by then is taken for hung, and killed.
constexpr auto kHangLimit = std::chrono::seconds(60);

const std::string kRecord =
    "Dana Kirk           206-555-0147  206-555-0193  11-03-94  04-17-61             "
    "Ham radio KB7QXL, plays Infocom games after midnight";
const std::string kPrompt = "Hit any key to return to system";

// The screen's rows after a good run, up to the record, trailing blanks left
// out.
const std::vector<std::string> kScreenLines = {"",
                                               "Tamrix v1.1",
                                               "",
                                               "Caller database update for BBS sysops",
                                               "See the manual page tamrix(1) for details",
                                               "",
                                               "Tamrix project: see README.md for support",
                                               "",
                                               "",
                                               "Dana Kirk",
                                               "206-555-0147",
                                               "206-555-0193",
                                               "11-03-94",
                                               "04-17-61",
                                               kRecord.substr(0, 80),
                                               kRecord.substr(80)};

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// A directory under /tmp named by digits only, so that its upper-cased DOS
// name finds no other.
fs::path make_directory() {
  for (unsigned n = static_cast<unsigned>(getpid()) * 100u;; ++n) {
    const fs::path path = "/tmp/tl" + std::to_string(n % 1000000u);
    if (mkdir(path.c_str(), 0700) == 0) return path;
    if (errno != EEXIST) return {};
  }
}

struct Launch {
  std::vector<std::string> arguments = {"DOOR.SYS"};
  std::vector<std::string> environment;  // NAME=value, over the test's own less the terminal's
  fs::path directory;
};

struct Outcome {
  int status = -1;
  bool hung = false;
  std::string terminal;  // what reached the pseudo-terminal
  std::string output;    // standard output, when it is no terminal
  std::string errors;    // standard error, when it is no terminal
};

std::vector<std::string> child_environment(const Launch& launch) {
  std::vector<std::string> strings;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string setting = *entry;
    const std::string name = setting.substr(0, setting.find('='));
    if (name != "TERM" && name != "LANG" && name.rfind("LC_", 0) != 0 && name != "TAMRIX_CHARSET") {
      strings.push_back(setting);
    }
  }
  strings.insert(strings.end(), launch.environment.begin(), launch.environment.end());
  return strings;
}

[[noreturn]] void exec_program(const Launch& launch, const std::vector<std::string>& environment) {
  if (chdir(launch.directory.c_str()) != 0) _exit(126);
  const std::string binary = std::getenv("TAMRIX_BINARY");
  std::vector<char*> argv = {const_cast<char*>(binary.c_str())};
  for (const std::string& argument : launch.arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& setting : environment) envp.push_back(const_cast<char*>(setting.c_str()));
  envp.push_back(nullptr);
  execve(binary.c_str(), argv.data(), envp.data());
  _exit(127);
}

// Reads every descriptor until the child has ended and they are all at their
// end; press is called at each turn with what the first one gave so far.
struct Stream {
  int fd;
  std::string* bytes;
};

void collect(pid_t child, std::vector<Stream> streams, Outcome& run,
             const std::function<void(const std::string&)>& press = {}) {
  const auto deadline = std::chrono::steady_clock::now() + kHangLimit;
  bool ended = false;
  while (true) {
    std::vector<pollfd> ready;
    for (const Stream& stream : streams) ready.push_back({stream.fd, POLLIN, 0});
    poll(ready.data(), ready.size(), 200);
    for (std::size_t i = 0; i < streams.size(); ++i) {
      if (streams[i].fd < 0 || ready[i].revents == 0) continue;
      char piece[4096];
      const ssize_t count = read(streams[i].fd, piece, sizeof piece);
      if (count > 0) {
        streams[i].bytes->append(piece, static_cast<std::size_t>(count));
      } else if (count == 0 || errno != EINTR) {
        close(streams[i].fd);
        streams[i].fd = -1;
      }
    }
    if (press && !streams.empty()) press(*streams[0].bytes);
    if (!ended && waitpid(child, &run.status, WNOHANG) == child) ended = true;
    bool open = false;
    for (const Stream& stream : streams) open = open || stream.fd >= 0;
    if (ended && !open) return;
    if (std::chrono::steady_clock::now() > deadline) {
      run.hung = true;
      kill(child, SIGKILL);
      if (!ended) waitpid(child, &run.status, 0);
      for (const Stream& stream : streams) {
        if (stream.fd >= 0) close(stream.fd);
      }
      return;
    }
  }
}

// Whether the program reads a key: its terminal is out of line mode. A key
// typed before that would be thrown away with the type-ahead; one typed
// after it has its echo off still.
bool reading_key(int master) {
  termios settings{};
  return tcgetattr(master, &settings) == 0 && (settings.c_lflag & ICANON) == 0;
}

// On a pseudo-terminal of 80 by 25 that is the child's controlling terminal
// and its standard input, output and error; a key is typed (again, until one
// is read) once the return prompt shows and the program reads a key.
Outcome run_on_pty(const Launch& launch) {
  Outcome run;
  const std::vector<std::string> environment = child_environment(launch);
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  int master = -1;
  const pid_t child = forkpty(&master, nullptr, nullptr, &size);
  if (child < 0) return run;
  if (child == 0) exec_program(launch, environment);
  auto last_key = std::chrono::steady_clock::now();
  collect(child, {{master, &run.terminal}}, run, [&](const std::string& shown) {
    const auto now = std::chrono::steady_clock::now();
    if (shown.find(kPrompt) == std::string::npos || !reading_key(master) ||
        now - last_key < std::chrono::milliseconds(200)) {
      return;
    }
    last_key = now;
    [[maybe_unused]] const ssize_t written = write(master, "x", 1);
  });
  return run;
}

enum class Streams { kSocket, kNull, kFile };

// In a session of its own (no controlling terminal); standard input and
// output a socket of a socket pair, /dev/null, or (output) a file; standard
// error a pipe.
Outcome run_detached(const Launch& launch, Streams streams) {
  Outcome run;
  const std::vector<std::string> environment = child_environment(launch);
  int sockets[2] = {-1, -1};
  int errors[2] = {-1, -1};
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sockets) != 0 || pipe(errors) != 0) return run;
  const fs::path output_file = launch.directory / ".stdout";
  const pid_t child = fork();
  if (child < 0) return run;
  if (child == 0) {
    setsid();
    int in = sockets[1];
    int out = sockets[1];
    if (streams == Streams::kNull) {
      in = out = open("/dev/null", O_RDWR);
    } else if (streams == Streams::kFile) {
      in = open("/dev/null", O_RDONLY);
      out = open(output_file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    }
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(errors[1], STDERR_FILENO);
    close(sockets[0]);
    close(errors[0]);
    exec_program(launch, environment);
  }
  close(sockets[1]);
  close(errors[1]);
  collect(child, {{sockets[0], &run.output}, {errors[0], &run.errors}}, run);
  if (streams == Streams::kFile) {
    run.output = read_file(output_file);
    fs::remove(output_file);
  }
  return run;
}

class LaunchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("TAMRIX_BINARY"), nullptr);
    ASSERT_NE(std::getenv("TAMRIX_SOURCE_DIR"), nullptr);
    fresh_node();
  }
  void TearDown() override { fs::remove_all(node_); }

  // A copy of the example node, in place of the one before.
  void fresh_node() {
    if (!node_.empty()) fs::remove_all(node_);
    node_ = make_directory();
    ASSERT_FALSE(node_.empty());
    for (const char* name : {"DOOR.SYS", "tamrix.dat"}) {
      fs::copy_file(fs::path(std::getenv("TAMRIX_SOURCE_DIR")) / "examples/node" / name,
                    node_ / name);
    }
    database_before_ = read_file(node_ / "tamrix.dat");
  }

  Launch in_node(std::vector<std::string> environment) const {
    Launch launch;
    launch.environment = std::move(environment);
    launch.directory = node_;
    return launch;
  }

  // The run ended by itself with exit status 0, and the database holds the
  // caller's new record in place of the old one, with no work file left.
  void expect_updated(const Outcome& run, const fs::path& directory, const std::string& how) {
    EXPECT_FALSE(run.hung) << how << ": the run hung";
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0)
        << how << ": status " << run.status;
    const std::string database = read_file(directory / "tamrix.dat");
    EXPECT_NE(database.find(kRecord + "\r\n"), std::string::npos) << how;
    EXPECT_EQ(database.find("DANA KIRK           206-555-0147  206-555-0140"), std::string::npos)
        << how << ": the old record stays";
    EXPECT_NE(database, database_before_) << how;
    EXPECT_FALSE(fs::exists(directory / "tamrix.tmp")) << how;
  }

  fs::path node_;
  std::string database_before_;
};

// What DOS writes to a handle that is no terminal: each line and CR LF, the
// lines as the program wrote them.
std::string written_lines() {
  const char* lines[] = {"",
                         "Tamrix v1.1",
                         "",
                         "Caller database update for BBS sysops",
                         "See the manual page tamrix(1) for details",
                         "",
                         "Tamrix project: see README.md for support",
                         "",
                         "",
                         "Dana Kirk           ",
                         "206-555-0147  ",
                         "206-555-0193  ",
                         "11-03-94  ",
                         "04-17-61  "};
  std::string text;
  for (const char* line : lines) text += std::string(line) + "\r\n";
  return text + kRecord + "\r\n";
}

TEST_F(LaunchTest, SocketForStandardInputAndOutputGetsTheLinesWithoutEscapes) {
  for (const char* term : {"xterm-256color", "ansi", "dumb"}) {
    fresh_node();
    const Outcome run = run_detached(in_node({std::string("TERM=") + term}), Streams::kSocket);
    expect_updated(run, node_, term);
    EXPECT_EQ(run.output, written_lines()) << term << "\n" << hex(run.output);
    EXPECT_EQ(run.output.find('\033'), std::string::npos) << term;
    EXPECT_EQ(run.errors, "") << term;
  }
}

TEST_F(LaunchTest, NullDevicesForStandardInputAndOutput) {
  const Outcome run = run_detached(in_node({"TERM=xterm-256color"}), Streams::kNull);
  expect_updated(run, node_, "/dev/null");
  EXPECT_EQ(run.errors, "");
}

TEST_F(LaunchTest, NoControllingTerminalAndOutputToAFile) {
  const Outcome run =
      run_detached(in_node({"TERM=xterm-256color", "LC_ALL=C.UTF-8"}), Streams::kFile);
  expect_updated(run, node_, "no controlling terminal");
  EXPECT_EQ(run.output, written_lines()) << hex(run.output);
  EXPECT_EQ(run.errors, "");
}

// The pane's rows from the first on, trailing blanks left out.
std::vector<std::string> shown_rows(const TerminalModel& model, int count) {
  std::vector<std::string> rows;
  for (int row = 0; row < count; ++row) {
    std::string line = utf8(model.grid[row]);
    line.erase(line.find_last_not_of(' ') + 1);
    rows.push_back(line);
  }
  return rows;
}

TEST_F(LaunchTest, PseudoTerminalAsATelnetServerSpawnsADoor) {
  struct Case {
    const char* term;
    bool wraps_at_once;
  };
  for (const Case& c : {Case{"xterm-256color", false}, Case{"vt100", false}, Case{"ansi", true},
                        Case{"tamrix-no-such-terminal", true}}) {
    fresh_node();
    const Outcome run = run_on_pty(in_node({std::string("TERM=") + c.term, "LC_ALL=C"}));
    expect_updated(run, node_, c.term);
    TerminalModel model(25, 80, U'z');
    model.wraps_at_once = c.wraps_at_once;
    model.feed(run.terminal);
    std::vector<std::string> expected = kScreenLines;
    expected.insert(expected.end(), 25 - expected.size(), "");
    EXPECT_EQ(shown_rows(model, 25), expected) << c.term;
    EXPECT_EQ(model.row, 16) << c.term << ": the cursor below the record";
    EXPECT_EQ(model.column, 0) << c.term;
  }
}

// A dumb terminal, or none named: the screen's rows as lines, once each, in
// order, and not one escape sequence; after an error (no database) the
// report and the prompt, which waits for its key.
TEST_F(LaunchTest, TerminalWithoutCursorAddressingGetsTheLines) {
  std::string lines;
  for (const std::string& line : kScreenLines) lines += line + "\r\n";
  for (const char* term : {"TERM=dumb", "TERM="}) {
    fresh_node();
    const Outcome good = run_on_pty(in_node({term, "LC_ALL=C.UTF-8"}));
    expect_updated(good, node_, term);
    EXPECT_EQ(good.terminal, lines) << term << "\n" << hex(good.terminal);

    fs::remove(node_ / "tamrix.dat");
    const Outcome failed = run_on_pty(in_node({term}));
    EXPECT_FALSE(failed.hung) << term;
    const std::regex expected(
        std::regex_replace(lines, std::regex(R"([.()])"), R"(\$&)") +
        "\r\nFile not found in module TAMRIX11 at address [0-9A-F]{4}:[0-9A-F]{4}\r\n\r\n" +
        kPrompt + "\r\n");
    EXPECT_TRUE(std::regex_match(failed.terminal, expected)) << term << "\n" << failed.terminal;
    EXPECT_EQ(failed.terminal.find('\033'), std::string::npos) << term;
  }
}

// A BBS runs the door from its own directory, which holds the database, and
// names the node's drop file by its full path.
TEST_F(LaunchTest, WorkingDirectoryElsewhereWithTheDropFilesAbsolutePath) {
  const fs::path bbs = make_directory();
  ASSERT_FALSE(bbs.empty());
  fs::rename(node_ / "tamrix.dat", bbs / "tamrix.dat");
  const std::string drop_file = (node_ / "DOOR.SYS").string();
  const std::string drop_file_before = read_file(drop_file);
  Launch on_pty = in_node({"TERM=ansi", "LC_ALL=C"});
  on_pty.directory = bbs;
  on_pty.arguments = {drop_file};
  expect_updated(run_on_pty(on_pty), bbs, "on a pseudo-terminal");
  EXPECT_EQ(read_file(drop_file), drop_file_before);
  EXPECT_FALSE(fs::exists(node_ / "tamrix.dat"));

  fs::copy_file(fs::path(std::getenv("TAMRIX_SOURCE_DIR")) / "examples/node/tamrix.dat",
                bbs / "tamrix.dat", fs::copy_options::overwrite_existing);
  const Outcome detached = run_detached(on_pty, Streams::kSocket);
  expect_updated(detached, bbs, "with a socket");
  EXPECT_EQ(detached.output, written_lines());
  fs::remove_all(bbs);
}

}  // namespace
