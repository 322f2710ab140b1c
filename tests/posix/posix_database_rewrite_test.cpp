// Rewriting the caller database on the POSIX machine with the interpreter
// that the build ships, started for real: the work file takes the
// database's place among the host files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/caller_record.h"
#include "app/database_rewrite.h"
#include "app/drop_file.h"
#include "platform/posix/core.h"
#include "runtime/string_value.h"
#include "tests/support/caller_rows.h"
#include "tests/support/run_to_exit.h"
#include "tests/support/temporary_directory.h"

namespace {

namespace fs = std::filesystem;
using runtime::literal;
using tamrix::test::record_line;
using tamrix::test::text_of;

// Rewrites one caller's line in tamrix.dat through a command interpreter named by COMSPEC, then
// reads the host file back to check it. One test writes a two-line database and assigns the
// caller's fields itself; the other copies the example node and reads the fields from its
// DOOR.SYS. In both, the fields become a record and the record goes to the rewrite, all inside
// run_to_exit, so the error number is at hand if the run ends early. Without TAMRIX_COMMAND both
// tests are skipped.
class PosixDatabaseRewriteTest : public tamrix::test::InTemporaryDirectory {};

// With the interpreter that the build ships, the work file takes the
// database's place.
platform::posix::MachineSetup with_shipped_interpreter() {
  platform::posix::MachineSetup setup;
  const char* command = std::getenv("TAMRIX_COMMAND");
  if (command != nullptr) setup.environment = {std::string("COMSPEC=") + command};
  return setup;
}

TEST_F(PosixDatabaseRewriteTest, WorkFileReplacesTheDatabase) {
  if (std::getenv("TAMRIX_COMMAND") == nullptr) GTEST_SKIP() << "TAMRIX_COMMAND not set";
  write_host_file("tamrix.dat",
                  record_line("Ray Pulaski") + "\r\n" + record_line("John Smith") + "\r\n");
  tamrix::test::boot_and_start(with_shipped_interpreter());
  app::CallerFields fields;
  app::CallerRecord record;
  app::RewriteState rewrite_state;
  const tamrix::test::ExitRecord exit = tamrix::test::run_to_exit([&] {
    tamrix::test::assign_fields(tamrix::test::Caller{}, fields);
    app::build_caller_record(fields, record);
    app::rewrite_database(record, rewrite_state);
  });
  ASSERT_EQ(exit.code, -2) << "error " << exit.error;
  // The first line must survive byte for byte, and the new record must stand where John Smith's
  // old line was, not after it.
  EXPECT_EQ(read_host_file("tamrix.dat"),
            record_line("Ray Pulaski") + "\r\n" + text_of(record.record) + "\r\n");
  EXPECT_FALSE(fs::exists("tamrix.tmp"));
}

TEST_F(PosixDatabaseRewriteTest, ExampleNode) {
  const char* source = std::getenv("TAMRIX_SOURCE_DIR");
  if (source == nullptr || std::getenv("TAMRIX_COMMAND") == nullptr) {
    GTEST_SKIP() << "TAMRIX_SOURCE_DIR or TAMRIX_COMMAND not set";
  }
  // Without options, fs::copy takes the files directly inside the node directory and leaves out
  // its subdirectories.
  fs::copy(fs::path(source) / "examples" / "node", directory_);
  // Read before the rewrite, because the old content is gone afterwards and the comparison needs
  // both.
  const std::string before = read_host_file("tamrix.dat");
  tamrix::test::boot_and_start(with_shipped_interpreter());
  app::CallerFields fields;
  app::CallerRecord record;
  app::RewriteState rewrite_state;
  const tamrix::test::ExitRecord exit = tamrix::test::run_to_exit([&] {
    app::read_caller_fields(literal("DOOR.SYS"), fields);
    app::build_caller_record(fields, record);
    app::rewrite_database(record, rewrite_state);
  });
  ASSERT_EQ(exit.code, -2) << "error " << exit.error;
  tamrix::test::expect_example_node_rewritten(before, read_host_file("tamrix.dat"),
                                              text_of(record.record));
  EXPECT_FALSE(fs::exists("tamrix.tmp"));
}

}  // namespace
