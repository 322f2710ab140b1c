// Rewriting the caller database with the record just built for the caller.
#pragma once

#include "app/caller_record.h"
#include "runtime/string_value.h"

namespace app {

// The string variables of the rewrite, held by the program for the whole run
// as its others are.
struct RewriteState {
  runtime::StringVar line;  // the database line just read
  // Columns 1 to 20 of the record just built, folded, CR and LF as blanks:
  // the caller's own record lines hold the same but for case.
  runtime::StringVar caller_name_columns;
};

// Copies "tamrix.dat" into "tamrix.tmp" with the caller's lines replaced, then
// has the command interpreter put the copy in the database's place. Lines
// hidden behind a mark 26 stop the run first, with the database as it was.
void rewrite_database(const CallerRecord& caller, RewriteState& state);

}  // namespace app
