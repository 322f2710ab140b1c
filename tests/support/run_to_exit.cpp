#include "tests/support/run_to_exit.h"

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>

#include "runtime/run_end.h"
#include "runtime/start_up.h"

namespace tamrix::test {
namespace {

std::jmp_buf exit_point;
bool exit_armed = false;
int exit_code = 0;

void catch_exit(int code) {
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
  record.output = platform::posix::captured_output();
  return record;
}

platform::posix::MachineSetup for_test(platform::posix::MachineSetup setup) {
  if (setup.output == platform::posix::StandardHandle::host) {
    setup.output = platform::posix::StandardHandle::file;
  }
  if (setup.input == platform::posix::StandardHandle::host) {
    setup.input = platform::posix::StandardHandle::file;
  }
  return setup;
}

}  // namespace

ExitRecord run_program(const std::function<void()>& body, platform::posix::MachineSetup setup) {
  platform::posix::boot(for_test(std::move(setup)));
  platform::posix::set_exit_hook(catch_exit);
  exit_armed = true;
  if (setjmp(exit_point) != 0) return finish(true);
  runtime::start_up();
  body();
  runtime::normal_end();
}

ExitRecord run_to_exit(const std::function<void()>& body) {
  platform::posix::set_exit_hook(catch_exit);
  exit_armed = true;
  if (setjmp(exit_point) != 0) return finish(true);
  body();
  exit_armed = false;
  return finish(false);
}

void boot_and_start(platform::posix::MachineSetup setup) {
  platform::posix::boot(for_test(std::move(setup)));
  platform::posix::set_exit_hook(catch_exit);
  exit_armed = true;
  if (setjmp(exit_point) != 0) {
    ADD_FAILURE() << "the start-up ended the run, error " << runtime::current_error();
    return;
  }
  runtime::start_up();
  exit_armed = false;
}

std::string hex(const std::string& bytes) {
  std::string text;
  char piece[4];
  for (unsigned char byte : bytes) {
    std::snprintf(piece, sizeof piece, "%02X ", byte);
    text += piece;
  }
  return text;
}

}  // namespace tamrix::test
