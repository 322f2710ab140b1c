// DOS names on the POSIX machine: DOS paths resolved component by component,
// DOS's devices by name, and drive C:'s current directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/machine.h"
#include "platform/posix/paths.h"
#include "platform/rules/dos_name.h"
#include "tests/support/name_rules.h"
#include "tests/support/temporary_directory.h"

namespace {

using platform::posix::DosDevice;
using platform::posix::find_device;
using platform::posix::resolve_dos_path;

// A fresh directory to work in, made the current one, with a name that is its
// own 8.3 form.
class WorkDirectory : public tamrix::test::InTemporaryDirectory {
 protected:
  void SetUp() override {
    InTemporaryDirectory::SetUp();
    work_ = directory_.string();
  }
  void make_file(const std::string& name) { std::ofstream(work_ + "/" + name) << name; }
  void make_directory(const std::string& name) {
    std::filesystem::create_directories(work_ + "/" + name);
  }
  // The work directory as DOS names it from the root.
  std::string dos_work() {
    char directory[64];
    EXPECT_EQ(platform::current_directory(0, directory).error, 0);
    return std::string("C:\\") + directory;
  }

  std::string work_;
};

struct ResolveRow {
  std::string dos_path;
  std::string host;  // under the work directory; unchecked for errors 3 and 5
  std::uint16_t error;
};

class ResolveDosPath : public WorkDirectory {
 protected:
  void SetUp() override {
    WorkDirectory::SetUp();
    for (const char* name :
         {"Door.sys", "DATA.txt", "Data.TXT", "data.txt", "EXACT.TXT", "exact.txt", "abcdefghijk1",
          "ABCDEFGHIJK9", "abcdefghijk2", "longdirn.ame", "longdirname", "readme.markdown", "a.b.c",
          ".hidden", "plain"}) {
      make_file(name);
    }
    make_directory("LongDirectoryName");
    make_file("LongDirectoryName/inner.txt");
    make_directory("Sub");
    make_file("Sub/File.Txt");
  }
};

TEST_F(ResolveDosPath, FindsAFileByNameAndCaseADirectoryAlsoByShortForm) {
  const std::string work = dos_work();
  const ResolveRow rows[] = {
      // the one file of that name without regard to case; a directory also
      // by 8.3 form, a file never
      {"Door.sys", "Door.sys", 0},
      {"DOOR.SYS", "Door.sys", 0},
      {"README.MAR", "readme.mar", 2},
      {"LONGDIRE.CTO\\INNER.TXT", "LongDirectoryName/inner.txt", 0},
      // several spellings are ambiguous, the exact one too
      {"EXACT.TXT", "", 5},
      {"exact.txt", "", 5},
      {"Exact.Txt", "", 5},
      {"DATA.TXT", "", 5},
      {"ABCDEFGH.IJK", "abcdefgh.ijk", 2},
      {"LONGDIRN.AME", "longdirn.ame", 0},
      // names without an 8.3 form are still found by name
      {"A.B.C", "a.b.c", 0},
      {".HIDDEN", ".hidden", 0},
      // a missing file: its host path in lower case; a missing directory
      {"MISSING.TXT", "missing.txt", 2},
      {"LONGFILENAME.TEXT", "longfile.tex", 2},
      {"NEW.TXT ", "new.txt", 2},
      // blanks at the end of a name are DOS's padding
      {"DOOR.SYS ", "Door.sys", 0},
      {"PLAIN ", "plain", 0},
      {"SUB\\NEW.TXT", "Sub/new.txt", 2},
      {"NODIR\\FILE.TXT", "", 3},
      {"SUB\\NEWDIR\\NEW.TXT", "", 3},
      {"PLAIN\\X", "", 3},
      // separators, "." and ".."
      {"sub/file.txt", "Sub/File.Txt", 0},
      {"SUB\\.\\FILE.TXT", "Sub/File.Txt", 0},
      {"SUB\\..\\DOOR.SYS", "Door.sys", 0},
      {"SUB\\\\FILE.TXT", "Sub/File.Txt", 0},
      // drive C: and full paths
      {"C:DOOR.SYS", "Door.sys", 0},
      {"c:door.sys", "Door.sys", 0},
      {work + "\\DOOR.SYS", "Door.sys", 0},
      {work + "\\SUB\\FILE.TXT", "Sub/File.Txt", 0},
      {work + "\\SUB\\..\\..\\" + work.substr(work.rfind('\\') + 1) + "\\DOOR.SYS", "Door.sys", 0},
      {"C:\\..\\DOOR.SYS", "", 3},
      // drive D: is the work directory; no other drive exists
      {"D:\\DOOR.SYS", "Door.sys", 0},
      {"d:sub\\file.txt", "Sub/File.Txt", 0},
      {"D:\\SUB\\..\\PLAIN", "plain", 0},
      {"D:\\..\\DOOR.SYS", "", 3},
      {"E:\\DOOR.SYS", "", 3},
      // a host path names the same file
      {work_ + "/Door.sys", "Door.sys", 0},
      {work_ + "/sub/FILE.TXT", "Sub/File.Txt", 0},
  };
  for (const ResolveRow& row : rows) {
    testing::internal::CaptureStderr();
    const platform::posix::HostPath resolved = resolve_dos_path(row.dos_path.c_str());
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(resolved.error, row.error) << "DOS path: " << row.dos_path;
    if (row.error == 0 || row.error == 2) {
      EXPECT_EQ(resolved.path, work_ + "/" + row.host) << "DOS path: " << row.dos_path;
    }
  }
}

TEST_F(WorkDirectory, TheWorkingDirectoryIsWhatItsDosNameStandsFor) {
  // Both have the 8.3 form TAMRIX-N.ODE.
  for (const char* node : {"tamrix-node-1", "tamrix-node-2"}) {
    make_directory(node);
    make_file(std::string(node) + "/tamrix.dat");
  }
  ASSERT_EQ(chdir("tamrix-node-2"), 0);
  const std::string node = work_ + "/tamrix-node-2/tamrix.dat";
  const std::string full = dos_work() + "\\TAMRIX.DAT";
  EXPECT_EQ(full.substr(full.size() - 24), "\\TAMRIX-N.ODE\\TAMRIX.DAT");
  EXPECT_EQ(resolve_dos_path(full.c_str()).path, node);
  EXPECT_EQ(resolve_dos_path("..\\TAMRIX-N.ODE\\TAMRIX.DAT").path, node);
  EXPECT_EQ(resolve_dos_path("..\\TAMRIX~1").path, work_ + "/tamrix~1");
  // Elsewhere the form names neither, and the sysop is told of both.
  ASSERT_EQ(chdir(".."), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(resolve_dos_path("TAMRIX-N.ODE\\TAMRIX.DAT").error, 3);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "tamrix: TAMRIX-N.ODE: ambiguous, both " + work_ + "/tamrix-node-1 and " + work_ +
                "/tamrix-node-2 have the 8.3 form TAMRIX-N.ODE; rename one of them\n");
}

std::string upper_case(std::string text) {
  for (char& c : text) c = platform::dos_name::upper(c);
  return text;
}

TEST_F(WorkDirectory, NameRules) {
  for (const tamrix::test::NameRule& rule : tamrix::test::name_rules()) {
    tamrix::test::make_entries(work_, rule);
    for (const std::string& dos_name : {rule.dos_name, upper_case(rule.dos_name)}) {
      SCOPED_TRACE(rule.title + ", DOS name \"" + dos_name + "\"");
      testing::internal::CaptureStderr();
      const platform::posix::HostPath resolved = resolve_dos_path(dos_name.c_str());
      const std::string diagnostic = testing::internal::GetCapturedStderr();
      EXPECT_EQ(resolved.error, rule.error);
      if (rule.error == 0 || rule.error == 2) {
        EXPECT_EQ(resolved.path, work_ + "/" + rule.reaches);
      }
      if (rule.named.empty()) {
        EXPECT_EQ(diagnostic, "");
        continue;
      }
      // One line, naming each host directory.
      EXPECT_EQ(diagnostic.rfind("tamrix: ", 0), 0u) << diagnostic;
      EXPECT_EQ(std::count(diagnostic.begin(), diagnostic.end(), '\n'), 1) << diagnostic;
      for (const std::string& entry : rule.named) {
        EXPECT_NE(diagnostic.find(work_ + "/" + entry + " "), std::string::npos) << diagnostic;
      }
    }
  }
}

TEST_F(WorkDirectory, AFileMadeForALongDosNameIsFoundByItAgain) {
  const platform::posix::HostPath missing = resolve_dos_path("LONGFILE.NAME");
  EXPECT_EQ(missing.error, 2);
  ASSERT_EQ(missing.path, work_ + "/longfile.nam");
  make_file("longfile.nam");
  const platform::posix::HostPath found = resolve_dos_path("LONGFILE.NAME");
  EXPECT_EQ(found.error, 0);
  EXPECT_EQ(found.path, missing.path);
}

TEST_F(ResolveDosPath, NamesTheRootAndTheCurrentDirectory) {
  EXPECT_EQ(resolve_dos_path("C:\\").path, "/");
  EXPECT_EQ(resolve_dos_path("\\").path, "/");
  EXPECT_EQ(resolve_dos_path("").path, work_);
  EXPECT_EQ(resolve_dos_path("C:").path, work_);
  EXPECT_EQ(resolve_dos_path("SUB\\").path, work_ + "/Sub");
  EXPECT_EQ(resolve_dos_path("SUB\\..").path, work_);
}

TEST_F(ResolveDosPath, TakesAnAbsoluteHostPathAsDriveC) {
  EXPECT_EQ(resolve_dos_path("/bin/sh").path, "/bin/sh");
  EXPECT_EQ(resolve_dos_path("/bin/sh").error, 0);
  EXPECT_EQ(resolve_dos_path("C:\\BIN\\SH").path, "/bin/sh");
}

struct DeviceRow {
  const char* dos_path;
  DosDevice device;
  std::uint16_t error;
};

TEST_F(ResolveDosPath, FindsDosDevicesByTheLastComponent) {
  const DeviceRow rows[] = {
      {"NUL", DosDevice::kNull, 0},          {"nul.txt", DosDevice::kNull, 0},
      {"C:\\NUL", DosDevice::kNull, 0},      {"C:NUL", DosDevice::kNull, 0},
      {"SUB\\NUL.DAT", DosDevice::kNull, 0}, {"/dev/nul", DosDevice::kNull, 0},
      {"CON", DosDevice::kConsole, 0},       {"sub/Con.Txt", DosDevice::kConsole, 0},
      {"PRN", DosDevice::kPrinter, 0},       {"LPT1", DosDevice::kPrinter, 0},
      {"AUX", DosDevice::kSerial, 0},        {"COM3", DosDevice::kSerial, 0},
      {"NODIR\\NUL", DosDevice::kNone, 3},   {"PLAIN\\NUL", DosDevice::kNone, 3},
      {"CONFIG.SYS", DosDevice::kNone, 0},   {"NULL", DosDevice::kNone, 0},
      {"COM5", DosDevice::kNone, 0},         {"NUL\\X", DosDevice::kNone, 0},
  };
  for (const DeviceRow& row : rows) {
    const platform::posix::DeviceLookup found = find_device(row.dos_path);
    EXPECT_EQ(static_cast<int>(found.device), static_cast<int>(row.device))
        << "DOS path: " << row.dos_path;
    EXPECT_EQ(found.error, row.error) << "DOS path: " << row.dos_path;
  }
}

TEST_F(WorkDirectory, CurrentDirectoryIsTheHostsIn83Form) {
  // The work directory's components are short and without dots.
  std::string expected = work_.substr(1) + "\\LONGDIRE.CTO\\SUB.DIR";
  std::replace(expected.begin(), expected.end(), '/', '\\');
  std::transform(expected.begin(), expected.end(), expected.begin(), ::toupper);
  make_directory("LongDirectoryName/sub.directory");
  ASSERT_EQ(chdir("LongDirectoryName/sub.directory"), 0);
  char directory[64];
  for (const std::uint8_t drive : {0, 3}) {
    const platform::DosResult result = platform::current_directory(drive, directory);
    EXPECT_EQ(result.error, 0) << "drive " << int{drive};
    EXPECT_EQ(std::string(directory), expected) << "drive " << int{drive};
  }
  EXPECT_EQ(platform::current_drive(), 2);
}

TEST_F(WorkDirectory, CurrentDirectoryAtTheRootIsEmpty) {
  ASSERT_EQ(chdir("/"), 0);
  char directory[64] = "x";
  EXPECT_EQ(platform::current_directory(0, directory).error, 0);
  EXPECT_STREQ(directory, "");
}

TEST_F(WorkDirectory, DriveDIsTheWorkingDirectoryNoOtherDriveExists) {
  char directory[64] = "x";
  EXPECT_EQ(platform::current_directory(4, directory).error, 0);
  EXPECT_STREQ(directory, "");
  for (const std::uint8_t drive : {1, 2, 5, 26}) {
    EXPECT_EQ(platform::current_directory(drive, directory).error, 15) << "drive " << int{drive};
    EXPECT_EQ(platform::extended_error().code, 15);
  }
}

// A host path of the length, of names that DOS sees whole (dotted, and long
// with a dot), so that its 8.3 form is as long.
std::string long_directory(std::size_t length) {
  std::string path;
  const char* names[] = {"node.directory.with.dots", "LongDirectoryName.d", "n.o.d.e"};
  for (std::size_t i = 0; path.size() < length; ++i) path += std::string("/") + names[i % 3];
  return path.substr(0, length);
}

// Its 8.3 form does not fit C:'s current directory: D: is the current drive,
// its root the working directory.
TEST_F(WorkDirectory, ALongWorkingDirectoryIsTheRootOfTheCurrentDriveD) {
  for (const std::size_t length : {65u, 200u, 1000u}) {
    SCOPED_TRACE("a working directory of " + std::to_string(length) + " characters");
    ASSERT_EQ(chdir(work_.c_str()), 0);
    const std::string deep = work_ + long_directory(length - work_.size());
    ASSERT_EQ(deep.size(), length);
    std::filesystem::create_directories(deep);
    std::ofstream(deep + "/tamrix.dat") << "x";
    ASSERT_EQ(chdir(deep.c_str()), 0);
    EXPECT_EQ(platform::current_drive(), 3);
    char directory[64];
    EXPECT_EQ(platform::current_directory(0, directory).error, 0);
    EXPECT_STREQ(directory, "");
    std::memset(directory, 'z', sizeof directory);
    EXPECT_EQ(platform::current_directory(3, directory).error, 15) << "C:'s cannot be it";
    EXPECT_EQ(directory[0], 'z');
    const ResolveRow rows[] = {
        {"D:\\TAMRIX.DAT", "tamrix.dat", 0},
        {"TAMRIX.DAT", "tamrix.dat", 0},
        {"D:TAMRIX.TMP", "tamrix.tmp", 2},
        {"C:TAMRIX.DAT", "", 3},
        {"..\\TAMRIX.DAT", "", 3},
        {"D:\\..\\TAMRIX.DAT", "", 3},
    };
    for (const ResolveRow& row : rows) {
      const platform::posix::HostPath resolved = resolve_dos_path(row.dos_path.c_str());
      EXPECT_EQ(resolved.error, row.error) << "DOS path: " << row.dos_path;
      if (row.error != 3) {
        EXPECT_EQ(resolved.path, deep + "/" + row.host) << row.dos_path;
      }
    }
    EXPECT_EQ(resolve_dos_path("C:\\BIN\\SH").path, "/bin/sh");
  }
}

// At the limit: a form of 63 characters is still C:'s current directory, one
// of 64 is not. A name of two dots is one that DOS sees whole.
TEST_F(WorkDirectory, DriveCHoldsAWorkingDirectoryOf63DosCharactersAtMost) {
  char directory[64];
  ASSERT_EQ(platform::current_directory(0, directory).error, 0);
  const std::size_t room = 63 - std::strlen(directory) - 1;
  for (const std::size_t length : {room, room + 1}) {
    const std::string deep = work_ + "/x.y." + std::string(length - 4, 'z');
    std::filesystem::create_directories(deep);
    ASSERT_EQ(chdir(deep.c_str()), 0);
    const bool fits = length == room;
    EXPECT_EQ(platform::current_drive(), fits ? 2 : 3) << deep;
    ASSERT_EQ(platform::current_directory(0, directory).error, 0);
    EXPECT_EQ(std::strlen(directory), fits ? 63u : 0u) << directory;
  }
}

struct DropFileRow {
  bool long_directory;
  std::string given;
  std::string handed;   // to DOS, when it can name it
  std::string refusal;  // what the line says after the path, else ""
};

TEST_F(WorkDirectory, ADropFilePathThatDosCannotNameIsRefused) {
  const std::string deep = work_ + long_directory(100);
  std::filesystem::create_directories(deep);
  const std::string nine_letters = "/abcdefghi/abcdefghi/abcdefghi/abcdefghi/abcdefghi/abcdefghi";
  // Eleven of them, from the work directory: too long for C:, not for D:.
  std::string relative;
  for (int i = 0; i < 11; ++i) relative += (i == 0 ? "" : "/") + std::string("abcdefghi");
  const std::string of_125 = "/" + std::string(119, 'a') + "/DOOR";
  const DropFileRow rows[] = {
      {false, "DOOR.SYS", "DOOR.SYS", ""},
      {false, "  door.sys", "door.sys", ""},
      {false, "/bbs/node1/DOOR.SYS", "C:/bbs/node1/DOOR.SYS", ""},
      {false, "..\\DOOR.SYS", "..\\DOOR.SYS", ""},
      {false, of_125.substr(2), of_125.substr(2), ""},
      {false, of_125, "",
       "its DOS path has 127 characters, more than the 125 of DOS's command line"},
      // each nine-letter name is ABCDEFGH.I to DOS
      {false, nine_letters + nine_letters, "",
       "its DOS path has 134 characters, more than DOS's 129"},
      {false, relative, "", "its DOS path has "},
      {true, "DOOR.SYS", "DOOR.SYS", ""},
      {true, "sub/../DOOR.SYS", "sub/../DOOR.SYS", ""},
      {true, relative, relative, ""},
      {true, "/bbs/DOOR.SYS", "C:/bbs/DOOR.SYS", ""},
      {true, "../DOOR.SYS", "",
       "the node directory's 8.3 form has more than the 63 characters of a DOS directory, so it "
       "is drive D:'s root, and the path climbs above it"},
  };
  for (const DropFileRow& row : rows) {
    SCOPED_TRACE((row.long_directory ? "in a long directory: " : "") + row.given);
    ASSERT_EQ(chdir(row.long_directory ? deep.c_str() : work_.c_str()), 0);
    std::string path = row.given;
    const std::string refusal = platform::posix::drop_file_refusal(path);
    if (row.refusal.empty()) {
      EXPECT_EQ(refusal, "");
      EXPECT_EQ(path, row.handed);
      continue;
    }
    const std::string named = row.given + ": DOS cannot name this drop file: " + row.refusal;
    EXPECT_EQ(refusal.substr(0, named.size()), named);
    EXPECT_NE(refusal.find("; give it a path relative to the node directory"), std::string::npos)
        << refusal;
  }
}

}  // namespace
