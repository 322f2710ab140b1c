// Telling the machine what the run did with the database.
#include "runtime/run_report.h"

#include <span>

#include "runtime/run_end.h"

namespace runtime {

void report_run(RunNote note, std::uint32_t number, StringValue text) {
  const ServiceCall call{__builtin_return_address(0)};
  const std::span<const std::uint8_t> bytes = bytes_of(text);
  platform::note_run(note, number, bytes.data(), static_cast<std::uint16_t>(bytes.size()));
}

}  // namespace runtime
