// The core of the machine in memory (core.cpp): the state it boots, which the
// guard and the program calls share (PSP, environment, version, memory,
// vectors, keys, the calls counted and the faults set, the sysop's lines and
// the node's lock), and the DOS call's faults and errors. Internal to
// platform/memory.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/memory/files.h"
#include "platform/memory/memory_machine.h"
#include "platform/rules/dos_process.h"

namespace platform::memory {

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
  // The lock file's record of a replacement: the work file recorded as the
  // new database, and its size then; it outlives boots, as the disk does.
  std::shared_ptr<DiskEntry> recorded_work_file;
  std::size_t recorded_size;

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

  ExtendedError last_error;
  std::array<std::uint32_t, 256> calls;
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

// The shared state, for the whole process.
Machine& machine();

// Counts the DOS call and meets a fault set for it: 0 to go on, else the DOS
// error the call fails with.
std::uint16_t dos_call(std::uint8_t function);
std::uint16_t record_dos_error(std::uint16_t code);
// The DOS error of a critical error that the handler answered, or 0 for
// retry; abort ends the run.
std::uint16_t answer_critical_error(const CriticalError& error);

}  // namespace platform::memory
