// The file-name service on the POSIX machine: the full path that it makes of
// a name opens the host file that the name rules say, and no other.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/machine.h"
#include "platform/rules/dos_name.h"
#include "runtime/file_name.h"
#include "runtime/string_value.h"
#include "tests/support/name_rules.h"
#include "tests/support/run_to_exit.h"
#include "tests/support/temporary_directory.h"

namespace {

namespace fs = std::filesystem;

// The full path the service made of a name, or "error N" (a device does not
// come up here).
std::string classify(const std::string& name) {
  tamrix::test::boot_and_start();
  runtime::FileName result{};
  const tamrix::test::ExitRecord exit = tamrix::test::run_to_exit(
      [&] { runtime::classify_file_name(runtime::literal(std::string_view(name)), result); });
  if (exit.code != -2) return "error " + std::to_string(exit.error);
  return std::string(result.path, result.path_length);
}

std::string dos_current_directory() {
  char directory[64] = {};
  EXPECT_EQ(platform::current_directory(0, directory).error, 0);
  return directory;
}

// The full path that the service makes of a name opens the host file that the
// name rules say, and no other.
class PosixFileNameRules : public tamrix::test::InTemporaryDirectory {};

std::string upper_case(std::string text) {
  for (char& c : text) c = platform::dos_name::upper(c);
  return text;
}

TEST_F(PosixFileNameRules, TheFullPathOpensTheFileTheNameRulesGive) {
  tamrix::test::boot_and_start();
  const std::string directory = "C:\\" + dos_current_directory() + "\\";
  for (const tamrix::test::NameRule& rule : tamrix::test::name_rules()) {
    SCOPED_TRACE(rule.title + ", name \"" + rule.dos_name + "\"");
    tamrix::test::make_entries(directory_, rule);
    const std::string full_path = classify(rule.dos_name);
    EXPECT_EQ(full_path, directory + upper_case(rule.dos_name));
    testing::internal::CaptureStderr();
    const platform::DosResult opened = platform::open_file(full_path.c_str(), 0);
    const std::string diagnostic = testing::internal::GetCapturedStderr();
    if (rule.error == 0 && fs::is_directory(directory_ / rule.reaches)) {
      // DOS opens no directory for data; the sysop is told which it was.
      EXPECT_EQ(opened.error, 5);
      EXPECT_NE(diagnostic.find((directory_ / rule.reaches).string() + ": a directory"),
                std::string::npos)
          << diagnostic;
      continue;
    }
    if (rule.error == 0) {
      ASSERT_EQ(opened.error, 0);
      std::string bytes(64, '\0');
      const platform::DosResult read = platform::read_handle(
          opened.value, bytes.data(), static_cast<std::uint16_t>(bytes.size()));
      platform::close_handle(opened.value);
      bytes.resize(read.value);
      EXPECT_EQ(bytes, read_host_file(directory_ / rule.reaches));
    } else {
      EXPECT_EQ(opened.error, rule.error);
    }
    EXPECT_EQ(diagnostic.empty(), rule.named.empty()) << diagnostic;
    for (const std::string& entry : rule.named) {
      EXPECT_NE(diagnostic.find((directory_ / entry).string() + " "), std::string::npos)
          << diagnostic;
    }
  }
}

}  // namespace
