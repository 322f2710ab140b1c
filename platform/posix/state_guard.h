// What the node's guard holds while a run keeps others out.
#pragma once

#include <signal.h>

#include <string>

namespace platform::posix {

// The locked directory or database, the work file's lock beside a
// database's, the host files of the replacement, and the signal mask from
// before the hold.
struct GuardState {
  int directory_fd = -1;
  int database_fd = -1;
  int work_fd = -1;
  std::string database;
  std::string work_file;
  bool signals_held = false;
  sigset_t mask_before;
};

}  // namespace platform::posix
