// The POSIX machine's state: one plain struct, made of one part per kind of
// hardware or DOS service. Internal to platform/posix (and to its tests,
// which read and set the state through it).
#pragma once

#include "platform/posix/machine_control.h"
#include "platform/posix/state_core.h"
#include "platform/posix/state_files.h"
#include "platform/posix/state_guard.h"
#include "platform/posix/state_video.h"

namespace platform::posix {

struct Machine {
  CoreState core;       // PSP, environment, version, memory, vectors, keyboard, exit
  VideoHardware video;  // video memory, cursor, mode, the presenter
  FileState files;      // DOS handles over host descriptors, extended error
  GuardState guard;     // the node's lock and the signals held
};

Machine& machine();

}  // namespace platform::posix
