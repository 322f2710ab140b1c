#include "tests/support/run_to_exit.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csetjmp>

#include "platform/posix/core.h"
#include "platform/posix/handles.h"
#include "platform/posix/host_calls.h"
#include "runtime/run_end.h"
#include "runtime/start_up.h"
#include "tests/support/host_faults.h"

namespace tamrix::test {
namespace {

std::jmp_buf exit_point;
int exit_status = 0;

// The host's exit for the length of a run: back to the test, with the status.
[[noreturn]] void catch_exit(int status) {
  exit_status = status;
  std::longjmp(exit_point, 1);
}

// An end of the process outside a test run fails the test.
[[noreturn]] void refuse_exit(int status) {
  ADD_FAILURE() << "the run ended outside a test run, exit status " << status;
  std::abort();
}

// A file of the test process in memory, empty, at its start.
int empty_memory_file(int& fd, const char* name) {
  if (fd < 0) fd = memfd_create(name, MFD_CLOEXEC);
  EXPECT_GE(fd, 0) << name;
  EXPECT_EQ(ftruncate(fd, 0), 0);
  lseek(fd, 0, SEEK_SET);
  return fd;
}

ExitRecord finish(bool ended) {
  ExitRecord record;
  const platform::posix::CoreState& core = platform::posix::core();
  const bool int20 = core.ending == platform::posix::kEndedByInt20;
  record.code = !ended ? -2 : int20 ? -1 : core.return_code;
  record.status = ended ? exit_status : -2;
  record.error = runtime::current_error();
  record.output = standard_output();
  return record;
}

void boot_for_test(platform::posix::MachineSetup setup) {
  platform::posix::hosts().exit = refuse_exit;
  platform::posix::boot(with_test_standard_handles(std::move(setup)));
}

}  // namespace

// Standard input and output of the test process stay out of the run.
platform::posix::MachineSetup with_test_standard_handles(platform::posix::MachineSetup setup) {
  static int input = -1;
  static int output = -1;
  if (setup.input_fd == STDIN_FILENO) setup.input_fd = empty_memory_file(input, "standard input");
  if (setup.output_fd == STDOUT_FILENO) {
    setup.output_fd = empty_memory_file(output, "standard output");
  }
  return setup;
}

platform::posix::MachineSetup presenting_on(int terminal_fd) {
  platform::posix::MachineSetup setup;
  setup.input_fd = terminal_fd;
  setup.output_fd = terminal_fd;
  setup.present_on_terminal = true;
  setup.terminal_fd = terminal_fd;
  return setup;
}

std::string standard_output() {
  const int fd = platform::posix::files().handles[1].fd;
  struct stat status {};
  if (fd < 0 || fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return "";
  std::string bytes(static_cast<std::size_t>(status.st_size), '\0');
  const ssize_t got = pread(fd, bytes.data(), bytes.size(), 0);
  bytes.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
  return bytes;
}

ExitRecord run_program(const std::function<void()>& body, platform::posix::MachineSetup setup) {
  boot_for_test(std::move(setup));
  return run_to_exit([&] {
    runtime::start_up();
    body();
    runtime::normal_end();
  });
}

ExitRecord run_to_exit(const std::function<void()>& body) {
  const SwappedHostCall ending(platform::posix::hosts().exit, catch_exit);
  if (setjmp(exit_point) != 0) return finish(true);
  body();
  return finish(false);
}

void boot_and_start(platform::posix::MachineSetup setup) {
  boot_for_test(std::move(setup));
  const ExitRecord start = run_to_exit([] { runtime::start_up(); });
  if (start.code != -2) ADD_FAILURE() << "the start-up ended the run, error " << start.error;
}

}  // namespace tamrix::test
