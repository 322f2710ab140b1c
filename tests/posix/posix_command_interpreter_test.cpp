// The shipped command interpreter on its own: DEL and REN in a fresh
// directory, their messages, and the files they leave.
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/name_rules.h"
#include "tests/support/run_to_exit.h"
#include "tests/support/temporary_directory.h"

extern char** environ;

namespace {

using tamrix::test::hex;

struct SampleFile {
  std::string path;  // relative, '/' between directories
  std::string bytes;
  bool read_only = false;
};

struct Outcome {
  int exit_code = -1;
  std::string output;
  std::string errors;  // standard error
};

std::string read_all(int fd) {
  std::string text;
  char chunk[512];
  for (ssize_t count; (count = read(fd, chunk, sizeof chunk)) > 0;) {
    text.append(chunk, static_cast<std::size_t>(count));
  }
  close(fd);
  return text;
}

class InterpreterTest : public tamrix::test::InTemporaryDirectory {
 protected:
  void SetUp() override {
    interpreter_ = tamrix::test::shipped_interpreter();
    if (interpreter_.empty()) GTEST_SKIP() << "neither TAMRIX_COMMAND nor TAMRIX_BINARY is set";
    InTemporaryDirectory::SetUp();
  }

  void make(const std::vector<SampleFile>& files) {
    for (const SampleFile& file : files) {
      const std::filesystem::path path = directory_ / file.path;
      std::filesystem::create_directories(path.parent_path());
      std::ofstream(path, std::ios::binary) << file.bytes;
      if (file.read_only) chmod(path.c_str(), 0444);
    }
  }

  // Every regular file under the directory as "path=bytes", in name order.
  std::vector<std::string> listing() {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory_)) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      files.push_back(std::filesystem::relative(entry.path(), directory_).string() + "=" +
                      std::string(std::istreambuf_iterator<char>(in), {}));
    }
    std::sort(files.begin(), files.end());
    return files;
  }

  // Runs the interpreter with these arguments, standard output and standard
  // error caught.
  Outcome run(const std::vector<std::string>& arguments) {
    std::vector<std::string> words = arguments;
    words.insert(words.begin(), interpreter_);
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    int out[2];
    int err[2];
    EXPECT_EQ(pipe(out), 0);
    EXPECT_EQ(pipe(err), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    pid_t child = 0;
    const int error =
        posix_spawn(&child, interpreter_.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(err[1]);
    Outcome outcome;
    EXPECT_EQ(error, 0) << "the interpreter did not start";
    // Its few lines fit in the pipes: one is read after the other.
    outcome.output = read_all(out[0]);
    outcome.errors = read_all(err[0]);
    int status = 0;
    if (error == 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) {
      outcome.exit_code = WEXITSTATUS(status);
    }
    return outcome;
  }

  // The command line as the machine hands it over: "/C" and its words.
  Outcome run_line(const std::string& line) {
    std::vector<std::string> words{"/C"};
    std::string word;
    for (char c : line + ' ') {
      if (c != ' ' && c != '\t') {
        word += c;
      } else if (!word.empty()) {
        words.push_back(word);
        word.clear();
      }
    }
    return run(words);
  }

  std::string interpreter_;
};

struct CommandCase {
  const char* name;
  std::vector<SampleFile> before;
  std::string line;
  std::string output;
  std::vector<std::string> after;  // "path=bytes", in name order
};

void PrintTo(const CommandCase& row, std::ostream* out) {
  *out << row.name;
}

class CommandTable : public InterpreterTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(CommandTable, CarriesOutTheCommand) {
  const CommandCase& row = GetParam();
  make(row.before);
  const Outcome outcome = run_line(row.line);
  EXPECT_EQ(outcome.exit_code, 0) << "command " << row.line;
  EXPECT_EQ(outcome.output, row.output) << "command  " << row.line << "\nexpected "
                                        << hex(row.output) << "\nactual   " << hex(outcome.output);
  EXPECT_EQ(listing(), row.after) << "command " << row.line;
  EXPECT_EQ(outcome.errors, "") << "command " << row.line;
}

const std::string kFileNotFound = "File not found\r\n";
const std::string kAccessDenied = "Access denied\r\n";
const std::string kDuplicate = "Duplicate file name or file not found\r\n";

INSTANTIATE_TEST_SUITE_P(
    Delete, CommandTable,
    ::testing::Values(
        CommandCase{"One",
                    {{"tamrix.dat", "a"}, {"tamrix.tmp", "b"}},
                    "del tamrix.dat",
                    "",
                    {"tamrix.tmp=b"}},
        CommandCase{
            "Missing", {{"tamrix.tmp", "b"}}, "del tamrix.dat", kFileNotFound, {"tamrix.tmp=b"}},
        CommandCase{"HostNameInCapitals", {{"TAMRIX.DAT", "a"}}, "del tamrix.dat", "", {}},
        CommandCase{"CommandInCapitals", {{"tamrix.dat", "a"}}, "DEL TAMRIX.DAT", "", {}},
        CommandCase{"MixedCase", {{"Tamrix.Dat", "a"}}, "Del tAMRIX.dAT", "", {}},
        // A file is found by its own name only, never by the 8.3 form of a
        // longer one.
        CommandCase{"NotByShortForm",
                    {{"longdirname", "a"}},
                    "del LONGDIRN.AME",
                    kFileNotFound,
                    {"longdirname=a"}},
        CommandCase{"StarExtension",
                    {{"a.tmp", "1"}, {"b.tmp", "2"}, {"c.dat", "3"}},
                    "del *.tmp",
                    "",
                    {"c.dat=3"}},
        CommandCase{
            "QuestionMark",
            {{"tamrix.dat", "1"}, {"tamrax.dat", "2"}, {"tamrix.tmp", "3"}, {"tamx.dat", "4"}},
            "del tam?ix.*",
            "",
            {"tamrax.dat=2", "tamx.dat=4"}},
        CommandCase{"StarAloneMeansNoExtension",
                    {{"readme", "1"}, {"readme.txt", "2"}},
                    "del *",
                    "",
                    {"readme.txt=2"}},
        CommandCase{"StarStarSparesDirectories",
                    {{"a.txt", "1"}, {"b", "2"}, {"sub/c.txt", "3"}},
                    "del *.*",
                    "",
                    {"sub/c.txt=3"}},
        CommandCase{"WildcardNotByShortForm",
                    {{"longdirname", "1"}, {"longdir", "2"}},
                    "del *.ame",
                    kFileNotFound,
                    {"longdir=2", "longdirname=1"}},
        CommandCase{"WildcardSparesBackups",
                    {{"tamrix.dat", "1"},
                     {"tamrix.dat~", "2"},
                     {"tamrix.data", "3"},
                     {"TAMRIX.DATBAK", "4"},
                     {"tamrix.dat.bak", "5"},
                     {"notes.dat", "6"}},
                    "del *.dat",
                    "",
                    {"TAMRIX.DATBAK=4", "tamrix.dat.bak=5", "tamrix.data=3", "tamrix.dat~=2"}},
        CommandCase{"WildcardTakesAnOwnShortName",
                    {{"tamrix.dat", "1"}, {"TAMRIX.BAK", "2"}, {"tamrix.dat_old", "3"}},
                    "del tamrix.*",
                    "",
                    {"tamrix.dat_old=3"}},
        CommandCase{"WildcardAnyCase", {{"NOTES.TXT", "1"}, {"notes.dat", "3"}}, "del notes.*", "", {}},
        CommandCase{
            "WildcardMatchingNothing", {{"a.dat", "1"}}, "del *.tmp", kFileNotFound, {"a.dat=1"}},
        CommandCase{
            "InDirectory", {{"sub/a.tmp", "1"}, {"b.tmp", "2"}}, "del sub\\*.tmp", "", {"b.tmp=2"}},
        CommandCase{"WithDrive", {{"a.tmp", "1"}, {"b.dat", "2"}}, "del C:*.TMP", "", {"b.dat=2"}},
        CommandCase{"InDirectoryOtherCase", {{"Sub/A.Tmp", "1"}}, "del SUB\\a.tmp", "", {}},
        CommandCase{"ReadOnly",
                    {{"tamrix.dat", "a", true}},
                    "del tamrix.dat",
                    "Access denied\r\n",
                    {"tamrix.dat=a"}},
        CommandCase{"WildcardKeepsReadOnly",
                    {{"a.tmp", "1", true}, {"b.tmp", "2"}},
                    "del *.tmp",
                    "Access denied\r\n",
                    {"a.tmp=1"}},
        CommandCase{
            "NoName", {{"a.dat", "1"}}, "del", "Required parameter missing\r\n", {"a.dat=1"}},
        CommandCase{"TwoNames",
                    {{"a.dat", "1"}, {"b.dat", "2"}},
                    "del a.dat b.dat",
                    "Too many parameters\r\n",
                    {"a.dat=1", "b.dat=2"}}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Rename, CommandTable,
    ::testing::Values(
        CommandCase{
            "One", {{"tamrix.tmp", "new"}}, "ren tamrix.tmp tamrix.dat", "", {"tamrix.dat=new"}},
        CommandCase{"OntoExisting",
                    {{"tamrix.tmp", "new"}, {"tamrix.dat", "old"}},
                    "ren tamrix.tmp tamrix.dat",
                    kDuplicate,
                    {"tamrix.dat=old", "tamrix.tmp=new"}},
        CommandCase{"OntoExistingInCapitals",
                    {{"tamrix.tmp", "new"}, {"TAMRIX.DAT", "old"}},
                    "ren tamrix.tmp tamrix.dat",
                    kDuplicate,
                    {"TAMRIX.DAT=old", "tamrix.tmp=new"}},
        CommandCase{"OntoADirectoryOfThatName",
                    {{"tamrix.tmp", "new"}, {"TAMRIX.DAT/x", "x"}},
                    "ren tamrix.tmp tamrix.dat",
                    kDuplicate,
                    {"TAMRIX.DAT/x=x", "tamrix.tmp=new"}},
        CommandCase{"OntoItselfInOtherCase",
                    {{"tamrix.dat", "a"}},
                    "ren tamrix.dat TAMRIX.DAT",
                    kDuplicate,
                    {"tamrix.dat=a"}},
        CommandCase{"MissingSource",
                    {{"tamrix.dat", "old"}},
                    "ren tamrix.tmp tamrix.dat",
                    kDuplicate,
                    {"tamrix.dat=old"}},
        CommandCase{"NamesInCapitals",
                    {{"TAMRIX.TMP", "new"}},
                    "REN Tamrix.Tmp TAMRIX.DAT",
                    "",
                    {"tamrix.dat=new"}},
        CommandCase{"WithDrive",
                    {{"tamrix.tmp", "new"}},
                    "ren c:tamrix.tmp tamrix.dat",
                    "",
                    {"tamrix.dat=new"}},
        CommandCase{"WithDriveOntoExisting",
                    {{"tamrix.tmp", "new"}, {"Tamrix.Dat", "old"}},
                    "ren c:tamrix.tmp tamrix.dat",
                    kDuplicate,
                    {"Tamrix.Dat=old", "tamrix.tmp=new"}},
        CommandCase{
            "InDirectory", {{"sub/a.txt", "1"}}, "ren SUB\\A.TXT b.txt", "", {"sub/b.txt=1"}},
        CommandCase{"Wildcards",
                    {{"a.tmp", "1"}, {"b.tmp", "2"}, {"c.dat", "3"}},
                    "ren *.tmp *.bak",
                    "",
                    {"a.bak=1", "b.bak=2", "c.dat=3"}},
        CommandCase{"WildcardsOneCollides",
                    {{"a.tmp", "1"}, {"a.bak", "0"}, {"b.tmp", "2"}},
                    "ren *.tmp *.bak",
                    kDuplicate,
                    {"a.bak=0", "a.tmp=1", "b.bak=2"}},
        CommandCase{"NewNameWithPath",
                    {{"tamrix.tmp", "1"}},
                    "ren tamrix.tmp sub\\tamrix.dat",
                    "Invalid parameter\r\n",
                    {"tamrix.tmp=1"}},
        CommandCase{"NoNewName",
                    {{"tamrix.tmp", "1"}},
                    "ren tamrix.tmp",
                    "Required parameter missing\r\n",
                    {"tamrix.tmp=1"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The work file takes the database's name whatever backups lie beside it;
// only an entry of that very name stands in its way.
std::vector<CommandCase> renames_beside_backups() {
  std::vector<CommandCase> cases;
  for (const std::string& backup : tamrix::test::backup_names()) {
    std::vector<std::string> after = {backup + "=old", "tamrix.dat=new"};
    std::sort(after.begin(), after.end());
    cases.push_back(
        {"", {{"tamrix.tmp", "new"}, {backup, "old"}}, "ren tamrix.tmp tamrix.dat", "", after});
  }
  return cases;
}

// A test's name for a backup: letters and digits kept, a dot as "_", any
// other byte in hex.
std::string name_for(const std::string& backup) {
  std::string name = "Beside_";
  for (const char c : backup) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      name += c;
    } else if (c == '.') {
      name += '_';
    } else {
      name += "_x" + std::to_string(static_cast<unsigned char>(c));
    }
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(RenameBesideBackups, CommandTable,
                         ::testing::ValuesIn(renames_beside_backups()), [](const auto& info) {
                           return name_for(tamrix::test::backup_names()[info.index]);
                         });

INSTANTIATE_TEST_SUITE_P(
    Other, CommandTable,
    ::testing::Values(
        CommandCase{"Dir", {{"a.dat", "1"}}, "dir", "Bad command or file name\r\n", {"a.dat=1"}},
        CommandCase{"Copy",
                    {{"a.dat", "1"}},
                    "copy a.dat b.dat",
                    "Bad command or file name\r\n",
                    {"a.dat=1"}},
        CommandCase{"Empty", {{"a.dat", "1"}}, "", "", {"a.dat=1"}}),
    [](const auto& info) { return std::string(info.param.name); });

// DEL by the name rules: the one file that a name reaches goes, every other
// entry stays; a name that reaches no file deletes nothing, and one that
// several files bear is refused with a line naming each.
TEST_F(InterpreterTest, DeleteFollowsTheNameRules) {
  const std::filesystem::path top = std::filesystem::canonical(directory_);
  for (const tamrix::test::NameRule& rule : tamrix::test::name_rules()) {
    SCOPED_TRACE(rule.title + ", del " + rule.dos_name);
    tamrix::test::make_entries(directory_, rule);
    const std::filesystem::path reached = directory_ / rule.reaches;
    const bool deletes = rule.error == 0 && std::filesystem::is_regular_file(reached);
    std::vector<std::string> after = listing();
    if (deletes) {
      const std::string gone =
          std::filesystem::relative(std::filesystem::canonical(reached), top).string() + "=" +
          read_host_file(reached);
      const auto at = std::find(after.begin(), after.end(), gone);
      ASSERT_NE(at, after.end()) << gone;
      after.erase(at);
    }
    const Outcome outcome = run({"/C", "del", rule.dos_name});
    EXPECT_EQ(outcome.output, deletes ? "" : rule.error == 5 ? kAccessDenied : kFileNotFound);
    EXPECT_EQ(outcome.exit_code, rule.named.empty() ? 0 : 1);
    EXPECT_EQ(listing(), after);
    EXPECT_EQ(outcome.errors.empty(), rule.named.empty()) << outcome.errors;
    for (const std::string& entry : rule.named) {
      EXPECT_NE(outcome.errors.find((top / entry).string() + " "), std::string::npos)
          << outcome.errors;
    }
  }
}

TEST_F(InterpreterTest, DoesNothingWithoutSlashC) {
  make({{"tamrix.dat", "a"}});
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{}, std::vector<std::string>{"del", "tamrix.dat"}}) {
    const Outcome outcome = run(arguments);
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(outcome.output, "");
  }
  EXPECT_EQ(listing(), std::vector<std::string>{"tamrix.dat=a"});
}

TEST_F(InterpreterTest, TakesTheCommandLineInOneArgumentToo) {
  make({{"tamrix.tmp", "new"}});
  const Outcome outcome = run({"/c", "ren tamrix.tmp  tamrix.dat"});
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(outcome.output, "");
  EXPECT_EQ(listing(), std::vector<std::string>{"tamrix.dat=new"});
}

// Two spellings of one DOS name, by name or by wildcard: DEL and REN touch
// neither, say "Access denied" and name both on standard error.
TEST_F(InterpreterTest, TwoSpellingsOfOneNameAreRefused) {
  const std::filesystem::path top = std::filesystem::canonical(directory_);
  for (const char* command :
       {"del tamrix.tmp", "del TAMRIX.TMP", "del *.tmp", "ren tamrix.tmp tamrix.dat",
        "ren *.tmp *.dat", "ren TAMRIX.TMP tamrix.dat"}) {
    SCOPED_TRACE(command);
    make({{"TAMRIX.TMP", "stale"}, {"tamrix.tmp", "new"}, {"other.tmp", "x"}});
    const std::vector<std::string> before = listing();
    const Outcome outcome = run({"/C", command});
    EXPECT_EQ(outcome.output, kAccessDenied);
    EXPECT_EQ(outcome.exit_code, 1);
    EXPECT_EQ(listing(), before);
    EXPECT_EQ(std::count(outcome.errors.begin(), outcome.errors.end(), '\n'), 1) << outcome.errors;
    for (const char* name : {"TAMRIX.TMP", "tamrix.tmp"}) {
      EXPECT_NE(outcome.errors.find((top / name).string() + " ("), std::string::npos)
          << outcome.errors;
    }
  }
}

}  // namespace
