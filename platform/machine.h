// The machine under Tamrix: the DOS and BIOS calls that the run-time services
// make, the PSP and video memory. One function per call; each takes and gives
// what the interrupt takes and gives. An error is a DOS error code (the carry
// flag set); 0 means the call succeeded.
//
// platform/posix/ carries these calls out on a POSIX host; platform/dos/ makes
// the real interrupts. Nothing here knows the services above.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// AX (or the value the call returns) and the DOS error code.
struct DosResult {
  std::uint16_t value;
  std::uint16_t error;
};

struct DosVersion {
  std::uint8_t major;
  std::uint8_t minor;
};

// INT 21h function 59h.
struct ExtendedError {
  std::uint16_t code;
  std::uint8_t error_class;
  std::uint8_t action;
  std::uint8_t locus;
};

// DOS error codes the services test for.
inline constexpr std::uint16_t kDosFileNotFound = 2;
inline constexpr std::uint16_t kDosPathNotFound = 3;
inline constexpr std::uint16_t kDosTooManyOpenFiles = 4;
inline constexpr std::uint16_t kDosAccessDenied = 5;
inline constexpr std::uint16_t kDosArenaTrashed = 7;
inline constexpr std::uint16_t kDosNotEnoughMemory = 8;
inline constexpr std::uint16_t kDosBadFormat = 11;
inline constexpr std::uint16_t kDosSharingViolation = 0x20;
inline constexpr std::uint16_t kDosLockViolation = 0x21;
inline constexpr std::uint16_t kDosInsufficientSpace = 0x27;
inline constexpr std::uint16_t kDosNoDirectoryEntry = 0x52;

// Device information word (INT 21h function 44h, subfunction 00h).
inline constexpr std::uint16_t kDeviceConsoleInput = 0x0001;
inline constexpr std::uint16_t kDeviceConsoleOutput = 0x0002;
inline constexpr std::uint16_t kDeviceNull = 0x0004;
inline constexpr std::uint16_t kDeviceRaw = 0x0020;
inline constexpr std::uint16_t kDeviceCharacter = 0x0080;

// A far pointer as the interrupt vector table holds it.
struct InterruptVector {
  std::uint16_t offset;
  std::uint16_t segment;
  friend bool operator==(InterruptVector, InterruptVector) = default;
};

// What DOS hands the critical-error handler (INT 24h): AH, AL, DI and the
// attribute word of the device driver at BP:SI.
struct CriticalError {
  std::uint8_t ah;
  std::uint8_t drive;
  std::uint16_t code;
  std::uint16_t device_attributes;
};
// Gives the action in AL (0 = ignore, 1 = retry, 2 = abort, 3 = fail); a
// handler may also never return.
using CriticalErrorHandler = std::uint8_t (*)(const CriticalError& error);
// The divide-error (INT 00h) and overflow (INT 04h) handlers.
using FaultHandler = void (*)();

// The vector that makes the machine call a handler of the program's own.
InterruptVector vector_of(CriticalErrorHandler handler);
InterruptVector vector_of(FaultHandler handler);

inline constexpr std::uint8_t kDivideErrorVector = 0x00;
inline constexpr std::uint8_t kOverflowVector = 0x04;
inline constexpr std::uint8_t kTimerVector = 0x08;
inline constexpr std::uint8_t kKeyboardVector = 0x09;
inline constexpr std::uint8_t kTimerTickVector = 0x1C;
inline constexpr std::uint8_t kCriticalErrorVector = 0x24;
inline constexpr std::uint8_t kSpareKeyboardVector = 0xEF;
inline constexpr std::uint8_t kSpareTimerVector = 0xF0;

// A file control block as function 29h fills it.
struct FileControlBlock {
  std::uint8_t drive;
  char name[8];
  char extension[3];
  std::uint8_t rest[25];
};

// Function 29h: AL and how many bytes of the text were parsed (SI moved on).
struct ParseResult {
  std::uint8_t status;
  std::uint16_t consumed;
};

// INT 21h function 4Bh, subfunction 00h.
struct ExecParameterBlock {
  std::uint16_t environment_segment;
  const std::uint8_t* command_tail;
  const FileControlBlock* first_fcb;
  const FileControlBlock* second_fcb;
};

// --- INT 21h ---------------------------------------------------------------

// Drives are counted two ways: from A = 0 (function 19h, AL of a critical
// error, a disk file's device information word) and from A = 1, where 0 is
// the default drive (function 47h, file control blocks).
constexpr std::uint8_t drive_counted_from_0(char letter) {
  return static_cast<std::uint8_t>(letter - 'A');
}
constexpr std::uint8_t drive_counted_from_1(char letter) {
  return static_cast<std::uint8_t>(letter - 'A' + 1);
}
constexpr char letter_of_drive_counted_from_0(std::uint8_t drive) {
  return static_cast<char>('A' + drive);
}
inline constexpr std::uint8_t kDefaultDrive = 0;  // counted from A = 1

DosVersion dos_version();                      // 30h
std::uint8_t current_drive();                  // 19h: counted from A = 0
// 47h: the drive counted from A = 1; the directory without drive and leading
// backslash, NUL-terminated, into 64 bytes.
DosResult current_directory(std::uint8_t drive, char* directory);
DosResult create_file(const char* path, std::uint16_t attributes);  // 3Ch
DosResult open_file(const char* path, std::uint8_t access);         // 3Dh
DosResult close_handle(std::uint16_t handle);                       // 3Eh
DosResult delete_file(const char* path);                            // 41h
DosResult read_handle(std::uint16_t handle, void* buffer, std::uint16_t count);         // 3Fh
DosResult write_handle(std::uint16_t handle, const void* buffer, std::uint16_t count);  // 40h
// 42h: origin 0 start, 1 current, 2 end; the new position is DX:AX.
struct SeekResult {
  std::uint32_t position;
  std::uint16_t error;
};
SeekResult move_file_pointer(std::uint16_t handle, std::uint8_t origin, std::int32_t offset);
DosResult device_information(std::uint16_t handle);                          // 4400h, DX
DosResult set_device_information(std::uint16_t handle, std::uint16_t info);  // 4401h
ExtendedError extended_error();                                             // 59h
void direct_console_output(std::uint8_t byte);                              // 06h
std::uint8_t flush_buffer_read_key();                                       // 0Ch, AL = 07h
void reset_disks();                                                         // 0Dh
// 4Ah on the program's memory block (ES = PSP). On error 8 the value is the
// largest size DOS can give, in paragraphs.
DosResult resize_memory(std::uint16_t paragraphs);
std::uint8_t ctrl_break_checking();                     // 3300h, DL
void set_ctrl_break_checking(std::uint8_t on);          // 3301h
InterruptVector get_vector(std::uint8_t number);        // 35h
void set_vector(std::uint8_t number, InterruptVector);  // 25h
// 29h with the parse flags in AL.
ParseResult parse_file_name(const char* text, std::uint8_t flags, FileControlBlock& fcb);
DosResult execute_program(const char* path, const ExecParameterBlock& block);  // 4B00h
[[noreturn]] void exit_process(std::uint8_t code);                             // 4Ch
[[noreturn]] void terminate_program();                                         // INT 20h

// --- The PSP and the environment --------------------------------------------

inline constexpr std::size_t kPspSize = 256;
inline constexpr std::size_t kPspTailOffset = 0x81;
// The program's PSP: 256 bytes, the command tail at 81h.
const std::uint8_t* program_segment_prefix();
// The program's environment block (PSP word 2Ch): NUL-terminated strings, an
// empty one at the end.
const char* environment_block();
// The paragraph at which the program's segment (PSP, code, data, stack) starts.
std::uint16_t program_segment();

// The data area: the program's segment above its stack, up to the end of the
// 64 KB segment, where the string space and the open files' working data
// live. It starts on a paragraph, so that (10000h - size) / 16 paragraphs of
// the segment lie below it.
struct DataArea {
  std::uint8_t* start;
  std::uint16_t size;
};
DataArea data_area();

// --- INT 10h ------------------------------------------------------------------

struct VideoState {
  std::uint8_t mode;
  std::uint8_t columns;
  std::uint8_t page;
};
struct CursorInfo {
  std::uint8_t row;       // counted from 0
  std::uint8_t column;    // counted from 0
  std::uint16_t shape;    // CH start line, CL end line
};

VideoState read_video_state();                  // 0Fh
std::uint8_t font_rows();                       // 1130h: DL, or 0 when the BIOS does not answer
void set_video_mode(std::uint8_t mode);         // 00h
void load_8x8_font();                           // 1112h
void set_cursor_type(std::uint16_t shape);      // 01h, CX
void set_cursor_position(std::uint8_t page, std::uint8_t row, std::uint8_t column);  // 02h
CursorInfo read_cursor(std::uint8_t page);      // 03h
void select_display_page(std::uint8_t page);    // 05h
// 06h: rows and columns counted from 0; lines = 0 blanks the window.
void scroll_window_up(std::uint8_t lines, std::uint8_t attribute, std::uint8_t top,
                      std::uint8_t left, std::uint8_t bottom, std::uint8_t right);
// 09h at the cursor of the page.
void write_character_attribute(std::uint8_t page, std::uint8_t character, std::uint8_t attribute,
                               std::uint16_t count);

// --- Video memory and the BIOS data area --------------------------------------

// Stores count characters, each with the attribute, from the given cell of the
// display page on (cell = row * columns + column, counted from 0).
void store_cells(std::uint8_t page, std::uint16_t cell, const std::uint8_t* characters,
                 std::uint16_t count, std::uint8_t attribute);
// The BIOS cursor word of a page (0040:0050 + 2 * page), without a BIOS call.
void set_cursor_word(std::uint8_t page, std::uint8_t row, std::uint8_t column);

// --- The program's code -------------------------------------------------------

struct CodeLocation {
  std::uint16_t segment;
  std::uint16_t offset;
};
// A return address in the program's code as segment and offset.
CodeLocation code_location(const void* return_address);
// Masks or unmasks the timer interrupt at the interrupt controller.
void mask_timer_interrupt(bool masked);

}  // namespace platform

// The program's entry, where the machine starts it (CS:0100h on DOS).
void program_entry();

// --- Beyond DOS: keeping runs and signals apart -------------------------------
//
// Several nodes of a BBS may run the program in one directory at once. These
// calls have no DOS function: the POSIX machine carries them out on the host;
// the DOS build makes the lock, the checks, the record and the signals no-ops
// and copies attributes.
namespace platform {

// Waits at most the seconds given for the node's lock, which one run at a
// time holds from before it opens the database until its replacement has
// finished (the command interpreter too, while it runs); after that DOS
// error 5, with the extended error 21h (lock violation). A lock that cannot
// be had for another reason refuses the run. Under the lock, a database that
// is not a regular file of one name is refused (error 5), and a replacement
// that an earlier run recorded and left half done is finished.
DosResult lock_node(const char* database_path, const char* work_path, std::uint16_t seconds);
// From the work file's open until its replacement is recorded: a signal that
// ends the run removes the work file first.
void own_work_file();
// Before the replacement commands, under the lock: the work file is recorded
// as the new database, for a later run that finds the replacement half done.
DosResult record_replacement();
// After the replacement commands: the sysop is told when the database does
// not stand complete under its name and the work file is not gone; the
// record is cleared once the database stands.
void check_replacement();
// Gives the lock up; nothing when none is held.
void unlock_node();
// While held, a hangup, terminate, interrupt, quit or broken-pipe signal
// waits, also in the programs started meanwhile; it takes effect at the
// release.
void hold_signals();
void release_signals();
// Gives the second file the access rights of the first: on POSIX the
// permission bits and, where the process may set it, the group; on DOS the
// attributes. Never the read-only attribute: the second file stays writable.
DosResult copy_file_access(const char* from_path, const char* to_path);
// What the run did with the database, told as it happens, for the sysop's
// log and for a check of the node: the caller's name, each database line that
// is the caller's (or begins with the name but is not), the fields kept, and
// the outcome of the rewrite. On DOS nothing.
enum class RunNote : std::uint8_t {
  kCallerName,        // text: the name as the drop file gives it
  kNoCallerName,      // the drop file names no caller: nothing changes
  kCallersRecord,     // number: the line, laid out as a record; text: its new line
  kCallersTypedLine,  // number: the line, typed by hand; text: its new line
  kNameGoesOn,        // number: a line that begins with the name, which goes on there
  kKeptField,         // text: a field whose old columns a record kept (a placeholder)
  kUpdated,           // number: the caller's lines replaced
  kAdded,             // the caller had no line and gets one at the end
  kNoCallerLine,      // the caller has no line: nothing changes
};
void note_run(RunNote note, std::uint32_t number, const std::uint8_t* text, std::uint16_t length);
// A line for the sysop beside the screen, for a failure that needs the sysop:
// on POSIX "tamrix: " and the text on standard error, and the run's exit
// status becomes 1; on DOS nothing.
void report_to_sysop(const char* text);
// Before the error report: the file that the failing operation concerned
// (its full DOS path) and how many lines had been read from it.
void note_failed_file(const char* path, std::uint16_t lines_read);
// After the error report, with its message: on POSIX one line for the sysop
// naming the host file and the cause (unless one was written for the
// failure already), and the exit status 1; on DOS nothing.
void report_failure(std::uint16_t error, const char* message);

}  // namespace platform
