// What the run did with the database, as the program told it, and the line
// that the sysop's log gets for the run.
#include "platform/posix/run_account.h"

#include <climits>
#include <cstdio>

#include "platform/posix/cp437.h"
#include "platform/posix/diagnostics.h"
#include "platform/posix/internal.h"

namespace platform::posix {
namespace {

RunAccount account;
std::string node_directory;

std::string caller_text(const std::string& name) {
  return escaped_text(name, Charset::kUtf8);
}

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
      return "no line for the caller; nothing changed (seed one with printf 'NAME\\r\\n' >> "
             "tamrix.dat, or set TAMRIX_NEW_CALLERS=add)";
  }
}

}  // namespace

const RunAccount& run_account() {
  return account;
}

void reset_run_account() {
  account = RunAccount{};
  char buffer[PATH_MAX];
  node_directory = hosts().getcwd(buffer, sizeof buffer) != nullptr ? buffer : ".";
}

std::string run_log_line() {
  return node_directory + ": " + (account.caller_named ? caller_text(account.caller_name) : "-") +
         ": " + outcome_text();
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
      account.lines.push_back({note, number, bytes});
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
