// File names: a name is a device name or is made into a full path for DOS.
#pragma once

#include <cstdint>

#include "runtime/string_value.h"

namespace runtime {

enum class Device : std::uint8_t { kNone, kKeyboard, kScreen, kConsole, kCom1, kCom2, kLpt1, kLpt2, kLpt3, kPipe };

inline constexpr std::uint16_t kMaxFullPath = 129;

struct FileName {
  Device device;                  // kNone: a file, named by path
  char path[kMaxFullPath + 1];    // the full path, NUL-terminated (files only)
  std::uint8_t path_length;
};

// Classifies a non-empty name and normalises it (Bad file name, Device
// unavailable). The name is consumed when it is a temporary value.
void classify_file_name(StringValue name, FileName& result);

}  // namespace runtime
