// Telling the machine what the run did with the database, for the sysop's
// log and for a check of the node.
#pragma once

#include <cstdint>

#include "platform/machine.h"
#include "runtime/string_value.h"

namespace runtime {

using platform::RunNote;

// Hands the note, with its number and the bytes of its text, to the machine.
// A temporary text is not consumed.
void report_run(RunNote note, std::uint32_t number, StringValue text);

}  // namespace runtime
