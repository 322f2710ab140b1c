// DOS handles over host descriptors (handles.cpp): the process's handle
// table, the extended error, and the opens and creates of files and devices.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/posix/core.h"
#include "platform/posix/cp437.h"
#include "platform/rules/dos_handle.h"

namespace platform::posix {

using dos_handle::kBothAccess;
using dos_handle::kDosInvalidHandle;
using dos_handle::kReadAccess;
using dos_handle::kWriteAccess;

// What a DOS handle stands for on the host.
enum class HandleKind : std::uint8_t {
  kFree,
  kFile,     // a host file opened through DOS: read ahead and written behind in blocks
  kStream,   // any other host descriptor: read and written as it is
  kConsole,  // CON: the screen, and the terminal's keys when there is one
  kNull,     // NUL
  kAbsent,   // AUX, PRN, COMn, LPTn: devices with no hardware behind them
  kChecked,  // in a check: a file a run would create, or standard output or error;
             // what is written goes to the check (node_check.h), never to the host
};

// The process's handle table, as DOS's has.
inline constexpr std::size_t kHandleCount = 20;

struct DosHandle {
  HandleKind kind;
  int fd;                 // -1 when there is no host descriptor
  bool owns_fd;           // opened through DOS: closed with the handle
  std::uint8_t access;    // 0 read, 1 write, 2 both
  std::uint16_t info;     // the device information word
  bool written;           // since open: committed to stable storage at close
  bool created;           // the directory entry is new: committed too at close
  std::string host_path;  // the host file behind a DOS file
  dev_t device;           // the host file, to keep every handle's read-ahead true
  ino_t inode;
  std::uint32_t position;           // DOS's file pointer (files)
  std::vector<std::uint8_t> ahead;  // bytes read ahead, from ahead_start on
  std::uint32_t ahead_start;
  std::uint32_t ahead_length;
  std::vector<std::uint8_t> behind;  // bytes written, gathered for the host, from behind_start on
  std::uint32_t behind_start;
  std::uint32_t behind_length;
  std::uint64_t reserved_end;  // room on the disk is reserved for the file up to here
  bool writes_through;         // the file system cannot reserve: each write goes at once
  // The host reads ahead counted (FileState::fills_ahead) when a write last
  // found no handle on this file holding bytes read ahead; a write needs to
  // look again only after another read ahead.
  std::uint64_t none_ahead_since;
  // A pipe or socket: what is written goes out as text in this character set
  // (stream_text.h).
  std::optional<Charset> as_text;
};

struct FileState {
  std::array<DosHandle, kHandleCount> handles;
  int terminal_fd;  // the terminal whose keys CON reads, or -1
  ExtendedError last_error;
  std::uint64_t fills_ahead;  // host reads ahead by any handle since boot
  // The host file of the last open or create that failed on the host, and
  // the host's error.
  std::string failed_path;
  int failed_host_error;
  // Written to handle 1, a stream, and not sent yet (transfers.h).
  std::string gathered_output;
};

// The handles' state, for the whole process.
FileState& files();

// At boot: the handle table afresh, handles 0 to 2 over the setup's
// descriptors (in a check, NUL and the check), 3 and 4 AUX and PRN.
void boot_files(const MachineSetup& setup);

// The entry of an open handle, or null.
DosHandle* handle_of(std::uint16_t handle);
inline bool is_disk(const DosHandle& handle) {
  return dos_handle::is_disk(handle.info);
}
// The open disk file that a DOS path names, or null.
DosHandle* open_disk_file(const char* dos_path);

// The host's error when the last open or create of this host file failed on
// the host, else 0.
int host_error_of_open(const std::string& host_path);
// What kind of entry the mode is, in the lines' words ("a directory").
const char* kind_of_entry(mode_t mode);

}  // namespace platform::posix
