// The node's guard (guard.cpp): the lock, the replacement of the database
// and the signals held while it is replaced.
#pragma once

namespace platform::posix {

// The descriptor that holds the node's lock, kept open in the command
// interpreter child so that the lock lasts until DEL and REN have ended, or
// -1.
int inherited_lock();

}  // namespace platform::posix
