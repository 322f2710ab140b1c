// A check of the node: what the run would have changed, kept instead of
// done, and the report of what a run would do.
#include "platform/posix/node_check.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "platform/posix/cp437.h"
#include "platform/posix/diagnostics.h"
#include "platform/posix/handles.h"
#include "platform/posix/host_calls.h"
#include "platform/posix/paths.h"
#include "platform/posix/run_account.h"
#include "platform/posix/stream_text.h"
#include "platform/posix/terminal.h"
#include "platform/rules/dos_name.h"

namespace platform::posix {
namespace {

// Gathers in one shared record what a run would have done to the host, and turns it into a report
// and an exit status. start_check() empties the record, and the functions that note, keep or take
// something fill it while the run goes on. Meanwhile as_check_sees() lets the run find its noted
// files and its rename as if they were real. finish_check() joins the record with the run's
// account and a look at the real files, and writes the report in one piece. refuse_check() serves
// a run that never starts and needs no record.
constexpr int kWouldChange = 0;
constexpr int kWouldFail = 1;
// The three statuses are the ones the --help text promises, so they change together with it.
constexpr int kWouldChangeNothing = 3;
// The names of a run in the node directory, in any spelling.
constexpr const char* kNodeNames[] = {"tamrix.dat", "tamrix.tmp", "tamrix.lck"};
// Ctrl-Z, which ends a DOS text: line ends beyond it are not counted.
constexpr std::uint8_t kEndOfFileMark = 26;

// A file the run believes it made. Its contents are not kept: take_written() only adds up bytes
// and line feeds. The place ties these totals to one entry of the changes, so that list may only
// grow at its end; an entry put in or taken out earlier would move the totals to another line.
struct CreatedFile {
  std::string path;
  std::size_t change;  // its place among the changes
  std::uint64_t bytes = 0;
  std::uint64_t lines = 0;
};

struct Command {
  std::string interpreter;
  std::string command;
};

// The defaults describe a check that has seen nothing, and start_check() relies on that by
// assigning a fresh one. Empty values carry meaning: no rename to show, no database noted, and
// npos for no file opened yet.
struct CheckState {
  bool on = false;
  std::vector<std::string> changes;
  std::vector<std::string> sysop_lines;
  std::string output;  // standard output and error, as the run wrote them
  // Where the output stood at the run's first open: the banner before it.
  std::size_t shown_from = std::string::npos;
  std::vector<CreatedFile> created;
  std::vector<std::string> opened;
  std::vector<Command> commands;
  std::string renamed_from;
  std::string renamed_to;
  LockLook lock;
  std::string database;
};

CheckState check;

// Only the first call counts: with 120 bytes of output at the first open the mark stays 120, and
// report_screen() skips those bytes.
void mark_first_open() {
  if (check.shown_from == std::string::npos) check.shown_from = check.output.size();
}

// --- Words for the report -----------------------------------------------------------

// What a caller typed or a database holds, never acting on a terminal.
std::string dos_text(std::string_view bytes) {
  return escaped_text(bytes, terminal_charset());
}

// Zero takes the plural: "0 lines", "1 line", "2 lines".
std::string count_of(std::uint64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The name that /etc/passwd or /etc/group gives an id, or "".
std::string name_of_id(const char* file, unsigned id) {
  // The table is read as a plain file, so an id known only to another name service gives "", as
  // does a table that cannot be opened. The "e" keeps the descriptor from passing to a child
  // program.
  FILE* table = std::fopen(file, "re");
  if (table == nullptr) return "";
  char line[1024];
  std::string name;
  while (name.empty() && std::fgets(line, sizeof line, table) != nullptr) {
    const std::string_view entry = line;
    const std::size_t first = entry.find(':');
    const std::size_t second = entry.find(':', first + 1);
    if (first == std::string_view::npos || second == std::string_view::npos) continue;
    // Both tables hold the id in their third field. In "root:x:0:0:" the colons stand at 4, 6 and
    // 8, so the number is 8 - 6 - 1 = 1 character from place 7: "0".
    const std::string_view number =
        entry.substr(second + 1, entry.find(':', second + 1) - second - 1);
    if (number == std::to_string(id)) name = entry.substr(0, first);
  }
  std::fclose(table);
  return name;
}

// Gives "root (0)" when the table names the id, else the bare "0".
std::string id_text(const char* file, unsigned id) {
  const std::string name = name_of_id(file, id);
  return name.empty() ? std::to_string(id) : name + " (" + std::to_string(id) + ")";
}

std::string kind_of(mode_t mode) {
  return S_ISREG(mode) ? "a file" : kind_of_entry(mode);
}

std::string status_text(const struct stat& status) {
  std::string text = kind_of(status.st_mode) + ", owner " + id_text("/etc/passwd", status.st_uid) +
                     ", group " + id_text("/etc/group", status.st_gid) + ", mode " +
                     mode_text(status.st_mode);
  if (!S_ISDIR(status.st_mode)) {
    text += ", " + count_of(status.st_nlink, "link", "links") + ", " +
            count_of(static_cast<std::uint64_t>(status.st_size), "byte", "bytes");
  }
  return text + ", modified " + modified_text(status.st_mtim);
}

std::string described(const std::string& path) {
  struct stat status;
  // lstat() describes a symbolic link itself, not what it points to. A failure becomes the line's
  // text, so the report goes on past a missing path.
  if (hosts().lstat(path.c_str(), &status) != 0) return path + ": " + host_error_text(errno);
  return path + ": " + status_text(status);
}

// --- The database's line ends ---------------------------------------------------------

struct LineEnds {
  // The three counts do not overlap: a CR with an LF right after it counts only as a pair.
  std::uint64_t cr_lf = 0;
  std::uint64_t lf = 0;
  std::uint64_t cr = 0;
  bool marked = false;  // a byte 26 ends the text
  // Counted from 0 at the file's start; it means something only when marked is true.
  std::uint64_t mark_offset = 0;
  std::uint64_t after_mark = 0;
};

// CR LF, a lone LF and a lone CR, counted up to the first byte 26. False
// with errno when the file cannot be read.
bool count_line_ends(const std::string& path, LineEnds& ends) {
  // O_NOFOLLOW makes the open fail when the last component is a symbolic link; O_NONBLOCK keeps it
  // from waiting for a writer when the path is a FIFO.
  const int fd = hosts().open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
  if (fd < 0) return false;
  char block[64 * 1024];
  std::uint64_t offset = 0;
  // Kept across blocks: a CR may end one block and its LF begin the next, and a flag started
  // afresh would count that pair as a lone LF.
  bool after_cr = false;
  for (;;) {
    const ssize_t got = again_on_interrupt([&] { return hosts().read(fd, block, sizeof block); });
    if (got < 0) {
      // close() may change errno, which the caller reads for the reason.
      const int host_error = errno;
      hosts().close(fd);
      errno = host_error;
      return false;
    }
    if (got == 0) break;
    for (ssize_t i = 0; i < got; ++i, ++offset) {
      const auto byte = static_cast<std::uint8_t>(block[i]);
      // Past the mark the file is read on to its end only to count the bytes; their line ends
      // count for nothing.
      if (ends.marked) {
        ++ends.after_mark;
        continue;
      }
      if (byte == '\n') {
        after_cr ? ++ends.cr_lf : ++ends.lf;
        after_cr = false;
        continue;
      }
      // A CR is settled by the byte after it. For CR CR LF, the second CR shows that the first
      // stood alone, and the LF then pairs with the second: one CR, one CR LF.
      if (after_cr) ++ends.cr;
      after_cr = byte == '\r';
      if (byte == kEndOfFileMark) {
        ends.marked = true;
        ends.mark_offset = offset;
      }
    }
  }
  // A CR at the very end has no byte after it to settle it. Where a mark was met the flag is
  // already false, cleared by byte 26 itself.
  if (after_cr) ++ends.cr;
  hosts().close(fd);
  return true;
}

// Kinds that do not occur are left out: 120 pairs and 3 lone LF give "line ends: 120 CR LF, 3 LF
// (mixed)".
std::string line_ends_text(const LineEnds& ends) {
  std::vector<std::string> kinds;
  if (ends.cr_lf > 0) kinds.push_back(std::to_string(ends.cr_lf) + " CR LF");
  if (ends.lf > 0) kinds.push_back(std::to_string(ends.lf) + " LF");
  if (ends.cr > 0) kinds.push_back(std::to_string(ends.cr) + " CR");
  std::string text = "line ends: ";
  if (kinds.empty()) text += "none";
  for (std::size_t i = 0; i < kinds.size(); ++i) text += (i > 0 ? ", " : "") + kinds[i];
  if (kinds.size() > 1) text += " (mixed)";
  if (ends.cr_lf == 0 && !kinds.empty()) text += " (a run writes every line back with CR LF)";
  if (ends.marked) {
    text += "; a Ctrl-Z (byte 26) at offset " + std::to_string(ends.mark_offset) +
            " ends the text, " + count_of(ends.after_mark, "byte follows", "bytes follow") + " it";
  }
  return text;
}

// --- The report -------------------------------------------------------------------------

void add(std::string& report, const std::string& line) {
  report += line;
  report += '\n';
}

void report_screen(std::string& report) {
  add(report, "What the screen would show after the banner:");
  std::string_view shown = check.output;
  // When no open was noted, all the output is dropped: it is then no more than the banner, and the
  // section says "nothing".
  shown.remove_prefix(check.shown_from == std::string::npos ? shown.size() : check.shown_from);
  bool any = false;
  while (!shown.empty()) {
    const std::size_t end = shown.find('\n');
    std::string_view line = shown.substr(0, end);
    // The last line may lack its LF. The view must then be emptied by its own size, because npos +
    // 1 is 0 and the loop would never end.
    shown.remove_prefix(end == std::string_view::npos ? shown.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty()) continue;
    add(report, "  " + dos_text(line));
    any = true;
  }
  if (!any) add(report, "  nothing");
}

// Tells a caller not yet named (a dash) from one whose name was read and is empty (two quote marks
// with nothing between).
std::string caller_name_text(const RunAccount& account) {
  if (!account.caller_named) return "-";
  return "\"" + dos_text(account.caller_name) + "\"";
}

void report_database_lines(std::string& report, const RunAccount& account) {
  const std::string name = caller_name_text(account);
  // The name is quoted with its trailing blanks, but the examples put text straight after it: "ANN
  // " must give "ANN - ham radio", without two more blanks before the dash.
  std::string_view trimmed = account.caller_name;
  while (trimmed.ends_with(' ')) trimmed.remove_suffix(1);
  const std::string example = dos_text(trimmed);
  add(report, "The caller: " + name);
  for (const NotedLine& line : account.lines) {
    const std::string number = "  line " + std::to_string(line.number) + ": ";
    if (line.note == RunNote::kNameGoesOn) {
      add(report, number + "begins with " + name + ", but the name goes on there, so it is not " +
                      "the caller's: a longer name, or one blank and a word (\"" + example +
                      " ham radio\" reads as a caller named \"" + example + " Ham\"); if it is " +
                      "the caller's line with a note, put a comma, two blanks or \" - \" after " +
                      "the name (\"" + example + " - ham radio\")");
      continue;
    }
    // Whatever note is neither kNameGoesOn nor kCallersRecord reads as "typed by hand", so a new
    // kind of noted line needs a branch of its own.
    add(report,
        number + "the caller's, " +
            (line.note == RunNote::kCallersRecord ? "laid out as a record" : "typed by hand") +
            "; it would become:");
    add(report, "    " + dos_text(line.new_line));
  }
  if (account.lines_not_kept != 0) {
    add(report, "  and " + count_of(account.lines_not_kept, "line", "lines") +
                    " more of the caller's or beginning with the name (not listed)");
  }
  for (const std::string& field : account.kept_fields) {
    add(report, "  the record's own " + field + " would be kept (a placeholder in the drop file)");
  }
}

void report_files(std::string& report, const std::string& node) {
  add(report, "Files:");
  add(report, "  the node directory " + described(node));
  DIR* listing = hosts().opendir(node.c_str());
  std::vector<std::string> names;
  // The directory is searched, rather than three names looked up, because a host that tells case
  // apart may hold TAMRIX.DAT beside tamrix.dat; each spelling gets its line.
  while (listing != nullptr) {
    const dirent* entry = hosts().readdir(listing);
    if (entry == nullptr) break;
    for (const char* name : kNodeNames) {
      if (dos_name::equal_ignoring_case(entry->d_name, name)) names.emplace_back(entry->d_name);
    }
  }
  if (listing != nullptr) hosts().closedir(listing);
  // readdir() promises no order; sorted, the same files give the same report, with TAMRIX.DAT
  // before tamrix.dat in byte order.
  std::sort(names.begin(), names.end());
  for (const char* name : kNodeNames) {
    bool found = false;
    for (const std::string& entry : names) {
      if (!dos_name::equal_ignoring_case(entry, name)) continue;
      add(report, "  " + described(node + "/" + entry));
      found = true;
    }
    if (!found) add(report, "  " + node + "/" + name + ": not there");
  }
  // Files already shown under the node's names are not repeated. Directory and name must both
  // match, so a tamrix.dat read from another directory is listed here.
  for (const std::string& path : check.opened) {
    bool listed = false;
    for (const char* name : kNodeNames) {
      listed = listed ||
               (directory_of(path) == node && dos_name::equal_ignoring_case(name_of(path), name));
    }
    if (!listed) add(report, "  read: " + described(path));
  }
  if (const char* drop_name = std::getenv("TAMRIX_DROP_NAME"); drop_name != nullptr && *drop_name) {
    add(report, "  the BBS's drop file " + described(drop_name));
  }
}

void report_database(std::string& report) {
  if (check.database.empty()) return;
  LineEnds ends;
  // This reads the file on the disk, which the noted changes have not touched, so the counts are
  // those from before a run.
  if (!count_line_ends(check.database, ends)) {
    add(report, "The database " + check.database + ": cannot be read: " + host_error_text(errno));
    return;
  }
  add(report, "The database " + check.database + ": " + line_ends_text(ends));
}

void report_lock(std::string& report) {
  const LockLook& lock = check.lock;
  // Tested first: until keep_lock_look() sets this, the other fields tell nothing about the host.
  if (!lock.looked) {
    add(report, "The lock file: not looked at (a run stops before it takes the lock)");
    return;
  }
  if (!lock.exists) {
    add(report,
        std::string("The lock file: not there; a run would create it") +
            (lock.open_error == 0 ? "" : ", but cannot: " + host_error_text(lock.open_error)));
    return;
  }
  std::string text = "The lock file: ";
  // The first trouble in the order open, fault, lock test is the one told. ELOOP is what open()
  // gives for a symbolic link under O_NOFOLLOW.
  if (lock.open_error == ELOOP) {
    text += "a symbolic link, which a run never follows";
  } else if (lock.open_error != 0) {
    text += "this user cannot open it for reading and writing (" +
            host_error_text(lock.open_error) + "), so a run cannot take it";
  } else if (!lock.fault.empty()) {
    text += "a run cannot use it: " + lock.fault;
  } else if (lock.lock_error != 0) {
    text += "its lock cannot be tested: " + host_error_text(lock.lock_error);
  } else {
    text += "this user can open it and take its lock";
  }
  if (lock.held) {
    text += "; another run holds it now: a run would wait for it up to " +
            std::to_string(lock.wait) + " s (TAMRIX_LOCK_WAIT)";
  } else if (lock.open_error == 0 && lock.lock_error == 0 && lock.fault.empty()) {
    // Said only when the file opened, had no fault and let its lock be tested; after one of those
    // troubles the report makes no claim about a holder.
    text += "; no run holds it now";
  }
  add(report, text);
}

void report_commands(std::string& report) {
  if (check.commands.empty()) {
    add(report, "The command interpreter: not started (a run stops before its commands)");
    return;
  }
  // The interpreter of the first command heads the list; the commands follow without theirs.
  add(report,
      "The command interpreter: " + check.commands.front().interpreter +
          (std::getenv("COMSPEC") != nullptr ? " (named by COMSPEC)" : " (the shipped one)"));
  for (const Command& command : check.commands) add(report, "  would run: " + command.command);
}

void report_changes(std::string& report) {
  add(report, "What a run would change (the check changed nothing):");
  for (std::size_t i = 0; i < check.changes.size(); ++i) {
    std::string line = "  " + check.changes[i];
    for (const CreatedFile& file : check.created) {
      // Matched by place, not by path: a file created as the third change has place 2, and its
      // totals go on the line for i = 2.
      if (file.change != i) continue;
      line += ": " + count_of(file.lines, "line", "lines") + ", " +
              count_of(file.bytes, "byte", "bytes") + " written";
    }
    add(report, line);
  }
  if (check.changes.empty()) add(report, "  nothing");
}

void report_sysop_lines(std::string& report) {
  add(report, "A run's lines on standard error:");
  for (const std::string& line : check.sysop_lines) add(report, "  tamrix: " + line);
  if (check.sysop_lines.empty()) add(report, "  none");
}

// The verdict, and the exit status that goes with it.
int verdict(std::string& report, const RunAccount& account) {
  // The order of the tests matters: a failure outranks an outcome told before it, and the outcome
  // is read only once outcome_told says that there is one.
  if (run_failed()) {
    add(report, "Verdict: a run would fail: " + failure_text());
    return kWouldFail;
  }
  if (!account.outcome_told) {
    add(report, "Verdict: a run would fail: it ends before it reads the database");
    return kWouldFail;
  }
  switch (account.outcome) {
    case RunNote::kUpdated:
      add(report, "Verdict: a run would update " +
                      count_of(account.lines_updated, "line", "lines") + " of the caller's");
      return kWouldChange;
    case RunNote::kAdded:
      add(report, "Verdict: a run would add the caller at the end of the database");
      return kWouldChange;
    case RunNote::kNoCallerName:
      add(report, std::string("Verdict: a run would change nothing: line 10 of the drop file, ") +
                      "the caller's name, is " +
                      (account.caller_name.empty() ? "empty" : "blanks only"));
      return kWouldChangeNothing;
    // Every other outcome reads as a database without a line for the caller, so a new outcome
    // needs its own case above.
    default:
      add(report,
          std::string("Verdict: a run would change nothing: the database has no line for ") +
              "the caller (" + kSeedHint + ")");
      return kWouldChangeNothing;
  }
}

// The report on standard output, as text without control codes where that
// is a pipe or socket. False, with a line on standard error, when it cannot
// be written.
bool write_report(const std::string& report) {
  const std::string text = text_for(STDOUT_FILENO, report);
  if (write_all(STDOUT_FILENO, text.data(), text.size()) == text.size()) return true;
  // The error text is made before the second write, which could change errno. That write's own
  // result is not looked at, as there is nowhere left to tell it.
  const std::string line = "tamrix: standard output: " + host_error_text(errno) + "\n";
  write_all(STDERR_FILENO, line.data(), line.size());
  return false;
}

}  // namespace

std::string group_text(unsigned group) {
  return id_text("/etc/group", group);
}

std::string mode_text(mode_t bits) {
  char mode[8];
  // The mask drops the file type and keeps the permission, set-id and sticky bits: 0100644 gives
  // "0644". The largest value, 7777, has four digits, so it fits the buffer with its ending null.
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(bits & 07777));
  return mode;
}

bool checking() {
  return check.on;
}

void start_check(bool on) {
  // The whole record is replaced before the switch is set, so notes from an earlier start cannot
  // reach a later report.
  check = CheckState{};
  check.on = on;
}

void note_change(std::string text) {
  check.changes.push_back(std::move(text));
}

void note_created(const std::string& host_path, std::string change) {
  mark_first_open();
  // The place is taken before note_change() appends: with two changes listed it is 2, the index
  // the new entry gets. In the other order it would be one too high.
  check.created.push_back({host_path, check.changes.size()});
  note_change(std::move(change));
}

// Paths are compared byte for byte, so the caller must give the same form of the host path that
// note_created() was given.
bool is_checked_file(const std::string& host_path) {
  for (const CreatedFile& file : check.created) {
    if (file.path == host_path) return true;
  }
  return false;
}

void take_written(const std::string& host_path, const std::uint8_t* data, std::uint16_t count) {
  // An empty path stands for standard output and error; their bytes are kept whole because
  // report_screen() shows them.
  if (host_path.empty()) {
    check.output.append(reinterpret_cast<const char*>(data), count);
    return;
  }
  for (CreatedFile& file : check.created) {
    if (file.path != host_path) continue;
    file.bytes += count;
    // Lines are counted by their LF: the four bytes A, CR, LF, B add one line, and the unended B
    // adds none.
    for (std::uint16_t i = 0; i < count; ++i) file.lines += data[i] == '\n' ? 1 : 0;
  }
}

void note_opened(const std::string& host_path) {
  mark_first_open();
  // A file opened again keeps its first place in the list and is not reported twice.
  for (const std::string& path : check.opened) {
    if (path == host_path) return;
  }
  check.opened.push_back(host_path);
}

void keep_sysop_line(std::string_view text) {
  check.sysop_lines.emplace_back(text);
}

void note_command(const std::string& host_path, const std::string& command) {
  check.commands.push_back({host_path, command});
  // The command goes into the changes as well, which keep its order among the file creations.
  note_change("run " + host_path + " " + command);
}

void view_as_renamed(const std::string& from, const std::string& to) {
  // One rename is remembered; a later call replaces it.
  check.renamed_from = from;
  check.renamed_to = to;
}

HostPath as_check_sees(HostPath host) {
  if (!check.on) return host;
  // The file is missing on the disk because the check only noted its creation, so the run is told
  // that it is there. This comes before the rename, so a noted file is found whatever rename is
  // remembered.
  if (host.error == kDosFileNotFound && is_checked_file(host.path)) return {host.path, 0};
  if (check.renamed_from.empty()) return host;
  // With A renamed to B only in the record, A is still on the disk but must look missing (error
  // 2), and B, missing on the disk, is answered with A's path, so that a read of B gets A's bytes.
  if (host.error == 0 && host.path == check.renamed_from) return {host.path, kDosFileNotFound};
  if (host.error == kDosFileNotFound && host.path == check.renamed_to) {
    return {check.renamed_from, 0};
  }
  return host;
}

void keep_lock_look(const LockLook& look) {
  check.lock = look;
  // Set here whatever the caller's copy says, because report_lock() goes by this alone to know
  // that a look was taken.
  check.lock.looked = true;
}

void note_database(const std::string& host_path) {
  check.database = host_path;
}

int finish_check() {
  const RunAccount& account = run_account();
  const std::string node = from_working_directory(".");
  std::string report;
  add(report, "tamrix --check in " + node + ": what a run would do (nothing was changed)");
  report_screen(report);
  report_database_lines(report, account);
  report_database(report);
  report_lock(report);
  report_commands(report);
  report_changes(report);
  report_files(report, node);
  report_sysop_lines(report);
  add(report, "A run's line in the sysop's log: " + run_log_line());
  // Worked out last, so that the verdict is the report's last line. Its status gives way to 1 when
  // the report cannot be written, as the caller of the check would otherwise get a verdict without
  // its reasons.
  const int status = verdict(report, account);
  return write_report(report) ? status : kWouldFail;
}

// Uses only the text handed in, since the machine has not been booted when main() calls it. The
// result of the write changes nothing: the status is 1 either way.
int refuse_check(const std::string& line) {
  std::string report;
  add(report, "tamrix --check in " + from_working_directory(".") + ": a run would not start");
  add(report, "A run's lines on standard error:");
  add(report, "  tamrix: " + line);
  add(report, "Verdict: a run would fail: " + line);
  write_report(report);
  return kWouldFail;
}

}  // namespace platform::posix
