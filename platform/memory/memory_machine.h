// The machine in memory: every call of platform/machine.h carried out on a
// disk of byte arrays, a screen in video memory, scripted keys and children,
// and faults that a test sets per call. Test apparatus: no host files, no
// terminal, no processes. This header is how tests arrange it and look
// inside; nothing in app/ or runtime/ includes it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine.h"

namespace platform::memory {

// What a standard handle (0 or 1) is.
enum class StandardHandle : std::uint8_t {
  kConsole,  // CON: the screen (and the scripted keys)
  kFile,     // a disk file; what is written to it is kept in captured_output()
  kNull,     // a character device that is not the console, like NUL
};

struct MachineSetup {
  std::vector<std::string> arguments;    // the command tail: a blank before each
  std::vector<std::string> environment;  // NAME=value strings
  std::uint8_t dos_major = 5;
  std::uint8_t dos_minor = 0;
  StandardHandle input = StandardHandle::kFile;
  StandardHandle output = StandardHandle::kFile;
  // Whether the size of every DOS read and write is kept for read_sizes()
  // and write_sizes(); benchmarks that make millions of them turn it off.
  bool record_transfers = true;
};

// Boots the machine afresh: PSP, environment, vectors, video memory, handles,
// counters, faults. The disk stays as it is, as a disk does.
void boot(const MachineSetup& setup);

// Called instead of ending the run by exit_process() and terminate_program()
// (exit code, or -1 for INT 20h). It must not return (tests longjmp out of
// it). It stays set when the machine boots again.
void set_exit_hook(void (*hook)(int code));

// --- The disk (drive C:) ---------------------------------------------------------

// DOS attributes.
inline constexpr std::uint8_t kReadOnly = 0x01;
inline constexpr std::uint8_t kHidden = 0x02;
inline constexpr std::uint8_t kSystem = 0x04;
inline constexpr std::uint8_t kDirectory = 0x10;
inline constexpr std::uint8_t kArchive = 0x20;

// Paths are DOS paths from the root of C: ("NODE1\\DOOR.SYS", drive and
// leading backslash optional), read without regard to case; each component
// as DOS reads it (8.3).

// Removes every file and directory; the root is the current directory.
void clear_disk();
// Drive C:'s current directory (made when missing), which the program finds
// at its start as a program finds its parent's; it stays across boots.
void set_current_directory(std::string_view path);
// A file with these bytes and attributes; the directories on the way are made.
void put_file(std::string_view path, std::string_view bytes, std::uint8_t attributes = 0);
void put_directory(std::string_view path);
// The bytes of a file, or nothing when no file has the name.
std::optional<std::string> file_bytes(std::string_view path);
// The attributes of a file or directory, or nothing.
std::optional<std::uint8_t> attributes_of(std::string_view path);
void set_attributes(std::string_view path, std::uint8_t attributes);
// The disk path that a DOS path names from the current directory, as the
// program's calls read it; nothing when a directory on the way is missing.
std::optional<std::string> full_path(std::string_view dos_path);
// Every entry of the disk, full paths ("NODE1\\DOOR.SYS"), in order.
std::vector<std::string> disk_entries();
// What a child does to the disk: a file's name removed, or given another
// (never over an entry of that name). False when it cannot be done.
bool remove_file(std::string_view path);
bool rename_file(std::string_view from, std::string_view to);

// --- The screen, the keyboard, standard output ---------------------------------

// Video memory of page 0: 2 bytes a cell, 80 x 25.
const std::uint8_t* video_memory();
struct CursorState {
  std::uint8_t row;
  std::uint8_t column;
  std::uint16_t shape;
  std::uint8_t mode;
};
CursorState cursor_state();
// Bytes that reached handle 1 (as a file or console) and function 06h, in
// order, and what a child wrote.
const std::string& captured_output();
// Keys that 0Ch will return, after flushing those typed before it; with none
// left it gives 0.
void type_keys_after_flush(const std::string& keys);
bool timer_interrupt_masked();

// --- DOS settings ------------------------------------------------------------------

// The paragraphs DOS has in all for the program's block (the block is given
// all of them), and the DOS error of the next resize (0 = none).
void set_memory(std::uint16_t available_paragraphs);
void fail_next_resize(std::uint16_t dos_error);
// What DOS could give the block now (a resident program took the rest); the
// block stays as it is.
void set_memory_available(std::uint16_t paragraphs);
// The paragraphs the program's memory block has now, and setting them.
std::uint16_t memory_block_size();
void set_memory_block_size(std::uint16_t paragraphs);

// --- What the program asked of DOS ---------------------------------------------------

// Counts of DOS calls by function number (AH), since boot.
std::uint32_t call_count(std::uint8_t function);
// The sizes of the writes (40h) to handles other than the console, and of
// the reads (3Fh), in order, since boot.
const std::vector<std::uint16_t>& write_sizes();
const std::vector<std::uint16_t>& read_sizes();

// --- Faults ---------------------------------------------------------------------

// Any of the file calls 3Ch to 42h.
inline constexpr std::uint8_t kAnyFileCall = 0xFF;
// The nth call of the function from now on (1 or 0 = the next) fails with the
// DOS error, before it does anything; function 59h then gives the extended
// error (0: the same code), as DOS gives 5 for a sharing violation (20h).
void fail_call(std::uint8_t function, std::uint32_t nth, std::uint16_t dos_error,
               std::uint16_t extended_error = 0);
// The nth call of the function from now on meets the critical error, reached
// through the INT 24h vector: retry makes the call, ignore and fail give the
// DOS error of the critical code, abort ends the run.
void meet_critical_error(std::uint8_t function, std::uint32_t nth, const CriticalError& error);
// The next file call (3Ch to 42h) meets the critical error.
void inject_critical_error(const CriticalError& error);
// The next write on a disk file writes at most this many bytes (a full
// disk); a write of no bytes leaves the limit for the next.
void limit_next_write(std::uint16_t bytes);

// --- Children --------------------------------------------------------------------

// What EXEC runs instead of a program: the program's DOS path and the command
// tail's text (without count and CR); gives the DOS error of the EXEC (0 when
// the child ran). It may change the disk and write through child_output().
using ChildScript =
    std::function<std::uint16_t(const std::string& program, const std::string& command_line)>;
// It stays set when the machine boots again; an empty script makes every
// EXEC fail with error 2.
void set_child_script(ChildScript script);
// What the program handed to EXEC, each call since boot: the program's
// path, the tail (count, bytes, CR) and the two file control blocks' first
// 16 bytes.
struct ExecCall {
  std::string program;
  std::string tail;
  std::string first_fcb;
  std::string second_fcb;
};
const std::vector<ExecCall>& exec_calls();
// What a child writes to its standard output: on the screen when the
// program's output is the console, else kept as the program's own output.
void child_output(std::string_view bytes);

// --- Beyond DOS -------------------------------------------------------------------

// Lines for the sysop (report_to_sysop, report_failure, check_replacement),
// and whether the run failed by one of them.
const std::vector<std::string>& sysop_lines();
bool run_failed();
// The notes of the run (note_run), in the order told.
struct RunNoteCall {
  RunNote note;
  std::uint32_t number;
  std::string text;
};
const std::vector<RunNoteCall>& run_notes();
// Whether the node's lock is held, the work file is the run's own (a signal
// would remove it), a replacement is recorded, and signals held.
bool node_locked();
bool owns_work_file();
bool replacement_recorded();
bool signals_held();
// Another run holds the node's lock: lock_node waits in vain.
void lock_node_elsewhere(bool held);

}  // namespace platform::memory
