// Beyond DOS in memory: the node's lock and the database's checks under it,
// the record of a replacement, the signals held, the access rights, and the lines for the sysop
// kept for the test.
#include <string>

#include "platform/machine.h"
#include "platform/memory/core.h"
#include "platform/memory/files.h"
#include "platform/memory/memory_machine.h"

namespace platform::memory {
namespace {

// The attributes that DOS lets a program set on a file, less read-only.
constexpr std::uint8_t kCopiedAttributes = kHidden | kSystem | kArchive;

// Marking the run failed here is what keeps report_failure silent later, so a line that reports no
// failure must be pushed onto sysop_lines directly.
void tell_sysop(const std::string& line) {
  machine().sysop_lines.push_back(line);
  machine().failed = true;
}

// The caller gets access denied whatever the cause; the cause itself goes only to
// record_dos_error. A lock violation therefore returns kDosAccessDenied and records
// kDosLockViolation.
DosResult refused(std::uint16_t extended) {
  record_dos_error(extended);
  return {0, kDosAccessDenied};
}

// The work file is the one recorded, unchanged in size: the record's proof.
bool is_recorded(const std::string& key) {
  const Machine& m = machine();
  const std::shared_ptr<DiskEntry> entry = entry_at(key);
  // The entries are compared by identity, so another file put under the same name does not pass,
  // even at the same size. The null test matters: with no record and no work file, both pointers
  // would be null and compare equal.
  return entry != nullptr && entry == m.recorded_work_file &&
         entry->bytes.size() == m.recorded_size;
}

// No database: the work file becomes it only when the record proves it the
// new database of a run that stopped between its two commands.
DosResult finish_recorded_replacement() {
  Machine& m = machine();
  // Neither file is there, so there is nothing to finish, and the lock succeeds without a
  // database.
  if (!is_file(m.work_file)) return {0, 0};
  if (!is_recorded(m.work_file)) {
    tell_sysop(name_of(m.database) + " is missing and " + name_of(m.work_file) +
               " stands there, but no replacement by it is recorded; nothing was changed");
    return refused(kDosAccessDenied);
  }
  // check_database has already found neither a file nor a directory under the database's name, so
  // this rename meets no entry there.
  if (!rename_file(m.work_file, m.database)) {
    tell_sysop(m.work_file +
               ": holds the new database of an earlier run, but could not be "
               "renamed to " +
               name_of(m.database));
    return refused(kDosAccessDenied);
  }
  // Pushed directly rather than through tell_sysop: the repair succeeded, and the run must not
  // count as failed.
  m.sysop_lines.push_back(parent_of(m.database) +
                          ": an earlier run stopped between its two "
                          "commands; " +
                          name_of(m.work_file) + " was renamed to " + name_of(m.database) +
                          " to finish it");
  m.recorded_work_file.reset();
  return {0, 0};
}

DosResult check_database() {
  Machine& m = machine();
  if (is_file(m.database)) {
    // With a database in place the record has no more use. Left standing, it could later prove an
    // outdated work file to be the new database.
    m.recorded_work_file.reset();
    return {0, 0};
  }
  if (is_directory(m.database)) {
    tell_sysop(m.database + ": the database is not a regular file");
    return refused(kDosAccessDenied);
  }
  return finish_recorded_replacement();
}

}  // namespace

const std::vector<RunNoteCall>& run_notes() {
  return machine().run_notes;
}

const std::vector<std::string>& sysop_lines() {
  return machine().sysop_lines;
}

bool run_failed() {
  return machine().failed;
}

bool node_locked() {
  return machine().locked;
}

bool owns_work_file() {
  return machine().owns_work_file;
}

bool replacement_recorded() {
  return machine().recorded_work_file != nullptr;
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

// Dropping the earlier lock first means that an unresolved name or a lock held elsewhere leaves
// the node unlocked, with both keys empty.
DosResult lock_node(const char* database_path, const char* work_path, std::uint16_t seconds) {
  unlock_node();
  const memory::DiskPath database = memory::resolve(database_path);
  const memory::DiskPath work_file = memory::resolve(work_path);
  // A name that cannot be resolved is a run that could not be kept apart.
  if (const std::uint16_t error = database.error != 0 ? database.error : work_file.error) {
    memory::tell_sysop(std::string(database.error != 0 ? database_path : work_path) +
                       ": the name cannot be resolved");
    // Unlike refused, this hands the caller the resolving error itself, such as 3 for a missing
    // directory. When both names fail, the database's error and path are the ones reported.
    return {0, memory::record_dos_error(error)};
  }
  memory::Machine& m = machine();
  if (m.locked_elsewhere) {
    // Nothing waits here; the seconds serve only the text of the line.
    memory::tell_sysop("another run holds " + memory::parent_of(database.key) + " (waited " +
                       std::to_string(seconds) + " s)");
    return memory::refused(kDosLockViolation);
  }
  // The flag and both keys are set before check_database, which reads the keys from the machine;
  // they stay set when it refuses.
  m.locked = true;
  m.database = database.key;
  m.work_file = work_file.key;
  return memory::check_database();
}

void own_work_file() {
  if (machine().locked) machine().owns_work_file = true;
}

DosResult record_replacement() {
  memory::Machine& m = machine();
  // Without the lock there is no work file key to record, and the call still reports success.
  if (!m.locked) return {0, 0};
  const std::shared_ptr<memory::DiskEntry> entry = memory::entry_at(m.work_file);
  if (entry == nullptr) return {0, memory::record_dos_error(kDosFileNotFound)};
  // Holding the entry itself, not its name, is what lets is_recorded recognise the same file in a
  // later run.
  m.recorded_work_file = entry;
  m.recorded_size = entry->bytes.size();
  // From here the file counts as the new database, so it is no longer the run's own to remove on a
  // signal. When the entry is missing, the return above leaves ownership as it was.
  m.owns_work_file = false;
  return {0, 0};
}

void check_replacement() {
  memory::Machine& m = machine();
  if (!m.locked) return;
  // If the database is missing the record stays, so the next lock_node can finish the rename.
  if (memory::is_file(m.database)) m.recorded_work_file.reset();
  const bool database = memory::is_file(m.database);
  // Missing and not a file are different answers: a directory has attributes but fails is_file.
  const bool database_missing = memory::attributes_of(m.database) == std::nullopt;
  const bool work_file = memory::is_file(m.work_file);
  const bool work_missing = memory::attributes_of(m.work_file) == std::nullopt;
  if (database && work_missing) return;
  const std::string dat = memory::name_of(m.database);
  const std::string tmp = memory::name_of(m.work_file);
  if (database_missing && work_file) {
    memory::tell_sysop("the new database is in " + tmp + " and " + dat + " is missing");
  } else if (!database_missing && !work_missing) {
    memory::tell_sysop(dat + " was not replaced (its del or ren failed); the new database is in " +
                       tmp);
  } else {
    // What is left: the database is missing and the work file's name is missing or a directory, or
    // the database is a directory and the work file is missing.
    memory::tell_sysop("after the replacement " + dat + " is " +
                       (database_missing ? "missing" : "not a regular file") + " and " + tmp +
                       " is " + (work_missing ? "missing" : "there"));
  }
}

// The recorded replacement is kept on purpose of the next lock_node, which needs it to finish a
// stopped run; locked_elsewhere also stays.
void unlock_node() {
  machine().locked = false;
  machine().owns_work_file = false;
  machine().database.clear();
  machine().work_file.clear();
}

void hold_signals() {
  machine().signals = true;
}

// A flag, not a count: one release ends any number of holds.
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
  // The target keeps its other bits, such as the directory bit, but loses read-only. Source 0x03
  // and target 0x21 give 0x02: hidden is copied, archive is cleared, and neither read-only bit
  // survives.
  memory::set_attributes(to.key, static_cast<std::uint8_t>(
                                     (*target & ~memory::kCopiedAttributes & ~memory::kReadOnly) |
                                     (*source & memory::kCopiedAttributes)));
  return {0, 0};
}

void note_run(RunNote note, std::uint32_t number, const std::uint8_t* text, std::uint16_t length) {
  machine().run_notes.push_back(
      {note, number, std::string(reinterpret_cast<const char*>(text), length)});
}

void report_to_sysop(const char* text) {
  memory::tell_sysop(text);
}

// Only remembered here; no line is written until report_failure uses it.
void note_failed_file(const char* path, std::uint16_t lines_read) {
  machine().failed_file = path;
  machine().failed_lines = lines_read;
}

// A failure that a line named already is not named twice.
void report_failure(std::uint16_t, const char* message) {
  memory::Machine& m = machine();
  if (m.failed) return;
  if (m.failed_file.empty()) {
    memory::tell_sysop(message);
    return;
  }
  // A noted DOOR.SYS with 12 lines and the message "disk full" gives "DOOR.SYS after 12 lines
  // (disk full)".
  memory::tell_sysop(m.failed_file + " after " + std::to_string(m.failed_lines) + " lines (" +
                     message + ")");
}

}  // namespace platform
