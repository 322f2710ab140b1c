// Sequential text files on the POSIX machine, where the host shows: a file
// written is made anew, a created file's name is in lower case, and DOS
// names reach host files whatever their case, through directories of longer
// names.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "runtime/string_value.h"
#include "runtime/text_file.h"
#include "tests/support/bytes.h"
#include "tests/support/run_to_exit.h"
#include "tests/support/temporary_directory.h"

namespace {

using runtime::FileMode;
using tamrix::test::repeat;
using tamrix::test::run_program;
using tamrix::test::text_of;

namespace fs = std::filesystem;

runtime::StringVar line_read;

class PosixTextFileTest : public tamrix::test::InTemporaryDirectory {};

// The file of the name is made anew: another name of the old file (a hard
// link) keeps the old bytes.
TEST_F(PosixTextFileTest, AFileOpenedForWritingIsMadeAnew) {
  const std::string old_bytes = repeat('o', 3000);
  write_host_file("output.txt", old_bytes);
  ASSERT_EQ(link("output.txt", "other.txt"), 0);
  const auto record = run_program([&] {
    runtime::open_file(runtime::literal("output.txt"), 1, FileMode::kWriting);
    runtime::write_line(1, runtime::literal("new"));
    runtime::close_file(1);
  });
  EXPECT_EQ(record.error, 0);
  EXPECT_EQ(read_host_file("other.txt"), old_bytes);
  EXPECT_EQ(read_host_file("output.txt"), "new\r\n");
}

TEST_F(PosixTextFileTest, OpeningAMissingFileForWritingCreatesItEmpty) {
  const auto record = run_program([] {
    runtime::open_file(runtime::literal("NewFile.Txt"), 1, FileMode::kWriting);
    runtime::close_file(1);
  });
  EXPECT_EQ(record.error, 0);
  ASSERT_TRUE(fs::exists("newfile.txt")) << "a created file gets its name in lower case";
  EXPECT_EQ(fs::file_size("newfile.txt"), 0u);
}

// --- Host names ------------------------------------------------------------------

struct NameCase {
  const char* host_path;
  const char* dos_name;
};

TEST_F(PosixTextFileTest, NamesReachTheirHostFilesWhateverTheCase) {
  const std::vector<NameCase> cases = {
      {"Door.sys", "Door.sys"},
      {"Door.sys", "DOOR.SYS"},
      {"Door.sys", "door.sys"},
      {"DOOR.SYS", "Door.sys"},
      {"door.sys", "DOOR.SYS"},
      {"longdirectoryname/Data.Txt", "longdirectoryname\\data.txt"},
      {"longdirectoryname/Data.Txt", "LongDirectoryName/DATA.TXT"},
      {"node1/Door.sys", "node1\\Door.sys"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(std::string(row.host_path) + " opened as " + row.dos_name);
    fs::remove_all("node1");
    fs::remove_all("longdirectoryname");
    for (const char* name : {"Door.sys", "DOOR.SYS", "door.sys"}) fs::remove(name);
    const fs::path host = row.host_path;
    if (host.has_parent_path()) fs::create_directories(host.parent_path());
    write_host_file(host, "the right file\r\n");
    std::string line;
    const auto record = run_program([&] {
      runtime::open_file(runtime::literal(row.dos_name), 1, FileMode::kReading);
      runtime::read_line(1, line_read);
      line = text_of(line_read);
    });
    EXPECT_EQ(record.error, 0);
    EXPECT_EQ(line, "the right file");
  }
}

TEST_F(PosixTextFileTest, WritingAnExistingFileInAnotherCaseRewritesThatFile) {
  fs::create_directories("longdirectoryname");
  write_host_file("longdirectoryname/Tamrix.Dat", "old\r\n");
  const auto record = run_program([] {
    runtime::open_file(runtime::literal("longdirectoryname\\tamrix.dat"), 2, FileMode::kWriting);
    runtime::write_line(2, runtime::literal("new"));
    runtime::close_file(2);
  });
  EXPECT_EQ(record.error, 0);
  EXPECT_EQ(read_host_file("longdirectoryname/Tamrix.Dat"), "new\r\n");
  EXPECT_EQ(std::distance(fs::directory_iterator("longdirectoryname"), fs::directory_iterator()),
            1);
}

}  // namespace
