// The node guard looks its names up as every other step does: a name that it
// cannot look up (two spellings of the database or the work file, a missing
// directory) stops the run with one line, never a run without the lock; a
// database found as TAMRIX.DAT is checked after the replacement under the
// name that REN gave it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

#include "platform/machine.h"
#include "tests/support/run_to_exit.h"
#include "tests/support/temporary_directory.h"

namespace {

namespace fs = std::filesystem;

std::set<std::string> entries(const fs::path& directory) {
  std::set<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

class GuardNames : public tamrix::test::InTemporaryDirectory {
 protected:
  void SetUp() override {
    InTemporaryDirectory::SetUp();
    tamrix::test::boot_and_start();
  }
  void TearDown() override {
    platform::unlock_node();
    InTemporaryDirectory::TearDown();
  }
};

struct Unresolved {
  const char* title;
  std::set<std::string> files;
  const char* database;
  const char* named;   // in the line
  const char* second;  // removed to leave names that can be looked up
};

TEST_F(GuardNames, ANameThatCannotBeLookedUpStopsTheRun) {
  const Unresolved rows[] = {
      {"two databases", {"TAMRIX.DAT", "tamrix.dat"}, "TAMRIX.DAT", "TAMRIX.DAT is ambiguous: ",
       "tamrix.dat"},
      {"two work files", {"tamrix.dat", "TAMRIX.TMP", "Tamrix.tmp"}, "TAMRIX.DAT",
       "TAMRIX.TMP is ambiguous: ", "Tamrix.tmp"},
      {"no directory", {"tamrix.dat"}, "NODIR\\TAMRIX.DAT",
       "NODIR\\TAMRIX.DAT: cannot be looked up in ", nullptr},
  };
  for (const Unresolved& row : rows) {
    SCOPED_TRACE(row.title);
    for (const fs::directory_entry& entry : fs::directory_iterator(directory_)) {
      fs::remove(entry.path());
    }
    for (const std::string& name : row.files) write_host_file(name, name + "\r\n");
    testing::internal::CaptureStderr();
    const platform::DosResult refused = platform::lock_node(row.database, "TAMRIX.TMP", 1);
    const std::string line = testing::internal::GetCapturedStderr();
    EXPECT_EQ(refused.error, platform::kDosAccessDenied);
    EXPECT_EQ(line.rfind(std::string("tamrix: ") + row.named, 0), 0u) << line;
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
    EXPECT_EQ(entries(directory_), row.files);
    // Nothing is held: the next run with names it can look up takes the lock.
    if (row.second != nullptr) fs::remove(directory_ / row.second);
    tamrix::test::boot_and_start();
    EXPECT_EQ(platform::lock_node("TAMRIX.DAT", "TAMRIX.TMP", 1).error, 0);
    platform::unlock_node();
  }
}

TEST_F(GuardNames, TheOutcomeIsCheckedUnderTheNamesAsTheyStandThen) {
  write_host_file("TAMRIX.DAT", "old\r\n");
  ASSERT_EQ(platform::lock_node("TAMRIX.DAT", "TAMRIX.TMP", 1).error, 0);
  // What DEL and REN leave: the new database under the lower-case name.
  fs::remove(directory_ / "TAMRIX.DAT");
  write_host_file("tamrix.dat", "new\r\n");
  testing::internal::CaptureStderr();
  platform::check_replacement();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  platform::unlock_node();
}

}  // namespace
