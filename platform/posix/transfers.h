// Reads and writes through DOS handles (transfers.cpp): files read ahead and
// written behind in blocks, streams and devices as they are.
#pragma once

#include <cstdint>

#include "platform/machine.h"
#include "platform/posix/handles.h"

namespace platform::posix {

// The gathered bytes of a handle reach the host file (0 or the DOS error;
// after fail or ignore they are gone); before the host file is read, sized
// or cut through any handle, every handle's for it.
std::uint16_t write_out(std::uint16_t handle);
std::uint16_t write_out_file(const DosHandle& of);
// What DOS writes to files gathers behind them: this writes it all out, as
// before a child runs and at the end of the process.
void write_out_all_files();
// At close: room reserved past the end of the file is given back.
void give_back_reserved(DosHandle& file);

// What DOS writes to handle 1 where that is not CON (a file, a pipe, a
// socket): a write of several bytes goes out at once; bytes written one at a
// time are gathered and sent in one write when their line ends, at each
// drawing point, before a line for the sysop, a read of a device or stream,
// a wait, the close of handle 1 and the end. A write that sends gives the
// result for its byte.
DosResult gather_standard_output(const std::uint8_t* data, std::uint16_t count);
DosResult send_standard_output();

}  // namespace platform::posix
