// What the parts of the POSIX machine call in each other. Internal to
// platform/posix.
#pragma once

#include <cerrno>
#include <cstdint>
#include <string>

#include "platform/posix/host_calls.h"
#include "platform/posix/host_names.h"
#include "platform/posix/machine_control.h"

namespace platform::posix {

// Drive C: is the host's root directory; drive D: the working directory,
// for a working directory too long for C:'s current directory (paths.h).
inline constexpr char kDriveLetter = 'C';
inline constexpr char kNodeDriveLetter = 'D';

// core.cpp: boots the parts in turn.
// DOS meets a critical error: calls the handler that the INT 24h vector names
// and gives its action (0 ignore, 1 retry, 2 abort, 3 fail). With DOS's own
// handler in the vector the action is fail.
std::uint8_t raise_critical_error(const CriticalError& error);
// The keyboard's terminal back in the settings it had before a key was
// awaited in raw mode (safe in a signal handler).
void restore_keyboard();
// video.cpp: video memory, the BIOS teletype; presenter.cpp: the terminal
// presenter.
void boot_video(const MachineSetup& setup);
// Writes one byte at the BIOS cursor as the BIOS teletype does (CR, LF, BS,
// BEL; scrolls the whole screen), as DOS's CON device writes to the screen.
void teletype_output(std::uint8_t byte);
// Draws the changed cells and the cursor on the terminal, if there is one.
void present_screen();
// At the end of the process: the last changes drawn, the cursor shown, the
// terminal as it was found.
void finish_presenter();

// handles.cpp: DOS handles over host descriptors.
void boot_files(const MachineSetup& setup);

// critical_errors.cpp: host failures as DOS meets them.
// Not a DOS error: the critical-error handler asked for the host call again.
inline constexpr std::uint16_t kRetry = 0xFFFF;
// What DOS was doing when a host call failed, as the critical-error handler
// is told in AH: the directory read or written, the data read or written.
inline constexpr std::uint8_t kOpening = 0x04;
inline constexpr std::uint8_t kCreating = 0x05;
inline constexpr std::uint8_t kReadingData = 0x06;
inline constexpr std::uint8_t kWritingData = 0x07;
// A host call failed: the DOS error it gives, after the critical-error
// handler when DOS would meet a critical error. kRetry: make the call again.
std::uint16_t host_failure(int host_error, std::uint8_t operation, bool character_device = false);
// A DOS call fails with this error code: function 59h gives it from now on.
// Gives the code back.
std::uint16_t record_dos_error(std::uint16_t code);

// A host call made until it is done: the step makes it and gives 0, or the
// host's error (EINTR: made again at once). A failure goes through
// host_failure(); the handler's retry makes the call again. Gives 0 or the
// DOS error.
template <typename Step>
std::uint16_t with_retry(std::uint8_t operation, Step step, bool character_device = false) {
  for (;;) {
    const int host_error = step();
    if (host_error == 0) return 0;
    if (host_error == EINTR) continue;
    const std::uint16_t error = host_failure(host_error, operation, character_device);
    if (error != kRetry) return error;
  }
}

// transfers.cpp: what DOS writes to files gathers behind them: this writes
// it all out, as before a child runs and at the end of the process.
void write_out_all_files();
// What DOS writes to handle 1 where that is not CON (a file, a pipe, a
// socket): a write of several bytes goes out at once; bytes written one at a
// time are gathered and sent in one write when their line ends, at each
// drawing point, before a line for the sysop, a read of a device or stream,
// a wait, the close of handle 1 and the end. A write that sends gives the
// result for its byte.
DosResult gather_standard_output(const std::uint8_t* data, std::uint16_t count);
DosResult send_standard_output();
// handles.cpp: the host's error when the last open or create of this host
// file failed on the host, else 0.
int host_error_of_open(const std::string& host_path);
// What kind of entry the mode is, in the lines' words ("a directory").
const char* kind_of_entry(mode_t mode);
// The open disk file that a DOS path names, or null.
struct DosHandle;
DosHandle* open_disk_file(const char* dos_path);
// guard.cpp: the descriptor that holds the node's lock, kept open in the
// command interpreter child so that the lock lasts until DEL and REN have
// ended, or -1.
int inherited_lock();

}  // namespace platform::posix
