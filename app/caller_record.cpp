// The caller record: the caller's database line, and the search key.
#include "app/caller_record.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "runtime/console.h"
#include "runtime/environment.h"

namespace app {
namespace {

using runtime::literal;
using runtime::StringValue;
using runtime::StringVar;
using runtime::value_of;

// The characters of the name that the record and the key keep.
constexpr std::uint16_t kNameCut = 18;

// Columns 69 to 79 of the record.
constexpr std::string_view kReservedColumn = "           ";
static_assert(kReservedColumn.size() == 11);

void cut_field(StringVar& field, std::uint16_t cut) {
  if (runtime::length(value_of(field)) > cut) {
    runtime::assign(field, runtime::left(value_of(field), static_cast<std::int16_t>(cut)));
  }
}

// Blanks are added one at a time until the field is as wide as its column.
void pad_field(StringVar& field, std::uint16_t width) {
  while (runtime::length(value_of(field)) < width) {
    runtime::assign(field, runtime::join(value_of(field), literal(" ")));
  }
}

bool is_digit(std::uint8_t byte) {
  return byte >= '0' && byte <= '9';
}

// A date with its year in full (11/03/1994) or counted from 1900 (09/05/101,
// as some BBS packages write 2001): two digits, a separator, two digits, the
// same separator, and four or three digits.
bool has_long_year(std::span<const std::uint8_t> date) {
  if (date.size() != 10 && date.size() != 9) return false;
  if (is_digit(date[2]) || date[5] != date[2]) return false;
  for (std::size_t i = 0; i < date.size(); ++i) {
    if (i != 2 && i != 5 && !is_digit(date[i])) return false;
  }
  return true;
}

// Such a date keeps the last two digits of its year, as the column's eight
// characters hold a date with a two-digit year.
void shorten_year(StringVar& date) {
  const std::span<const std::uint8_t> bytes = runtime::bytes_of(date);
  if (!has_long_year(bytes)) return;
  const std::uint8_t year[2] = {bytes[bytes.size() - 2], bytes[bytes.size() - 1]};
  runtime::assign(date, runtime::join(runtime::left(value_of(date), 6), literal(year)));
}

void cut_and_pad(StringVar& field, std::uint16_t cut, std::uint16_t width) {
  cut_field(field, cut);
  pad_field(field, width);
}

void show_fields(const CallerFields& fields) {
  runtime::write_console_line(value_of(fields.caller_name));
  runtime::write_console_line(value_of(fields.home_phone));
  runtime::write_console_line(value_of(fields.data_phone));
  runtime::write_console_line(value_of(fields.last_call_date));
  runtime::write_console_line(value_of(fields.birth_date));
}

void join_record(const CallerFields& fields, StringVar& record) {
  StringValue line = runtime::join(value_of(fields.caller_name), value_of(fields.home_phone));
  line = runtime::join(line, value_of(fields.data_phone));
  line = runtime::join(line, value_of(fields.last_call_date));
  line = runtime::join(line, value_of(fields.birth_date));
  line = runtime::join(line, literal(kReservedColumn));
  line = runtime::join(line, value_of(fields.comment));
  runtime::assign(record, line);
}

// Whether the line is one of the values of the list, which ";" separates.
bool listed(std::span<const std::uint8_t> line, std::span<const std::uint8_t> list) {
  std::size_t start = 0;
  for (std::size_t at = 0; at <= list.size(); ++at) {
    if (at < list.size() && list[at] != ';') continue;
    if (runtime::equal(literal(line), literal(list.subspan(start, at - start)))) return true;
    start = at + 1;
  }
  return false;
}

// The fields after the name whose drop-file line, as read, is one of the
// values that TAMRIX_KEEP lists: text that the BBS writes for a field it
// does not keep.
std::uint8_t placeholder_fields(const CallerFields& fields) {
  const StringVar* const lines[] = {&fields.home_phone, &fields.data_phone,
                                    &fields.last_call_date, &fields.birth_date, &fields.comment};
  static_assert(std::size(lines) == std::size(kFieldsAfterName));
  const runtime::EnvironmentValue keep = runtime::environment_value("TAMRIX_KEEP");
  if (!keep.found || keep.value.empty()) return 0;
  std::uint8_t placeholders = 0;
  for (std::size_t i = 0; i < std::size(lines); ++i) {
    if (listed(runtime::bytes_of(*lines[i]), keep.value)) placeholders |= 1u << i;
  }
  return placeholders;
}

// A name cut to its 18 characters lost some of its text; blanks that pad it
// out lose nothing.
bool name_is_cut(StringValue name) {
  std::span<const std::uint8_t> bytes = runtime::bytes_of(name);
  while (!bytes.empty() && bytes.back() == ' ') bytes = bytes.first(bytes.size() - 1);
  return bytes.size() > kNameCut;
}

}  // namespace

void build_caller_record(CallerFields& fields, CallerRecord& result) {
  result.placeholders = placeholder_fields(fields);
  result.name_cut = name_is_cut(value_of(fields.caller_name));
  shorten_year(fields.last_call_date);
  cut_and_pad(fields.last_call_date, 8, 10);
  shorten_year(fields.birth_date);
  cut_and_pad(fields.birth_date, 8, 10);
  cut_and_pad(fields.data_phone, 12, 14);
  cut_and_pad(fields.home_phone, 12, 14);
  // The key is taken after the cut and before the padding: no blanks of the
  // record's own, so it finds the name in a line typed by hand. It is folded,
  // as the lines are when they are searched.
  cut_field(fields.caller_name, kNameCut);
  runtime::assign(result.search_key, runtime::fold_case(value_of(fields.caller_name)));
  pad_field(fields.caller_name, kNameColumns);

  show_fields(fields);
  join_record(fields, result.record);
  runtime::write_console_line(value_of(result.record));
}

}  // namespace app
