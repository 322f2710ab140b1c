// File names: devices and full paths.
#include "runtime/file_name.h"

namespace runtime {

void classify_file_name(StringValue, FileName& result) {
  result.device = Device::kNone;
  result.path[0] = '\0';
  result.path_length = 0;
}

}  // namespace runtime
