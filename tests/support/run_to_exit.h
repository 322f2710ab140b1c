// Runs part of the program on a freshly booted machine until the run ends,
// and tells how it ended.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/posix/core.h"
#include "tests/support/bytes.h"  // hex() for the failure messages of the runs

namespace tamrix::test {

struct ExitRecord {
  int code = -2;            // the return code of 4Ch; -1 for INT 20h; -2 if the body returned
  int status = -2;          // the status the process ended with on the host; -2 likewise
  std::uint16_t error = 0;  // the current error when the run ended
  std::string output;       // what reached standard output (handle 1 and 06h) as a file
};

// Boots the machine with the setup (handle 0 an empty file and handle 1 a
// file kept in memory, unless the setup names descriptors of its own), runs
// the start-up, then the body, then the normal end, and catches the exit at
// the host's exit call.
ExitRecord run_program(const std::function<void()>& body, platform::posix::MachineSetup setup = {});

// Runs the body on the machine as it is (already booted and started), until
// it ends the run. If the body returns, the record's code is -2.
ExitRecord run_to_exit(const std::function<void()>& body);

// Boots the machine and runs the start-up, for tests that go on calling
// services directly; a run that ends inside fails the test.
void boot_and_start(platform::posix::MachineSetup setup = {});

// The setup with handle 0 an empty file and handle 1 a file kept in memory,
// where it names the test process's own standard input and output.
platform::posix::MachineSetup with_test_standard_handles(platform::posix::MachineSetup setup);

// The setup of a machine whose console is the terminal open on the
// descriptor: standard input and output on it, the screen drawn on it.
platform::posix::MachineSetup presenting_on(int terminal_fd);

// What reached handle 1 of the machine since boot, when its host descriptor is
// a regular file.
std::string standard_output();

}  // namespace tamrix::test
