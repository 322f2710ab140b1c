// The 16-bit DOS build, TAMRIX.COM, run in DOSBox.
//
// DosRows: every end-to-end row of tests/fixtures/rows runs on both builds and
// the two are compared: the POSIX machine runs in this process, so that its
// video memory can be read; TAMRIX.COM runs in DOSBox, where DUMP.COM writes
// the screen to a file afterwards. Each row runs with standard output
// redirected to a file and again with standard output on the console;
// standard input is NUL in both.
//
// DosMachine: what only the real machine shows: the vectors and the Ctrl-Break
// setting handed back, the command interpreter's tail, file control blocks
// and memory, a missing interpreter, and the DOS version checks.
//
// The programs are built into dos/ beside the POSIX binary. make test
// installs dosbox; without it the tests fail.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <link.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/posix/core.h"
#include "platform/posix/diagnostics.h"
#include "tests/support/console_terminal.h"
#include "tests/support/run_to_exit.h"
#include "tests/support/screen_scenes.h"
#include "tests/support/temporary_directory.h"

extern "C" const char __executable_start;

namespace {

namespace fs = std::filesystem;
using tamrix::test::hex;

// --- Differences that come from the two machines
// --------------------------------
//
// Each is allowed where it is compared, for the reason given.

// The error address: DOS shows CS:offset in TAMRIX.COM, the POSIX build an
// offset into its executable. Both must name the same line of the program.
const std::regex kErrorAddress("at address ([0-9A-F]{4}):([0-9A-F]{4})");
// DOS gives the files it creates upper-case names, which DOSBox's mounted
// directory keeps on the host: names are compared without regard to case.
std::string dos_host_name(const std::string& name) {
  std::string folded = name;
  for (char& c : folded) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return folded;
}

// --- Files
// -----------------------------------------------------------------------

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

fs::path make_directory(const std::string& prefix) {
  std::string pattern = (fs::temp_directory_path() / (prefix + "XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

// Every file under the directory by its path relative to it, with '/'.
std::map<std::string, std::string> files_under(const fs::path& directory) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(directory)) {
    if (!entry.is_regular_file()) continue;
    files[fs::relative(entry.path(), directory).generic_string()] = read_file(entry.path());
  }
  return files;
}

std::string shell_quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Runs a shell command; gives its exit status and what it wrote.
struct CommandResult {
  int status;
  std::string output;
};

CommandResult run_shell(const std::string& command) {
  CommandResult result{-1, ""};
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  std::size_t count;
  while ((count = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, count);
  const int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? "" : value;
}

fs::path source_directory() {
  return environment("TAMRIX_SOURCE_DIR");
}

// --- The DOS programs and DOSBox
// ----------------------------------------------------

struct DosPrograms {
  fs::path tamrix;   // TAMRIX.COM, with TAMRIX.elf beside it
  fs::path dump;     // DUMP.COM: the screen to SCREEN.DMP
  fs::path state;    // STATE.COM: vectors, Ctrl-Break, PSP to STATE.BIN
  fs::path handler;  // HANDLER.COM: interrupts through the handlers' stubs
  std::string failure;
};

// The sources of runtime/, for a program that runs the start-up.
std::string runtime_sources() {
  std::vector<std::string> sources;
  for (const auto& entry : fs::directory_iterator(source_directory() / "runtime")) {
    if (entry.path().extension() == ".cpp") sources.push_back(shell_quote(entry.path().string()));
  }
  std::sort(sources.begin(), sources.end());
  std::string joined;
  for (const std::string& source : sources) joined += " " + source;
  return joined;
}

// Built once for the build tree; build.sh keeps them while they are up to
// date, and builds at the same time wait for each other.
const DosPrograms& dos_programs() {
  static const DosPrograms programs = [] {
    DosPrograms built;
    const fs::path directory = fs::path(environment("TAMRIX_BINARY")).parent_path() / "dos";
    const std::string script = shell_quote((source_directory() / "platform/dos/build.sh").string());
    const auto probe = [](const char* name) {
      std::string argument = " ";
      argument += shell_quote((source_directory() / "tests/dos" / name).string());
      return argument;
    };
    built.tamrix = directory / "TAMRIX.COM";
    built.dump = directory / "DUMP.COM";
    built.state = directory / "STATE.COM";
    built.handler = directory / "HANDLER.COM";
    const std::vector<std::pair<fs::path, std::string>> builds = {
        {built.tamrix, ""},
        {built.dump, probe("screen_dump.cpp")},
        {built.state, probe("state_probe.cpp")},
        {built.handler, runtime_sources() + probe("handler_probe.cpp")}};
    for (const auto& [program, sources] : builds) {
      const CommandResult result =
          run_shell("bash " + script + " " + shell_quote(program.string()) + sources);
      if (result.status != 0) built.failure += program.filename().string() + ":\n" + result.output;
    }
    return built;
  }();
  return programs;
}

bool have_dosbox() {
  const std::string dosbox = environment("DOSBOX").empty() ? "dosbox" : environment("DOSBOX");
  return run_shell("command -v " + shell_quote(dosbox) + " >/dev/null").status == 0;
}

// A DOS case: drive C: is the directory's "c" folder, where RUN.BAT runs.
struct DosCase {
  fs::path root;
  fs::path drive;
};

DosCase make_dos_case() {
  DosCase dos_case;
  dos_case.root = make_directory("td");
  dos_case.drive = dos_case.root / "c";
  fs::create_directory(dos_case.drive);
  return dos_case;
}

// Runs RUN.BAT (lines joined with CR LF) in DOSBox; false when DOSBox did not
// end in time (30 seconds unless more are given).
bool run_in_dosbox(const DosCase& dos_case, const std::vector<std::string>& batch,
                   int seconds = 30) {
  std::string text = "@echo off\r\n";
  for (const std::string& line : batch) text += line + "\r\n";
  write_file(dos_case.drive / "RUN.BAT", text);
  const fs::path runner = source_directory() / "tests/dos/dosbox_run.sh";
  return run_shell("DOSBOX_SECONDS=" + std::to_string(seconds) + " bash " +
                   shell_quote(runner.string()) + " " + shell_quote(dos_case.drive.string()))
             .status == 0;
}

// The batch lines that record the errorlevel of the line before.
const std::vector<std::string> kRecordExitCode = {"if errorlevel 1 echo 1 >EXIT.TXT",
                                                  "if not errorlevel 1 echo 0 >EXIT.TXT"};

class DosTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(have_dosbox()) << "dosbox is missing";
    ASSERT_TRUE(dos_programs().failure.empty()) << "the DOS build failed:\n"
                                                << dos_programs().failure;
  }
  void TearDown() override {
    for (const fs::path& directory : directories_) fs::remove_all(directory);
  }

  DosCase new_dos_case() {
    DosCase dos_case = make_dos_case();
    directories_.push_back(dos_case.root);
    return dos_case;
  }

  std::vector<fs::path> directories_;
};

// --- The rows
// ---------------------------------------------------------------------------

// A row as tests/e2e/rows_test.sh reads it.
struct Row {
  std::string name;
  fs::path directory;
  std::vector<std::string> arguments;
  std::vector<std::string> variables;  // NAME=value, set for the run
  bool has_stdout;
  std::string stdout_bytes;  // every error address written as ssss:oooo
  bool tells_sysop;          // a line on standard error (none on DOS)
  std::map<std::string, std::string> expected;
  std::vector<std::string> absent;
};

fs::path rows_directory() {
  return fs::path(environment("TAMRIX_FIXTURES")) / "rows";
}

std::vector<std::string> lines_of(const fs::path& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

Row load_row(const std::string& name) {
  Row row;
  row.name = name;
  row.directory = rows_directory() / name;
  row.arguments = lines_of(row.directory / "args");
  row.variables = lines_of(row.directory / "env");
  row.has_stdout = fs::exists(row.directory / "stdout");
  row.stdout_bytes = read_file(row.directory / "stdout");
  row.tells_sysop = fs::exists(row.directory / "stderr");
  if (fs::exists(row.directory / "expected"))
    row.expected = files_under(row.directory / "expected");
  for (const std::string& name_absent : lines_of(row.directory / "absent")) {
    if (!name_absent.empty()) row.absent.push_back(name_absent);
  }
  return row;
}

std::vector<std::string> row_names() {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(rows_directory(), error)) {
    if (entry.is_directory()) names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

void copy_node(const Row& row, const fs::path& to) {
  if (fs::exists(row.directory / "in")) {
    fs::copy(row.directory / "in", to, fs::copy_options::recursive);
  }
}

enum class Output { kRedirected, kConsole };

// The screen at the end of a run: the BIOS video state, the cursor, and the
// cells of the shown page (character, attribute).
struct Screen {
  std::uint8_t mode = 0;
  std::uint8_t columns = 0;
  std::uint8_t rows = 0;
  std::uint8_t cursor_row = 0;
  std::uint8_t cursor_column = 0;
  std::uint16_t cursor_shape = 0;
  std::string cells;
};

struct Outcome {
  bool ran = false;
  int exit_code = -1;
  bool told_sysop = false;                   // POSIX only
  std::string output;                        // standard output, when redirected
  std::map<std::string, std::string> files;  // the node directory afterwards
  Screen screen;
  std::vector<std::string> locations;  // source lines that the error addresses name
};

std::string mask_addresses(const std::string& text) {
  return std::regex_replace(text, kErrorAddress, "at address ssss:oooo");
}

std::vector<std::pair<std::uint16_t, std::uint16_t>> error_addresses(const std::string& text) {
  std::vector<std::pair<std::uint16_t, std::uint16_t>> addresses;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), kErrorAddress);
       it != std::sregex_iterator(); ++it) {
    addresses.emplace_back(std::stoi((*it)[1].str(), nullptr, 16),
                           std::stoi((*it)[2].str(), nullptr, 16));
  }
  return addresses;
}

// The file and line that addr2line gives for the instruction before a return
// address (the call), without the directory.
std::string source_line(const fs::path& executable, std::uintptr_t address) {
  std::ostringstream command;
  command << "addr2line -e " << shell_quote(executable.string()) << " 0x" << std::hex
          << address - 1;
  std::string line = run_shell(command.str()).output;
  line = line.substr(0, line.find_first_of(" \n"));
  const std::size_t slash = line.rfind('/');
  return slash == std::string::npos ? line : line.substr(slash + 1);
}

// The POSIX machine's offset from the start of its image, as a virtual
// address of this executable, which addr2line reads.
std::uintptr_t load_bias() {
  std::uintptr_t bias = 0;
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        *static_cast<std::uintptr_t*>(data) = info->dlpi_addr;
        return 1;
      },
      &bias);
  return bias;
}

std::vector<std::string> posix_locations(const std::string& text) {
  std::vector<std::string> lines;
  const fs::path executable = fs::read_symlink("/proc/self/exe");
  const auto start = reinterpret_cast<std::uintptr_t>(&__executable_start);
  for (const auto& [high, low] : error_addresses(text)) {
    const std::uintptr_t offset = std::uintptr_t{high} << 16 | low;
    lines.push_back(source_line(executable, start + offset - load_bias()));
  }
  return lines;
}

std::vector<std::string> dos_locations(const std::string& text) {
  std::vector<std::string> lines;
  fs::path elf = dos_programs().tamrix;
  elf.replace_extension(".elf");
  for (const auto& [segment, offset] : error_addresses(text)) {
    lines.push_back(source_line(elf, offset));
  }
  return lines;
}

std::string screen_text(const Screen& screen) {
  std::string text;
  for (std::size_t row = 0; row * screen.columns * 2 < screen.cells.size(); ++row) {
    std::string line;
    for (std::size_t column = 0; column < screen.columns; ++column) {
      const std::size_t cell = (row * screen.columns + column) * 2;
      if (cell < screen.cells.size()) line += screen.cells[cell];
    }
    text += line.substr(0, line.find_last_not_of(' ') + 1) + "\n";
  }
  return text;
}

// The characters of the screen, cell after cell.
std::string screen_characters(const Screen& screen) {
  std::string characters;
  for (std::size_t cell = 0; cell < screen.cells.size(); cell += 2) {
    characters += screen.cells[cell];
  }
  return characters;
}

// The screen with every error address written as ssss:oooo.
Screen without_addresses(Screen screen) {
  const std::string characters = screen_characters(screen);
  const std::string masked = mask_addresses(characters);
  for (std::size_t i = 0; i < masked.size(); ++i) screen.cells[2 * i] = masked[i];
  return screen;
}

Outcome run_posix(const Row& row, Output output) {
  Outcome outcome;
  const fs::path directory = make_directory("tp");
  copy_node(row, directory);
  const fs::path previous = fs::current_path();
  fs::current_path(directory);
  platform::posix::MachineSetup setup;
  setup.arguments = row.arguments;
  setup.environment =
      platform::posix::dos_environment(environ, tamrix::test::shipped_interpreter());
  setup.environment.insert(setup.environment.end(), row.variables.begin(), row.variables.end());
  const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const tamrix::test::ConsoleTerminal terminal;
  setup.input_fd = null;
  if (output == Output::kConsole) setup.output_fd = terminal.follower();
  platform::posix::boot(tamrix::test::with_test_standard_handles(setup));
  const tamrix::test::ExitRecord record = tamrix::test::run_to_exit([] { program_entry(); });
  fs::current_path(previous);
  close(null);
  outcome.ran = true;
  outcome.exit_code = record.code;
  outcome.told_sysop = platform::posix::run_failed();
  if (output == Output::kRedirected) outcome.output = record.output;
  outcome.files = files_under(directory);
  const tamrix::test::CursorState cursor = tamrix::test::cursor_state();
  outcome.screen = {
      cursor.mode,
      80,
      25,
      cursor.row,
      cursor.column,
      cursor.shape,
      std::string(reinterpret_cast<const char*>(tamrix::test::video_memory()), 80 * 25 * 2)};
  outcome.locations = posix_locations(
      output == Output::kRedirected ? record.output : screen_characters(outcome.screen));
  fs::remove_all(directory);
  return outcome;
}

// The harness's own files in the DOS case's drive.
const std::vector<std::string> kHarnessFiles = {"TAMRIX.COM", "DUMP.COM", "RUN.BAT",
                                                "OUT.TXT",    "EXIT.TXT", "SCREEN.DMP"};

Screen screen_of(const std::string& dump) {
  Screen screen;
  if (dump.size() < 8) return screen;
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(dump[i]); };
  screen = {byte(0),       byte(1), byte(2),
            byte(4),       byte(5), static_cast<std::uint16_t>(byte(6) | byte(7) << 8),
            dump.substr(8)};
  return screen;
}

Outcome run_dos(const Row& row, Output output, const DosCase& dos_case) {
  Outcome outcome;
  copy_node(row, dos_case.drive);
  fs::copy_file(dos_programs().tamrix, dos_case.drive / "TAMRIX.COM");
  fs::copy_file(dos_programs().dump, dos_case.drive / "DUMP.COM");
  std::string line = "TAMRIX.COM";
  for (const std::string& argument : row.arguments) line += " " + argument;
  line += output == Output::kRedirected ? " >OUT.TXT <NUL" : " <NUL";
  // The row's variables are set by the batch file, as a sysop sets them.
  std::vector<std::string> batch;
  for (const std::string& variable : row.variables) batch.push_back("set " + variable);
  batch.push_back(line);
  batch.insert(batch.end(), kRecordExitCode.begin(), kRecordExitCode.end());
  batch.push_back("DUMP.COM");
  if (!run_in_dosbox(dos_case, batch)) return outcome;
  outcome.ran = fs::exists(dos_case.drive / "EXIT.TXT");
  const std::string exit_text = read_file(dos_case.drive / "EXIT.TXT");
  outcome.exit_code = exit_text.starts_with("0") ? 0 : 1;
  outcome.output = read_file(dos_case.drive / "OUT.TXT");
  outcome.screen = screen_of(read_file(dos_case.drive / "SCREEN.DMP"));
  outcome.files = files_under(dos_case.drive);
  for (const std::string& harness : kHarnessFiles) outcome.files.erase(harness);
  outcome.locations = dos_locations(
      output == Output::kRedirected ? outcome.output : screen_characters(outcome.screen));
  return outcome;
}

// The file of that name, for the DOS build without regard to case.
const std::string* find_file(const std::map<std::string, std::string>& files,
                             const std::string& name, bool dos) {
  for (const auto& [file, bytes] : files) {
    if (dos ? dos_host_name(file) == dos_host_name(name) : file == name) return &bytes;
  }
  return nullptr;
}

void expect_row_files(const Row& row, const Outcome& outcome, bool dos) {
  const char* build = dos ? "DOS" : "POSIX";
  for (const auto& [name, bytes] : row.expected) {
    const std::string* found = find_file(outcome.files, name, dos);
    if (found == nullptr) {
      ADD_FAILURE() << build << ": " << name << " missing";
      continue;
    }
    EXPECT_EQ(*found, bytes) << build << ": " << name << " differs\nexpected: " << hex(bytes)
                             << "\nactual:   " << hex(*found);
  }
  for (const std::string& name : row.absent) {
    EXPECT_EQ(find_file(outcome.files, name, dos), nullptr)
        << build << ": " << name << " should not exist";
  }
}

// The same files on both machines, names folded to DOS's upper case; the
// node's lock file is the POSIX host's alone (DOS runs one program at a time).
void expect_same_files(const Outcome& posix, const Outcome& dos) {
  std::map<std::string, std::string> posix_files;
  std::map<std::string, std::string> dos_files;
  for (const auto& [name, bytes] : posix.files) posix_files[dos_host_name(name)] = bytes;
  posix_files.erase("TAMRIX.LCK");
  for (const auto& [name, bytes] : dos.files) dos_files[dos_host_name(name)] = bytes;
  for (const auto& [name, bytes] : posix_files) {
    const auto found = dos_files.find(name);
    if (found == dos_files.end()) {
      ADD_FAILURE() << name << " is there on POSIX only";
      continue;
    }
    EXPECT_EQ(found->second, bytes)
        << name << " differs\nPOSIX: " << hex(bytes) << "\nDOS:   " << hex(found->second);
  }
  for (const auto& [name, bytes] : dos_files) {
    EXPECT_TRUE(posix_files.contains(name)) << name << " is there on DOS only";
  }
}

// The screens without their error addresses, which are compared by the
// lines they name.
void expect_same_screen(const Screen& posix_screen, const Screen& dos_screen) {
  const Screen posix = without_addresses(posix_screen);
  const Screen dos = without_addresses(dos_screen);
  EXPECT_EQ(dos.mode, posix.mode) << "video mode";
  EXPECT_EQ(dos.columns, posix.columns) << "columns";
  EXPECT_EQ(dos.rows, posix.rows) << "rows";
  EXPECT_EQ(dos.cells, posix.cells) << "screens differ\nPOSIX:\n"
                                    << screen_text(posix) << "DOS:\n"
                                    << screen_text(dos);
  EXPECT_EQ(dos.cursor_row, posix.cursor_row) << "cursor row";
  EXPECT_EQ(dos.cursor_column, posix.cursor_column) << "cursor column";
  EXPECT_EQ(dos.cursor_shape, posix.cursor_shape) << "cursor type";
}

class DosRows : public DosTest, public ::testing::WithParamInterface<std::string> {
 protected:
  // Runs the row on both builds and compares what both must agree on.
  void compare(Output output) {
    const Row row = load_row(GetParam());
    const Outcome posix = run_posix(row, output);
    const Outcome dos = run_dos(row, output, new_dos_case());
    ASSERT_TRUE(dos.ran) << "DOSBox did not finish the run";
    EXPECT_EQ(posix.exit_code, 0);
    EXPECT_EQ(dos.exit_code, 0);
    EXPECT_EQ(posix.told_sysop, row.tells_sysop);
    expect_row_files(row, posix, false);
    expect_row_files(row, dos, true);
    expect_same_files(posix, dos);
    EXPECT_EQ(dos.locations, posix.locations) << "the error addresses name other calls";
    for (const std::string& location : dos.locations) {
      EXPECT_NE(location.find(".cpp:"), std::string::npos) << "no source line: " << location;
    }
    if (output == Output::kConsole) {
      expect_same_screen(posix.screen, dos.screen);
      return;
    }
    if (row.has_stdout) {
      EXPECT_EQ(mask_addresses(posix.output), row.stdout_bytes)
          << "POSIX standard output\nexpected: " << hex(row.stdout_bytes)
          << "\nactual:   " << hex(posix.output);
    }
    EXPECT_EQ(mask_addresses(dos.output), mask_addresses(posix.output))
        << "standard output\nPOSIX: " << hex(posix.output) << "\nDOS:   " << hex(dos.output);
  }
};

TEST_P(DosRows, BothBuildsAgreeWithOutputRedirected) {
  compare(Output::kRedirected);
}

TEST_P(DosRows, BothBuildsAgreeOnTheConsole) {
  compare(Output::kConsole);
}

// Without the fixtures (the program run by hand, outside CTest) there are no
// rows.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(DosRows);
INSTANTIATE_TEST_SUITE_P(Rows, DosRows, ::testing::ValuesIn(row_names()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           return info.param;
                         });

// --- What only the real machine shows
// ----------------------------------------------------

// One record of STATE.COM (tests/dos/state_probe.cpp).
struct MachineState {
  std::string tail;  // from PSP offset 80h: the count, the text, CR
  std::string first_fcb;
  std::string second_fcb;
  std::string vectors;  // 00h, 04h, 08h, 09h, 1Ch, 23h, 24h, EFh, F0h
  std::uint8_t ctrl_break = 0;
  std::uint16_t segment = 0;
  std::uint16_t parent = 0;
};

constexpr std::size_t kStateRecord = 128 + 32 + 36 + 1 + 6;

std::vector<MachineState> states_in(const std::string& bytes) {
  std::vector<MachineState> states;
  for (std::size_t at = 0; at + kStateRecord <= bytes.size(); at += kStateRecord) {
    const std::string record = bytes.substr(at, kStateRecord);
    const auto word = [&](std::size_t i) {
      return static_cast<std::uint16_t>(static_cast<std::uint8_t>(record[i]) |
                                        static_cast<std::uint8_t>(record[i + 1]) << 8);
    };
    MachineState state;
    state.tail = record.substr(0, 2 + static_cast<std::uint8_t>(record[0]));
    state.first_fcb = record.substr(128, 12);
    state.second_fcb = record.substr(144, 12);
    state.vectors = record.substr(160, 36);
    state.ctrl_break = static_cast<std::uint8_t>(record[196]);
    state.segment = word(197);
    state.parent = word(199);
    states.push_back(state);
  }
  return states;
}

// The line of the program's own source that holds the text.
std::string line_holding(const fs::path& source, const std::string& text) {
  std::ifstream in(source);
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    if (line.find(text) != std::string::npos) {
      return source.filename().string() + ":" + std::to_string(number);
    }
  }
  return "";
}

const char kFullRow[] = "full_door_sys_replaces_the_caller";

class DosMachine : public DosTest {
 protected:
  // The row's node and the programs in a new case; the batch runs there.
  DosCase run_case(const std::string& row_name, const std::vector<std::string>& batch) {
    const DosCase dos_case = new_dos_case();
    copy_node(load_row(row_name), dos_case.drive);
    fs::copy_file(dos_programs().tamrix, dos_case.drive / "TAMRIX.COM");
    fs::copy_file(dos_programs().state, dos_case.drive / "STATE.COM");
    EXPECT_TRUE(run_in_dosbox(dos_case, batch)) << "DOSBox did not finish the run";
    return dos_case;
  }
};

// While the interpreter runs, the vectors and Ctrl-Break checking are the
// user's again and the program's memory is cut back; the interpreter gets
// "/C" and the command, and the two file control blocks from it.
TEST_F(DosMachine, TheInterpreterGetsTheCommandAndTheMachine) {
  const DosCase dos_case = run_case(kFullRow, {"STATE.COM BREAK", "set COMSPEC=C:\\STATE.COM",
                                               "TAMRIX.COM DOOR.SYS >OUT.TXT <NUL", "STATE.COM"});
  const std::vector<MachineState> states = states_in(read_file(dos_case.drive / "STATE.BIN"));
  ASSERT_EQ(states.size(), 4u) << "before, the two commands, after";
  const MachineState& before = states[0];
  EXPECT_EQ(states[1].tail, "\x11/C del tamrix.dat\r") << hex(states[1].tail);
  EXPECT_EQ(states[2].tail, "\x1C/C ren tamrix.tmp tamrix.dat\r") << hex(states[2].tail);
  const std::string blank_fcb = std::string(1, '\0') + std::string(11, ' ');
  const std::string tamrix_dat = std::string(1, '\0') + "TAMRIX  DAT";
  EXPECT_EQ(states[1].first_fcb, tamrix_dat) << hex(states[1].first_fcb);
  EXPECT_EQ(states[1].second_fcb, blank_fcb) << hex(states[1].second_fcb);
  EXPECT_EQ(states[2].first_fcb, std::string(1, '\0') + "TAMRIX  TMP") << hex(states[2].first_fcb);
  EXPECT_EQ(states[2].second_fcb, tamrix_dat) << hex(states[2].second_fcb);
  for (std::size_t i = 1; i < states.size(); ++i) {
    EXPECT_EQ(states[i].vectors, before.vectors)
        << "record " << i << "\nbefore: " << hex(before.vectors)
        << "\nthen:   " << hex(states[i].vectors);
    EXPECT_EQ(states[i].ctrl_break, 1) << "record " << i;
  }
  // The interpreter was loaded right behind the program's memory block, cut
  // back to less than its 64 KB segment.
  EXPECT_EQ(states[1].parent, states[2].parent);
  EXPECT_GT(states[1].segment, states[1].parent);
  EXPECT_LT(states[1].segment - states[1].parent, 0x1000) << "memory was not given back";
  // The interpreter did not delete or rename: the database stays, and the
  // work file holds the new one.
  const Row row = load_row(kFullRow);
  EXPECT_EQ(read_file(dos_case.drive / "tamrix.dat"), read_file(row.directory / "in/tamrix.dat"));
  EXPECT_EQ(read_file(dos_case.drive / "TAMRIX.TMP"), row.expected.at("tamrix.dat"));
  EXPECT_EQ(read_file(dos_case.drive / "OUT.TXT"), row.stdout_bytes);
}

// The vectors of the program's handlers and Ctrl-Break checking are the
// user's again after a normal end, after a run-time error and after a
// start-up failure.
TEST_F(DosMachine, EveryEndHandsTheMachineBack) {
  struct EndCase {
    const char* name;
    const char* row;
    const char* before;  // a batch line before the run
  };
  const EndCase cases[] = {{"normal end", kFullRow, "rem"},
                           {"run-time error", "missing_drop_file", "rem"},
                           {"start-up failure", kFullRow, "ver set 2 0"}};
  for (const EndCase& end : cases) {
    const DosCase dos_case = run_case(
        end.row, {"STATE.COM BREAK", end.before, "TAMRIX.COM DOOR.SYS >OUT.TXT <NUL", "STATE.COM"});
    const std::vector<MachineState> states = states_in(read_file(dos_case.drive / "STATE.BIN"));
    ASSERT_EQ(states.size(), 2u) << end.name;
    EXPECT_EQ(states[1].vectors, states[0].vectors)
        << end.name << "\nbefore: " << hex(states[0].vectors)
        << "\nafter:  " << hex(states[1].vectors);
    EXPECT_EQ(states[1].ctrl_break, 1) << end.name;
  }
}

// An interpreter that DOS cannot start: the run stops with "Illegal function
// call" at the program's first command, after the machine was taken back;
// the database is unchanged and the work file complete.
TEST_F(DosMachine, AnInterpreterThatCannotStartIsAnIllegalFunctionCall) {
  const Row row = load_row(kFullRow);
  const std::string expected_output =
      row.stdout_bytes + "\r\nIllegal function call in module TAMRIX11 at address ssss:oooo\r\n";
  const std::string command_line =
      line_holding(source_directory() / "app/database_rewrite.cpp", "\"del tamrix.dat\"");
  // COMSPEC names a missing file; without COMSPEC, C:\COMMAND.COM is missing.
  for (const char* comspec : {"set COMSPEC=C:\\NONE.COM", "set COMSPEC="}) {
    const DosCase dos_case = run_case(
        kFullRow, {"STATE.COM", comspec, "TAMRIX.COM DOOR.SYS >OUT.TXT <NUL", "STATE.COM"});
    const std::string output = read_file(dos_case.drive / "OUT.TXT");
    EXPECT_EQ(mask_addresses(output), expected_output)
        << comspec << "\nexpected: " << hex(expected_output) << "\nactual:   " << hex(output);
    EXPECT_EQ(dos_locations(output), std::vector<std::string>{command_line}) << comspec;
    EXPECT_EQ(read_file(dos_case.drive / "tamrix.dat"), read_file(row.directory / "in/tamrix.dat"))
        << comspec;
    EXPECT_EQ(read_file(dos_case.drive / "TAMRIX.TMP"), row.expected.at("tamrix.dat")) << comspec;
    const std::vector<MachineState> states = states_in(read_file(dos_case.drive / "STATE.BIN"));
    ASSERT_EQ(states.size(), 2u) << comspec;
    EXPECT_EQ(states[1].vectors, states[0].vectors) << comspec;
  }
}

// Below DOS 2 the program ends at once through INT 20h; below 2.10 with the
// start-up failure's message alone. DOS 2.10 (no extended errors) runs the
// whole job.
TEST_F(DosMachine, TheDosVersionIsChecked) {
  struct VersionCase {
    const char* version;
    std::string output;
    bool replaced;  // the database replaced by the new one
  };
  const Row row = load_row(kFullRow);
  const VersionCase cases[] = {{"1 0", "", false},
                               {"2 0", "\r\nRequires DOS 2.10 or later\r\n", false},
                               {"2 10", row.stdout_bytes, true}};
  for (const VersionCase& version : cases) {
    const DosCase dos_case = run_case(
        kFullRow, {std::string("ver set ") + version.version, "TAMRIX.COM DOOR.SYS >OUT.TXT <NUL",
                   kRecordExitCode[0], kRecordExitCode[1]});
    const std::string output = read_file(dos_case.drive / "OUT.TXT");
    EXPECT_EQ(output, version.output)
        << "DOS " << version.version << "\nexpected: " << hex(version.output)
        << "\nactual:   " << hex(output);
    EXPECT_EQ(read_file(dos_case.drive / "EXIT.TXT").substr(0, 1), "0") << version.version;
    const std::map<std::string, std::string> files = files_under(dos_case.drive);
    const std::string* database = find_file(files, "tamrix.dat", true);
    ASSERT_NE(database, nullptr) << version.version;
    EXPECT_EQ(*database, version.replaced ? row.expected.at("tamrix.dat")
                                          : read_file(row.directory / "in/tamrix.dat"))
        << version.version;
    EXPECT_EQ(find_file(files, "tamrix.tmp", true), nullptr) << version.version;
  }
}

// A database of several megabytes in each kind of line end, every seventh
// line the caller's (typed by hand or a record), and the database that the
// rewrite must leave: every line with CR LF, the caller's the record.
struct LargeDatabase {
  std::string directory;  // the DOS directory of its case
  std::string before;
  std::string after;
};

LargeDatabase large_database(const std::string& directory, const std::vector<std::string>& ends,
                             const std::string& record) {
  LargeDatabase database{directory, "", ""};
  const std::string other_record = "Caller              206-555-0100  206-555-0101  11/30/26  "
                                   "01/02/60             ";
  const std::string callers_record = "DANA KIRK" + other_record.substr(9);
  for (std::size_t i = 0; database.before.size() < 3'000'000; ++i) {
    const std::string number = std::to_string(i);
    const bool callers = i % 7 == 3;
    std::string line;
    if (callers) {
      line = i % 2 == 0 ? "dana kirk, called " + number : callers_record + number;
    } else if (i % 5 != 0) {
      line = i % 2 == 0 ? "Dana Kirkson " + number : other_record + "Comment " + number;
    }
    database.before += line + ends[i % ends.size()];
    database.after += (callers ? record : line) + "\r\n";
  }
  return database;
}

// The kinds of line end of the large databases: a DOS directory each, and the
// ends its lines take in turn.
struct LineEnds {
  std::string directory;
  std::vector<std::string> ends;
};

const std::vector<LineEnds> kLargeDatabaseLineEnds = {
    {"LF", {"\n"}}, {"MIXED", {"\r\n", "\n", "\n", "\r\n"}}, {"LFCR", {"\n\r"}}, {"CR", {"\r"}}};

// A case is shown by its directory.
void PrintTo(const LineEnds& line_ends, std::ostream* out) {
  *out << line_ends.directory;
}

// One kind of line end a test, so that the DOSBox runs go side by side.
class DosLargeDatabases : public DosTest, public ::testing::WithParamInterface<LineEnds> {};

// Databases of LF, mixed CR LF and LF, LF CR and CR lines, of several
// megabytes: both builds read them line by line and write the same database.
TEST_P(DosLargeDatabases, BothBuildsReadEveryLineEnd) {
  const Row row = load_row("new_caller_into_an_empty_database");
  const std::string stored = row.expected.at("tamrix.dat");
  const std::string record = stored.substr(0, stored.size() - 2);
  const LargeDatabase database = large_database(GetParam().directory, GetParam().ends, record);
  const DosCase dos_case = new_dos_case();
  fs::copy_file(dos_programs().tamrix, dos_case.drive / "TAMRIX.COM");
  fs::create_directory(dos_case.drive / database.directory);
  fs::copy_file(row.directory / "in/DOOR.SYS", dos_case.drive / database.directory / "DOOR.SYS");
  write_file(dos_case.drive / database.directory / "tamrix.dat", database.before);
  ASSERT_TRUE(run_in_dosbox(
      dos_case, {"cd " + database.directory, "..\\TAMRIX.COM DOOR.SYS >NUL <NUL", "cd .."}, 240))
      << "DOSBox did not finish the run";
  const std::map<std::string, std::string> files = files_under(dos_case.drive / database.directory);
  const std::string* dos = find_file(files, "tamrix.dat", true);
  ASSERT_NE(dos, nullptr);
  EXPECT_TRUE(*dos == database.after) << "DOS: the database differs";
  EXPECT_EQ(find_file(files, "tamrix.tmp", true), nullptr);
  const fs::path node = make_directory("tl");
  fs::create_directories(node / "in");
  fs::copy_file(row.directory / "in/DOOR.SYS", node / "in/DOOR.SYS");
  write_file(node / "in/tamrix.dat", database.before);
  Row large = row;
  large.directory = node;
  large.variables.clear();
  const Outcome posix = run_posix(large, Output::kRedirected);
  fs::remove_all(node);
  EXPECT_EQ(posix.exit_code, 0);
  EXPECT_TRUE(posix.files.at("tamrix.dat") == database.after) << "POSIX: the database differs";
}

INSTANTIATE_TEST_SUITE_P(LargeDatabases, DosLargeDatabases,
                         ::testing::ValuesIn(kLargeDatabaseLineEnds),
                         [](const ::testing::TestParamInfo<LineEnds>& info) {
                           return info.param.directory;
                         });

// DOSBox raises no critical error and no divide error of its own: the probe
// raises them with the registers that DOS and the processor give. Behind the
// stubs, a handler sees AH, AL, DI and the driver's attribute word, and the
// interrupted code gets every register back, with the action in AL.
TEST_F(DosMachine, TheHandlersAreReachedThroughTheirStubs) {
  const DosCase dos_case = new_dos_case();
  fs::copy_file(dos_programs().handler, dos_case.drive / "HANDLER.COM");
  ASSERT_TRUE(run_in_dosbox(dos_case, {"HANDLER.COM STUBS"}));
  const std::string expected =
      "critical AH=1A AL=02 DI=0002 attributes=8000\r\n"
      "critical action AL=03 registers kept\r\n"
      "overflow called registers kept\r\n"
      "divide called\r\n";
  EXPECT_EQ(read_file(dos_case.drive / "HANDLER.TXT"), expected);
}

// A critical error raised inside the run ends it with the report of its error
// number, after the handler's own DOS calls (a disk reset for a
// write-protected disk, the extended error, the version).
TEST_F(DosMachine, ACriticalErrorEndsTheRunWithItsReport) {
  const char* const messages[] = {"Disk not ready", "Device timeout", "Permission denied"};
  const DosCase dos_case = new_dos_case();
  fs::copy_file(dos_programs().handler, dos_case.drive / "HANDLER.COM");
  std::vector<std::string> batch;
  for (int i = 0; i < 3; ++i) {
    batch.push_back("HANDLER.COM CRITICAL " + std::to_string(i) + " >OUT" + std::to_string(i) +
                    ".TXT <NUL");
  }
  ASSERT_TRUE(run_in_dosbox(dos_case, batch));
  for (int i = 0; i < 3; ++i) {
    const std::string expected =
        std::string("\r\n") + messages[i] + " in module TAMRIX11 at address ssss:oooo\r\n";
    const std::string output = read_file(dos_case.drive / ("OUT" + std::to_string(i) + ".TXT"));
    EXPECT_EQ(mask_addresses(output), expected) << "case " << i << "\nactual: " << hex(output);
  }
}

}  // namespace
