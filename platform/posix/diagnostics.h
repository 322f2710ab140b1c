// Lines for the sysop on standard error. A failure that the sysop must act on
// leaves one line "tamrix: ..." there, naming the host file and the cause; a
// good run writes nothing. A run that failed ends with exit status 1. When
// standard error is the terminal that the screen is drawn on, the screen
// shows the failure and nothing is written there.
#pragma once

#include <string>
#include <string_view>

namespace platform::posix {

// Writes "tamrix: ", the text and a line end in one write to standard error,
// and marks the run as failed.
void diagnose(std::string_view text);

// The same for a run refused before the machine boots: no screen is drawn
// yet, so the line goes to a terminal too.
void refuse_run(std::string_view text);

// A line of the same form for what the run did for the sysop on its own; the
// run is not failed by it.
void inform(std::string_view text);

// After boot: the drop file that the command tail names is called in the
// lines by TAMRIX_DROP_NAME, when that is set (a door's wrapper hands Tamrix
// a copy and names the BBS's own file there).
void name_the_drop_file();

// Whether a diagnostic was written since the machine booted.
bool run_failed();
// The text of the first line for a failure ("" for none).
const std::string& failure_text();
// Boot: no diagnostic yet.
void reset_diagnostics();

}  // namespace platform::posix
