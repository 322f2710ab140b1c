// The return prompt, the first exit step: written as the report is, then one
// key awaited after a pause.
#include "runtime/return_prompt.h"

#include <cstdint>

#include "platform/machine.h"
#include "runtime/console.h"
#include "runtime/error_report.h"
#include "runtime/message_table.h"
#include "runtime/run_end.h"

namespace runtime {
namespace {

// The pause: an empty loop of 200 times 1,000 rounds.
constexpr std::uint16_t kPauseOuterRounds = 200;
constexpr std::uint16_t kPauseInnerRounds = 1000;

void pause() {
  for (std::uint16_t outer = 0; outer < kPauseOuterRounds; ++outer) {
    volatile std::uint16_t inner = 0;
    while (inner < kPauseInnerRounds) inner = inner + 1;
  }
}

// Exit step: only after an error, and only when the keyboard and the screen
// are both the console.
void return_prompt() {
  if (current_error() == 0) return;
  if (standard_input_redirected() || standard_output_redirected()) return;
  put_report_line_end();
  put_report_text(message_text(kReturnPromptKey));
  pause();
  // INT 21h function 0Ch, AL = 07h: type-ahead emptied, one key without echo.
  platform::flush_buffer_read_key();
  put_report_line_end();
}

}  // namespace

void return_prompt_start_up() {
  register_step(StepList::kExit, return_prompt);
}

}  // namespace runtime
