// The program's run: one straight pass from the command tail to the replaced
// caller database.
#include <string_view>

#include "app/caller_record.h"
#include "app/database_rewrite.h"
#include "app/drop_file.h"
#include "runtime/console.h"
#include "runtime/run_end.h"
#include "runtime/run_report.h"
#include "runtime/start_up.h"
#include "runtime/string_value.h"

namespace {

using runtime::literal;
using runtime::value_of;

constexpr std::string_view kBanner[] = {
    "",
    "Tamrix v1.1",
    "",
    "Caller database update for BBS sysops",
    "See the manual page tamrix(1) for details",
    "",
    "Tamrix project: see README.md for support",
    "",
    "",
};

runtime::StringVar drop_file_path;
app::CallerFields caller_fields;
app::CallerRecord caller_record;
app::RewriteState rewrite_state;

}  // namespace

void program_entry() {
  runtime::start_up();
  runtime::assign(drop_file_path, runtime::command_tail());
  if (runtime::equal(value_of(drop_file_path), literal(""))) {
    runtime::assign(drop_file_path, literal("Door.sys"));
  }
  runtime::clear_screen();
  for (const std::string_view line : kBanner) runtime::write_console_line(literal(line));
  app::read_caller_fields(value_of(drop_file_path), caller_fields);
  runtime::report_run(runtime::RunNote::kCallerName, 0, value_of(caller_fields.caller_name));
  if (runtime::equal(value_of(caller_fields.caller_name), literal(""))) {
    runtime::report_run(runtime::RunNote::kNoCallerName, 0, literal(""));
    runtime::normal_end();
  }
  app::build_caller_record(caller_fields, caller_record);
  app::rewrite_database(caller_record, rewrite_state);
  runtime::normal_end();
}
