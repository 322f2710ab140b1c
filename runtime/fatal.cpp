// Errors and the end of the run.
#include "runtime/fatal.h"

#include "platform/machine.h"

namespace runtime {

void raise_error(std::uint8_t) { platform::exit_process(0); }
void raise_fatal(FatalCondition) { platform::exit_process(0); }
void normal_end() { platform::exit_process(0); }
std::uint16_t current_error() { return 0; }
void register_step(StepList, Step) {}
ServiceCall::ServiceCall(const void*) {}
ServiceCall::~ServiceCall() = default;
void fatal_start_up() {}
bool dos_has_extended_errors() { return true; }
void give_back_handlers() {}
void take_back_handlers() {}

}  // namespace runtime
