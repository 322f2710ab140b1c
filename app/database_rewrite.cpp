// Rewriting the caller database with the record just built for the caller.
#include "app/database_rewrite.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

#include "runtime/command_shell.h"
#include "runtime/environment.h"
#include "runtime/node_guard.h"
#include "runtime/run_end.h"
#include "runtime/run_report.h"
#include "runtime/text_file.h"

namespace app {
namespace {

using runtime::literal;
using runtime::RunNote;
using runtime::StringValue;
using runtime::value_of;

constexpr std::int16_t kDatabase = 1;
constexpr std::int16_t kWorkFile = 2;

// The columns that are blank in every record the program writes (counted from
// 0, end excluded): the two blanks that end each field, and the reserved column.
struct BlankColumns {
  std::size_t first;
  std::size_t end;
};
constexpr BlankColumns kRecordBlanks[] = {{18, 20}, {32, 34}, {46, 48}, {56, 58}, {66, 79}};

// The record layout's blank columns as masks over the words of its first 79
// bytes that hold any (the last word reaching back into the one before): FFh
// at each byte that must be a blank.
using Word = std::size_t;
constexpr Word kBlankWord = ~Word{0} / 0xFF * ' ';
constexpr std::size_t kLayoutWords = (kRecordColumns + sizeof(Word) - 1) / sizeof(Word);

constexpr std::size_t layout_word_offset(std::size_t word) {
  return word + 1 < kLayoutWords ? word * sizeof(Word) : kRecordColumns - sizeof(Word);
}

constexpr Word blank_mask_at(std::size_t offset) {
  Word mask = 0;
  for (std::size_t byte = 0; byte < sizeof(Word); ++byte) {
    for (const BlankColumns& blanks : kRecordBlanks) {
      if (offset + byte >= blanks.first && offset + byte < blanks.end) {
        mask |= Word{0xFF} << (8 * byte);
      }
    }
  }
  return mask;
}

constexpr std::size_t count_masked_words() {
  std::size_t count = 0;
  for (std::size_t word = 0; word < kLayoutWords; ++word) {
    if (blank_mask_at(layout_word_offset(word)) != 0) ++count;
  }
  return count;
}

struct MaskedWord {
  std::uint8_t offset;
  Word mask;
};

struct LayoutMask {
  MaskedWord words[count_masked_words()];
};

constexpr LayoutMask make_layout_mask() {
  LayoutMask layout{};
  std::size_t count = 0;
  for (std::size_t word = 0; word < kLayoutWords; ++word) {
    const std::size_t offset = layout_word_offset(word);
    const Word mask = blank_mask_at(offset);
    if (mask != 0) layout.words[count++] = {static_cast<std::uint8_t>(offset), mask};
  }
  return layout;
}

constexpr LayoutMask kLayoutMask = make_layout_mask();

Word load_word(const std::uint8_t* bytes) {
  Word word;
  __builtin_memcpy(&word, bytes, sizeof word);
  return word;
}

bool blank_in_word(const std::uint8_t* text, const MaskedWord& word) {
  return ((load_word(text + word.offset) ^ kBlankWord) & word.mask) == 0;
}

// Word by word, written out, up to the first that is not blank where it must be.
template <std::size_t... Words>
bool blank_in_words(const std::uint8_t* text, std::index_sequence<Words...>) {
  return (blank_in_word(text, kLayoutMask.words[Words]) && ...);
}

bool laid_out_as_record(std::span<const std::uint8_t> text) {
  return text.size() >= kRecordColumns &&
         blank_in_words(text.data(), std::make_index_sequence<std::size(kLayoutMask.words)>{});
}

// The name key: the search key without its leading and trailing blanks, as
// its place in the key, whose bytes may move with the string space.
struct NameKey {
  std::uint16_t start;
  std::uint16_t length;
};

NameKey name_key(std::span<const std::uint8_t> key) {
  std::size_t start = 0;
  std::size_t end = key.size();
  while (start < end && key[start] == ' ') ++start;
  while (end > start && key[end - 1] == ' ') --end;
  return {static_cast<std::uint16_t>(start), static_cast<std::uint16_t>(end - start)};
}

bool is_letter(std::uint8_t byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || byte >= 128;
}

bool is_digit(std::uint8_t byte) {
  return byte >= '0' && byte <= '9';
}

// Whether a name goes on at the byte: a letter, a digit, - or ', or a single
// blank before a letter (Dana Kirkson, Dana Kirk-Smith, Dana Kirk Jr).
bool name_goes_on(std::span<const std::uint8_t> line, std::size_t at) {
  if (at == line.size()) return false;
  const std::uint8_t byte = line[at];
  if (is_letter(byte) || is_digit(byte) || byte == '-' || byte == '\'') return true;
  return byte == ' ' && at + 1 < line.size() && is_letter(line[at + 1]);
}

// How a line stands to the caller.
enum class Match : std::uint8_t {
  kNotTheCaller,
  kCallersRecord,
  kCallersTypedLine,
  kNameGoesOn,  // typed by hand, begins with the name, but the name goes on
};

// A line typed by hand is the caller's when, after leading blanks and tabs,
// it begins with the name key, without regard to case, and the name does not
// go on there; a name cut to its 18 characters may go on.
Match typed_line_match(std::span<const std::uint8_t> line, const CallerRecord& caller,
                       NameKey key) {
  if (key.length == 0) return Match::kNotTheCaller;
  std::size_t at = 0;
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
  const StringValue folded_key =
      runtime::literal(runtime::bytes_of(caller.search_key).subspan(key.start, key.length));
  if (!runtime::starts_with_folded(runtime::literal(line.subspan(at)), folded_key)) {
    return Match::kNotTheCaller;
  }
  if (caller.name_cut || !name_goes_on(line, at + key.length)) return Match::kCallersTypedLine;
  return Match::kNameGoesOn;
}

// A line laid out as a record belongs to the caller when its name columns
// are the caller's, without regard to case; any other line by the name it
// begins with. So a longer name, or the name inside another caller's line,
// is not the caller.
Match line_match(std::span<const std::uint8_t> line, const CallerRecord& caller,
                 const RewriteState& state, NameKey key) {
  if (laid_out_as_record(line)) {
    return runtime::starts_with_folded(
               runtime::literal(line),
               runtime::literal(runtime::bytes_of(state.caller_name_columns)))
               ? Match::kCallersRecord
               : Match::kNotTheCaller;
  }
  return typed_line_match(line, caller, key);
}

// --- Building a line -------------------------------------------------------

constexpr std::uint16_t kPartSize = 255;

// A line built from columns of string values, joined a part at a time. A CR
// or LF becomes a blank, so that the line is read again as one line.
struct BuiltLine {
  StringValue built;
  std::uint16_t built_length;
  std::uint16_t part_length;
  std::uint8_t part[kPartSize];
};

BuiltLine building;

void begin_line() {
  building.built_length = 0;
  building.part_length = 0;
}

void join_part() {
  const std::span<const std::uint8_t> part{building.part, building.part_length};
  building.built = building.built_length == 0
                       ? runtime::make_temporary(part)
                       : runtime::join(building.built, runtime::literal(part));
  building.built_length += building.part_length;
  building.part_length = 0;
}

bool is_line_end(std::uint8_t byte) {
  return byte == '\r' || byte == '\n';
}

// The value's bytes in [first, end), as far as it has them. They are looked
// up again after each join, which may move them.
void add_columns(const runtime::StringVar& from, std::size_t first, std::size_t end) {
  for (std::size_t at = first;;) {
    const std::span<const std::uint8_t> bytes = runtime::bytes_of(from);
    const std::size_t stop = end < bytes.size() ? end : bytes.size();
    if (at >= stop) return;
    while (at < stop && building.part_length < kPartSize) {
      const std::uint8_t byte = bytes[at++];
      building.part[building.part_length++] = is_line_end(byte) ? ' ' : byte;
    }
    if (building.part_length == kPartSize) join_part();
  }
}

StringValue built_line() {
  if (building.part_length != 0) join_part();
  if (building.built_length == 0) return runtime::literal("");
  return building.built;
}

bool holds_line_end(std::span<const std::uint8_t> text) {
  for (std::uint8_t byte : text) {
    if (is_line_end(byte)) return true;
  }
  return false;
}

// The line written for the caller: the record, CR and LF as blanks. In place
// of an old record it keeps the old columns of the fields that the drop file
// gave placeholders for.
StringValue line_for_caller(const CallerRecord& caller, const runtime::StringVar* old_record) {
  const std::uint8_t kept = old_record == nullptr ? 0 : caller.placeholders;
  if (kept == 0 && !holds_line_end(runtime::bytes_of(caller.record))) {
    return value_of(caller.record);
  }
  begin_line();
  std::uint16_t at = 0;
  for (std::size_t i = 0; i < std::size(kFieldsAfterName); ++i) {
    if ((kept & (1u << i)) == 0) continue;
    add_columns(caller.record, at, kFieldsAfterName[i].first);
    add_columns(*old_record, kFieldsAfterName[i].first, kFieldsAfterName[i].end);
    at = kFieldsAfterName[i].end;
  }
  add_columns(caller.record, at, kToTheEnd);
  return built_line();
}

// TAMRIX_NEW_CALLERS=add: a caller with no line gets one at the end.
bool adds_new_callers() {
  const runtime::EnvironmentValue value = runtime::environment_value("TAMRIX_NEW_CALLERS");
  return value.found && runtime::equal(runtime::literal(value.value), runtime::literal("add"));
}

// A mark 26 that an editor left before lines appended later hides those
// lines: rather than drop them from the new database, the run stops before
// the commands, without a work file, and tells the sysop where the mark is.
void refuse_data_after_mark() {
  const runtime::DataAfterMark after = runtime::data_after_mark(kDatabase);
  if (!after.hidden) return;
  runtime::discard_file(kWorkFile);
  runtime::stop_for_sysop("tamrix.dat: a Ctrl-Z (byte 26) at offset ", after.mark_offset,
                          " hides the lines after it; remove it (sed -i 's/\\x1A//g' tamrix.dat)"
                          " and run again",
                          runtime::error::kInputPastEndOfFile);
}

// The fields, in the order of kFieldsAfterName, as the notes name them.
constexpr std::string_view kFieldNames[] = {"home phone", "data phone", "last-call date",
                                            "birth date", "comment"};
static_assert(std::size(kFieldNames) == std::size(kFieldsAfterName));

void report_kept_fields(std::uint8_t kept) {
  for (std::size_t i = 0; i < std::size(kFieldNames); ++i) {
    if ((kept & (1u << i)) != 0) {
      runtime::report_run(RunNote::kKeptField, 0, runtime::literal(kFieldNames[i]));
    }
  }
}

// The caller's line, written in place of the one read, and told to the
// machine with its number.
void replace_line(const CallerRecord& caller, RewriteState& state, Match match,
                  std::uint32_t number) {
  const bool laid_out = match == Match::kCallersRecord;
  const StringValue line = line_for_caller(caller, laid_out ? &state.line : nullptr);
  runtime::report_run(laid_out ? RunNote::kCallersRecord : RunNote::kCallersTypedLine, number,
                      line);
  runtime::write_line(kWorkFile, line);
}

void copy_database(const CallerRecord& caller, RewriteState& state) {
  // The name columns as the caller's records hold them: CR and LF as blanks.
  begin_line();
  add_columns(caller.record, 0, kNameColumns);
  runtime::assign(state.caller_name_columns, runtime::fold_case(built_line()));
  const NameKey key = name_key(runtime::bytes_of(caller.search_key));
  std::uint32_t replaced = 0;
  bool kept_columns = false;
  for (std::uint32_t number = 1; runtime::end_of_file(kDatabase) == 0; ++number) {
    runtime::read_line(kDatabase, state.line);
    const Match match = line_match(runtime::bytes_of(state.line), caller, state, key);
    if (match == Match::kCallersRecord || match == Match::kCallersTypedLine) {
      replace_line(caller, state, match, number);
      kept_columns = kept_columns || match == Match::kCallersRecord;
      ++replaced;
    } else {
      if (match == Match::kNameGoesOn) {
        runtime::report_run(RunNote::kNameGoesOn, number, literal(""));
      }
      runtime::write_line(kWorkFile, value_of(state.line));
    }
  }
  refuse_data_after_mark();
  if (replaced != 0) {
    if (kept_columns) report_kept_fields(caller.placeholders);
    runtime::report_run(RunNote::kUpdated, replaced, literal(""));
  } else if (key.length == 0) {
    runtime::report_run(RunNote::kNoCallerName, 0, literal(""));
  } else if (adds_new_callers()) {
    runtime::write_line(kWorkFile, line_for_caller(caller, nullptr));
    runtime::report_run(RunNote::kAdded, 0, literal(""));
  } else {
    runtime::report_run(RunNote::kNoCallerLine, 0, literal(""));
  }
}

}  // namespace

// Another node's run in the same directory waits from before the database's
// open to the end of the rename, so that no update is lost. No line reaches the work
// file before it has the database's access rights. A hangup in the middle of
// the two commands takes effect only after the rename.
void rewrite_database(const CallerRecord& caller, RewriteState& state) {
  runtime::lock_node_directory(runtime::literal("tamrix.dat"), runtime::literal("tamrix.tmp"));
  runtime::open_file(runtime::literal("tamrix.dat"), kDatabase, runtime::FileMode::kReading,
                     runtime::LineEnds::kEvery);
  runtime::open_file(runtime::literal("tamrix.tmp"), kWorkFile, runtime::FileMode::kWriting);
  runtime::own_work_file();
  runtime::copy_file_access(kDatabase, kWorkFile);
  copy_database(caller, state);
  runtime::close_file(kDatabase);
  runtime::close_file(kWorkFile);
  runtime::hold_signals();
  runtime::start_replacement();
  runtime::run_command(runtime::literal("del tamrix.dat"));
  runtime::run_command(runtime::literal("ren tamrix.tmp tamrix.dat"));
  runtime::check_replacement();
  runtime::unlock_node_directory();
  runtime::release_signals();
}

}  // namespace app
