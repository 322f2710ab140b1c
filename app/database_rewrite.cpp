// Rewriting the caller database with the record just built for the caller.
#include "app/database_rewrite.h"

#include <cstddef>
#include <cstdint>
#include <span>

#include "runtime/command_shell.h"
#include "runtime/node_guard.h"
#include "runtime/run_end.h"
#include "runtime/text_file.h"

namespace app {
namespace {

using runtime::StringValue;
using runtime::value_of;

constexpr std::int16_t kDatabase = 1;
constexpr std::int16_t kWorkFile = 2;

// Columns 1 to 20 of a record: the caller name and its blanks.
constexpr std::size_t kNameColumns = 20;
constexpr std::size_t kRecordColumns = 79;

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

bool laid_out_as_record(std::span<const std::uint8_t> text) {
  if (text.size() < kRecordColumns) return false;
  Word not_blank = 0;
  for (const MaskedWord& word : kLayoutMask.words) {
    not_blank |= (load_word(text.data() + word.offset) ^ kBlankWord) & word.mask;
  }
  return not_blank == 0;
}

bool holds_other_than_blanks(std::span<const std::uint8_t> text) {
  for (std::uint8_t byte : text) {
    if (byte != ' ') return true;
  }
  return false;
}

bool holds_line_feed(std::span<const std::uint8_t> text) {
  for (std::uint8_t byte : text) {
    if (byte == '\n') return true;
  }
  return false;
}

// A line laid out as a record belongs to the caller when its name columns
// are the caller's; any other line when it holds the search key; both
// without regard to case. So a longer name, or the name inside another
// caller's comment, is not the caller.
bool is_callers_line(const CallerRecord& caller, const RewriteState& state, StringValue text,
                     bool key_has_text) {
  if (laid_out_as_record(runtime::bytes_of(text))) {
    return runtime::starts_with_folded(text, value_of(state.caller_name_columns));
  }
  return key_has_text && runtime::find_folded(text, value_of(caller.search_key)) != 0;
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

void copy_database(const CallerRecord& caller, RewriteState& state) {
  runtime::assign(state.caller_name_columns,
                  runtime::fold_case(runtime::left(value_of(caller.record),
                                                   static_cast<std::int16_t>(kNameColumns))));
  const bool key_has_text = holds_other_than_blanks(runtime::bytes_of(caller.search_key));
  while (runtime::end_of_file(kDatabase) == 0) {
    runtime::read_line(kDatabase, state.line);
    const StringValue text = value_of(state.line);
    // A line that holds a line feed is several lines of a file with other line
    // ends, other callers' among them: it is copied as it is.
    if (is_callers_line(caller, state, text, key_has_text) &&
        !holds_line_feed(runtime::bytes_of(text))) {
      runtime::write_line(kWorkFile, value_of(caller.record));
    } else {
      runtime::write_line(kWorkFile, text);
    }
  }
  refuse_data_after_mark();
}

}  // namespace

// Another node's run in the same directory waits from before the database's
// open to the end of the rename, so that no update is lost. No line reaches the work
// file before it has the database's access rights. A hangup in the middle of
// the two commands takes effect only after the rename.
void rewrite_database(const CallerRecord& caller, RewriteState& state) {
  runtime::lock_node_directory(runtime::literal("tamrix.dat"), runtime::literal("tamrix.tmp"));
  runtime::open_file(runtime::literal("tamrix.dat"), kDatabase, runtime::FileMode::kReading);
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
