// Runs part of the program on a freshly booted machine in memory until the
// run ends, and tells how it ended; the disk of each test starts empty.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "platform/memory/memory_machine.h"
#include "tests/support/bytes.h"  // hex() for the failure messages of the runs

namespace tamrix::test {

struct ExitRecord {
  int code = -2;            // exit code; -1 for INT 20h; -2 if the body returned
  std::uint16_t error = 0;  // the current error when the run ended
  std::string output;       // what reached standard output (handle 1 and 06h)
};

// Boots the machine with the setup, runs the start-up, then the body, then
// the normal end, and catches the exit.
ExitRecord run_program(const std::function<void()>& body,
                       const platform::memory::MachineSetup& setup = {});

// Runs the body on the machine as it is (already booted and started), until
// it ends the run. If the body returns, the record's code is -2.
ExitRecord run_to_exit(const std::function<void()>& body);

// Boots the machine and runs the start-up, for tests that go on calling
// services directly; a run that ends inside fails the test.
void boot_and_start(const platform::memory::MachineSetup& setup = {});

// Each test on an empty disk, with no child script.
class OnEmptyDisk : public ::testing::Test {
 protected:
  void SetUp() override;

  // Paths from the root of C:, as platform::memory reads them.
  static void write_file(const std::string& path, const std::string& bytes,
                         std::uint8_t attributes = 0);
  // The file's bytes; empty when there is no such file.
  static std::string read_file(const std::string& path);
  static bool exists(const std::string& path);
};

}  // namespace tamrix::test
