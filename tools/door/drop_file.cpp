// The BBS's drop file: its bytes and the caller's terminal on line 20.
#include "tools/door/drop_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/host_calls.h"
#include "platform/rules/dos_name.h"

namespace door {
namespace {

constexpr int kGraphicsModeLine = 20;

// Opens a path of any length: one too long for the kernel, a directory at a
// time.
int open_any_length(const std::string& path, int flags) {
  const int fd = open(path.c_str(), flags);
  if (fd >= 0 || errno != ENAMETOOLONG) return fd;
  constexpr int kStep = O_PATH | O_DIRECTORY | O_CLOEXEC;
  int directory = open(path.starts_with('/') ? "/" : ".", kStep);
  std::string_view rest = path;
  std::size_t slash;
  while (directory >= 0 && (slash = rest.find('/')) != std::string_view::npos) {
    const std::string component(rest.substr(0, slash));
    rest.remove_prefix(slash + 1);
    if (component.empty()) continue;
    const int next = openat(directory, component.c_str(), kStep);
    close(directory);
    directory = next;
  }
  if (directory < 0) return -1;
  const int file = openat(directory, rest.empty() ? "." : std::string(rest).c_str(), flags);
  const int error = errno;
  close(directory);
  errno = error;
  return file;
}

std::string too_large() {
  return "larger than " + std::to_string(kDropFileLimit >> 20) +
         " MiB, which no drop file is; not read";
}

// Reads to the end, or until the bytes pass the limit (a file that grows).
std::string read_all(int fd, std::string& bytes) {
  char buffer[65536];
  for (;;) {
    const ssize_t count = read(fd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return platform::posix::host_error_text(errno);
    if (count == 0) return "";
    bytes.append(buffer, static_cast<std::size_t>(count));
    if (bytes.size() > kDropFileLimit) return too_large();
  }
}

// A line of DOS text: it ends at CR (CR LF) or at LF.
std::string_view line_of(std::string_view text, int number) {
  for (int line = 1;; ++line) {
    const std::size_t end = text.find_first_of("\r\n");
    if (line == number) return text.substr(0, end);
    if (end == std::string_view::npos) return {};
    const bool cr_lf = text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n';
    text.remove_prefix(end + (cr_lf ? 2 : 1));
  }
}

std::string_view without_blanks(std::string_view text) {
  const std::size_t start = text.find_first_not_of(" \t");
  if (start == std::string_view::npos) return {};
  return text.substr(start, text.find_last_not_of(" \t") + 1 - start);
}

}  // namespace

std::string read_drop_file(const std::string& path, std::string& bytes) {
  bytes.clear();
  const int fd = open_any_length(path, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return platform::posix::host_error_text(errno);
  struct stat status {};
  std::string reason;
  if (fstat(fd, &status) != 0) {
    reason = platform::posix::host_error_text(errno);
  } else if (!S_ISREG(status.st_mode)) {
    reason = "not a regular file";
  } else if (static_cast<std::size_t>(status.st_size) > kDropFileLimit) {
    reason = too_large();
  } else {
    reason = read_all(fd, bytes);
  }
  close(fd);
  if (!reason.empty()) bytes.clear();
  return reason;
}

std::optional<std::string> terminal_of_caller(std::string_view drop_file) {
  const std::string_view mode = without_blanks(line_of(drop_file, kGraphicsModeLine));
  using platform::dos_name::equal_ignoring_case;
  if (equal_ignoring_case(mode, "GR")) return "ansi";
  if (equal_ignoring_case(mode, "NG") || equal_ignoring_case(mode, "7E")) return "dumb";
  return std::nullopt;
}

}  // namespace door
