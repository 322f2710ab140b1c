// tamrix-door: runs Tamrix as a BBS door in the node directory on a private
// CR LF copy of the drop file, reached by a short DOS-safe path, and passes
// Tamrix's exit status on. The BBS's own file and directory are only read.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/host_calls.h"
#include "platform/posix/stream_text.h"
#include "platform/posix/sysop_log.h"
#include "tools/door/drop_file.h"
#include "tools/door/private_copy.h"

namespace {

constexpr char kUsage[] =
    "usage: tamrix-door [--check] [-d NODE_DIR] [-t TERM] [--linger SECONDS] DROP_FILE";
constexpr char kHelp[] =
    "Usage: tamrix-door [--check] [-d NODE_DIR] [-t TERM] [--linger SECONDS] DROP_FILE\n"
    "\n"
    "Runs Tamrix as a door: in NODE_DIR (the current directory by default), on a\n"
    "private copy of the drop file DROP_FILE whose lines end in CR LF, whatever\n"
    "line ends the BBS wrote, under a short path in a directory of its own in\n"
    "TMPDIR or /tmp, removed afterwards. The BBS's file is only read, and Tamrix's\n"
    "lines name it (TAMRIX_DROP_NAME). Sets TAMRIX_CHARSET=cp437 and\n"
    "TAMRIX_PROMPT_WAIT=60 unless they are set.\n"
    "\n"
    "The caller's terminal: TERM=ansi where line 20 of the drop file is GR, dumb\n"
    "where it is NG or 7E, else the environment's; -t TERM names it instead.\n"
    "--linger SECONDS (0 to 10, default 0): waits that long after Tamrix ends,\n"
    "for a BBS that stops reading the door's output when the door exits.\n"
    "\n"
    "--check runs tamrix --check on the copy: what a run would do, with nothing\n"
    "in NODE_DIR changed (the copy is made and removed in TMPDIR as ever).\n"
    "The door's own failures go to the sysop's log as Tamrix's runs do: the\n"
    "system log, or the file that TAMRIX_LOG names (none: nowhere).\n"
    "\n"
    "Exit status: Tamrix's own, 128+N when a signal N ended it, 1 when the door\n"
    "could not run it (a line on standard error says why), 2 for a usage error.\n"
    "\n"
    "The manual: man tamrix-door\n";
constexpr int kFailure = 1;
constexpr int kUsageError = 2;
constexpr int kSignalBase = 128;
constexpr int kLongestLinger = 10;
// The signals that would end the door: they end the run instead, which the
// door waits for before it removes the copy.
constexpr int kPassedSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM,
                                  SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2};

struct Arguments {
  std::string node_directory = ".";
  std::string drop_file;
  std::optional<std::string> terminal;  // -t
  int linger = 0;                       // seconds
  bool check = false;                   // --check: tamrix --check
};

// One line "tamrix-door: ..." on standard error, in one write; as text
// without control codes where that is a pipe or socket.
void say(const std::string& text) {
  const std::string line = platform::posix::text_for(STDERR_FILENO, "tamrix-door: " + text + "\n");
  platform::posix::write_all(STDERR_FILENO, line.data(), line.size());
}

// The node directory that the door's lines in the sysop's log name.
std::string logged_node_directory = ".";

// The door's own failure in the sysop's log too: "NODE_DIR: -: CAUSE".
void log_failure(const std::string& text) {
  const std::string node = platform::posix::from_working_directory(logged_node_directory);
  const std::string warning =
      platform::posix::write_sysop_log("tamrix-door", platform::posix::LogSeverity::kError,
                                       node + ": -: " + text, node + "/tamrix.dat");
  if (!warning.empty()) say(warning);
}

[[noreturn]] void usage_error(const std::string& text) {
  say(text + " (" + kUsage + ")");
  log_failure(text);
  std::exit(kUsageError);
}

// The door's own failure: on standard error and in the sysop's log.
void tell_failure(const std::string& text) {
  say(text);
  log_failure(text);
}

[[noreturn]] void fail(const std::string& text) {
  tell_failure(text);
  std::exit(kFailure);
}

int linger_of(std::string_view text) {
  int seconds = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (error != std::errc{} || end != text.data() + text.size() || seconds < 0 ||
      seconds > kLongestLinger) {
    usage_error("--linger takes 0 to " + std::to_string(kLongestLinger) + " seconds, not '" +
                std::string(text) + "'");
  }
  return seconds;
}

Arguments arguments_of(int argc, char** argv) {
  Arguments arguments;
  std::vector<std::string> operands;
  bool options_done = false;
  // The value of an option: the rest of its word, else the next word.
  int i = 1;
  const auto value_of = [&](std::string_view word, std::size_t length, const char* what) {
    if (word.size() > length) return std::string(word.substr(length));
    if (i + 1 == argc) usage_error(std::string(word) + " needs " + what);
    return std::string(argv[++i]);
  };
  for (; i < argc; ++i) {
    const std::string_view word = argv[i];
    if (options_done || word == "-" || !word.starts_with("-")) {
      operands.emplace_back(word);
    } else if (word == "--") {
      options_done = true;
    } else if (word.starts_with("-d")) {
      arguments.node_directory = value_of(word, 2, "a node directory");
    } else if (word.starts_with("-t")) {
      arguments.terminal = value_of(word, 2, "a terminal name");
    } else if (word == "--check") {
      arguments.check = true;
    } else if (word == "--linger") {
      arguments.linger = linger_of(value_of(word, word.size(), "seconds"));
    } else if (word.starts_with("--linger=")) {
      arguments.linger = linger_of(word.substr(std::strlen("--linger=")));
    } else {
      usage_error("unknown option " + std::string(word));
    }
  }
  if (arguments.node_directory.empty()) usage_error("the node directory is empty");
  if (arguments.terminal && arguments.terminal->empty()) usage_error("the terminal name is empty");
  if (operands.empty()) usage_error("no drop file given");
  if (operands.size() > 1) usage_error("one drop file only");
  if (operands.front().empty()) usage_error("the drop file's name is empty");
  arguments.drop_file = operands.front();
  return arguments;
}

bool is_program(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
         access(path.c_str(), X_OK) == 0;
}

// Tamrix beside this program, else on PATH.
std::string tamrix_program() {
  char executable[4096];
  const ssize_t length = readlink("/proc/self/exe", executable, sizeof executable - 1);
  if (length > 0) {
    std::string beside(executable, static_cast<std::size_t>(length));
    beside.resize(beside.rfind('/') + 1);
    beside += "tamrix";
    if (is_program(beside)) return beside;
  }
  const char* search = std::getenv("PATH");
  std::string_view rest = search == nullptr ? "" : search;
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const std::string_view directory = rest.substr(0, colon);
    rest.remove_prefix(colon == std::string_view::npos ? rest.size() : colon + 1);
    if (directory.empty()) continue;
    const std::string candidate = std::string(directory) + "/tamrix";
    if (is_program(candidate)) return candidate;
  }
  fail("tamrix is neither beside this program nor on PATH");
}

// The drop file's bytes; only a regular file of a drop file's size is read.
std::string drop_file_bytes(const std::string& path) {
  std::string bytes;
  const std::string reason = door::read_drop_file(path, bytes);
  if (!reason.empty()) fail("drop file " + path + ": " + reason);
  return bytes;
}

// The BBS's drop file as Tamrix's lines name it: from the root where the
// door can tell.
std::string drop_name_of(const std::string& path) {
  return platform::posix::from_working_directory(path);
}

int open_node_directory(const std::string& path) {
  const int fd = open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) fail("node directory " + path + ": " + platform::posix::host_error_text(errno));
  return fd;
}

void on_child(int) {}

// The passed signals and SIGCHLD, blocked from now on: the door takes them
// with sigwaitinfo(), so none can end it before the copy is removed.
sigset_t block_signals(sigset_t& previous) {
  sigset_t waited;
  sigemptyset(&waited);
  for (const int signal_number : kPassedSignals) sigaddset(&waited, signal_number);
  sigaddset(&waited, SIGCHLD);
  sigprocmask(SIG_BLOCK, &waited, &previous);
  // An inherited SIGCHLD set to be ignored would reap the run unseen.
  struct sigaction action {};
  action.sa_handler = on_child;
  action.sa_flags = SA_NOCLDSTOP;
  sigemptyset(&action.sa_mask);
  sigaction(SIGCHLD, &action, nullptr);
  return waited;
}

[[noreturn]] void run_tamrix(const std::string& program, const std::string& drop_copy, bool check,
                             int node_fd, const sigset_t& previous) {
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  if (fchdir(node_fd) != 0) {
    tell_failure("node directory: " + platform::posix::host_error_text(errno));
    _exit(kFailure);
  }
  char check_option[] = "--check";
  char* argv[4] = {const_cast<char*>(program.c_str())};
  std::size_t count = 1;
  if (check) argv[count++] = check_option;
  argv[count] = const_cast<char*>(drop_copy.c_str());
  execv(program.c_str(), argv);
  tell_failure("cannot run " + program + ": " + platform::posix::host_error_text(errno));
  _exit(kFailure);
}

// Waits for the run, handing it every passed signal that reaches the door.
// False, with errno, when the run cannot be waited for.
bool wait_for(pid_t child, const sigset_t& waited, int& status) {
  for (;;) {
    siginfo_t info{};
    const int signal_number = sigwaitinfo(&waited, &info);
    if (signal_number < 0) continue;
    if (signal_number != SIGCHLD) {
      kill(child, signal_number);
      continue;
    }
    pid_t ended;
    while ((ended = waitpid(child, &status, WNOHANG)) < 0 && errno == EINTR) {
    }
    if (ended == child) return true;
    if (ended < 0) return false;
  }
}

// Waits the seconds after the run, for a BBS that reads the door's output
// only while the door runs; a passed signal (the caller hung up) ends the
// wait at once.
void linger(int seconds, const sigset_t& waited) {
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += seconds;
  for (;;) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    timespec left{deadline.tv_sec - now.tv_sec, deadline.tv_nsec - now.tv_nsec};
    if (left.tv_nsec < 0) {
      left.tv_nsec += 1'000'000'000;
      --left.tv_sec;
    }
    if (left.tv_sec < 0) return;
    const int signal_number = sigtimedwait(&waited, nullptr, &left);
    if (signal_number < 0 && errno == EAGAIN) return;
    if (signal_number > 0 && signal_number != SIGCHLD) return;
  }
}

int exit_status_of(int status) {
  if (WIFSIGNALED(status)) return kSignalBase + WTERMSIG(status);
  return WEXITSTATUS(status);
}

// Writes the answer to --help or --version: 0, or 1 with a line.
int answer(const std::string& text) {
  if (platform::posix::write_all(STDOUT_FILENO, text.data(), text.size()) == text.size()) return 0;
  fail("standard output: " + platform::posix::host_error_text(errno));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--help") return answer(kHelp);
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    return answer("tamrix-door " TAMRIX_VERSION "\n");
  }
  // Tamrix writes to the same log, a relative name taken from here.
  platform::posix::take_log_setting();
  const platform::posix::LogSetting& log = platform::posix::log_setting();
  if (log.kind == platform::posix::LogSetting::Kind::kFile) {
    setenv("TAMRIX_LOG", log.file.c_str(), 1);
  }
  const Arguments arguments = arguments_of(argc, argv);
  logged_node_directory = arguments.node_directory;
  const std::string program = tamrix_program();
  const int node_fd = open_node_directory(arguments.node_directory);
  const std::string bytes = door::with_dos_line_ends(drop_file_bytes(arguments.drop_file));
  setenv("TAMRIX_CHARSET", "cp437", 0);
  setenv("TAMRIX_PROMPT_WAIT", "60", 0);
  setenv("TAMRIX_DROP_NAME", drop_name_of(arguments.drop_file).c_str(), 1);
  if (const auto terminal =
          arguments.terminal ? arguments.terminal : door::terminal_of_caller(bytes)) {
    setenv("TERM", terminal->c_str(), 1);
  }

  sigset_t previous;
  const sigset_t waited = block_signals(previous);
  door::PrivateCopy copy;
  const std::string reason =
      door::make_private_copy(door::private_base(std::getenv("TMPDIR")), bytes, copy);
  if (!reason.empty()) fail("private copy of the drop file: " + reason);

  const pid_t child = fork();
  if (child == 0) run_tamrix(program, copy.path, arguments.check, node_fd, previous);
  int status = 0;
  std::string failure;
  if (child < 0) {
    failure = "cannot start tamrix: " + platform::posix::host_error_text(errno);
  } else if (!wait_for(child, waited, status)) {
    failure = "cannot wait for tamrix: " + platform::posix::host_error_text(errno);
  }
  const std::string left = door::remove_private_copy(copy);
  if (!left.empty()) tell_failure("private copy of the drop file not removed: " + left);
  if (arguments.linger > 0) linger(arguments.linger, waited);
  if (!failure.empty()) fail(failure);
  // A run that a signal ended wrote no line of its own.
  if (WIFSIGNALED(status)) {
    const char* name = sigdescr_np(WTERMSIG(status));
    log_failure("tamrix was ended by signal " + std::to_string(WTERMSIG(status)) +
                (name != nullptr ? " (" + std::string(name) + ")" : ""));
  }
  const int code = exit_status_of(status);
  // A line on standard error always comes with a failing status.
  return !left.empty() && code == 0 ? kFailure : code;
}
