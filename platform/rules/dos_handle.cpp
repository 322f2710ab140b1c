// The rules of DOS's handle calls.
#include "platform/rules/dos_handle.h"

namespace platform::dos_handle {
namespace {

// Checks register values of DOS handle calls without touching any state. Each function gives an
// error code, or error 0 with the value to use where there is one.
constexpr std::uint8_t kAccessBits = 0x07;
constexpr std::uint16_t kVolumeOrDirectoryAttribute = 0x18;
constexpr std::uint8_t kFirstDosWithDh = 6;

}  // namespace

DosResult open_access(std::uint8_t al) {
  const auto mode = static_cast<std::uint8_t>(al & kAccessBits);
  // AL 42h masks to 2 and passes; 43h masks to 3 and gets the error.
  if (mode > kBothAccess) return {0, kDosInvalidAccess};
  return {mode, 0};
}

std::uint16_t create_refusal(std::uint16_t attributes) {
  return (attributes & kVolumeOrDirectoryAttribute) != 0 ? kDosAccessDenied : 0;
}

std::uint16_t seek_refusal(std::uint8_t origin) {
  return origin > kFromEnd ? kDosInvalidFunction : 0;
}

DosResult set_information(std::uint16_t info, std::uint16_t requested, std::uint8_t dos_major) {
  if (is_disk(info)) return {0, kDosInvalidFunction};
  if ((requested >> 8) != 0 && dos_major < kFirstDosWithDh) return {0, kDosInvalidData};
  // A request to change another bit is dropped without an error.
  return {static_cast<std::uint16_t>((info & ~kDeviceRaw) | (requested & kDeviceRaw)), 0};
}

}  // namespace platform::dos_handle
