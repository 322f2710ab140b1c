// Runs part of the program on a freshly booted machine until the run ends,
// and tells how it ended.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/posix/machine_control.h"

namespace tamrix::test {

struct ExitRecord {
  int code = -2;            // exit code; -1 for INT 20h; -2 if the body returned
  std::uint16_t error = 0;  // the current error when the run ended
  std::string output;       // what reached standard output (handle 1 and 06h)
};

// Boots the machine with the setup (standard output captured as a file unless
// the setup says otherwise), runs the start-up, then the body, then the normal
// end, and catches the exit.
ExitRecord run_program(const std::function<void()>& body, platform::posix::MachineSetup setup = {});

// Runs the body on the machine as it is (already booted and started), until
// it ends the run. If the body returns, the record's code is -2.
ExitRecord run_to_exit(const std::function<void()>& body);

// Boots the machine and runs the start-up, for tests that go on calling
// services directly; a run that ends inside fails the test.
void boot_and_start(platform::posix::MachineSetup setup = {});

// Bytes shown as hex, for failure messages.
std::string hex(const std::string& bytes);

}  // namespace tamrix::test
