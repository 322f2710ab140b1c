// Reading the caller's fields from the DOOR.SYS drop file.
#pragma once

#include "runtime/string_value.h"

namespace app {

struct CallerFields {
  runtime::StringVar caller_name;     // line 10
  runtime::StringVar home_phone;      // line 12
  runtime::StringVar data_phone;      // line 13
  runtime::StringVar last_call_date;  // line 17
  runtime::StringVar birth_date;      // line 32
  runtime::StringVar comment;         // line 50
};

// Reads the first 50 lines of the drop file as file number 1 and closes it.
void read_caller_fields(runtime::StringValue path, CallerFields& fields);

}  // namespace app
