// What the run did with the database, as the program told it, and the line
// that the sysop's log gets for the run.
#include "platform/posix/run_account.h"

#include "platform/posix/cp437.h"
#include "platform/posix/diagnostics.h"
#include "platform/posix/host_calls.h"
#include "platform/posix/sysop_log.h"

namespace platform::posix {
namespace {

RunAccount account;
std::string node_directory;

std::string lines_text(std::uint32_t count) {
  return std::to_string(count) + (count == 1 ? " line" : " lines");
}

std::string outcome_text() {
  if (run_failed()) return failure_text();
  if (!account.outcome_told) return "ended before the database was read";
  switch (account.outcome) {
    case RunNote::kUpdated: {
      std::string text = "updated " + lines_text(account.lines_updated);
      if (account.kept_fields.empty()) return text;
      text += "; kept the record's own ";
      for (std::size_t i = 0; i < account.kept_fields.size(); ++i) {
        text += (i == 0 ? "" : ", ") + account.kept_fields[i];
      }
      return text + " (placeholders in the drop file)";
    }
    case RunNote::kAdded:
      return "added";
    case RunNote::kNoCallerName:
      return "no caller name in the drop file; nothing changed";
    default:
      return std::string("no line for the caller; nothing changed (") + kSeedHint + ")";
  }
}

}  // namespace

const RunAccount& run_account() {
  return account;
}

void reset_run_account() {
  account = RunAccount{};
  node_directory = from_working_directory(".");
  take_log_setting();
}

std::string run_log_line() {
  // A name of blanks only is none.
  const bool named =
      account.caller_named && account.caller_name.find_first_not_of(' ') != std::string::npos;
  return log_text(node_directory + ": " + (named ? escaped_text(account.caller_name, Charset::kUtf8) : "-") + ": " +
                  outcome_text());
}

void write_run_log() {
  LogSeverity severity = LogSeverity::kInfo;
  if (run_failed()) {
    severity = LogSeverity::kError;
  } else if (!account.outcome_told || account.outcome == RunNote::kNoCallerLine ||
             account.outcome == RunNote::kNoCallerName) {
    severity = LogSeverity::kWarning;
  }
  const std::string warning =
      write_sysop_log("tamrix", severity, run_log_line(), node_directory + "/tamrix.dat");
  if (!warning.empty()) inform(warning);
}

}  // namespace platform::posix

namespace platform {

void note_run(RunNote note, std::uint32_t number, const std::uint8_t* text, std::uint16_t length) {
  posix::RunAccount& account = posix::account;
  const std::string bytes(reinterpret_cast<const char*>(text), length);
  switch (note) {
    case RunNote::kCallerName:
      account.caller_named = true;
      account.caller_name = bytes;
      return;
    case RunNote::kCallersRecord:
    case RunNote::kCallersTypedLine:
    case RunNote::kNameGoesOn:
      if (account.lines.size() < posix::kNotedLines) {
        account.lines.push_back({note, number, bytes});
      } else {
        ++account.lines_not_kept;
      }
      return;
    case RunNote::kKeptField:
      account.kept_fields.push_back(bytes);
      return;
    default:
      account.outcome_told = true;
      account.outcome = note;
      account.lines_updated = number;
  }
}

}  // namespace platform
