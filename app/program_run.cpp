// The program's run: one straight pass from the command tail to the replaced
// caller database.
#include "platform/machine.h"
#include "runtime/console.h"
#include "runtime/fatal.h"
#include "runtime/start_up.h"

void program_entry() {
  runtime::start_up();
  runtime::clear_screen();
  runtime::normal_end();
}
