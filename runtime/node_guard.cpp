// Keeping the runs of several nodes in one directory apart, over the
// machine's lock on the current directory and its held signals.
#include "runtime/node_guard.h"

#include <cstdint>

#include "platform/machine.h"
#include "runtime/file_name.h"
#include "runtime/run_end.h"

namespace runtime {
namespace {

constexpr std::uint16_t kLockWaitSeconds = 60;

// End-of-run step: a run that stops while it holds them gives both up, so
// that no other node waits on it and no signal waits on the return prompt.
void give_up_guard() {
  platform::unlock_node();
  platform::release_signals();
}

}  // namespace

void lock_node_directory(StringValue database, StringValue work_file) {
  const ServiceCall call{__builtin_return_address(0)};
  FileName database_name;
  FileName work_name;
  classify_file_name(database, database_name);
  classify_file_name(work_file, work_name);
  if (platform::lock_node(database_name.path, work_name.path, kLockWaitSeconds).error != 0) {
    raise_error(error::kPermissionDenied);
  }
}

void check_replacement() {
  const ServiceCall call{__builtin_return_address(0)};
  platform::check_replacement();
}

void unlock_node_directory() {
  const ServiceCall call{__builtin_return_address(0)};
  platform::unlock_node();
}

void hold_signals() {
  const ServiceCall call{__builtin_return_address(0)};
  platform::hold_signals();
}

void release_signals() {
  const ServiceCall call{__builtin_return_address(0)};
  platform::release_signals();
}

void node_guard_start_up() {
  register_step(StepList::kEndOfRun, give_up_guard);
}

}  // namespace runtime
