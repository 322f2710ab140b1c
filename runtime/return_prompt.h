// The return prompt: after an error, with the keyboard and the screen both
// the console, "Hit any key to return to system" waits for one key.
#pragma once

namespace runtime {

// Start-up, before the other exit steps: registers the prompt as the first.
void return_prompt_start_up();

}  // namespace runtime
