// What the file layer's units share: the handle table (handles.cpp), the
// transfers (transfers.cpp), the directory calls (directory.cpp) and DOS's
// errors (critical_errors.cpp). Internal to platform/posix.
#pragma once

#include <cstdint>

#include "platform/rules/dos_handle.h"
#include "platform/machine.h"
#include "platform/posix/state_files.h"

namespace platform::posix {

using dos_handle::kBothAccess;
using dos_handle::kDosInvalidHandle;
using dos_handle::kReadAccess;
using dos_handle::kWriteAccess;

// The machine's file state, looked up once for the whole process.
FileState& files();

// The entry of an open handle, or null.
DosHandle* handle_of(std::uint16_t handle);
inline bool is_disk(const DosHandle& handle) {
  return dos_handle::is_disk(handle.info);
}

// The call fails with the DOS error, function 59h gives the extended one.
std::uint16_t fail(std::uint16_t code, std::uint16_t extended);
// AUX, PRN and the ports: DOS's driver finds no device there.
DosResult device_not_ready(std::uint8_t operation);

// transfers.cpp: the gathered bytes of a handle reach the host file (0 or
// the DOS error; after fail or ignore they are gone); before the host file is
// read, sized or cut through any handle, every handle's for it.
std::uint16_t write_out(std::uint16_t handle);
std::uint16_t write_out_file(const DosHandle& of);
// At close: room reserved past the end of the file is given back.
void give_back_reserved(DosHandle& file);

}  // namespace platform::posix
