// The host's terminals: finding, measuring, writing, settings and signals.
#include "platform/posix/terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/rules/dos_name.h"

namespace platform::posix {
namespace {

constexpr int kEndingSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE};

bool names_utf8(std::string_view codeset) {
  return dos_name::equal_ignoring_case(codeset, "utf-8") ||
         dos_name::equal_ignoring_case(codeset, "utf8");
}

std::optional<Charset> named_charset(const char* name) {
  if (name == nullptr) return std::nullopt;
  if (names_utf8(name)) return Charset::kUtf8;
  if (dos_name::equal_ignoring_case(name, "cp437") ||
      dos_name::equal_ignoring_case(name, "ibm437")) {
    return Charset::kCp437;
  }
  return std::nullopt;
}

// The locale that decides LC_CTYPE, by the precedence of its variables.
const char* ctype_locale_name() {
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return value;
  }
  return nullptr;
}

// The codeset of a locale's name, as in "de_DE.UTF-8@euro".
std::string_view codeset_in_name(std::string_view name) {
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return {};
  name.remove_prefix(dot + 1);
  return name.substr(0, name.find('@'));
}

// The process's own locale (the C locale) is set back at once. A locale that
// is not installed tells its codeset by its name.
bool locale_is_utf8() {
  const std::string own = std::setlocale(LC_CTYPE, nullptr);
  const bool installed = std::setlocale(LC_CTYPE, "") != nullptr;
  const bool utf8 = installed && names_utf8(nl_langinfo(CODESET));
  std::setlocale(LC_CTYPE, own.c_str());
  if (installed) return utf8;
  const char* name = ctype_locale_name();
  return name != nullptr && names_utf8(codeset_in_name(name));
}

}  // namespace

Charset terminal_charset() {
  if (const std::optional<Charset> named = named_charset(std::getenv("TAMRIX_CHARSET"))) {
    return *named;
  }
  return locale_is_utf8() ? Charset::kUtf8 : Charset::kCp437;
}

int find_terminal(bool& owned) {
  owned = false;
  if (isatty(STDOUT_FILENO)) return STDOUT_FILENO;
  const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  owned = fd >= 0;
  return fd;
}

TerminalSize terminal_size(int fd) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return {25, 80};
  return {size.ws_row, size.ws_col};
}

bool write_terminal(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
    } else if (written < 0 && errno == EAGAIN) {
      pollfd ready{fd, POLLOUT, 0};
      poll(&ready, 1, -1);
    } else if (written == 0 || errno != EINTR) {
      return false;
    }
  }
  return true;
}

bool stop_echo(int fd, termios& saved) {
  if (tcgetattr(fd, &saved) != 0) return false;
  termios quiet = saved;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
  tcsetattr(fd, TCSANOW, &quiet);
  return true;
}

bool enter_raw_mode(int fd, termios& saved) {
  if (tcgetattr(fd, &saved) != 0) return false;
  termios raw = saved;
  raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | IGNCR | INLCR | ISTRIP | IXON);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN | ISIG);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(fd, TCSANOW, &raw);
  return true;
}

void restore_settings(int fd, const termios& saved) {
  tcsetattr(fd, TCSANOW, &saved);
}

void catch_ending_signals(void (*handler)(int)) {
  struct sigaction catching {};
  catching.sa_handler = handler;
  catching.sa_flags = SA_RESETHAND;
  sigemptyset(&catching.sa_mask);
  for (const int number : kEndingSignals) {
    struct sigaction current {};
    sigaction(number, nullptr, &current);
    if (current.sa_handler == SIG_DFL) sigaction(number, &catching, nullptr);
  }
}

void release_ending_signals(void (*handler)(int)) {
  for (const int number : kEndingSignals) {
    struct sigaction current {};
    sigaction(number, nullptr, &current);
    if (current.sa_handler == handler) signal(number, SIG_DFL);
  }
}

}  // namespace platform::posix
