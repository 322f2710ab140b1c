// The machine in memory that the unit tests stand on: DOS paths on its disk,
// the faults a test sets, and the shipped interpreter's DEL and REN as a
// child script, by the rules and messages of the interpreter itself.
#include "platform/memory/memory_machine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "tests/support/memory/command_script.h"
#include "tests/support/memory/memory_run.h"

namespace {

namespace memory = platform::memory;
using tamrix::test::hex;

// Starts a test on an empty disk with a freshly booted machine. A boot leaves the disk as it is,
// and several tests rely on that: they write files, call boot again and meet the same files in
// what stands for a later run. A test that needs the disk empty again has to call clear_disk
// itself.
class MemoryMachineTest : public tamrix::test::OnEmptyDisk {
 protected:
  void SetUp() override {
    OnEmptyDisk::SetUp();
    memory::boot({});
  }
};

// --- DOS paths -----------------------------------------------------------------

struct PathRow {
  const char* path;
  std::uint16_t error;  // of function 3Dh, read access
};

// Relative rows start from NODE1, so "..\\longname.text" climbs to the root first. A name is cut
// to eight characters and an extension to three: both longname.text and LONGNAMEXYZ.TEX open
// LONGNAME.TEX. A missing last part gives "file not found". A missing directory, a file used as a
// directory, a climb above the root or an absent drive gives "path not found", and so does NUL in
// a missing directory.
TEST_F(MemoryMachineTest, PathsAreReadAsDosReadsThem) {
  write_file("NODE1\\DOOR.SYS", "node");
  write_file("LONGNAME.TEX", "long");
  memory::put_directory("EMPTY");
  memory::set_current_directory("NODE1");
  const PathRow rows[] = {
      {"door.sys", 0},
      {"C:DOOR.SYS", 0},
      {"c:\\node1\\Door.Sys", 0},
      {"\\NODE1\\.\\DOOR.SYS", 0},
      {"..\\node1\\door.sys", 0},
      {"..\\longname.text", 0},
      {"\\LONGNAMEXYZ.TEX", 0},
      {"/node1/door.sys", 0},
      {"DOOR.SY", platform::kDosFileNotFound},
      {"\\MISSING\\DOOR.SYS", platform::kDosPathNotFound},
      {"\\LONGNAME.TEX\\X", platform::kDosPathNotFound},
      {"..\\..\\DOOR.SYS", platform::kDosPathNotFound},
      {"D:\\NODE1\\DOOR.SYS", platform::kDosPathNotFound},
      {"\\EMPTY", platform::kDosAccessDenied},
      {"\\MISSING\\NUL", platform::kDosPathNotFound},
  };
  for (const PathRow& row : rows) {
    const platform::DosResult opened = platform::open_file(row.path, 0);
    EXPECT_EQ(opened.error, row.error) << row.path;
    if (opened.error == 0) {
      platform::close_handle(opened.value);
    } else {
      // Checked after failures only: the extended error outlives a successful call, so after a
      // good open it could still hold the code of an earlier row.
      EXPECT_EQ(platform::extended_error().code, row.error) << row.path;
    }
  }
}

TEST_F(MemoryMachineTest, AFileKeepsItsBytesForAHandleWhenItsNameGoes) {
  write_file("OLD.DAT", "old bytes");
  const platform::DosResult opened = platform::open_file("OLD.DAT", 0);
  ASSERT_EQ(opened.error, 0);
  EXPECT_EQ(platform::delete_file("old.dat").error, 0);
  EXPECT_FALSE(exists("OLD.DAT"));
  // Zeroed and longer than the nine bytes read, so the bytes after them end the string that the
  // last check builds.
  char bytes[16] = {};
  EXPECT_EQ(platform::read_handle(opened.value, bytes, sizeof bytes).value, 9);
  EXPECT_EQ(std::string(bytes), "old bytes");
}

// A device name and a directory are refused like a read-only file, not reported as missing. The
// closing look at the disk shows that the refused deletes changed nothing; disk_entries lists
// directories along with files.
TEST_F(MemoryMachineTest, DeleteFollowsDosRules) {
  write_file("KEEP.DAT", "k", memory::kReadOnly);
  memory::put_directory("SUB");
  EXPECT_EQ(platform::delete_file("KEEP.DAT").error, platform::kDosAccessDenied);
  EXPECT_EQ(platform::delete_file("SUB").error, platform::kDosAccessDenied);
  EXPECT_EQ(platform::delete_file("NUL").error, platform::kDosAccessDenied);
  EXPECT_EQ(platform::delete_file("GONE.DAT").error, platform::kDosFileNotFound);
  EXPECT_EQ(platform::delete_file("NONE\\GONE.DAT").error, platform::kDosPathNotFound);
  EXPECT_EQ(memory::disk_entries(), (std::vector<std::string>{"KEEP.DAT", "SUB"}));
}

// --- Faults ------------------------------------------------------------------------

std::uint8_t answer = 0;
// Kept outside the tests, like the answer, because the handler is a plain function reached through
// a vector and can capture nothing. Both outlive a test, so a test sets the answer and clears this
// list before it uses them.
std::vector<platform::CriticalError> met;

// Notes the error it was called for and replies with what the test chose: 0 is ignore, 1 retry and
// 3 fail, as DOS numbers the replies.
std::uint8_t critical_error_handler(const platform::CriticalError& error) {
  met.push_back(error);
  return answer;
}

// Faults set together each count every call of their function.
TEST_F(MemoryMachineTest, TheNthCallFailsWithTheDosErrorAndItsExtendedError) {
  write_file("A.DAT", "a");
  // The last argument gives the extended error a code of its own, so the second open returns 5
  // while 59h reports 20h. The next line leaves it out, and there both codes are 2.
  memory::fail_call(0x3D, 2, platform::kDosAccessDenied, platform::kDosSharingViolation);
  memory::fail_call(0x3D, 3, platform::kDosFileNotFound);
  // With 0 as the count the first close after this fails, and only that one: the closes below give
  // 5, then 0.
  memory::fail_call(0x3E, 0, platform::kDosAccessDenied);
  std::vector<std::uint16_t> errors;
  std::vector<std::uint16_t> extended;
  std::vector<std::uint16_t> closes;
  for (int i = 0; i < 4; ++i) {
    const platform::DosResult opened = platform::open_file("A.DAT", 0);
    errors.push_back(opened.error);
    extended.push_back(platform::extended_error().code);
    // Only opens 1 and 4 succeed, so just two closes are made in four rounds.
    if (opened.error == 0) closes.push_back(platform::close_handle(opened.value).error);
  }
  EXPECT_EQ(errors, (std::vector<std::uint16_t>{0, 5, 2, 0}));
  EXPECT_EQ(extended, (std::vector<std::uint16_t>{0, 0x20, 2, 2}))
      << "59h keeps the last error until another call fails";
  EXPECT_EQ(closes, (std::vector<std::uint16_t>{5, 0}));
  // The two opens that were made to fail are counted as well.
  EXPECT_EQ(memory::call_count(0x3D), 4u);
}

TEST_F(MemoryMachineTest, ACriticalErrorGoesThroughTheVectorAndRetryMakesTheCall) {
  write_file("A.DAT", "a");
  platform::set_vector(platform::kCriticalErrorVector, platform::vector_of(critical_error_handler));
  // The third value is the error code that the handler sees. DOS turns it into an extended error
  // by adding 13h, so 02h becomes the 15h expected below.
  const platform::CriticalError not_ready{0x00, 2, 0x02, 0};
  struct Row {
    std::uint8_t answer;
    std::uint16_t error;
  };
  // Retry makes the call again and it succeeds, as the fault is spent. Fail gives 15h, and ignore
  // ends the same way for an open.
  for (const Row row : {Row{1, 0}, Row{3, 0x15}, Row{0, 0x15}}) {
    SCOPED_TRACE(int{row.answer});
    answer = row.answer;
    met.clear();
    // Set anew in each round, with the count starting from here: 1 means the next open, however
    // many came before it.
    memory::meet_critical_error(0x3D, 1, not_ready);
    const platform::DosResult opened = platform::open_file("A.DAT", 0);
    EXPECT_EQ(opened.error, row.error);
    // Must stop the test on failure, since the next line reads the first element. One entry also
    // shows that the retried call did not meet the error a second time.
    ASSERT_EQ(met.size(), 1u);
    EXPECT_EQ(met[0].code, 0x02);
    if (opened.error == 0) platform::close_handle(opened.value);
  }
}

// No vector is set here, so the create fails without a retry: 0Ch plus 13h is 1Fh. The delete
// comes first to show that it passes the waiting error by, and it also clears the name, so the
// last check proves that the failed create left no file behind.
TEST_F(MemoryMachineTest, WithDosOwnHandlerACriticalErrorFailsTheCall) {
  write_file("A.DAT", "a");
  memory::inject_critical_error({0x00, 2, 0x0C, 0});
  EXPECT_EQ(platform::delete_file("A.DAT").error, 0) << "delete is no call the injection meets";
  EXPECT_EQ(platform::create_file("A.DAT", 0).error, 0x1F);
  EXPECT_FALSE(exists("A.DAT"));
}

TEST_F(MemoryMachineTest, ALimitedWriteFallsShortOnceOnADiskFileOnly) {
  const platform::DosResult created = platform::create_file("A.DAT", 0);
  ASSERT_EQ(created.error, 0);
  memory::limit_next_write(2);
  // A write of no bytes is how DOS cuts a file at its position. It does not use up the limit,
  // which waits for the first write that carries data.
  EXPECT_EQ(platform::write_handle(created.value, "", 0).value, 0) << "a cut keeps the limit";
  EXPECT_EQ(platform::write_handle(created.value, "abcd", 4).value, 2);
  EXPECT_EQ(platform::write_handle(created.value, "efgh", 4).value, 4);
  // Two bytes of the first four arrived, then all of the second four: "ab" and "efgh". A short
  // write reports no error, only a smaller count.
  EXPECT_EQ(read_file("A.DAT"), "abefgh");
  // These are the sizes asked for, so the shortened write is listed as 4 and not as 2.
  EXPECT_EQ(memory::write_sizes(), (std::vector<std::uint16_t>{0, 4, 4}));
}

// --- Beyond DOS ---------------------------------------------------------------------

// A work file without a database becomes the database only when the run that
// wrote it recorded it, unchanged since, before its commands.
TEST_F(MemoryMachineTest, TheLockFinishesOnlyAReplacementThatWasRecorded) {
  write_file("TAMRIX.TMP", "new\r\n");
  EXPECT_EQ(platform::lock_node("tamrix.dat", "tamrix.tmp", 5).error, platform::kDosAccessDenied);
  EXPECT_EQ(read_file("TAMRIX.TMP"), "new\r\n") << "an unrecorded work file was touched";
  EXPECT_FALSE(exists("TAMRIX.DAT"));
  EXPECT_TRUE(memory::run_failed());

  // The refused lock marked the run as failed; this starts another run. TAMRIX.TMP is still on the
  // disk with its "new" bytes, and it is the work file recorded below.
  memory::boot({});
  write_file("TAMRIX.DAT", "old\r\n");
  ASSERT_EQ(platform::lock_node("tamrix.dat", "tamrix.tmp", 5).error, 0);
  platform::own_work_file();
  EXPECT_TRUE(memory::owns_work_file());
  // Recording ends the run's ownership of the work file. From here the record stands for it, and
  // it has to last through the unlock and the next boot for the lock there to finish the job.
  EXPECT_EQ(platform::record_replacement().error, 0);
  EXPECT_FALSE(memory::owns_work_file());
  EXPECT_TRUE(memory::replacement_recorded());
  EXPECT_TRUE(memory::remove_file("TAMRIX.DAT"));  // the run ends after its DEL
  platform::unlock_node();

  memory::boot({});
  EXPECT_EQ(platform::lock_node("tamrix.dat", "tamrix.tmp", 5).error, 0);
  EXPECT_EQ(read_file("TAMRIX.DAT"), "new\r\n") << "the recorded work file takes the name";
  EXPECT_FALSE(exists("TAMRIX.TMP"));
  EXPECT_FALSE(memory::replacement_recorded());
  EXPECT_EQ(memory::sysop_lines().size(), 1u);
  EXPECT_FALSE(memory::run_failed()) << "the sysop is told, the run has not failed";
  // Finds nothing to report, because the database is in place and no work file is left; the one
  // line to the sysop came from the lock.
  platform::check_replacement();
  EXPECT_EQ(memory::sysop_lines().size(), 1u) << "the database stands complete";
  platform::unlock_node();
  EXPECT_FALSE(memory::node_locked());
}

// A recorded work file that changed since is not the new database.
TEST_F(MemoryMachineTest, AWorkFileChangedSinceItsRecordIsNotFinished) {
  write_file("TAMRIX.DAT", "old\r\n");
  write_file("TAMRIX.TMP", "new\r\n");
  ASSERT_EQ(platform::lock_node("tamrix.dat", "tamrix.tmp", 5).error, 0);
  ASSERT_EQ(platform::record_replacement().error, 0);
  EXPECT_TRUE(memory::remove_file("TAMRIX.DAT"));
  platform::unlock_node();
  // Written after the record was taken, so the five recorded bytes are now fifteen. The lock then
  // treats the file like one that was never recorded and refuses, rather than giving it the
  // database's name.
  write_file("TAMRIX.TMP", "new\r\nand more\r\n");
  memory::boot({});
  EXPECT_EQ(platform::lock_node("tamrix.dat", "tamrix.tmp", 5).error, platform::kDosAccessDenied);
  EXPECT_FALSE(exists("TAMRIX.DAT"));
}

TEST_F(MemoryMachineTest, TheLockRefusesADirectoryAndWaitsInVainForAnotherRun) {
  memory::put_directory("TAMRIX.DAT");
  EXPECT_EQ(platform::lock_node("tamrix.dat", "tamrix.tmp", 5).error, platform::kDosAccessDenied);
  EXPECT_TRUE(memory::run_failed());
  memory::boot({});
  // Needed because the boot keeps the disk: the directory would still hold the name that the next
  // line writes.
  memory::clear_disk();
  write_file("TAMRIX.DAT", "old\r\n");
  memory::lock_node_elsewhere(true);
  EXPECT_EQ(platform::lock_node("tamrix.dat", "tamrix.tmp", 5).error, platform::kDosAccessDenied);
  // Both refusals in this test return "access denied"; the extended error is what marks this one
  // as a lock held by another run.
  EXPECT_EQ(platform::extended_error().code, platform::kDosLockViolation);
  EXPECT_FALSE(memory::node_locked());
  EXPECT_EQ(memory::sysop_lines().size(), 1u);
}

TEST_F(MemoryMachineTest, AReplacementLeftHalfDoneIsToldToTheSysop) {
  write_file("TAMRIX.DAT", "old\r\n");
  write_file("TAMRIX.TMP", "new\r\n");
  ASSERT_EQ(platform::lock_node("tamrix.dat", "tamrix.tmp", 5).error, 0);
  // The database and the work file are both still there, which means the replacement did not
  // happen. Unlike a replacement finished by the lock, this counts as a failed run.
  platform::check_replacement();
  ASSERT_EQ(memory::sysop_lines().size(), 1u);
  EXPECT_NE(memory::sysop_lines()[0].find("was not replaced"), std::string::npos)
      << memory::sysop_lines()[0];
  EXPECT_TRUE(memory::run_failed());
}

TEST_F(MemoryMachineTest, AccessIsCopiedAsDosAttributesLessReadOnly) {
  write_file("TAMRIX.DAT", "old", memory::kReadOnly | memory::kHidden | memory::kArchive);
  write_file("TAMRIX.TMP", "new", memory::kSystem);
  EXPECT_EQ(platform::copy_file_access("tamrix.dat", "tamrix.tmp").error, 0);
  // The target's attributes are replaced, not merged: its system bit is gone, hidden and archive
  // come over, and read-only is dropped.
  EXPECT_EQ(memory::attributes_of("TAMRIX.TMP"), memory::kHidden | memory::kArchive);
  EXPECT_EQ(platform::copy_file_access("tamrix.dat", "missing.tmp").error,
            platform::kDosFileNotFound);
  platform::hold_signals();
  EXPECT_TRUE(memory::signals_held());
  platform::release_signals();
  EXPECT_FALSE(memory::signals_held());
}

// --- The shipped interpreter's DEL and REN ---------------------------------------

struct CommandRow {
  const char* name;
  // A path with a directory in it, such as SUB\\A.TMP, brings that directory into being too.
  std::vector<std::pair<std::string, std::string>> before;  // path, bytes
  std::string line;
  std::string output;
  std::vector<std::string> after;  // "PATH=bytes" of every file, in name order
};

// GoogleTest finds this by the type of its argument, so it must stay in the same namespace as
// CommandRow. Failures then show the row's name instead of a dump of its fields.
void PrintTo(const CommandRow& row, std::ostream* out) {
  *out << row.name;
}

// Leaves directories out, so an empty one would not show in a row's result. The attributes and
// bytes are read without a check because the paths come straight from the disk's own list.
std::vector<std::string> listing() {
  std::vector<std::string> files;
  for (const std::string& path : memory::disk_entries()) {
    if ((*memory::attributes_of(path) & memory::kDirectory) == 0) {
      files.push_back(path + "=" + *memory::file_bytes(path));
    }
  }
  return files;
}

class CommandScript : public MemoryMachineTest, public ::testing::WithParamInterface<CommandRow> {};

TEST_P(CommandScript, CarriesOutTheCommandAsTheShippedInterpreterDoes) {
  const CommandRow& row = GetParam();
  for (const auto& [path, bytes] : row.before) {
    // The name RO.TMP is how a row asks for a read-only file; a file of any other name gets no
    // attributes.
    write_file(path, bytes, path == "RO.TMP" ? memory::kReadOnly : 0);
  }
  memory::boot({});
  // The result is 0 even in rows where the command prints an error, so success has to be judged by
  // the output or the disk.
  EXPECT_EQ(tamrix::test::command_interpreter("C:\\COMMAND.COM", "/C " + row.line), 0);
  EXPECT_EQ(memory::captured_output(), row.output) << hex(memory::captured_output());
  EXPECT_EQ(listing(), row.after);
}

const std::string kFileNotFound = "File not found\r\n";
// REN prints this one message for a missing source and for a new name already taken, be it by a
// file, a directory or the source itself.
const std::string kDuplicate = "Duplicate file name or file not found\r\n";

// Some rows pin down wildcards. "tam?ix.*" takes both TAMRIX files but not TAMRAX, whose fifth
// letter differs. A lone "*" means no extension, so README goes and README.TXT stays. In "ren
// *.tmp *.bak" the collision on A.BAK does not stop B.TMP from being renamed, and the message
// appears once.
INSTANTIATE_TEST_SUITE_P(
    Commands, CommandScript,
    ::testing::Values(
        CommandRow{"DeleteOne",
                   {{"TAMRIX.DAT", "a"}, {"TAMRIX.TMP", "b"}},
                   "del tamrix.dat",
                   "",
                   {"TAMRIX.TMP=b"}},
        CommandRow{"DeleteMissing",
                   {{"TAMRIX.TMP", "b"}},
                   "DEL TAMRIX.DAT",
                   kFileNotFound,
                   {"TAMRIX.TMP=b"}},
        CommandRow{"DeleteStarExtension",
                   {{"A.TMP", "1"}, {"B.TMP", "2"}, {"C.DAT", "3"}},
                   "del *.tmp",
                   "",
                   {"C.DAT=3"}},
        CommandRow{
            "DeleteQuestionMark",
            {{"TAMRIX.DAT", "1"}, {"TAMRAX.DAT", "2"}, {"TAMRIX.TMP", "3"}, {"TAMX.DAT", "4"}},
            "del tam?ix.*",
            "",
            {"TAMRAX.DAT=2", "TAMX.DAT=4"}},
        CommandRow{"DeleteStarAloneMeansNoExtension",
                   {{"README", "1"}, {"README.TXT", "2"}},
                   "del *",
                   "",
                   {"README.TXT=2"}},
        CommandRow{"DeleteStarStarSparesDirectories",
                   {{"A.TXT", "1"}, {"SUB\\C.TXT", "3"}},
                   "del *.*",
                   "",
                   {"SUB\\C.TXT=3"}},
        CommandRow{"DeleteInDirectoryWithDrive",
                   {{"SUB\\A.TMP", "1"}, {"B.TMP", "2"}},
                   "del C:sub\\*.TMP",
                   "",
                   {"B.TMP=2"}},
        CommandRow{"DeleteKeepsReadOnly",
                   {{"RO.TMP", "1"}, {"B.TMP", "2"}},
                   "del *.tmp",
                   "Access denied\r\n",
                   {"RO.TMP=1"}},
        CommandRow{
            "DeleteNoName", {{"A.DAT", "1"}}, "del", "Required parameter missing\r\n", {"A.DAT=1"}},
        CommandRow{"DeleteTwoNames",
                   {{"A.DAT", "1"}},
                   "del a.dat b.dat",
                   "Too many parameters\r\n",
                   {"A.DAT=1"}},
        CommandRow{"RenameOne",
                   {{"TAMRIX.TMP", "new"}},
                   "ren tamrix.tmp tamrix.dat",
                   "",
                   {"TAMRIX.DAT=new"}},
        CommandRow{"RenameOntoExisting",
                   {{"TAMRIX.TMP", "new"}, {"TAMRIX.DAT", "old"}},
                   "ren tamrix.tmp tamrix.dat",
                   kDuplicate,
                   {"TAMRIX.DAT=old", "TAMRIX.TMP=new"}},
        CommandRow{"RenameOntoADirectory",
                   {{"TAMRIX.TMP", "new"}, {"TAMRIX.DAT\\X", "x"}},
                   "ren tamrix.tmp tamrix.dat",
                   kDuplicate,
                   {"TAMRIX.DAT\\X=x", "TAMRIX.TMP=new"}},
        CommandRow{"RenameOntoItself",
                   {{"TAMRIX.DAT", "a"}},
                   "ren tamrix.dat TAMRIX.DAT",
                   kDuplicate,
                   {"TAMRIX.DAT=a"}},
        CommandRow{"RenameMissingSource",
                   {{"TAMRIX.DAT", "old"}},
                   "ren tamrix.tmp tamrix.dat",
                   kDuplicate,
                   {"TAMRIX.DAT=old"}},
        CommandRow{"RenameInDirectory",
                   {{"SUB\\A.TXT", "1"}},
                   "ren SUB\\A.TXT b.txt",
                   "",
                   {"SUB\\B.TXT=1"}},
        CommandRow{"RenameWildcardsOneCollides",
                   {{"A.TMP", "1"}, {"A.BAK", "0"}, {"B.TMP", "2"}},
                   "ren *.tmp *.bak",
                   kDuplicate,
                   {"A.BAK=0", "A.TMP=1", "B.BAK=2"}},
        CommandRow{"RenameNewNameWithPath",
                   {{"TAMRIX.TMP", "1"}},
                   "ren tamrix.tmp sub\\tamrix.dat",
                   "Invalid parameter\r\n",
                   {"TAMRIX.TMP=1"}},
        CommandRow{"RenameNoNewName",
                   {{"TAMRIX.TMP", "1"}},
                   "ren tamrix.tmp",
                   "Required parameter missing\r\n",
                   {"TAMRIX.TMP=1"}},
        CommandRow{"OtherCommand",
                   {{"A.DAT", "1"}},
                   "copy a.dat b.dat",
                   "Bad command or file name\r\n",
                   {"A.DAT=1"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Without /C the command is not carried out: nothing is printed, the file stays and the result is
// still 0, just as for an empty command tail.
TEST_F(MemoryMachineTest, TheScriptDoesNothingWithoutSlashC) {
  write_file("TAMRIX.DAT", "a");
  EXPECT_EQ(tamrix::test::command_interpreter("C:\\COMMAND.COM", "del tamrix.dat"), 0);
  EXPECT_EQ(tamrix::test::command_interpreter("C:\\COMMAND.COM", ""), 0);
  EXPECT_EQ(memory::captured_output(), "");
  EXPECT_TRUE(exists("TAMRIX.DAT"));
}

}  // namespace
