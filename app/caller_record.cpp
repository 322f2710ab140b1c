// The caller record: the caller's database line, and the search key.
#include "app/caller_record.h"

namespace app {

void build_caller_record(CallerFields&, CallerRecord&) {}

}  // namespace app
