// The file-name service: device names, and names made into full paths from
// drive C:'s current directory.
#include "runtime/file_name.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/memory/memory_machine.h"
#include "runtime/string_value.h"
#include "tests/support/memory/memory_run.h"

namespace {

using runtime::Device;
using tamrix::test::hex;

std::string device_text(Device device) {
  switch (device) {
    case Device::kKeyboard:
      return "KYBD";
    case Device::kScreen:
      return "SCRN";
    case Device::kConsole:
      return "CONS";
    case Device::kCom1:
      return "COM1";
    case Device::kCom2:
      return "COM2";
    case Device::kLpt1:
      return "LPT1";
    case Device::kLpt2:
      return "LPT2";
    case Device::kLpt3:
      return "LPT3";
    case Device::kPipe:
      return "PIPE";
    case Device::kNone:
      break;
  }
  return "none";
}

// What the service made of a name, as "device KYBD", "error 64" or the full
// path. Checks on the way that a full path ends in its NUL.
std::string classify(const std::string& name) {
  tamrix::test::boot_and_start();
  runtime::FileName result{};
  const tamrix::test::ExitRecord exit = tamrix::test::run_to_exit(
      [&] { runtime::classify_file_name(runtime::literal(std::string_view(name)), result); });
  if (exit.code != -2) return "error " + std::to_string(exit.error);
  if (result.device != Device::kNone) return "device " + device_text(result.device);
  EXPECT_EQ(result.path[result.path_length], '\0') << "name " << hex(name);
  return std::string(result.path, result.path_length);
}

std::string dos_current_directory() {
  char directory[64] = {};
  EXPECT_EQ(platform::current_directory(0, directory).error, 0);
  return directory;
}

struct Row {
  std::string name;
  std::string expected;  // a full path ("%" = the base directory), "error N", "device X"
};

// A directory whose DOS name is known, with bbs\node1 in it as the current
// directory.
class FileNameTest : public tamrix::test::OnEmptyDisk {
 protected:
  void SetUp() override {
    OnEmptyDisk::SetUp();
    platform::memory::set_current_directory("FN4711");
    tamrix::test::boot_and_start();
    base_dos_ = "C:\\" + dos_current_directory();
    platform::memory::set_current_directory("FN4711\\BBS\\NODE1");
  }

  // "%" in an expected path stands for the base directory's DOS name.
  std::string expand(const std::string& expected) const {
    std::string text = expected;
    if (const std::size_t at = text.find('%'); at != std::string::npos) {
      text.replace(at, 1, base_dos_);
    }
    return text;
  }

  void check(const std::vector<Row>& rows) const {
    for (const Row& row : rows) {
      EXPECT_EQ(classify(row.name), expand(row.expected))
          << "name \"" << row.name << "\" (" << hex(row.name) << ")";
    }
  }

  std::string base_dos_;
};

TEST_F(FileNameTest, DeviceNames) {
  check({
      {"KYBD:", "device KYBD"},
      {"kybd:", "device KYBD"},
      {"SCRN:", "device SCRN"},
      {"CONS:", "device CONS"},
      {"COM1:9600,N,8,1", "device COM1"},
      {"com2:", "device COM2"},
      {"LPT1:", "device LPT1"},
      {"Lpt2:", "device LPT2"},
      {"LPT3:x", "device LPT3"},
      {"PIPE:", "device PIPE"},
      // Without the colon as the fifth character a device name is a file name.
      {"KYBD", "%\\BBS\\NODE1\\KYBD"},
      {"COM1X", "%\\BBS\\NODE1\\COM1X"},
      {"KYBD.TXT", "%\\BBS\\NODE1\\KYBD.TXT"},
      {"CON:", "error 64"},
      {"LPT4:", "error 64"},
      {"COM3:", "error 64"},
  });
}

TEST_F(FileNameTest, NamesInTheCurrentDirectory) {
  check({
      {"door.sys", "%\\BBS\\NODE1\\DOOR.SYS"},
      {"Door.sys", "%\\BBS\\NODE1\\DOOR.SYS"},
      {"DOOR.SYS", "%\\BBS\\NODE1\\DOOR.SYS"},
      {"tamrix.dat", "%\\BBS\\NODE1\\TAMRIX.DAT"},
      {"sub\\door.sys", "%\\BBS\\NODE1\\SUB\\DOOR.SYS"},
      {"sub/door.sys", "%\\BBS\\NODE1\\SUB/DOOR.SYS"},
      // Blanks stay where they are, at the end and inside.
      {"DOOR ", "%\\BBS\\NODE1\\DOOR "},
      {"DOOR.SY ", "%\\BBS\\NODE1\\DOOR.SY "},
      {" DOOR.SYS", "%\\BBS\\NODE1\\ DOOR.SYS"},
      {"NODE 1\\DOOR.SYS", "%\\BBS\\NODE1\\NODE 1\\DOOR.SYS"},
      // Only a to z change; other punctuation and bytes above 127 stay.
      {"!#$%&'()", "%\\BBS\\NODE1\\!#$%&'()"},
      {"-@^_`{}~.x~!", "%\\BBS\\NODE1\\-@^_`{}~.X~!"},
      {"caf\x82.\xe9t\xe9", "%\\BBS\\NODE1\\CAF\x82.\xe9T\xe9"},
  });
}

TEST_F(FileNameTest, DrivesAndAbsoluteNames) {
  check({
      {"c:door.sys", "%\\BBS\\NODE1\\DOOR.SYS"},
      {"C:", "%\\BBS\\NODE1\\"},
      {"C:\\BBS\\DOOR.SYS", "C:\\BBS\\DOOR.SYS"},
      {"c:\\bbs\\door.sys", "C:\\BBS\\DOOR.SYS"},
      {"\\bbs\\door.sys", "C:\\BBS\\DOOR.SYS"},
      {"/bbs/door.sys", "C:/BBS/DOOR.SYS"},
      {"C:\\", "C:\\"},
      {"C:\\BBS\\NODE 1\\DOOR.SYS", "C:\\BBS\\NODE 1\\DOOR.SYS"},
      // A drive that does not exist has no current directory to give.
      {"Q:DOOR.SYS", "error 68"},
      {"q:door.sys", "error 68"},
      {"Q:", "error 68"},
      {"Q:DOOR*.SYS", "error 68"},
      // Nor does a drive named by a byte that is not a letter ("@" would be
      // drive number 0, DOS's current drive).
      {"@:DOOR.SYS", "error 68"},
      {"1:DOOR.SYS", "error 68"},
      {"Q:\\DOOR.SYS", "Q:\\DOOR.SYS"},
      {"q:/door.sys", "Q:/DOOR.SYS"},
  });
}

TEST_F(FileNameTest, DotComponents) {
  check({
      {".", "%\\BBS\\NODE1\\"},
      {".\\DOOR.SYS", "%\\BBS\\NODE1\\DOOR.SYS"},
      {"SUB\\.\\DOOR.SYS", "%\\BBS\\NODE1\\SUB\\DOOR.SYS"},
      {"..", "%\\BBS\\"},
      {"..\\DOOR.SYS", "%\\BBS\\DOOR.SYS"},
      {"../../door.sys", "%\\DOOR.SYS"},
      {"SUB\\..\\DOOR.SYS", "%\\BBS\\NODE1\\DOOR.SYS"},
      {"a\\b\\..\\..\\..\\x", "%\\BBS\\X"},
      {"\\BBS\\..\\DOOR.SYS", "C:\\DOOR.SYS"},
      {"C:\\BBS\\NODE1\\..", "C:\\BBS\\"},
      {"\\.", "C:\\"},
      {"\\..", "error 64"},
      {"\\..\\DOOR.SYS", "error 64"},
      {"C:\\BBS\\..\\..\\DOOR.SYS", "error 64"},
      {"...", "error 64"},
      {".x", "error 64"},
      {"..x", "error 64"},
      {"SUB\\.DOOR\\X", "error 64"},
      {"SUB\\...\\X", "error 64"},
  });
}

TEST_F(FileNameTest, OneDotDotTooMany) {
  const std::string current = dos_current_directory();
  const std::size_t depth =
      static_cast<std::size_t>(std::count(current.begin(), current.end(), '\\')) + 1;
  std::string up;
  for (std::size_t i = 0; i < depth; ++i) up += "..\\";
  EXPECT_EQ(classify(up + "door.sys"), "C:\\DOOR.SYS") << up;
  EXPECT_EQ(classify(up + "..\\door.sys"), "error 64") << up;
}

TEST_F(FileNameTest, ComponentLengthsAndExtensions) {
  check({
      {"ABCDEFGH.TXT", "%\\BBS\\NODE1\\ABCDEFGH.TXT"},
      {"README.TEXT", "%\\BBS\\NODE1\\README.TEX"},
      {"DOOR.", "%\\BBS\\NODE1\\DOOR."},
      {"A.\\B", "%\\BBS\\NODE1\\A.\\B"},
      {"A.B.C", "error 64"},
      {"DOOR.SYS.BAK", "error 64"},
      // A ninth character before any dot begins the extension, with at most
      // three more after it.
      {"LONGDIRNAME\\DOOR.SYS", "%\\BBS\\NODE1\\LONGDIRN.AME\\DOOR.SYS"},
      {"longfilename", "%\\BBS\\NODE1\\LONGFILE.NAME"},
      {"longfilenames.txt", "error 64"},
      {"longfilenamesandmore", "%\\BBS\\NODE1\\LONGFILE.NAME"},
      {"ABCDEFGHI.TXT", "error 64"},
      {"ABCDEFGHI", "%\\BBS\\NODE1\\ABCDEFGH.I"},
  });
}

TEST_F(FileNameTest, ForbiddenCharacters) {
  const std::vector<char> forbidden = {'\0', '\x01', '\t', '\r', '\x1f', '"', '+', ',',
                                       ':',  ';',    '<',  '=',  '>',    '[', ']', '|'};
  std::vector<Row> rows;
  for (char byte : forbidden) {
    rows.push_back({std::string("AB") + byte + "C", "error 64"});
    rows.push_back({std::string("\\BBS\\X") + byte, "error 64"});
  }
  rows.push_back({"DOOR*.SYS", "error 64"});
  rows.push_back({"DOOR?.SYS", "error 64"});
  rows.push_back({"*", "error 64"});
  rows.push_back({"C:\\BBS\\*\\DOOR.SYS", "error 64"});
  rows.push_back({"DOOR.SY?", "error 64"});
  check(rows);
}

TEST_F(FileNameTest, FullPathOf129Characters) {
  std::string directories = "C:";
  for (int i = 0; i < 13; ++i) directories += "\\aaaaaaaa";
  ASSERT_EQ(directories.size(), 119u);
  std::string upper = directories;
  for (char& c : upper) c = c == 'a' ? 'A' : c;
  check({
      {directories + "\\bbbbbb.cc", upper + "\\BBBBBB.CC"},
      {directories + "\\bbbbbb.ccc", "error 64"},
      // Characters that an extension drops take no room.
      {directories + "\\bbbbb.cccddd", upper + "\\BBBBB.CCC"},
      {directories + "\\bbbbbbbb", upper + "\\BBBBBBBB"},
      // The dot put in front of a ninth character takes room too.
      {directories + "\\bbbbbbbbc", "error 64"},
  });
}

TEST_F(FileNameTest, RootAsCurrentDirectory) {
  platform::memory::set_current_directory("");
  check({
      {"DOOR.SYS", "C:\\DOOR.SYS"},
      {"C:", "C:\\"},
      {"..", "error 64"},
  });
}

TEST_F(FileNameTest, TemporaryNamesAreConsumed) {
  tamrix::test::boot_and_start();
  runtime::FileName result{};
  const std::string name = "door.sys";
  const tamrix::test::ExitRecord exit = tamrix::test::run_to_exit([&] {
    for (int i = 0; i < 3 * runtime::kMaxTemporaries; ++i) {
      runtime::classify_file_name(
          runtime::make_temporary(
              {reinterpret_cast<const std::uint8_t*>(name.data()), name.size()}),
          result);
    }
  });
  EXPECT_EQ(exit.code, -2) << "error " << exit.error;
  EXPECT_EQ(std::string(result.path, result.path_length), expand("%\\BBS\\NODE1\\DOOR.SYS"));
}

}  // namespace
