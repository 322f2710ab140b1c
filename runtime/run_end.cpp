// The ends of the run: the current error, the step lists, raising (the error
// location, the error steps, the report) and ending (the end-of-run list, the
// exit steps, the exit).
#include "runtime/run_end.h"

#include <cstdint>

#include "platform/machine.h"
#include "runtime/error_report.h"

namespace runtime {
namespace {

constexpr std::uint8_t kMaxSteps = 8;
constexpr std::uint8_t kStepLists = 4;

enum class Phase : std::uint8_t { kRunning, kReporting, kEnding, kExiting };

struct StepQueue {
  Step steps[kMaxSteps];
  std::uint8_t count;
  std::uint8_t next;  // the step to run next while the list runs
};

struct RunEndState {
  std::uint16_t current_error;
  Phase phase;
  platform::CodeLocation location;
  StepQueue lists[kStepLists];  // by StepList
};

RunEndState state;

StepQueue& queue(StepList list) {
  return state.lists[static_cast<std::uint8_t>(list)];
}

// Runs the list from its next step on; a step that raises an error is not
// run again.
void run_once(StepQueue& steps) {
  while (steps.next < steps.count) steps.steps[steps.next++]();
}

// Runs the list from its next step on; a step that raises an error is run
// again when the list goes on, and carries on with what it has left.
void run_each_to_its_end(StepQueue& steps) {
  while (steps.next < steps.count) {
    steps.steps[steps.next]();
    ++steps.next;
  }
}

platform::CodeLocation error_location() {
  if (program_calls.depth == 0) return {0, 0};
  return platform::code_location(program_calls.outermost);
}

[[noreturn]] void exit_run() {
  state.phase = Phase::kExiting;
  if (state.current_error < kStartUpFailures) run_once(queue(StepList::kExit));
  run_once(queue(StepList::kEveryExit));
  platform::exit_process(0);  // INT 21h function 4Ch
}

[[noreturn]] void end_run() {
  state.phase = Phase::kEnding;
  run_each_to_its_end(queue(StepList::kEndOfRun));
  exit_run();
}

void write_report() {
  write_error_report(state.current_error, state.location);
}

// An error raised while ending keeps the location of the first one (or of the
// normal end) and ends again, so that the end-of-run list goes on.
[[noreturn]] void raise_code(std::uint16_t code) {
  if (state.phase == Phase::kRunning) state.location = error_location();
  state.current_error = code;
  if (state.phase == Phase::kExiting) {
    write_report();
    exit_run();
  }
  if (state.phase != Phase::kReporting) {
    state.phase = Phase::kReporting;
    queue(StepList::kError).next = 0;
  }
  run_once(queue(StepList::kError));
  write_report();
  end_run();
}

}  // namespace

void raise_error(std::uint8_t number) {
  raise_code(number);
}

void stop_for_sysop(const char* before, std::uint32_t number, const char* after,
                    std::uint8_t error_number) {
  const ServiceCall call{__builtin_return_address(0)};
  write_sysop_line(before, number, after);
  raise_error(error_number);
}

void raise_fatal(FatalCondition condition) {
  raise_code(static_cast<std::uint16_t>(condition));
}

void normal_end() {
  const ServiceCall call{__builtin_return_address(0)};
  state.location = error_location();
  state.current_error = 0;
  end_run();
}

std::uint16_t current_error() {
  return state.current_error;
}

void register_step(StepList list, Step step) {
  StepQueue& steps = queue(list);
  if (steps.count < kMaxSteps) steps.steps[steps.count++] = step;
}

void run_end_start_up() {
  state = RunEndState{};
  program_calls = {};
}

}  // namespace runtime
