// What the run did with the database, as the program told it (note_run):
// the caller, the caller's lines, the fields kept and the outcome; and the
// line that the sysop's log gets for the run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/machine.h"

namespace platform::posix {

// A database line that the program named: the caller's, or one that begins
// with the caller's name where the name goes on.
struct NotedLine {
  RunNote note;
  std::uint32_t number;
  std::string new_line;  // the caller's line as written (DOS bytes)
};

inline constexpr std::size_t kNotedLines = 100;

struct RunAccount {
  bool caller_named = false;
  std::string caller_name;  // DOS bytes
  // The first kNotedLines of them; the others only counted, so that a run
  // holds the same memory however many lines are the caller's.
  std::vector<NotedLine> lines;
  std::uint32_t lines_not_kept = 0;
  std::vector<std::string> kept_fields;
  // kUpdated, kAdded, kNoCallerLine or kNoCallerName; unset until told.
  bool outcome_told = false;
  RunNote outcome = RunNote::kUpdated;
  std::uint32_t lines_updated = 0;
};

// What to do for a caller who has no line.
inline constexpr const char* kSeedHint =
    "seed one with printf 'NAME\\r\\n' >> tamrix.dat, or set TAMRIX_NEW_CALLERS=add";

const RunAccount& run_account();
// Boot: nothing told yet; the working directory taken as the node's, and
// the log's setting taken.
void reset_run_account();

// The run's line for the sysop's log, "NODE_DIR: CALLER: OUTCOME": the
// outcome told, or the failure as the line on standard error gave it. The
// caller's bytes by their glyphs in UTF-8; every byte below 32 and 127 in
// the line (the caller's, the directory's) written as \xNN.
std::string run_log_line();

// Once, at the end of the run: its line to the sysop's log; a log that cannot
// be written gives a line on standard error and leaves the run's status.
void write_run_log();

}  // namespace platform::posix
