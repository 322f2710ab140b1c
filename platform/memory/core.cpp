// The machine's core in memory: boot, PSP, environment, version, memory,
// vectors, keyboard, faults and the exit.
#include "platform/memory/core.h"

#include <cstdlib>
#include <optional>

#include "platform/machine.h"
#include "platform/memory/files.h"
#include "platform/memory/memory_machine.h"
#include "platform/memory/video.h"
#include "platform/rules/dos_errors.h"
#include "platform/rules/dos_process.h"

// The first byte of the executable's image, from the linker.
extern "C" const char __executable_start;

namespace platform::memory {
namespace {

void build_psp(const MachineSetup& setup) {
  std::array<std::uint8_t, kPspSize>& psp = machine().psp;
  dos_process::lay_out_psp(psp, machine().memory_available);
  for (const std::string& argument : setup.arguments) dos_process::add_to_tail(psp, argument);
}

void build_environment(const MachineSetup& setup) {
  std::string& block = machine().environment;
  block.clear();
  for (const std::string& entry : setup.environment) {
    block += entry;
    block += '\0';
  }
  block += '\0';
}

InterruptVector vector_of_handler(const ProgramHandler& handler) {
  std::vector<ProgramHandler>& handlers = machine().handlers;
  const std::size_t index = dos_process::index_of(handlers, handler);
  if (index == handlers.size()) handlers.push_back(handler);
  return dos_process::handler_vector(index);
}

bool is_file_call(std::uint8_t function) {
  return function >= 0x3C && function <= 0x42 && function != 0x41;
}

bool fault_applies(const CallFault& fault, std::uint8_t function) {
  return fault.function == function || (fault.function == kAnyFileCall && is_file_call(function));
}

[[noreturn]] void end_process(int hook_code, int exit_code) {
  if (machine().exit_hook != nullptr) machine().exit_hook(hook_code);
  std::exit(machine().failed && exit_code == 0 ? 1 : exit_code);
}

}  // namespace

Machine& machine() {
  static Machine state{};
  return state;
}

void boot(const MachineSetup& setup) {
  Machine& m = machine();
  m.dos_major = setup.dos_major;
  m.dos_minor = setup.dos_minor;
  m.memory_available = dos_process::kTopOfMemory - dos_process::kPspSegment;
  m.memory_block = m.memory_available;
  m.next_resize_error = 0;
  build_psp(setup);
  m.data_area.fill(0);
  build_environment(setup);
  dos_process::set_initial_vectors(m.vectors);
  m.handlers.clear();
  m.ctrl_break = 0;
  m.timer_masked = false;
  m.keys.clear();
  m.calls.fill(0);
  m.faults.clear();
  m.exec_calls.clear();
  m.write_limit.reset();
  m.sysop_lines.clear();
  m.run_notes.clear();
  m.failed = false;
  m.failed_file.clear();
  m.failed_lines = 0;
  m.locked = false;
  m.locked_elsewhere = false;
  m.database.clear();
  m.work_file.clear();
  m.owns_work_file = false;
  m.signals = false;
  boot_video();
  boot_files(setup);
}

void set_exit_hook(void (*hook)(int code)) {
  machine().exit_hook = hook;
}

void type_keys_after_flush(const std::string& keys) {
  machine().keys += keys;
}

bool timer_interrupt_masked() {
  return machine().timer_masked;
}

void set_memory(std::uint16_t available_paragraphs) {
  machine().memory_available = available_paragraphs;
  machine().memory_block = available_paragraphs;
  dos_process::set_memory_end(machine().psp, available_paragraphs);
}

void fail_next_resize(std::uint16_t dos_error) {
  machine().next_resize_error = dos_error;
}

void set_memory_available(std::uint16_t paragraphs) {
  machine().memory_available = paragraphs;
}

std::uint16_t memory_block_size() {
  return machine().memory_block;
}

void set_memory_block_size(std::uint16_t paragraphs) {
  machine().memory_block = paragraphs;
}

std::uint32_t call_count(std::uint8_t function) {
  return machine().calls[function];
}

void fail_call(std::uint8_t function, std::uint32_t nth, std::uint16_t dos_error,
               std::uint16_t extended_error) {
  machine().faults.push_back({function,
                              nth,
                              FaultKind::kDosError,
                              dos_error,
                              extended_error != 0 ? extended_error : dos_error,
                              {}});
}

void meet_critical_error(std::uint8_t function, std::uint32_t nth, const CriticalError& error) {
  machine().faults.push_back({function, nth, FaultKind::kCriticalError, 0, 0, error});
}

void inject_critical_error(const CriticalError& error) {
  meet_critical_error(kAnyFileCall, 1, error);
}

void limit_next_write(std::uint16_t bytes) {
  machine().write_limit = bytes;
}

// Every fault set for the call counts it; the first that is due meets it, a
// second one due waits for the next call.
std::uint16_t dos_call(std::uint8_t function) {
  Machine& m = machine();
  ++m.calls[function];
  std::optional<CallFault> due;
  for (auto fault = m.faults.begin(); fault != m.faults.end();) {
    if (!fault_applies(*fault, function)) {
      ++fault;
    } else if (fault->calls_left > 1) {
      --fault->calls_left;
      ++fault;
    } else if (!due) {
      due = *fault;
      fault = m.faults.erase(fault);
    } else {
      ++fault;
    }
  }
  if (!due) return 0;
  if (due->kind == FaultKind::kDosError) {
    record_dos_error(due->extended_error);
    return due->dos_error;
  }
  return answer_critical_error(due->critical);
}

std::uint16_t record_dos_error(std::uint16_t code) {
  machine().last_error = dos_errors::extended_error_of(code);
  return code;
}

namespace {

// The handler that vector 24h names answers (0 ignore, 1 retry, 2 abort,
// 3 fail); DOS's own handler fails.
std::uint8_t raise_critical_error(const CriticalError& error) {
  return dos_process::answer_critical_error(machine().handlers,
                                            machine().vectors[kCriticalErrorVector], error);
}

}  // namespace

// Ignore counts as fail: nothing was done.
std::uint16_t answer_critical_error(const CriticalError& error) {
  const std::uint8_t answer = raise_critical_error(error);
  if (answer == dos_errors::kRetryAnswer) return 0;
  if (answer == dos_errors::kAbortAnswer) exit_process(0);
  return record_dos_error(dos_errors::dos_error_of_critical(error.code));
}

}  // namespace platform::memory

namespace platform {

using memory::dos_call;
using memory::machine;

DosVersion dos_version() {
  dos_call(0x30);  // Get DOS version
  return {machine().dos_major, machine().dos_minor};
}

// The type-ahead buffer emptied, then one scripted key; none left: 0.
std::uint8_t flush_buffer_read_key() {
  dos_call(0x0C);  // Flush buffer and read keyboard, AL = 07h
  std::string& keys = machine().keys;
  if (keys.empty()) return 0;
  const auto key = static_cast<std::uint8_t>(keys.front());
  keys.erase(0, 1);
  return key;
}

DosResult resize_memory(std::uint16_t paragraphs) {
  dos_call(0x4A);  // Resize memory block, ES = PSP
  memory::Machine& m = machine();
  const std::uint16_t injected = m.next_resize_error;
  m.next_resize_error = 0;
  if (injected == kDosNotEnoughMemory || (injected == 0 && paragraphs > m.memory_available)) {
    return {m.memory_available, memory::record_dos_error(kDosNotEnoughMemory)};
  }
  if (injected != 0) return {0, memory::record_dos_error(injected)};
  m.memory_block = paragraphs;
  return {0, 0};
}

std::uint8_t ctrl_break_checking() {
  dos_call(0x33);  // Ctrl-Break checking, subfunction 00h: get
  return machine().ctrl_break;
}

void set_ctrl_break_checking(std::uint8_t on) {
  dos_call(0x33);  // Ctrl-Break checking, subfunction 01h: set
  machine().ctrl_break = on != 0 ? 1 : 0;
}

InterruptVector get_vector(std::uint8_t number) {
  dos_call(0x35);  // Get interrupt vector
  return machine().vectors[number];
}

void set_vector(std::uint8_t number, InterruptVector vector) {
  dos_call(0x25);  // Set interrupt vector
  machine().vectors[number] = vector;
}

InterruptVector vector_of(CriticalErrorHandler handler) {
  return memory::vector_of_handler({handler, nullptr});
}

InterruptVector vector_of(FaultHandler handler) {
  return memory::vector_of_handler({nullptr, handler});
}

void reset_disks() {
  dos_call(0x0D);  // Disk reset
}

void exit_process(std::uint8_t code) {
  dos_call(0x4C);  // Terminate with a return code
  memory::end_process(code, code);
}

// INT 20h: terminate the program.
void terminate_program() {
  memory::end_process(-1, 0);
}

const std::uint8_t* program_segment_prefix() {
  return machine().psp.data();
}

const char* environment_block() {
  return machine().environment.c_str();
}

std::uint16_t program_segment() {
  return dos_process::kPspSegment;
}

DataArea data_area() {
  return {machine().data_area.data(), memory::kDataAreaSize};
}

CodeLocation code_location(const void* return_address) {
  return dos_process::image_location(return_address, &__executable_start);
}

void mask_timer_interrupt(bool masked) {
  machine().timer_masked = masked;
}

// DOS writes the byte to standard output, through the console device when
// that is the screen.
void direct_console_output(std::uint8_t byte) {
  dos_call(0x06);  // Direct console output
  write_handle(1, &byte, 1);
}

}  // namespace platform
