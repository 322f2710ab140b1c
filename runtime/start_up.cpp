// The run-time start-up.
#include "runtime/start_up.h"

#include "runtime/console.h"
#include "runtime/fatal.h"
#include "runtime/string_value.h"
#include "runtime/text_file.h"

namespace runtime {

void start_up() {
  fatal_start_up();
  console_start_up();
  console_check_redirection();
  string_space_start_up();
  text_file_start_up();
}

void give_back_memory() {}
void take_back_memory() {}

}  // namespace runtime
