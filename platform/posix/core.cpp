// The machine's core: boot, PSP, environment, version, memory, vectors,
// keyboard and exit.
#include <cstdlib>

#include "platform/machine.h"
#include "platform/posix/internal.h"
#include "platform/posix/machine_state.h"

namespace platform::posix {

Machine& machine() {
  static Machine state;
  return state;
}

void boot(const MachineSetup& setup) {
  boot_video(setup);
  boot_files(setup);
}

std::uint8_t raise_critical_error(const CriticalError&) { return 3; }
void set_exit_hook(void (*)(int)) {}
void type_keys_after_flush(const std::string&) {}
void set_dos_version(std::uint8_t, std::uint8_t) {}
void set_memory(std::uint16_t) {}
void fail_next_resize(std::uint16_t) {}

}  // namespace platform::posix

namespace platform {

DosVersion dos_version() { return {5, 0}; }
std::uint8_t flush_buffer_read_key() { return 0; }
DosResult resize_memory(std::uint16_t) { return {0, 0}; }
std::uint8_t ctrl_break_checking() { return 0; }
void set_ctrl_break_checking(std::uint8_t) {}
InterruptVector get_vector(std::uint8_t) { return {0, 0}; }
void set_vector(std::uint8_t, InterruptVector) {}
InterruptVector vector_of(CriticalErrorHandler) { return {0, 0}; }
InterruptVector vector_of(FaultHandler) { return {0, 0}; }
void reset_disks() {}
void exit_process(std::uint8_t code) { std::exit(code); }
void terminate_program() { std::exit(0); }
const std::uint8_t* program_segment_prefix() {
  static std::uint8_t psp[kPspSize] = {};
  return psp;
}
const char* environment_block() { return "\0"; }
std::uint16_t program_segment() { return 0x1000; }
CodeLocation code_location(const void*) { return {0, 0}; }
void mask_timer_interrupt(bool) {}
void direct_console_output(std::uint8_t) {}

}  // namespace platform
