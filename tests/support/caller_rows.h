// Callers for the database rewrite's tests on either machine: the caller's
// fields, the lines of other callers, and what the example node's database
// holds once its caller's record is in place.
#pragma once

#include <string>

#include "app/caller_record.h"

namespace tamrix::test {

struct Caller {
  std::string name = "John Smith";
  std::string home_phone = "206-555-0101";
  std::string data_phone = "206-555-0102";
  std::string last_call_date = "11-03-94";
  std::string birth_date = "04-17-61";
  std::string comment = "New comment";
};

// The caller's fields as the drop file gives them; on a started machine.
void assign_fields(const Caller& caller, app::CallerFields& fields);

// A line as the program writes it for another caller: the name cut to 18 and
// every field padded to its column, the comment after column 79.
std::string record_line(const std::string& name, const std::string& comment = "Old comment");

// The example node's database (examples/node) before and after the rewrite
// for the caller of its DOOR.SYS: the record built is that caller's, it
// stands in place of each of the caller's lines (in other capitals too), and
// every other line, the one typed by hand as well, is as it was.
void expect_example_node_rewritten(const std::string& before, const std::string& after,
                                   const std::string& new_record);

}  // namespace tamrix::test
