// Function 29h and EXEC: a program started as a child process of the host,
// its output shown where the program's own output stands.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/machine.h"
#include "platform/posix/diagnostics.h"
#include "platform/posix/guard.h"
#include "platform/posix/handles.h"
#include "platform/posix/host_calls.h"
#include "platform/posix/host_errors.h"
#include "platform/posix/node_check.h"
#include "platform/posix/paths.h"
#include "platform/posix/presenter.h"
#include "platform/posix/transfers.h"
#include "platform/posix/video.h"
#include "platform/rules/fcb_name.h"

namespace platform::posix {
namespace {

constexpr std::uint16_t kDosBadEnvironment = 10;

bool is_white_space(char c) {
  return c == ' ' || c == '\t';
}

// The command tail's words: its bytes after the count, split at blanks.
std::vector<std::string> tail_words(const std::uint8_t* tail) {
  std::vector<std::string> words;
  std::string word;
  for (std::size_t i = 1; i <= tail[0]; ++i) {
    const char c = static_cast<char>(tail[i]);
    if (is_white_space(c)) {
      if (!word.empty()) words.push_back(std::exchange(word, {}));
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

// The program's environment block as the child's environment.
std::vector<std::string> environment_strings() {
  std::vector<std::string> strings;
  for (const char* entry = environment_block(); *entry != '\0'; entry += std::strlen(entry) + 1) {
    strings.emplace_back(entry);
  }
  return strings;
}

std::vector<char*> pointers_to(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// What a start that the host refused means to DOS: a file that is no program
// is an invalid format, no room for another process too little memory.
std::uint16_t exec_error(int host_error) {
  switch (host_error) {
    case ENOEXEC:
      return kDosBadFormat;
    case EAGAIN:
      return kDosNotEnoughMemory;
    case E2BIG:
      return kDosBadEnvironment;
    default:
      return dos_failure_of(host_error).code;
  }
}

bool output_is_console() {
  const DosResult info = device_information(1);
  return info.error == 0 && (info.value & kDeviceCharacter) != 0 &&
         (info.value & kDeviceConsoleOutput) != 0;
}

// Everything the child writes goes through the BIOS teletype, as DOS's CON
// device would put it on the screen.
void show_child_output(int fd) {
  char chunk[4096];
  for (;;) {
    const ssize_t count = again_on_interrupt([&] { return hosts().read(fd, chunk, sizeof chunk); });
    if (count <= 0) return;
    for (ssize_t i = 0; i < count; ++i) teletype_output(static_cast<std::uint8_t>(chunk[i]));
    present_screen();
  }
}

// The child inherits the program's handles 0, 1 and 2, as a DOS child does:
// their host descriptors become its standard input, output and error.
void inherit_standard_handles(posix_spawn_file_actions_t& actions) {
  const int handle_fds[] = {files().handles[0].fd, files().handles[1].fd, files().handles[2].fd};
  for (int standard = 0; standard < 3; ++standard) {
    const int fd = handle_fds[standard];
    if (fd >= 0 && fd != standard) posix_spawn_file_actions_adddup2(&actions, fd, standard);
  }
}

// The words of the command, for the sysop's line.
std::string command_of(const std::vector<std::string>& arguments) {
  std::string text;
  for (std::size_t i = 1; i < arguments.size(); ++i) text += (i > 1 ? " " : "") + arguments[i];
  return text;
}

// DOS does not look at how a child ended; the sysop is told when it failed.
void wait_for(pid_t child, const std::vector<std::string>& arguments) {
  int status = 0;
  again_on_interrupt([&] { return hosts().waitpid(child, &status, 0); });
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
  const std::string how = WIFEXITED(status)
                              ? "exited with status " + std::to_string(WEXITSTATUS(status))
                              : "was ended by signal " + std::to_string(WTERMSIG(status));
  diagnose(arguments.front() + " " + how + " running '" + command_of(arguments) + "'");
}

// Keyboard interrupts while the child runs are the child's: the program
// ignores them meanwhile, the child starts with the default actions. A signal
// the program holds stays held instead: ignoring it would throw away one that
// is pending, which must take effect when the program releases it.
struct SignalsForChild {
  static constexpr int kKeyboard[] = {SIGINT, SIGQUIT};
  struct sigaction old[2]{};
  bool ignored[2] = {};
  sigset_t defaults{};

  SignalsForChild() {
    sigset_t held;
    sigprocmask(SIG_BLOCK, nullptr, &held);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGXFSZ);
    for (int i = 0; i < 2; ++i) {
      sigaddset(&defaults, kKeyboard[i]);
      if (sigismember(&held, kKeyboard[i]) == 1) continue;
      sigaction(kKeyboard[i], &ignore, &old[i]);
      ignored[i] = true;
    }
  }
  ~SignalsForChild() {
    for (int i = 0; i < 2; ++i) {
      if (ignored[i]) sigaction(kKeyboard[i], &old[i], nullptr);
    }
  }
  SignalsForChild(const SignalsForChild&) = delete;
  SignalsForChild& operator=(const SignalsForChild&) = delete;
};

// Starts the host program and waits for it; gives the DOS error of a start
// that failed, else 0.
std::uint16_t run_child(const std::string& host_path, const std::uint8_t* tail) {
  std::vector<std::string> arguments = tail_words(tail);
  arguments.insert(arguments.begin(), host_path);
  std::vector<std::string> environment = environment_strings();
  std::vector<char*> argv = pointers_to(arguments);
  std::vector<char*> envp = pointers_to(environment);

  int pipe_ends[2] = {-1, -1};
  const bool to_screen = output_is_console();
  if (to_screen && hosts().pipe2(pipe_ends, O_CLOEXEC) != 0) return exec_error(errno);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (to_screen) {
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDERR_FILENO);
  } else {
    inherit_standard_handles(actions);
  }
  // A descriptor duplicated onto itself loses its close-on-exec flag.
  if (const int lock = inherited_lock(); lock >= 0) {
    posix_spawn_file_actions_adddup2(&actions, lock, lock);
  }
  SignalsForChild signals;
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setsigdefault(&attributes, &signals.defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

  present_screen();
  pid_t child = 0;
  const int spawn_error =
      hosts().spawn(&child, host_path.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (to_screen) {
    hosts().close(pipe_ends[1]);
    if (spawn_error == 0) show_child_output(pipe_ends[0]);
    hosts().close(pipe_ends[0]);
  }
  if (spawn_error != 0) {
    diagnose(host_path + ": cannot run: " + host_error_text(spawn_error));
    return exec_error(spawn_error);
  }
  wait_for(child, arguments);
  return 0;
}

// A check starts no program: the command is noted, and a program that the
// host would not start fails as its start would.
std::uint16_t note_child(const std::string& host_path, const std::uint8_t* tail) {
  if (hosts().access(host_path.c_str(), X_OK) != 0) {
    const int host_error = errno;
    diagnose(host_path + ": cannot run: " + host_error_text(host_error));
    return exec_error(host_error);
  }
  std::vector<std::string> arguments = tail_words(tail);
  arguments.insert(arguments.begin(), host_path);
  note_command(host_path, command_of(arguments));
  return 0;
}

}  // namespace

}  // namespace platform::posix

namespace platform {

ParseResult parse_file_name(const char* text, std::uint8_t flags, FileControlBlock& fcb) {
  return fcb_name::parse(text, flags, fcb, posix::kDriveLetter);
}

DosResult execute_program(const char* path, const ExecParameterBlock& block) {
  using namespace posix;
  write_out_all_files();
  const HostPath program = resolve_dos_path(path);
  if (program.error != 0) {
    diagnose(std::string("the command interpreter ") + path + " (COMSPEC) is not found");
    return {0, program.error};
  }
  if (checking()) return {0, note_child(program.path, block.command_tail)};
  return {0, run_child(program.path, block.command_tail)};
}

}  // namespace platform
