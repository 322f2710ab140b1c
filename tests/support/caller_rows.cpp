/*
 * Fills the caller's fields from plain strings, builds database lines for other callers, and
 * compares a database line by line before and after its rewrite.
 */
#include "tests/support/caller_rows.h"

#include <gtest/gtest.h>

#include <vector>

#include "runtime/string_value.h"
#include "tests/support/bytes.h"

namespace tamrix::test {

void assign_fields(const Caller& caller, app::CallerFields& fields) {
  using runtime::literal;
  runtime::assign(fields.caller_name, literal(caller.name));
  runtime::assign(fields.home_phone, literal(caller.home_phone));
  runtime::assign(fields.data_phone, literal(caller.data_phone));
  runtime::assign(fields.last_call_date, literal(caller.last_call_date));
  runtime::assign(fields.birth_date, literal(caller.birth_date));
  runtime::assign(fields.comment, literal(caller.comment));
}

std::string record_line(const std::string& name, const std::string& comment) {
  std::string cut = name.substr(0, 18);
  // A name of 18 characters or more still has two spaces before the phone number.
  cut.resize(20, ' ');
  // The name takes 20 characters, the phones and dates 48 and the spaces 11, so the comment starts
  // after 79.
  return cut + "206-555-0199  206-555-0198  10-01-94  01-01-60  " + std::string(11, ' ') + comment;
}

void expect_example_node_rewritten(const std::string& before, const std::string& after,
                                   const std::string& new_record) {
  EXPECT_EQ(new_record,
            "Dana Kirk           206-555-0147  206-555-0193  11-03-94  04-17-61             "
            "Ham radio KB7QXL, plays Infocom games after midnight");
  const std::vector<std::string> lines_before = lines_of(before);
  const std::vector<std::string> lines_after = lines_of(after);
  // The loop indexes both lists by the same number, so a different count must end the check here.
  ASSERT_EQ(lines_after.size(), lines_before.size());
  // The space after the name in the comparison keeps a longer name with the same beginning from
  // counting as the caller's.
  for (std::size_t i = 0; i < lines_before.size(); ++i) {
    // The caller's record in other capitals, and the line typed by hand.
    const bool callers =
        lines_before[i].starts_with("DANA KIRK ") || lines_before[i].starts_with("dana kirk ");
    EXPECT_EQ(lines_after[i], callers ? new_record : lines_before[i]) << "line " << i + 1;
  }
}

}  // namespace tamrix::test
