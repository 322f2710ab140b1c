// The whole job on random files: the drop file read, the caller record built
// and the database copied into the work file with the caller's lines
// replaced. The database's lines end at every line end. Every line that is
// not the caller's comes out as it was read, with CR LF; each of the caller's
// lines is the record, CR and LF in it as blanks. A database whose mark
// 26 hides data stops the run with a line for the sysop and no work file. The
// command interpreter is a child script: its two commands are noted and
// carried out on the work directory's files, so the work file, as the rename
// finds it, becomes the database.
//
// Input: the drop file's length (2 bytes, low byte first), the drop file, and
// the rest is the database.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/caller_record.h"
#include "app/database_rewrite.h"
#include "app/drop_file.h"
#include "platform/memory/memory_machine.h"
#include "runtime/run_end.h"
#include "runtime/string_value.h"
#include "tests/fuzz/fuzz_run.h"
#include "tests/fuzz/line_model.h"

namespace {

using tamrix::fuzz::finding;
using tamrix::fuzz::fold_case;

constexpr char kDropFile[] = "DOOR.SYS";
constexpr char kDatabase[] = "tamrix.dat";
constexpr char kWorkFile[] = "tamrix.tmp";
constexpr std::size_t kDropFileLines = 50;
// Larger inputs could run out of string space, which is not what this checks.
constexpr std::size_t kMaxInput = 16 * 1024;
constexpr std::size_t kNameColumns = 20;
constexpr std::size_t kRecordColumns = 79;

struct BlankColumns {
  std::size_t first;
  std::size_t end;
};
// Counted from 0, end excluded: blank in every record the program writes.
constexpr BlankColumns kRecordBlanks[] = {{18, 20}, {32, 34}, {46, 48}, {56, 58}, {66, 79}};

struct Expected {
  std::uint16_t error = 0;
  bool rewritten = false;
  bool tells_sysop = false;
  std::string record;
  std::string stored;  // the record as the database gets it: CR and LF as blanks
  std::string key;
  bool name_cut = false;
  std::string work_file;
};

std::string_view input;
Expected expected;
std::vector<std::string> drop_lines;
std::vector<std::string> database_lines;
std::vector<std::string> commands;
app::CallerFields fields;
app::CallerRecord caller;
app::RewriteState rewrite_state;
std::string work_file;

std::string cut_and_pad(std::string field, std::size_t cut, std::size_t width) {
  if (field.size() > cut) field.resize(cut);
  if (field.size() < width) field.resize(width, ' ');
  return field;
}

// A date with its year in full, or counted from 1900, keeps the year's last
// two digits.
std::string short_year(const std::string& date) {
  if (date.size() != 9 && date.size() != 10) return date;
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (digit(date[2]) || date[5] != date[2]) return date;
  for (std::size_t i = 0; i < date.size(); ++i) {
    if (i != 2 && i != 5 && !digit(date[i])) return date;
  }
  return date.substr(0, 6) + date.substr(date.size() - 2);
}

bool laid_out_as_record(const std::string& line) {
  if (line.size() < kRecordColumns) return false;
  for (const BlankColumns& blanks : kRecordBlanks) {
    for (std::size_t column = blanks.first; column < blanks.end; ++column) {
      if (line[column] != ' ') return false;
    }
  }
  return true;
}

bool is_letter(char byte) {
  const auto value = static_cast<unsigned char>(byte);
  return (value >= 'A' && value <= 'Z') || (value >= 'a' && value <= 'z') || value >= 128;
}

// After the name: a letter, a digit, - or ', or one blank and a letter.
bool name_goes_on(std::string_view rest) {
  if (rest.empty()) return false;
  if (is_letter(rest[0]) || (rest[0] >= '0' && rest[0] <= '9') || rest[0] == '-' ||
      rest[0] == '\'') {
    return true;
  }
  return rest[0] == ' ' && rest.size() > 1 && is_letter(rest[1]);
}

// A line laid out as a record is the caller's when its name columns are the
// record's, without regard to the case of A to Z and of the code page's
// letters with both cases; any other line when, after blanks and tabs, it
// begins with the key without its blanks and the name does not go on there
// (unless the name was cut), and never for a key of blanks only.
bool is_callers_line(const std::string& line) {
  if (laid_out_as_record(line)) {
    return fold_case(std::string_view(line).substr(0, kNameColumns)) ==
           fold_case(std::string_view(expected.stored).substr(0, kNameColumns));
  }
  const std::size_t key_start = expected.key.find_first_not_of(' ');
  if (key_start == std::string::npos) return false;
  const std::string key =
      expected.key.substr(key_start, expected.key.find_last_not_of(' ') + 1 - key_start);
  const std::size_t text_start = std::min(line.find_first_not_of(" \t"), line.size());
  const std::string text = fold_case(std::string_view(line).substr(text_start));
  if (!text.starts_with(key)) return false;
  return expected.name_cut || !name_goes_on(std::string_view(text).substr(key.size()));
}

void model(std::string_view drop_file, std::string_view database) {
  expected = {};
  tamrix::fuzz::model_lines(drop_file, drop_lines);
  if (drop_lines.size() < kDropFileLines) {
    expected.error = runtime::error::kInputPastEndOfFile;
    expected.tells_sysop = true;
    return;
  }
  const std::string& name = drop_lines[9];
  if (name.empty()) return;
  expected.key = fold_case(name.substr(0, 18));
  expected.name_cut = name.size() > 18;
  expected.record = cut_and_pad(name, 18, 20) + cut_and_pad(drop_lines[11], 12, 14) +
                    cut_and_pad(drop_lines[12], 12, 14) + cut_and_pad(short_year(drop_lines[16]), 8, 10) +
                    cut_and_pad(short_year(drop_lines[31]), 8, 10) + std::string(11, ' ') + drop_lines[49];
  if (tamrix::fuzz::hides_data_after_mark(database)) {
    expected.error = runtime::error::kInputPastEndOfFile;
    expected.tells_sysop = true;
    return;
  }
  expected.stored = expected.record;
  for (char& byte : expected.stored) {
    if (byte == '\r' || byte == '\n') byte = ' ';
  }
  expected.rewritten = true;
  tamrix::fuzz::model_lines(database, database_lines, true);
  for (const std::string& line : database_lines) {
    expected.work_file += is_callers_line(line) ? expected.stored : line;
    expected.work_file += "\r\n";
  }
}

void update_database() {
  app::read_caller_fields(runtime::literal("Door.sys"), fields);
  if (runtime::equal(runtime::value_of(fields.caller_name), runtime::literal(""))) {
    runtime::normal_end();
  }
  app::build_caller_record(fields, caller);
  app::rewrite_database(caller, rewrite_state);
}

std::uint16_t carry_out_command(const std::string&, const std::string& command_line) {
  commands.push_back(command_line);
  if (commands.back() == "/C del tamrix.dat") tamrix::fuzz::remove_work_file(kDatabase);
  if (commands.back() == "/C ren tamrix.tmp tamrix.dat" &&
      tamrix::fuzz::read_work_file(kWorkFile, work_file)) {
    tamrix::fuzz::write_work_file(kDatabase, work_file);
    tamrix::fuzz::remove_work_file(kWorkFile);
  }
  return 0;
}

void check_value(std::string_view what, const runtime::StringVar& variable,
                 const std::string& model) {
  const std::string_view actual = tamrix::fuzz::text_of(runtime::bytes_of(variable));
  if (actual != model) finding(what, input, model, actual);
}

void check_rewrite() {
  check_value("the caller record", caller.record, expected.record);
  check_value("the search key", caller.search_key, expected.key);
  if (work_file != expected.work_file) {
    finding("the work file", input, expected.work_file, work_file);
  }
  const std::vector<std::string> handed = {"/C del tamrix.dat", "/C ren tamrix.tmp tamrix.dat"};
  if (commands != handed) {
    std::string noted;
    for (const std::string& command : commands) noted += command + "\n";
    finding("the commands handed to the interpreter", input, "/C del ... /C ren ...", noted);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2 || size > kMaxInput) return 0;
  input = {reinterpret_cast<const char*>(data), size};
  const std::size_t drop_size = std::min<std::size_t>(data[0] | data[1] << 8, size - 2);
  const std::string_view drop_file = input.substr(2, drop_size);
  const std::string_view database = input.substr(2 + drop_size);
  model(drop_file, database);
  tamrix::fuzz::write_work_file(kDropFile, drop_file);
  tamrix::fuzz::write_work_file(kDatabase, database);
  tamrix::fuzz::remove_work_file(kWorkFile);
  commands.clear();
  work_file.clear();
  static const bool hooked = (platform::memory::set_child_script(carry_out_command), true);
  static_cast<void>(hooked);
  const tamrix::fuzz::RunEnd end = tamrix::fuzz::run_program(update_database);
  if (end.code != 0 || end.error != expected.error) {
    finding("the run ended with exit code " + std::to_string(end.code) + ", error " +
                std::to_string(end.error),
            input, "error " + std::to_string(expected.error), "");
  }
  if (platform::memory::run_failed() != expected.tells_sysop) {
    finding(expected.tells_sysop ? "no line for the sysop" : "a line for the sysop", input,
            expected.tells_sysop ? "a line" : "none", "");
  }
  std::string database_after;
  const std::string_view database_expected =
      expected.rewritten ? std::string_view(expected.work_file) : database;
  if (!tamrix::fuzz::read_work_file(kDatabase, database_after) ||
      database_after != database_expected) {
    finding("the database afterwards", input, database_expected, database_after);
  }
  std::string left;
  if (tamrix::fuzz::read_work_file(kWorkFile, left)) {
    finding("a work file left behind", input, "", left);
  }
  if (expected.rewritten) check_rewrite();
  return 0;
}
