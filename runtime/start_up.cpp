// The run-time start-up: each service set up in its turn, and the steps that
// the services run at the end registered in the order they are to run.
#include "runtime/start_up.h"

#include "runtime/console.h"
#include "runtime/dos_version.h"
#include "runtime/memory_block.h"
#include "runtime/node_guard.h"
#include "runtime/return_prompt.h"
#include "runtime/run_end.h"
#include "runtime/string_value.h"
#include "runtime/text_file.h"
#include "runtime/vectors.h"

namespace runtime {

void start_up() {
  run_end_start_up();
  // The exit steps: the return prompt, the console restore, then the vectors
  // and the Ctrl-Break setting.
  return_prompt_start_up();
  check_dos_version();
  install_handlers();
  console_start_up();
  vectors_start_up();
  memory_block_start_up();
  console_check_redirection();
  switch_off_ctrl_break();
  // The files' error step first: the transfer in progress is abandoned before
  // the temporary values are released.
  text_file_start_up();
  node_guard_start_up();
  string_space_start_up();
}

}  // namespace runtime
