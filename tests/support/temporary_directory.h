// Each test in a fresh directory of its own, which is then drive C:'s current
// directory. The name is short: DOS sees directory names in 8.3 form.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace tamrix::test {

class InTemporaryDirectory : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  static std::string read_host_file(const std::filesystem::path& path);
  static void write_host_file(const std::filesystem::path& path, const std::string& bytes);

  std::filesystem::path directory_;

 private:
  std::filesystem::path previous_;
};

// The shipped command interpreter of this build: TAMRIX_COMMAND, else
// "command" beside TAMRIX_BINARY; empty when neither is set.
std::string shipped_interpreter();

}  // namespace tamrix::test
