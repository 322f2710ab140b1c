// The sysop's log: the system log, or a file that the sysop names.
#include "platform/posix/sysop_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/posix/cp437.h"
#include "platform/posix/host_calls.h"

namespace platform::posix {
namespace {

LogSetting setting;

int priority_of(LogSeverity severity) {
  switch (severity) {
    case LogSeverity::kError:
      return LOG_ERR;
    case LogSeverity::kWarning:
      return LOG_WARNING;
    default:
      return LOG_INFO;
  }
}

// The local time in ISO 8601, its offset from UTC as +HH:MM.
std::string local_time() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[40];
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
  std::string stamp(text, length);
  if (stamp.size() >= 5) stamp.insert(stamp.size() - 2, ":");
  return stamp;
}

// An existing log file, or a new one (made 0600, never through a link, then
// given the database's group and its group permissions). Gives the
// descriptor, or -1 and the cause.
int open_log(const std::string& path, const std::string& database, std::string& cause) {
  constexpr int kAppend = O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  for (int attempt = 0; attempt < 2; ++attempt) {
    int fd = hosts().open(path.c_str(), kAppend, 0);
    bool created = false;
    if (fd < 0 && errno == ENOENT) {
      fd = hosts().open(path.c_str(), kAppend | O_CREAT | O_EXCL, 0600);
      created = fd >= 0;
      if (fd < 0 && errno == EEXIST) continue;  // another run made it meanwhile
    }
    if (fd < 0) {
      cause = errno == ELOOP ? "a symbolic link, not followed" : host_error_text(errno);
      return -1;
    }
    struct stat status {};
    if (hosts().fstat(fd, &status) != 0) {
      cause = host_error_text(errno);
    } else if (!S_ISREG(status.st_mode)) {
      cause = "not a regular file";
    } else if (status.st_nlink != 1) {
      cause = "a file of " + std::to_string(status.st_nlink) + " names (a hard link), not used";
    } else {
      struct stat owner {};
      if (created && hosts().stat(database.c_str(), &owner) == 0 && S_ISREG(owner.st_mode) &&
          hosts().fchown(fd, static_cast<uid_t>(-1), owner.st_gid) == 0) {
        hosts().fchmod(fd, 0600 | (owner.st_mode & 0060));
      }
      return fd;
    }
    hosts().close(fd);
    return -1;
  }
  cause = "made and removed again by another process";
  return -1;
}

std::string write_to_file(const char* program, std::string_view line, const std::string& database) {
  const std::string& path = setting.file;
  std::string cause;
  const int fd = open_log(path, database, cause);
  if (fd < 0) return "the log file " + path + ": " + cause + "; this run's line is not in it";
  const std::string entry =
      local_time() + " " + program + "[" + std::to_string(getpid()) + "]: " + log_text(line) + "\n";
  // One write, so that the lines of runs on several nodes never interleave.
  const ssize_t written =
      again_on_interrupt([&] { return hosts().write(fd, entry.data(), entry.size()); });
  const char* left = "not in it";
  if (written < 0) {
    cause = host_error_text(errno);
  } else if (static_cast<std::size_t>(written) != entry.size()) {
    cause = "took " + std::to_string(written) + " of the line's " + std::to_string(entry.size()) +
            " bytes";
    left = "not whole in it";
  }
  if (hosts().close(fd) != 0 && cause.empty()) {
    cause = host_error_text(errno);
    left = "perhaps not in it";
  }
  if (cause.empty()) return "";
  return "the log file " + path + ": " + cause + "; this run's line is " + left;
}

}  // namespace

void take_log_setting() {
  setting = LogSetting{};
  const char* value = std::getenv("TAMRIX_LOG");
  if (value == nullptr || *value == '\0') return;
  if (std::string_view(value) == "none") {
    setting.kind = LogSetting::Kind::kNone;
    return;
  }
  setting.kind = LogSetting::Kind::kFile;
  setting.file = from_working_directory(value);
}

const LogSetting& log_setting() {
  return setting;
}

std::string log_text(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (is_control_code(byte)) {
      append_hex_escape(escaped, byte);
    } else {
      escaped += c;
    }
  }
  return escaped;
}

std::string write_sysop_log(const char* program, LogSeverity severity, std::string_view line,
                            const std::string& database) {
  switch (setting.kind) {
    case LogSetting::Kind::kNone:
      return "";
    case LogSetting::Kind::kFile:
      return write_to_file(program, line, database);
    default:
      // Without a log socket syslog drops the line: nothing to tell.
      openlog(program, LOG_PID, LOG_USER);
      syslog(priority_of(severity), "%s", log_text(line).c_str());
      closelog();
      return "";
  }
}

}  // namespace platform::posix
