/*
 * Runs code that ends the program, and brings control back to the test. The exit hook stores the
 * code and jumps to the setjmp point of the function that started the run, which then builds the
 * record or reports a failure. The jump point, the flag and the code are shared, so one run can be
 * active at a time.
 */
#include "tests/support/memory/memory_run.h"

#include <csetjmp>
#include <cstdlib>

#include "runtime/run_end.h"
#include "runtime/start_up.h"

namespace tamrix::test {
namespace {

std::jmp_buf exit_point;
bool exit_armed = false;
int exit_code = 0;

void catch_exit(int code) {
  // Unarmed, there is no live setjmp frame to jump to, so the process has to stop here.
  if (!exit_armed) {
    ADD_FAILURE() << "the run ended outside a test run, exit code " << code;
    std::abort();
  }
  exit_code = code;
  exit_armed = false;
  std::longjmp(exit_point, 1);
}

ExitRecord finish(bool ended) {
  ExitRecord record;
  record.code = ended ? exit_code : -2;
  record.error = runtime::current_error();
  record.output = platform::memory::captured_output();
  return record;
}

}  // namespace

ExitRecord run_program(const std::function<void()>& body,
                       const platform::memory::MachineSetup& setup) {
  platform::memory::boot(setup);
  platform::memory::set_exit_hook(catch_exit);
  exit_armed = true;
  // The first return is 0 and goes on to the run; the second, after the jump from catch_exit, is 1
  // and delivers the record.
  if (setjmp(exit_point) != 0) return finish(true);
  runtime::start_up();
  body();
  // The normal end leaves through the exit hook, which is why no return follows.
  runtime::normal_end();
}

ExitRecord run_to_exit(const std::function<void()>& body) {
  platform::memory::set_exit_hook(catch_exit);
  exit_armed = true;
  if (setjmp(exit_point) != 0) return finish(true);
  body();
  // The frame of the setjmp is about to go, so a later exit must not jump to it.
  exit_armed = false;
  return finish(false);
}

void boot_and_start(const platform::memory::MachineSetup& setup) {
  platform::memory::boot(setup);
  platform::memory::set_exit_hook(catch_exit);
  exit_armed = true;
  if (setjmp(exit_point) != 0) {
    ADD_FAILURE() << "the start-up ended the run, error " << runtime::current_error();
    return;
  }
  runtime::start_up();
  exit_armed = false;
}

void OnEmptyDisk::SetUp() {
  platform::memory::clear_disk();
  // The child script outlasts a test just as the disk does, so both are reset.
  platform::memory::set_child_script(nullptr);
}

void OnEmptyDisk::write_file(const std::string& path, const std::string& bytes,
                             std::uint8_t attributes) {
  platform::memory::put_file(path, bytes, attributes);
}

std::string OnEmptyDisk::read_file(const std::string& path) {
  return platform::memory::file_bytes(path).value_or("");
}

bool OnEmptyDisk::exists(const std::string& path) {
  return platform::memory::attributes_of(path).has_value();
}

}  // namespace tamrix::test
