// A check of the node (tamrix --check): the real program runs on a machine
// that changes nothing on the host. Every create, write, delete, rename and
// EXEC that the run would make is noted instead and taken as done; the lock
// file is looked at, never made or locked; standard output and error are
// kept, not written. At the end the check reports on standard output what a
// run would do, and gives 0 (a run would update or add), 3 (it would change
// nothing) or 1 (it would fail).
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/posix/paths.h"

namespace platform::posix {

// Whether the machine runs a check; set at boot.
bool checking();
void start_check(bool on);

// Something a run would change on the host, in the run's own order.
void note_change(std::string text);
// A file that a run would create (its handle takes and counts the writes),
// and whether the path is one.
void note_created(const std::string& host_path, std::string change);
bool is_checked_file(const std::string& host_path);
// What the run writes through a handle of the check: to a file it would
// create, or to standard output or error (an empty path).
void take_written(const std::string& host_path, const std::uint8_t* data, std::uint16_t count);
// A file that the run opens to read.
void note_opened(const std::string& host_path);
// A line for the sysop ("tamrix: " and the text, in a run on standard error).
void keep_sysop_line(std::string_view text);
// The interpreter a run would start, and its command line.
void note_command(const std::string& host_path, const std::string& command);

// The host as the rest of the run would see it: a file the check only noted
// as created is there; after a rename it only noted, the old name is gone
// and the new one reaches the file.
void view_as_renamed(const std::string& from, const std::string& to);
HostPath as_check_sees(HostPath host);

// The lock file, looked at as a run would take it.
struct LockLook {
  bool looked = false;
  bool exists = false;
  struct stat status {};   // lstat
  int open_error = 0;      // a run's open for reading and writing, or its create
  int lock_error = 0;      // the test for another run's lock
  std::string fault;       // why a run could not use it ("": none)
  bool held = false;       // another run holds it now
  std::uint16_t wait = 0;  // seconds a run would wait for it
};
void keep_lock_look(const LockLook& look);
// The database a run would read, for its line ends.
void note_database(const std::string& host_path);

// A group as the report names it: its name and number.
std::string group_text(unsigned group);
// Permission bits as the report names them: four octal digits.
std::string mode_text(mode_t bits);

// The end of a checked run: the report on standard output; the exit status.
int finish_check();
// A check of a run that DOS could not start: the line, in the report.
int refuse_check(const std::string& line);

}  // namespace platform::posix
