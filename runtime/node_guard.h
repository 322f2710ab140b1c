// Keeping the runs of several nodes in one directory apart: the node's lock,
// held from before the database's open to the end of its replacement; the
// work file that is the run's own until the replacement is recorded; and the
// signals held while the replacement commands run.
#pragma once


#include "runtime/string_value.h"

namespace runtime {

// Waits for the node's lock, which one run at a time holds while it replaces
// the database by the work file; "Permission denied" when it is not had
// within 60 seconds, when it cannot be had at all, or when the database is
// not a regular file of one name.
void lock_node_directory(StringValue database, StringValue work_file);
// From the work file's open on, a run that stops removes it.
void own_work_file();
// Before the replacement commands: the work file is recorded as the new
// database, and from here on a stop leaves it. A record that cannot be
// written stops the run before the commands ("Path/File access error", or
// "Device I/O error" for a failing disk), and the work file is removed.
void start_replacement();
// After the replacement commands: the sysop is told when they did not leave
// the database in place.
void check_replacement();
void unlock_node_directory();

// A signal that would end the run waits from the hold to the release, and
// takes effect there.
void hold_signals();
void release_signals();

// Start-up: registers the end-of-run step that removes the run's own work
// file, gives the lock up and releases the signals, after the files are
// closed and before any key is awaited.
void node_guard_start_up();

}  // namespace runtime
