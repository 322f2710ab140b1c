// Rewriting the caller database with the caller's new record.
#include "app/database_rewrite.h"

namespace app {

void rewrite_database(const CallerRecord&) {}

}  // namespace app
