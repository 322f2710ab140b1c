// What the node's guard holds while a run keeps others out.
#pragma once

#include <signal.h>

#include <array>
#include <string>

namespace platform::posix {

inline constexpr std::size_t kRemovingSignals = 5;

// The lock file's descriptor, which holds the node's lock; the host files of
// the replacement; the actions that the ending signals had before the work
// file was the run's own; and the signal mask from before the hold.
struct GuardState {
  int lock_fd = -1;
  std::string lock_file;
  std::string database_name;  // the DOS paths
  std::string work_name;
  std::string database;       // and the host files they name
  std::string work_file;
  volatile sig_atomic_t owns_work_file = 0;
  std::array<struct sigaction, kRemovingSignals> actions_before{};
  std::array<bool, kRemovingSignals> removing{};
  bool signals_held = false;
  sigset_t mask_before;
};

}  // namespace platform::posix
