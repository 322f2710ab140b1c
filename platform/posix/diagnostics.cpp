// Lines for the sysop on standard error.
#include "platform/posix/diagnostics.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/machine.h"
#include "platform/posix/handles.h"
#include "platform/posix/host_calls.h"
#include "platform/posix/node_check.h"
#include "platform/posix/paths.h"
#include "platform/posix/stream_text.h"
#include "platform/posix/transfers.h"

namespace platform::posix {
namespace {

bool failed = false;
bool written = false;
std::string failure;  // the text of the first line for a failure

// The file of the failure that the error report is about.
struct FailedFile {
  std::string dos_path;
  std::uint16_t lines_read = 0;
};
FailedFile failed_file;

// The drop file that the program's argument names, and the name that the
// lines give it in place of its own (the BBS's file, of which it is a copy).
struct DropFile {
  std::string dos_path;
  std::string name;
};
DropFile drop_file;

// Error numbers whose cause the line spells out.
constexpr std::uint16_t kFileNotFound = 53;
constexpr std::uint16_t kInputPastEndOfFile = 62;
constexpr std::uint16_t kPathNotFound = 76;

bool is_the_drop_file(const HostPath& host) {
  if (drop_file.name.empty() || host.error != 0) return false;
  const HostPath drop = resolve_dos_path(drop_file.dos_path.c_str());
  return drop.error == 0 && drop.path == host.path;
}

// What the report's error was about on the host, in the sysop's words.
std::string cause_of(std::uint16_t error, const std::string& dos_path, std::uint16_t lines) {
  const HostPath host = resolve_dos_path(dos_path.c_str());
  const bool drop = is_the_drop_file(host);
  const std::string name = name_of(host.path);
  const std::string directory = directory_of(host.path);
  if (error == kInputPastEndOfFile) {
    return (drop ? drop_file.name : name + " in " + directory) + ": ends after " +
           std::to_string(lines) + (lines == 1 ? " line" : " lines");
  }
  if (error == kFileNotFound && host.error == kDosFileNotFound) {
    return name + ": no such file in " + directory;
  }
  if (error == kPathNotFound || host.error == kDosPathNotFound) {
    return dos_path + ": no such directory on the way, from " + host.path;
  }
  const std::string subject = drop ? drop_file.name : host.path;
  if (const int host_error = host_error_of_open(host.path)) {
    return subject + ": " + host_error_text(host_error);
  }
  return subject;
}

bool same_terminal(int fd, int other) {
  struct stat a;
  struct stat b;
  return hosts().fstat(fd, &a) == 0 && hosts().fstat(other, &b) == 0 && S_ISCHR(a.st_mode) &&
         a.st_rdev == b.st_rdev;
}

// The screen is drawn on standard output when it is a terminal, else on the
// controlling terminal: a line there would land in the screen.
bool standard_error_is_the_screen() {
  if (!hosts().isatty(STDERR_FILENO)) return false;
  if (hosts().isatty(STDOUT_FILENO)) return same_terminal(STDERR_FILENO, STDOUT_FILENO);
  const int terminal = hosts().open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC, 0);
  if (terminal < 0) return false;
  const bool same = same_terminal(STDERR_FILENO, terminal);
  hosts().close(terminal);
  return same;
}

void write_line(std::string_view text, bool screen_drawn = true) {
  // A check puts the line in its report.
  if (checking()) return keep_sysop_line(text);
  send_standard_output();
  if (screen_drawn && standard_error_is_the_screen()) return;
  std::string line = "tamrix: ";
  line.append(text);
  line += '\n';
  line = text_for(STDERR_FILENO, line);
  // One write, so that lines of several nodes sharing a log never interleave.
  write_all(STDERR_FILENO, line.data(), line.size());
}

// The run has failed; the first failure names it.
void note_failure(std::string_view text) {
  if (!failed) failure = text;
  failed = true;
  written = true;
}

}  // namespace

void diagnose(std::string_view text) {
  note_failure(text);
  write_line(text);
}

void refuse_run(std::string_view text) {
  note_failure(text);
  write_line(text, false);
}

void inform(std::string_view text) {
  write_line(text);
}

void name_the_drop_file() {
  const char* name = std::getenv("TAMRIX_DROP_NAME");
  // The tail runs from 81h to its CR.
  std::string_view tail(reinterpret_cast<const char*>(program_segment_prefix() + kPspTailOffset),
                        kPspSize - kPspTailOffset);
  tail = tail.substr(0, tail.find('\r'));
  const std::size_t start = tail.find_first_not_of(' ');
  if (name == nullptr || *name == '\0' || start == std::string_view::npos) return;
  drop_file = {std::string(tail.substr(start, tail.find_last_not_of(' ') + 1 - start)), name};
}

bool run_failed() {
  return failed;
}

const std::string& failure_text() {
  return failure;
}

void reset_diagnostics() {
  failed = false;
  written = false;
  failure.clear();
  failed_file = {};
  drop_file = {};
}

}  // namespace platform::posix

namespace platform {

void report_to_sysop(const char* text) {
  posix::diagnose(text);
}

void note_failed_file(const char* path, std::uint16_t lines_read) {
  posix::failed_file = {path, lines_read};
}

// A failure that a line named already (a link, a FIFO, a hidden Ctrl-Z) is
// not named twice.
void report_failure(std::uint16_t error, const char* message) {
  if (posix::written) {
    posix::failed = true;
    return;
  }
  if (posix::failed_file.dos_path.empty()) {
    posix::diagnose(message);
    return;
  }
  posix::diagnose(
      posix::cause_of(error, posix::failed_file.dos_path, posix::failed_file.lines_read) + " (" +
      message + ")");
}

}  // namespace platform
