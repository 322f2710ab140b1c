// Beyond DOS in memory: the node's lock and the database's checks under it,
// the signals held, the access rights, and the lines for the sysop kept for
// the test.
#include <string>

#include "platform/machine.h"
#include "platform/memory/memory_machine.h"
#include "platform/memory/state.h"

namespace platform::memory {
namespace {

// The attributes that DOS lets a program set on a file, less read-only.
constexpr std::uint8_t kCopiedAttributes = kHidden | kSystem | kArchive;

// Marks the run as failed as well, which silences report_failure. A line that reports no failure
// must go to sysop_lines directly.
void tell_sysop(const std::string& line) {
  machine().sysop_lines.push_back(line);
  machine().failed = true;
}

// A work file that an earlier run finished: every line ended.
bool is_complete(const std::string& key) {
  // A missing file or a directory gives nullopt and is not complete. An empty file is; one that
  // breaks off in mid-line is not.
  const std::optional<std::string> bytes = file_bytes(key);
  return bytes && (bytes->empty() || bytes->ends_with("\r\n"));
}

// The caller sees plain access denied, while the real cause goes to record_dos_error.
DosResult refused(std::uint16_t extended) {
  record_dos_error(extended);
  return {0, kDosAccessDenied};
}

DosResult check_database() {
  Machine& m = machine();
  // A database that exists settles it, whatever the work file holds.
  if (is_file(m.database)) return {0, 0};
  if (is_directory(m.database)) {
    tell_sysop(m.database + ": the database is not a regular file");
    return refused(kDosAccessDenied);
  }
  // With no finished work file there is nothing to recover, and a missing database is no error.
  if (!is_complete(m.work_file)) return {0, 0};
  if (!rename_file(m.work_file, m.database)) {
    tell_sysop(m.work_file +
               ": holds the new database of an earlier run, but could not be "
               "renamed to " +
               name_of(m.database));
    return refused(kDosAccessDenied);
  }
  // Added without tell_sysop because the recovery worked: the run must not count as failed.
  m.sysop_lines.push_back(parent_of(m.database) +
                          ": an earlier run stopped between its two "
                          "commands; " +
                          name_of(m.work_file) + " was renamed to " + name_of(m.database) +
                          " to finish it");
  return {0, 0};
}

}  // namespace

const std::vector<std::string>& sysop_lines() {
  return machine().sysop_lines;
}

bool run_failed() {
  return machine().failed;
}

bool node_locked() {
  return machine().locked;
}

bool signals_held() {
  return machine().signals;
}

void lock_node_elsewhere(bool held) {
  machine().locked_elsewhere = held;
}

}  // namespace platform::memory

namespace platform {

using memory::machine;

DosResult lock_node(const char* database_path, const char* work_path, std::uint16_t seconds) {
  // Drops a lock and names left by an earlier call, so each return below that takes no lock leaves
  // none behind.
  unlock_node();
  const memory::DiskPath database = memory::resolve(database_path);
  const memory::DiskPath work_file = memory::resolve(work_path);
  // Reports no error but takes no lock, so check_replacement will have nothing to check.
  if (database.error != 0 || work_file.error != 0) return {0, 0};
  memory::Machine& m = machine();
  // Nothing waits here; seconds serves only for the message.
  if (m.locked_elsewhere) {
    memory::tell_sysop("another run holds " + memory::parent_of(database.key) + " (waited " +
                       std::to_string(seconds) + " s)");
    return memory::refused(kDosLockViolation);
  }
  // Set before check_database runs, so the lock stays held even if that refuses, until
  // unlock_node.
  m.locked = true;
  m.database = database.key;
  m.work_file = work_file.key;
  return memory::check_database();
}

// Call this before unlock_node, which clears the lock and both names.
void check_replacement() {
  memory::Machine& m = machine();
  if (!m.locked) return;
  // Being a file and being missing are asked separately, because a directory of that name is
  // neither.
  const bool database = memory::is_file(m.database);
  const bool database_missing = memory::attributes_of(m.database) == std::nullopt;
  const bool work_file = memory::is_file(m.work_file);
  const bool work_missing = memory::attributes_of(m.work_file) == std::nullopt;
  // The replacement worked: the database is a file and the work file's name is gone.
  if (database && work_missing) return;
  const std::string dat = memory::name_of(m.database);
  const std::string tmp = memory::name_of(m.work_file);
  if (database_missing && work_file) {
    memory::tell_sysop("the new database is in " + tmp + " and " + dat + " is missing");
  } else if (!database_missing && !work_missing) {
    memory::tell_sysop(dat + " was not replaced (its del or ren failed); the new database is in " +
                       tmp);
  } else {
    // What is left: both are missing, the database is missing and the work name is a directory, or
    // the database is a directory and the work file is gone.
    memory::tell_sysop("after the replacement " + dat + " is " +
                       (database_missing ? "missing" : "not a regular file") + " and " + tmp +
                       " is " + (work_missing ? "missing" : "there"));
  }
}

void unlock_node() {
  machine().locked = false;
  machine().database.clear();
  machine().work_file.clear();
}

void hold_signals() {
  machine().signals = true;
}

void release_signals() {
  machine().signals = false;
}

// As DOS does it: the attributes, less read-only.
DosResult copy_file_access(const char* from_path, const char* to_path) {
  const memory::DiskPath from = memory::resolve(from_path);
  const memory::DiskPath to = memory::resolve(to_path);
  if (from.error != 0) return {0, memory::record_dos_error(from.error)};
  if (to.error != 0) return {0, memory::record_dos_error(to.error)};
  const std::optional<std::uint8_t> source = memory::attributes_of(from.key);
  const std::optional<std::uint8_t> target = memory::attributes_of(to.key);
  if (!source || !target) return {0, memory::record_dos_error(kDosFileNotFound)};
  // The target keeps its other bits, loses read-only and takes hidden, system and archive from the
  // source. A hidden source and a target that is system and read-only give a target that is just
  // hidden.
  memory::set_attributes(to.key, static_cast<std::uint8_t>(
                                     (*target & ~memory::kCopiedAttributes & ~memory::kReadOnly) |
                                     (*source & memory::kCopiedAttributes)));
  return {0, 0};
}

void report_to_sysop(const char* text) {
  memory::tell_sysop(text);
}

// Writes no line itself; report_failure uses the path and the count if the run fails later.
void note_failed_file(const char* path, std::uint16_t lines_read) {
  machine().failed_file = path;
  machine().failed_lines = lines_read;
}

// A failure that a line named already is not named twice.
void report_failure(std::uint16_t, const char* message) {
  memory::Machine& m = machine();
  // Every line from tell_sysop sets failed, so the first report stands and later ones are dropped.
  if (m.failed) return;
  if (m.failed_file.empty()) {
    memory::tell_sysop(message);
    return;
  }
  // With "A.TXT", 12 lines and the message "disk full", the line reads "A.TXT after 12 lines (disk
  // full)".
  memory::tell_sysop(m.failed_file + " after " + std::to_string(m.failed_lines) + " lines (" +
                     message + ")");
}

}  // namespace platform
