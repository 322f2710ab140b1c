// Reading the caller's fields from the DOOR.SYS drop file.
#include "app/drop_file.h"

namespace app {

void read_caller_fields(runtime::StringValue, CallerFields&) {}

}  // namespace app
