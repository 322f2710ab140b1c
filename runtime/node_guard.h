// Keeping the runs of several nodes in one directory apart: the directory's
// lock, held from the database's open to the end of its replacement, and the
// signals held while the replacement commands run.
#pragma once

namespace runtime {

// Waits for the lock on the current directory, which one run at a time
// holds; "Permission denied" when it is not had within 60 seconds.
void lock_node_directory();
void unlock_node_directory();

// A signal that would end the run waits from the hold to the release, and
// takes effect there.
void hold_signals();
void release_signals();

// Start-up: registers the end-of-run step that gives the lock up and
// releases the signals, after the files are closed and before any key is
// awaited.
void node_guard_start_up();

}  // namespace runtime
