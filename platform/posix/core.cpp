// The machine's core: boot, PSP, environment, version, memory, vectors,
// keyboard and exit.
#include "platform/posix/core.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "platform/machine.h"
#include "platform/posix/diagnostics.h"
#include "platform/posix/handles.h"
#include "platform/posix/host_calls.h"
#include "platform/posix/node_check.h"
#include "platform/posix/presenter.h"
#include "platform/posix/run_account.h"
#include "platform/posix/terminal.h"
#include "platform/posix/transfers.h"
#include "platform/posix/video.h"
#include "platform/rules/dos_process.h"

// The first byte of the executable's image, from the linker.
extern "C" const char __executable_start;

namespace platform::posix {

CoreState& core() {
  static CoreState state;
  return state;
}

namespace {

void build_psp(const MachineSetup& setup) {
  std::array<std::uint8_t, kPspSize>& psp = core().psp;
  dos_process::lay_out_psp(psp, core().memory_available);
  for (const std::string& argument : setup.arguments) dos_process::add_to_tail(psp, argument);
}

void build_environment(const MachineSetup& setup) {
  std::string& block = core().environment;
  for (const std::string& entry : setup.environment) {
    block += entry;
    block += '\0';
  }
  block += '\0';
}

InterruptVector vector_of_handler(const ProgramHandler& handler) {
  std::vector<ProgramHandler>& handlers = core().handlers;
  const std::size_t index = dos_process::index_of(handlers, handler);
  if (index == handlers.size()) handlers.push_back(handler);
  return dos_process::handler_vector(index);
}

// One key from the terminal of handle 0 in raw mode, type-ahead flushed
// first; from a file or pipe, one byte. A key that sends several bytes is
// read whole, so that none of it is left for the shell.
// How long a key is awaited: TAMRIX_PROMPT_WAIT seconds, so that a caller
// who walked away does not hold the node; unset, as long as DOS waits.
int key_wait_milliseconds() {
  const char* text = std::getenv("TAMRIX_PROMPT_WAIT");
  if (text == nullptr || *text == '\0') return -1;
  char* end = nullptr;
  const long seconds = std::strtol(text, &end, 10);
  if (*end != '\0' || seconds < 0) return -1;
  return seconds > 86'400 ? 86'400'000 : static_cast<int>(seconds * 1000);
}

// No key within the wait is taken as a key of no value.
bool key_ready(int wait) {
  if (wait < 0) return true;
  pollfd input{core().keyboard.fd, POLLIN, 0};
  return again_on_interrupt([&] { return poll(&input, 1, wait); }) > 0;
}

std::uint8_t read_host_key() {
  KeyboardState& keyboard = core().keyboard;
  const int fd = keyboard.fd;
  const bool terminal = enter_raw_mode(fd, keyboard.cooked);
  if (terminal) {
    keyboard.raw_fd = fd;
    tcflush(fd, TCIFLUSH);
  }
  std::uint8_t key[32];
  ssize_t count = 0;
  if (key_ready(key_wait_milliseconds())) {
    count = again_on_interrupt([&] { return hosts().read(fd, key, terminal ? sizeof key : 1); });
  }
  restore_keyboard();
  return count > 0 ? key[0] : 0;
}

[[noreturn]] void end_process(std::uint8_t ending, std::uint8_t return_code) {
  send_standard_output();
  write_out_all_files();
  finish_presenter();
  restore_keyboard();
  core().ending = ending;
  core().return_code = return_code;
  // A check reports what a run would do, and leaves no line in the log.
  if (checking()) {
    hosts().exit(finish_check());
    std::abort();
  }
  write_run_log();
  // A run that told the sysop of a failure says so to its caller too.
  hosts().exit(run_failed() && return_code == 0 ? 1 : return_code);
  std::abort();
}

// A regular file that this process may execute.
bool is_program(const char* path) {
  struct stat status;
  return hosts().stat(path, &status) == 0 && S_ISREG(status.st_mode) &&
         hosts().access(path, X_OK) == 0;
}

}  // namespace

void boot(const MachineSetup& setup) {
  restore_keyboard();
  reset_diagnostics();
  reset_run_account();
  start_check(setup.check);
  core() = CoreState{};
  core().dos_major = setup.dos_major;
  core().dos_minor = setup.dos_minor;
  core().memory_available = std::min<std::uint16_t>(
      setup.memory_paragraphs, dos_process::kTopOfMemory - dos_process::kPspSegment);
  core().memory_block = core().memory_available;
  core().keyboard.fd = setup.input_fd;
  build_psp(setup);
  build_environment(setup);
  dos_process::set_initial_vectors(core().vectors);
  boot_video(setup);
  boot_files(setup);
}

std::vector<std::string> dos_environment(const char* const* host_environment,
                                         const std::string& interpreter) {
  std::vector<std::string> environment;
  bool has_comspec = false;
  for (const char* const* entry = host_environment; *entry != nullptr; ++entry) {
    environment.emplace_back(*entry);
    has_comspec = has_comspec || std::string_view(*entry).starts_with("COMSPEC=");
  }
  if (!has_comspec) environment.push_back("COMSPEC=" + interpreter);
  return environment;
}

std::string interpreter_for_program_in(const std::string& directory, const char* relative,
                                       const char* installed) {
  const std::filesystem::path program_directory(directory);
  for (const std::filesystem::path& candidate :
       {program_directory / "command", (program_directory / relative).lexically_normal()}) {
    if (is_program(candidate.c_str())) return candidate.string();
  }
  return installed;
}

std::string shipped_interpreter(const char* relative, const char* installed) {
  char executable[4096];
  const ssize_t length = hosts().readlink("/proc/self/exe", executable, sizeof executable - 1);
  if (length <= 0) return installed;
  std::string directory(executable, static_cast<std::size_t>(length));
  directory.resize(directory.rfind('/') + 1);
  return interpreter_for_program_in(directory, relative, installed);
}

std::uint8_t raise_critical_error(const CriticalError& error) {
  return dos_process::answer_critical_error(core().handlers, core().vectors[kCriticalErrorVector],
                                            error);
}

void restore_keyboard() {
  KeyboardState& keyboard = core().keyboard;
  if (keyboard.raw_fd < 0) return;
  restore_settings(keyboard.raw_fd, keyboard.cooked);
  keyboard.raw_fd = -1;
}

}  // namespace platform::posix

namespace platform {

using posix::core;

// 30h: get DOS version.
DosVersion dos_version() {
  return {core().dos_major, core().dos_minor};
}

// 0Ch: flush buffer and read keyboard, AL = 07h. The type-ahead buffer
// emptied, then one key read without echo and without a Ctrl-C test.
std::uint8_t flush_buffer_read_key() {
  // A check awaits no key.
  if (posix::checking()) return 0;
  posix::present_screen();
  return posix::read_host_key();
}

// 4Ah: resize memory block, ES = PSP.
DosResult resize_memory(std::uint16_t paragraphs) {
  if (paragraphs > core().memory_available) return {core().memory_available, kDosNotEnoughMemory};
  core().memory_block = paragraphs;
  return {0, 0};
}

// 33h: Ctrl-Break checking, subfunction 00h: get.
std::uint8_t ctrl_break_checking() {
  return core().ctrl_break;
}

// 33h: Ctrl-Break checking, subfunction 01h: set.
void set_ctrl_break_checking(std::uint8_t on) {
  core().ctrl_break = on != 0 ? 1 : 0;
}

// 35h: get interrupt vector.
InterruptVector get_vector(std::uint8_t number) {
  return core().vectors[number];
}

// 25h: set interrupt vector.
void set_vector(std::uint8_t number, InterruptVector vector) {
  core().vectors[number] = vector;
}

InterruptVector vector_of(CriticalErrorHandler handler) {
  return posix::vector_of_handler({handler, nullptr});
}

InterruptVector vector_of(FaultHandler handler) {
  return posix::vector_of_handler({nullptr, handler});
}

// 0Dh: disk reset. Every write has reached the host already.
void reset_disks() {}

// 4Ch: terminate with a return code.
void exit_process(std::uint8_t code) {
  posix::end_process(posix::kEndedByFunction4C, code);
}

// INT 20h: terminate the program.
void terminate_program() {
  posix::end_process(posix::kEndedByInt20, 0);
}

const std::uint8_t* program_segment_prefix() {
  return core().psp.data();
}

const char* environment_block() {
  return core().environment.c_str();
}

std::uint16_t program_segment() {
  return dos_process::kPspSegment;
}

DataArea data_area() {
  return {core().data_area.data(), posix::kDataAreaSize};
}

CodeLocation code_location(const void* return_address) {
  return dos_process::image_location(return_address, &__executable_start);
}

void mask_timer_interrupt(bool masked) {
  core().timer_masked = masked;
}

// 06h: direct console output. DOS writes the byte to standard output,
// through the console device when that is the screen.
void direct_console_output(std::uint8_t byte) {
  write_handle(1, &byte, 1);
}

}  // namespace platform
