// What the parts of the POSIX machine call in each other. Internal to
// platform/posix (and to the shipped command interpreter, which resolves names
// as the machine does).
#pragma once

#include <cstdint>
#include <string>

#include "platform/posix/machine_control.h"

namespace platform::posix {

// Drive C: is the only drive of this machine.
inline constexpr char kDriveLetter = 'C';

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

// files.cpp: DOS handles over host descriptors.
void boot_files(const MachineSetup& setup);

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
// A host directory's entries reach stable storage. Gives 0 or the host error.
int commit_directory(const std::string& directory);
// Counts a DOS call by its function number, for call_count().
void count_dos_call(std::uint8_t function);
// What DOS writes to files gathers behind them: this writes it all out, as
// before a child runs and at the end of the process.
void write_out_all_files();
// The host's error when the last open or create of this host file failed on
// the host, else 0.
int host_error_of_open(const std::string& host_path);
// The open disk file that a DOS path names, or null.
struct DosHandle;
DosHandle* open_disk_file(const char* dos_path);
// A DOS call fails with this error code: function 59h gives it from now on.
// Gives the code back.
std::uint16_t record_dos_error(std::uint16_t code);

// A DOS path made into a host path, one component at a time: an entry of
// exactly that name, else one equal without regard to case (the first in byte
// order among several); a directory also by the 8.3 form of a longer name,
// when no other directory has that form (two give error 3 and a line for the
// sysop). A component that names the next directory on the way to the
// working directory (as function 47h gives it) is that directory. The last
// component may be missing (error 2, with the host path it would have: its
// 8.3 form in lower case); a missing directory gives error 3.
struct HostPath {
  std::string path;
  std::uint16_t error;
};
// The path is a full DOS path ("C:\DIR\NAME.EXT") or relative to the current
// directory of drive C:, which is the host's working directory.
HostPath resolve_dos_path(const char* dos_path);

// directory.cpp: a rename that never replaces a file of the new name (where
// the file system cannot, a new link and the old one removed). False with
// errno when it failed.
bool rename_without_replacing(const std::string& from, const std::string& to);

// exec.cpp: function 29h and EXEC.
}  // namespace platform::posix
