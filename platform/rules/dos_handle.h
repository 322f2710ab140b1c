// The rules of DOS's handle calls that do not depend on where the files are:
// the access of an open, the attributes a create refuses, the origins of a
// seek, and which bits of a device information word a program may set. Both
// machines that carry DOS out on the host (POSIX, in memory) check handle
// calls through this one unit. Freestanding: no heap, no library code.
#pragma once

#include <cstdint>

#include "platform/machine.h"

namespace platform::dos_handle {

// Access codes, AL bits 0-2 of function 3Dh.
inline constexpr std::uint8_t kReadAccess = 0;
inline constexpr std::uint8_t kWriteAccess = 1;
inline constexpr std::uint8_t kBothAccess = 2;

// Origins of function 42h.
inline constexpr std::uint8_t kFromStart = 0;
inline constexpr std::uint8_t kFromCurrent = 1;
inline constexpr std::uint8_t kFromEnd = 2;

inline constexpr std::uint16_t kReadOnlyAttribute = 0x01;

// DOS error codes of the handle calls.
inline constexpr std::uint16_t kDosInvalidFunction = 0x01;
inline constexpr std::uint16_t kDosInvalidHandle = 0x06;
inline constexpr std::uint16_t kDosInvalidAccess = 0x0C;
inline constexpr std::uint16_t kDosInvalidData = 0x0D;
inline constexpr std::uint16_t kDosInvalidDrive = 0x0F;

// A disk file's word has bit 7 clear.
constexpr bool is_disk(std::uint16_t info) {
  return (info & kDeviceCharacter) == 0;
}

// 3Dh: the access in AL's bits 0-2 (the sharing and inheritance bits mean
// nothing to a machine of one program), or error 0Ch.
DosResult open_access(std::uint8_t al);

// 3Ch: error 5 for the volume-label or directory attribute, else 0.
std::uint16_t create_refusal(std::uint16_t attributes);

// 42h: error 1 for an origin beyond the end, else 0.
std::uint16_t seek_refusal(std::uint8_t origin);

// 4401h: the device's new word, only its raw bit taken from DX; error 1 for
// a disk file, 0Dh for DH other than 0 before DOS 6.
DosResult set_information(std::uint16_t info, std::uint16_t requested, std::uint8_t dos_major);

}  // namespace platform::dos_handle
