// The sysop's log: one line per run, in the system log (syslog, facility
// user) by default, or appended to the file that TAMRIX_LOG names; with
// TAMRIX_LOG=none, nowhere. A log that cannot be written never fails a run.
#pragma once

#include <string>
#include <string_view>

namespace platform::posix {

enum class LogSeverity { kInfo, kWarning, kError };

// Where the lines go, from TAMRIX_LOG as the process found it at its start.
struct LogSetting {
  enum class Kind { kSystemLog, kNone, kFile } kind = Kind::kSystemLog;
  std::string file;  // kFile: from the root (a relative name from the start's directory)
};

// Takes TAMRIX_LOG now, a relative file name from the working directory now.
void take_log_setting();
const LogSetting& log_setting();

// The text with every byte below 32 and 127 written as \xNN: a line of the
// log is one line, whatever the names in it hold.
std::string log_text(std::string_view text);

// Writes the line for the program (its name: "tamrix", "tamrix-door") where
// the setting says. A new log file is made 0600, then given the group of the
// database (a path) and its group's read and write permission. Gives "" or a
// warning naming the log file and why it was not written.
std::string write_sysop_log(const char* program, LogSeverity severity, std::string_view line,
                            const std::string& database);

}  // namespace platform::posix
