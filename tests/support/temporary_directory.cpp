#include "tests/support/temporary_directory.h"

#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace tamrix::test {

void InTemporaryDirectory::SetUp() {
  std::string pattern = (std::filesystem::temp_directory_path() / "ttXXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  directory_ = pattern;
  previous_ = std::filesystem::current_path();
  std::filesystem::current_path(directory_);
}

void InTemporaryDirectory::TearDown() {
  if (directory_.empty()) return;  // skipped before its set-up
  std::filesystem::current_path(previous_);
  std::filesystem::remove_all(directory_);
}

std::string InTemporaryDirectory::read_host_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void InTemporaryDirectory::write_host_file(const std::filesystem::path& path,
                                           const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string shipped_interpreter() {
  if (const char* command = std::getenv("TAMRIX_COMMAND")) return command;
  const char* binary = std::getenv("TAMRIX_BINARY");
  if (binary == nullptr) return "";
  return (std::filesystem::path(binary).parent_path() / "command").string();
}

}  // namespace tamrix::test
