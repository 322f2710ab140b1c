// The machine in memory: one plain struct. Internal to platform/memory.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/rules/bios_screen.h"
#include "platform/rules/dos_process.h"
#include "platform/machine.h"
#include "platform/memory/memory_machine.h"

namespace platform::memory {

// An entry of the disk: a file's bytes, or a directory.
struct DiskEntry {
  std::vector<std::uint8_t> bytes;
  std::uint8_t attributes;
};

enum class HandleKind : std::uint8_t { kFree, kFile, kConsole, kNull, kAbsent, kCaptured };

inline constexpr std::size_t kHandleCount = 20;
// Drive C: is the only drive of this machine.
inline constexpr char kDriveLetter = 'C';

struct DosHandle {
  HandleKind kind;
  std::uint8_t access;  // 0 read, 1 write, 2 both
  std::uint16_t info;   // the device information word
  bool captures;        // what is written goes to captured_output()
  std::string path;     // the disk path of a file
  // The file stays with an open handle when its name goes, as its clusters do.
  std::shared_ptr<DiskEntry> file;
  std::uint32_t position;
};

using dos_process::ProgramHandler;

enum class FaultKind : std::uint8_t { kDosError, kCriticalError };

struct CallFault {
  std::uint8_t function;  // or kAnyFileCall
  std::uint32_t calls_left;
  FaultKind kind;
  std::uint16_t dos_error;
  std::uint16_t extended_error;
  CriticalError critical;
};

using dos_process::kDataAreaSize;

struct Machine {
  // The disk, by full DOS path ("NODE1\\DOOR.SYS"); it outlives boots.
  std::map<std::string, std::shared_ptr<DiskEntry>> disk;
  // The lock file's record of a replacement: the work file recorded as the
  // new database, and its size then; it outlives boots, as the disk does.
  std::shared_ptr<DiskEntry> recorded_work_file;
  std::size_t recorded_size;
  std::string current_directory;

  std::array<std::uint8_t, kPspSize> psp;
  alignas(16) std::array<std::uint8_t, kDataAreaSize> data_area;
  std::string environment;
  std::uint8_t dos_major;
  std::uint8_t dos_minor;
  std::uint16_t memory_available;
  std::uint16_t memory_block;
  std::uint16_t next_resize_error;
  std::array<InterruptVector, 256> vectors;
  std::vector<ProgramHandler> handlers;
  std::uint8_t ctrl_break;
  bool timer_masked;
  std::string keys;
  void (*exit_hook)(int code);  // outlives boots

  std::array<std::uint8_t, 2 * bios_screen::kCells> video;
  std::array<bool, bios_screen::kCells> written;
  std::uint8_t video_mode;
  std::uint8_t cursor_row;
  std::uint8_t cursor_column;
  std::uint16_t cursor_shape;

  std::array<DosHandle, kHandleCount> handles;
  StandardHandle output;
  ExtendedError last_error;
  std::string captured;
  std::array<std::uint32_t, 256> calls;
  bool record_transfers;
  std::vector<std::uint16_t> write_sizes;
  std::vector<std::uint16_t> read_sizes;
  std::vector<CallFault> faults;
  std::optional<std::uint16_t> write_limit;  // of the next write on a disk file
  ChildScript child_script;                  // outlives boots
  std::vector<ExecCall> exec_calls;

  std::vector<std::string> sysop_lines;
  std::vector<RunNoteCall> run_notes;
  bool failed;
  std::string failed_file;
  std::uint16_t failed_lines;
  bool locked;
  bool locked_elsewhere;
  std::string database;
  std::string work_file;
  bool owns_work_file;
  bool signals;
};

Machine& machine();

// core.cpp
// Counts the DOS call and meets a fault set for it: 0 to go on, else the DOS
// error the call fails with.
std::uint16_t dos_call(std::uint8_t function);
std::uint16_t record_dos_error(std::uint16_t code);
// The handler that vector 24h names answers (0 ignore, 1 retry, 2 abort,
// 3 fail); DOS's own handler fails.
std::uint8_t raise_critical_error(const CriticalError& error);
// The DOS error of a critical error that the handler answered, or 0 for
// retry; abort ends the run.
std::uint16_t answer_critical_error(const CriticalError& error);

// video.cpp
void boot_video();
void teletype_output(std::uint8_t byte);

// files.cpp
void boot_files(const MachineSetup& setup);
// A DOS path as the disk's key: drive and current directory applied,
// components in DOS's form. Error 3 for a missing directory on the way or
// another drive; the last component need not exist.
struct DiskPath {
  std::string key;
  std::uint16_t error;
};
DiskPath resolve(const char* dos_path);
// A key from the root, for the test's own paths.
std::string key_of(std::string_view path);
// The directory part of a key, and its last component.
std::string parent_of(const std::string& key);
std::string name_of(const std::string& key);
// Whether an entry exists and is a directory (the root is one).
bool is_directory(const std::string& key);
bool is_file(const std::string& key);
// The entry under a key, or null.
std::shared_ptr<DiskEntry> entry_at(const std::string& key);

}  // namespace platform::memory
