// Keeping the runs of several nodes in one directory apart, over the
// machine's node lock, its record of the replacement and its held signals.
#include "runtime/node_guard.h"

#include <cstdint>

#include "platform/machine.h"
#include "runtime/file_name.h"
#include "runtime/run_end.h"

namespace runtime {
namespace {

constexpr std::uint16_t kLockWaitSeconds = 60;

// The work file's full path while it is the run's own: from its open until
// the replacement is recorded.
struct NodeGuardState {
  FileName work_file;
  bool owns_work_file;
};

NodeGuardState state;

// End-of-run step: a run that stops before its replacement removes the work
// file it made; one that stops while it holds the lock or the signals gives
// both up, so that no other node waits on it and no signal waits on the
// return prompt.
void give_up_guard() {
  if (state.owns_work_file) {
    state.owns_work_file = false;
    platform::delete_file(state.work_file.path);  // 41h
  }
  platform::unlock_node();
  platform::release_signals();
}

}  // namespace

void lock_node_directory(StringValue database, StringValue work_file) {
  const ServiceCall call{__builtin_return_address(0)};
  FileName database_name;
  classify_file_name(database, database_name);
  classify_file_name(work_file, state.work_file);
  if (platform::lock_node(database_name.path, state.work_file.path, kLockWaitSeconds).error != 0) {
    raise_error(error::kPermissionDenied);
  }
}

void own_work_file() {
  const ServiceCall call{__builtin_return_address(0)};
  state.owns_work_file = true;
  platform::own_work_file();
}

void start_replacement() {
  const ServiceCall call{__builtin_return_address(0)};
  const std::uint16_t refusal = platform::record_replacement().error;
  if (refusal == platform::kDosAccessDenied &&
      platform::extended_error().code == platform::kDosInsufficientSpace) {
    raise_error(error::kDiskFull);
  }
  if (refusal == platform::kDosAccessDenied) raise_error(error::kPathFileAccessError);
  // Any other refusal is a failing disk, as DOS meets it.
  if (refusal != 0) raise_error(error::kDeviceIoError);
  state.owns_work_file = false;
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
  state.owns_work_file = false;
  register_step(StepList::kEndOfRun, give_up_guard);
}

}  // namespace runtime
