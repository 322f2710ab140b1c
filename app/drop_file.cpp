// Reading the caller's fields from the DOOR.SYS drop file.
#include "app/drop_file.h"

#include <cstdint>

#include "runtime/text_file.h"

namespace app {
namespace {

constexpr std::int16_t kDropFile = 1;

// Lines of the drop file that are read and not kept.
runtime::StringVar dropped_line;

void skip_lines(int count) {
  for (int i = 0; i < count; ++i) runtime::read_line(kDropFile, dropped_line);
}

}  // namespace

void read_caller_fields(runtime::StringValue path, CallerFields& fields) {
  runtime::open_file(path, kDropFile, runtime::FileMode::kReading);
  skip_lines(9);
  runtime::read_line(kDropFile, fields.caller_name);
  skip_lines(1);
  runtime::read_line(kDropFile, fields.home_phone);
  runtime::read_line(kDropFile, fields.data_phone);
  skip_lines(3);
  runtime::read_line(kDropFile, fields.last_call_date);
  skip_lines(14);
  runtime::read_line(kDropFile, fields.birth_date);
  skip_lines(17);
  runtime::read_line(kDropFile, fields.comment);
  runtime::close_file(kDropFile);
}

}  // namespace app
