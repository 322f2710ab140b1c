// The caller record: the caller's database line, and the search key.
#pragma once

#include <cstdint>

#include "app/drop_file.h"
#include "runtime/string_value.h"

namespace app {

// The columns of a field of the record, counted from 0, end excluded.
struct FieldColumns {
  std::uint16_t first;
  std::uint16_t end;
};
inline constexpr std::uint16_t kNameColumns = 20;
inline constexpr std::uint16_t kRecordColumns = 79;
inline constexpr std::uint16_t kToTheEnd = 0xFFFF;
// The fields after the name, in column order: home phone, data phone,
// last-call date, birth date, and the comment, which reaches to the end.
inline constexpr FieldColumns kFieldsAfterName[] = {
    {20, 34}, {34, 48}, {48, 58}, {58, 68}, {kRecordColumns, kToTheEnd}};

struct CallerRecord {
  runtime::StringVar record;      // 79 fixed columns, then the comment
  runtime::StringVar search_key;  // the cut caller name, folded
  bool name_cut;                  // the name was longer than its 18 characters
  // Bit i: the drop file gave field i of kFieldsAfterName one of the
  // placeholders that TAMRIX_KEEP lists, so an old record keeps its own.
  std::uint8_t placeholders;
};

// Cuts and pads the fields in place, builds the record and the key, and shows
// the five fields and the record on the console.
void build_caller_record(CallerFields& fields, CallerRecord& result);

}  // namespace app
