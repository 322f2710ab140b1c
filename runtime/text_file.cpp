// Sequential text files: one open-file record per file number, each with its
// buffer and full path in one block; lines read and written through the
// buffer over DOS handle calls.
#include "runtime/text_file.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <string_view>

#include "platform/machine.h"
#include "runtime/console.h"
#include "runtime/dos_version.h"
#include "runtime/file_name.h"
#include "runtime/run_end.h"
#include "runtime/string_value.h"

namespace runtime {
namespace {

constexpr std::uint16_t kDiskBufferSize = 512;
constexpr std::uint16_t kDeviceBufferSize = 1;
constexpr std::uint16_t kScratchSize = 255;
constexpr std::uint16_t kNoHandle = 0xFFFF;
constexpr std::int16_t kEndOfData = -1;

constexpr std::uint8_t kNul = 0;
constexpr std::uint8_t kLineFeed = 10;
constexpr std::uint8_t kCarriageReturn = 13;
constexpr std::uint8_t kEndOfFileMark = 26;
// Function 06h takes this byte as a request for a key, not as output.
constexpr std::uint8_t kConsoleInputRequest = 255;

// The flags of an open file.
constexpr std::uint8_t kMoreData = 0x01;
constexpr std::uint8_t kEmptyBeforeWrite = 0x02;
constexpr std::uint8_t kCharacterDevice = 0x04;
constexpr std::uint8_t kEveryLineEnd = 0x08;
constexpr std::uint8_t kConsoleOutput = 0x10;
// Reading: the end-of-file test found a byte ready, and nothing has been read
// since, so the next read need not test again.
constexpr std::uint8_t kByteReady = 0x20;

// The open-file record. Its buffer (buffer_size bytes) and its full path
// (path_length bytes and a NUL) follow it in the same block.
struct OpenFile {
  std::uint8_t number;
  FileMode mode;
  std::uint16_t handle;  // kNoHandle for a device that DOS does not open
  Device device;         // kNone for a name opened through DOS
  std::uint8_t flags;
  std::uint16_t buffer_size;
  std::uint16_t byte_count;     // reading: valid bytes after the last DOS read
  std::uint16_t position;       // reading: next byte; writing: bytes waiting
  std::uint32_t buffer_offset;  // reading: where in the file the buffer's bytes begin
  std::uint16_t lines_read;
  std::uint8_t path_length;
};

// The operation in progress, as the error steps find it when it fails.
struct InFlight {
  // A handle that DOS gave an open which has no record yet.
  std::uint16_t opening_handle;
  OpenFile* closing;
  // The file that the operation concerns, and the lines read from it: the
  // host is told of it when the operation fails.
  const char* concerned_path;
  std::uint16_t concerned_lines;
};

// The line being read: what has been joined so far, and the scratch area.
struct GatheredLine {
  StringValue gathered;
  std::uint16_t gathered_length;
  std::uint16_t scratch_length;
  std::uint8_t scratch[kScratchSize];
};

struct TextFileState {
  OpenFile* files[256];  // by file number; null while the number is free
  InFlight in_flight;
  GatheredLine line;
};

TextFileState state;

// Names the file of the operation in progress while it lasts; an operation
// that fails never returns, so the name stays for the error steps.
class Concerning {
 public:
  Concerning(const char* path, std::uint16_t lines) {
    state.in_flight.concerned_path = path;
    state.in_flight.concerned_lines = lines;
  }
  explicit Concerning(const OpenFile& file);
  ~Concerning() { state.in_flight.concerned_path = nullptr; }
  Concerning(const Concerning&) = delete;
  Concerning& operator=(const Concerning&) = delete;
};

std::uint8_t* buffer_of(OpenFile& file) {
  return reinterpret_cast<std::uint8_t*>(&file + 1);
}
const char* path_of(const OpenFile& file) {
  return reinterpret_cast<const char*>(&file + 1) + file.buffer_size;
}
Concerning::Concerning(const OpenFile& file) : Concerning(path_of(file), file.lines_read) {}

bool is_character_device(const OpenFile& file) {
  return (file.flags & kCharacterDevice) != 0;
}
std::uint16_t smaller(std::uint16_t a, std::uint16_t b) {
  return a < b ? a : b;
}

// --- DOS calls made in more than one place -----------------------------------

// INT 21h function 3Dh in compatibility mode: access 0 reads, 1 writes.
platform::DosResult dos_open(const char* path, FileMode mode) {
  return platform::open_file(path, mode == FileMode::kReading ? 0 : 1);
}

// INT 21h function 3Eh.
platform::DosResult dos_close(std::uint16_t handle) {
  return platform::close_handle(handle);
}

// INT 21h function 59h; 0 on DOS before 3.0, which has no extended error.
std::uint16_t dos_extended_error() {
  return dos_has_extended_errors() ? platform::extended_error().code : 0;
}

// --- DOS errors ----------------------------------------------------------------

std::uint8_t access_error() {
  const std::uint16_t code = dos_extended_error();
  if (code == platform::kDosSharingViolation || code == platform::kDosLockViolation) {
    return error::kPermissionDenied;
  }
  return error::kPathFileAccessError;
}

// A DOS error while reading, writing, flushing or closing the file.
std::uint8_t transfer_error(const OpenFile& file) {
  return is_character_device(file) ? error::kDeviceIoError : access_error();
}

// The first open, or the open after creating, refused by DOS.
[[noreturn]] void refuse_open(std::uint16_t dos_error, FileMode mode) {
  if (dos_error == platform::kDosPathNotFound) raise_error(error::kPathNotFound);
  if (dos_error == platform::kDosAccessDenied) raise_error(access_error());
  raise_error(mode == FileMode::kReading ? error::kFileNotFound : error::kTooManyFiles);
}

[[noreturn]] void refuse_create(std::uint16_t dos_error) {
  if (dos_error == platform::kDosPathNotFound) raise_error(error::kPathNotFound);
  if (dos_error == platform::kDosAccessDenied) {
    const bool directory_full =
        !dos_has_extended_errors() || dos_extended_error() == platform::kDosNoDirectoryEntry;
    raise_error(directory_full ? error::kTooManyFiles : access_error());
  }
  raise_error(dos_error == platform::kDosFileNotFound ? error::kFileNotFound
                                                      : error::kTooManyFiles);
}

// --- Releasing a file ----------------------------------------------------------

// Frees the record and the number; with close_handle the DOS handle is closed
// too, its result not looked at (the file is being given up).
void release_file(OpenFile& file, bool close_handle) {
  const std::uint16_t handle = file.handle;
  if (state.in_flight.closing == &file) state.in_flight.closing = nullptr;
  state.files[file.number] = nullptr;
  free_block(&file);
  if (close_handle && handle != kNoHandle) dos_close(handle);
}

// A failure on a file: a file being closed is released before the error.
[[noreturn]] void fail(OpenFile& file, std::uint8_t number) {
  if (state.in_flight.closing == &file) release_file(file, true);
  raise_error(number);
}

// A failure of an open after DOS gave the handle: the handle is closed again.
[[noreturn]] void fail_open(std::uint8_t number) {
  const std::uint16_t handle = state.in_flight.opening_handle;
  state.in_flight.opening_handle = kNoHandle;
  if (handle != kNoHandle) dos_close(handle);
  raise_error(number);
}

// Error step, first: the host is told which file the failing operation
// concerned, while its record still stands.
void tell_host_which_file() {
  if (state.in_flight.concerned_path != nullptr) {
    platform::note_failed_file(state.in_flight.concerned_path, state.in_flight.concerned_lines);
  }
}

// Error step: a file that was being opened or closed when the error struck
// is released.
void abandon_transfer() {
  const std::uint16_t handle = state.in_flight.opening_handle;
  state.in_flight.opening_handle = kNoHandle;
  if (handle != kNoHandle) dos_close(handle);
  if (state.in_flight.closing != nullptr) release_file(*state.in_flight.closing, true);
}

// --- Open ------------------------------------------------------------------------

// A file opened for writing is made anew (3Ch) and kept open as DOS gave it:
// nothing that stood under the name, such as a link to another file, is
// written through, and no other file can take the name between a create and
// a second open.
std::uint16_t create_for_writing(const char* path) {
  const platform::DosResult created = platform::create_file(path, 0);  // 3Ch, normal file
  if (created.error != 0) refuse_create(created.error);
  return created.value;
}

std::uint16_t open_handle(const char* path, FileMode mode) {
  if (mode == FileMode::kWriting) return create_for_writing(path);
  const platform::DosResult opened = dos_open(path, mode);
  if (opened.error != 0) refuse_open(opened.error, mode);
  return opened.value;
}

// The flags of the handle DOS gave: a character device is switched to raw
// mode, so that DOS hands its bytes over unchanged.
std::uint8_t device_flags(std::uint16_t handle) {
  const platform::DosResult info = platform::device_information(handle);  // 4400h
  if (info.error != 0 || (info.value & platform::kDeviceCharacter) == 0) return 0;
  const std::uint16_t raw = (info.value & 0x00FF) | platform::kDeviceRaw;
  if (platform::set_device_information(handle, raw).error != 0) {  // 4401h
    fail_open(error::kDeviceIoError);
  }
  std::uint8_t flags = kCharacterDevice;
  if ((info.value & platform::kDeviceConsoleOutput) != 0) flags |= kConsoleOutput;
  return flags;
}

// Makes the record of a file that opened; the opening handle is then its own.
void install_file(std::uint8_t number, FileMode mode, Device device, std::uint8_t flags,
                  const char* path, std::uint8_t path_length) {
  std::uint16_t buffer_size = kDiskBufferSize;
  if ((flags & kCharacterDevice) != 0) buffer_size = kDeviceBufferSize;
  if (device == Device::kScreen || device == Device::kConsole) buffer_size = 0;
  void* block = allocate_block(sizeof(OpenFile) + buffer_size + path_length + 1);
  if (block == nullptr) fail_open(error::kOutOfMemory);
  if (mode == FileMode::kWriting && device == Device::kNone && (flags & kCharacterDevice) == 0) {
    flags |= kEmptyBeforeWrite;
  }
  OpenFile* file = new (block) OpenFile{.number = number,
                                        .mode = mode,
                                        .handle = state.in_flight.opening_handle,
                                        .device = device,
                                        .flags = static_cast<std::uint8_t>(flags | kMoreData),
                                        .buffer_size = buffer_size,
                                        .byte_count = 0,
                                        .position = 0,
                                        .buffer_offset = 0,
                                        .lines_read = 0,
                                        .path_length = path_length};
  char* stored_path = reinterpret_cast<char*>(buffer_of(*file)) + buffer_size;
  __builtin_memcpy(stored_path, path, path_length);
  stored_path[path_length] = '\0';
  state.files[number] = file;
  state.in_flight.opening_handle = kNoHandle;
}

bool same_path(const OpenFile& file, const FileName& name) {
  if (file.device != Device::kNone || file.path_length != name.path_length) return false;
  const char* path = path_of(file);
  for (std::uint8_t i = 0; i < name.path_length; ++i) {
    if (path[i] != name.path[i]) return false;
  }
  return true;
}

bool path_already_open(const FileName& name) {
  for (const OpenFile* file : state.files) {
    if (file != nullptr && same_path(*file, name)) return true;
  }
  return false;
}

void open_by_path(const FileName& name, std::uint8_t number, FileMode mode) {
  if (mode == FileMode::kWriting && path_already_open(name)) {
    raise_error(error::kFileAlreadyOpen);
  }
  const Concerning concerning{name.path, 0};
  state.in_flight.opening_handle = open_handle(name.path, mode);
  const std::uint8_t flags = device_flags(state.in_flight.opening_handle);
  install_file(number, mode, Device::kNone, flags, name.path, name.path_length);
}

bool device_accepts(Device device, FileMode mode) {
  switch (device) {
    case Device::kKeyboard:
      return mode == FileMode::kReading;
    case Device::kCom1:
    case Device::kCom2:
      return true;
    case Device::kPipe:
      return false;
    default:
      return mode == FileMode::kWriting;
  }
}

// The DOS device behind a device name; null when DOS is not asked.
const char* dos_device_name(Device device) {
  switch (device) {
    case Device::kKeyboard:
      return "CON";
    case Device::kCom1:
      return "COM1";
    case Device::kCom2:
      return "COM2";
    case Device::kLpt1:
      return "LPT1";
    case Device::kLpt2:
      return "LPT2";
    case Device::kLpt3:
      return "LPT3";
    default:
      return nullptr;
  }
}

// A device name: the screen and DOS's console output are written by the
// program itself; the others are DOS's character devices, never a disk file.
void open_device(Device device, std::uint8_t number, FileMode mode) {
  if (device == Device::kPipe) raise_error(error::kDeviceUnavailable);
  if (!device_accepts(device, mode)) raise_error(error::kBadFileMode);
  const char* dos_name = dos_device_name(device);
  if (dos_name == nullptr) return install_file(number, mode, device, 0, "", 0);
  const platform::DosResult opened = dos_open(dos_name, mode);
  if (opened.error != 0) raise_error(error::kDeviceUnavailable);
  state.in_flight.opening_handle = opened.value;
  const std::uint8_t flags = device_flags(opened.value);
  if ((flags & kCharacterDevice) == 0) fail_open(error::kDeviceUnavailable);
  install_file(number, mode, device, flags, "", 0);
}

OpenFile* find_file(std::int16_t number) {
  if (number < 1 || number > 255) return nullptr;
  return state.files[number];
}

// The open file of a number, in the mode that the operation needs.
OpenFile& file_in_mode(std::int16_t number, FileMode mode, std::uint8_t wrong_mode_error) {
  OpenFile* file = find_file(number);
  if (file == nullptr) raise_error(error::kBadFileNameOrNumber);
  if (file->mode != mode) raise_error(wrong_mode_error);
  return *file;
}

// --- Taking bytes --------------------------------------------------------------

// Reads the next block; false at the end of the data.
bool refill(OpenFile& file) {
  const platform::DosResult read =
      platform::read_handle(file.handle, buffer_of(file), file.buffer_size);  // 3Fh
  if (read.error != 0) fail(file, transfer_error(file));
  if (read.value == 0) {
    file.flags &= ~kMoreData;
    return false;
  }
  file.buffer_offset += file.byte_count;
  file.byte_count = read.value;
  file.position = 0;
  return true;
}

bool has_byte(OpenFile& file) {
  return (file.flags & kMoreData) != 0 && (file.position < file.byte_count || refill(file));
}

// Whether there is a byte to take, which stays where it is. The end-of-file
// mark of a disk file stays unread and ends the data for good.
bool byte_ready(OpenFile& file) {
  if (!has_byte(file)) return false;
  if (buffer_of(file)[file.position] == kEndOfFileMark && !is_character_device(file)) {
    file.flags &= ~kMoreData;
    return false;
  }
  return true;
}

// The next byte, or kEndOfData.
std::int16_t take_byte(OpenFile& file) {
  if (!byte_ready(file)) return kEndOfData;
  return buffer_of(file)[file.position++];
}

void put_back(OpenFile& file) {
  --file.position;
}

// The data of a disk file ended at its end-of-file mark, which stays unread
// at the position; it ended at the end of the file when the position has
// reached the byte count.
bool ended_at_mark(OpenFile& file) {
  return (file.flags & kMoreData) == 0 && !is_character_device(file) &&
         file.position < file.byte_count && buffer_of(file)[file.position] == kEndOfFileMark;
}

bool is_padding(std::uint8_t byte) {
  return byte == kEndOfFileMark || byte == kCarriageReturn || byte == kLineFeed || byte == kNul;
}

// --- Gathering a line ------------------------------------------------------------

// Joins bytes onto the line gathered so far, as one part of the line.
void join_part(const std::uint8_t* bytes, std::uint16_t count) {
  GatheredLine& line = state.line;
  if (line.gathered_length + count >= kMaxStringLength) raise_error(error::kIllegalFunctionCall);
  const std::span<const std::uint8_t> part{bytes, count};
  line.gathered =
      line.gathered_length == 0 ? make_temporary(part) : join(line.gathered, literal(part));
  line.gathered_length += count;
}

void join_scratch() {
  join_part(state.line.scratch, state.line.scratch_length);
  state.line.scratch_length = 0;
}

// Stores bytes in the scratch area, joining it each time it is full. While
// it is empty, whole parts are joined from where the bytes lie, as the same
// parts would be from the scratch area.
void store(const std::uint8_t* bytes, std::uint16_t count) {
  while (count != 0) {
    if (state.line.scratch_length == 0 && count >= kScratchSize) {
      join_part(bytes, kScratchSize);
      bytes += kScratchSize;
      count -= kScratchSize;
      continue;
    }
    const std::uint16_t part = smaller(count, kScratchSize - state.line.scratch_length);
    __builtin_memcpy(state.line.scratch + state.line.scratch_length, bytes, part);
    state.line.scratch_length += part;
    bytes += part;
    count -= part;
    if (state.line.scratch_length == kScratchSize) join_scratch();
  }
}

void store_byte(std::uint8_t byte) {
  store(&byte, 1);
}

// The line ends with these bytes of the file's buffer and becomes the target's
// value. A line of one part (the scratch area and these bytes together fit
// in it) is copied into the target as a constant is; a longer one is joined
// in the parts the scratch area makes.
void assign_line(StringVar& target, const std::uint8_t* last, std::uint16_t count) {
  GatheredLine& line = state.line;
  if (line.gathered_length == 0 && line.scratch_length == 0 && count <= kScratchSize) {
    return assign(target, literal({last, count}));
  }
  // The scratch area is joined once it is full.
  if (line.gathered_length == 0 && line.scratch_length + count < kScratchSize) {
    store(last, count);
    return assign(target, literal({line.scratch, line.scratch_length}));
  }
  store(last, count);
  if (line.scratch_length != 0) join_scratch();
  assign(target, line.gathered);
}

// CR, LF, NUL, and the end-of-file mark of a disk file.
bool is_line_control(std::uint8_t byte, bool disk) {
  return byte <= kEndOfFileMark && (byte == kCarriageReturn || byte == kLineFeed || byte == kNul ||
                                    (byte == kEndOfFileMark && disk));
}

using Word = std::size_t;
constexpr Word kOnes = ~Word{0} / 0xFF;
constexpr Word kHighBits = kOnes * 0x80;

// The bytes below 27, those that may be line controls, of a word: a high bit
// at each; the lowest one always stands at such a byte, any other only above
// one.
Word below_line_controls(Word word) {
  return (word - kOnes * (kEndOfFileMark + 1)) & ~word & kHighBits;
}

Word load_word(const std::uint8_t* bytes) {
  Word word;
  __builtin_memcpy(&word, bytes, sizeof word);
  return word;
}

// The scan passes blocks of this many bytes that hold no byte below 27; the
// words of a block are tested together, which compilers turn into vector
// instructions where the machine has them.
constexpr std::ptrdiff_t kScanBlock = 32;

bool block_below_line_controls(const std::uint8_t* bytes) {
  Word any = 0;
  for (std::ptrdiff_t i = 0; i < kScanBlock; i += sizeof(Word)) {
    any |= below_line_controls(load_word(bytes + i));
  }
  return any != 0;
}

// The first byte below 27 in [from, to), or `to`: a block at a time, then
// the word that holds it.
const std::uint8_t* first_below_line_controls(const std::uint8_t* from, const std::uint8_t* to) {
  while (to - from >= kScanBlock && !block_below_line_controls(from)) from += kScanBlock;
  for (; to - from >= static_cast<std::ptrdiff_t>(sizeof(Word)); from += sizeof(Word)) {
    const Word below = below_line_controls(load_word(from));
    if (below != 0) return from + std::countr_zero(below) / 8;
  }
  while (from != to && *from > kEndOfFileMark) ++from;
  return from;
}

// Where the run of bytes from `from` that are no line control ends.
std::uint16_t plain_run_end(const std::uint8_t* buffer, std::uint16_t from, std::uint16_t to,
                            bool disk) {
  const std::uint8_t* next = buffer + from;
  const std::uint8_t* const end = buffer + to;
  while ((next = first_below_line_controls(next, end)) != end && !is_line_control(*next, disk)) {
    ++next;
  }
  return static_cast<std::uint16_t>(next - buffer);
}

bool ends_at_every_line_end(const OpenFile& file) {
  return (file.flags & kEveryLineEnd) != 0;
}

// Whether the byte ends the line: a CR always, an LF where every line end counts.
bool ends_line(const OpenFile& file, std::uint8_t byte) {
  return byte == kCarriageReturn || (byte == kLineFeed && ends_at_every_line_end(file));
}

// After the line-ending CR of a name opened through DOS its LF goes with it;
// where every line end counts, the CR after a line-ending LF too.
void end_at_line_end(OpenFile& file, std::uint8_t byte) {
  if (file.device != Device::kNone) return;
  const std::uint8_t partner = byte == kCarriageReturn ? kLineFeed : kCarriageReturn;
  if (file.position < file.byte_count) {
    if (buffer_of(file)[file.position] == partner) ++file.position;
    return;
  }
  const std::int16_t next = take_byte(file);
  if (next != kEndOfData && next != partner) put_back(file);
}

// Gathers the line's bytes, runs of plain bytes at once, until the line ends,
// and assigns it to the target. Where a CR alone ends a line, a CR right
// after a run of LFs is text.
void gather_line(OpenFile& file, StringVar& target) {
  const bool disk = !is_character_device(file);
  bool after_line_feed = false;
  while (has_byte(file)) {
    const std::uint8_t* const buffer = buffer_of(file);
    const std::uint16_t start = file.position;
    const std::uint16_t end = plain_run_end(buffer, start, file.byte_count, disk);
    if (end != start) {
      if (end < file.byte_count && ends_line(file, buffer[end])) {
        file.position = end + 1;
        assign_line(target, buffer + start, end - start);
        return end_at_line_end(file, buffer[end]);
      }
      store(buffer + start, end - start);
      file.position = end;
      after_line_feed = false;
      continue;
    }
    const std::uint8_t byte = buffer[file.position++];
    if (ends_line(file, byte) && !after_line_feed) {
      assign_line(target, nullptr, 0);
      return end_at_line_end(file, byte);
    } else if (byte == kLineFeed) {
      store_byte(kLineFeed);
      after_line_feed = true;
    } else if (byte == kCarriageReturn && after_line_feed) {
      store_byte(kCarriageReturn);
      after_line_feed = false;
    } else if (byte == kEndOfFileMark) {
      put_back(file);
      file.flags &= ~kMoreData;
      break;
    } else {
      after_line_feed = false;
    }
  }
  assign_line(target, nullptr, 0);
}

// --- Putting bytes -----------------------------------------------------------------

void write_buffer(OpenFile& file, std::uint16_t count) {
  const platform::DosResult written =
      platform::write_handle(file.handle, buffer_of(file), count);  // 40h
  if (written.error != 0) fail(file, transfer_error(file));
  if (written.value >= count) return;
  const bool console_short_by_one =
      (file.flags & kConsoleOutput) != 0 && written.value + 1 == count;
  if (console_short_by_one) return;
  const std::uint8_t number = is_character_device(file) ? error::kDeviceIoError : error::kDiskFull;
  release_file(file, true);
  raise_error(number);
}

// Hands the waiting bytes to DOS. The first flush of a disk file written
// anew writes zero bytes first, which cuts the file at its start.
void flush(OpenFile& file) {
  if ((file.flags & kEmptyBeforeWrite) != 0) {
    file.flags &= ~kEmptyBeforeWrite;
    write_buffer(file, 0);
  }
  if (file.position != 0) {
    write_buffer(file, file.position);
    file.position = 0;
  }
}

// The bytes go into the buffer, which is handed to DOS each time it is full
// and bytes remain: a line that overflows it is split once there.
void put_bytes(OpenFile& file, std::span<const std::uint8_t> bytes) {
  const std::uint8_t* next = bytes.data();
  auto count = static_cast<std::uint16_t>(bytes.size());
  while (count > file.buffer_size - file.position) {
    const auto room = static_cast<std::uint16_t>(file.buffer_size - file.position);
    __builtin_memcpy(buffer_of(file) + file.position, next, room);
    file.position = file.buffer_size;
    next += room;
    count -= room;
    flush(file);
  }
  if (count == 0) return;
  __builtin_memcpy(buffer_of(file) + file.position, next, count);
  file.position += count;
}

constexpr std::uint8_t kCrLf[] = {kCarriageReturn, kLineFeed};

// A line that fits in the buffer goes in at once, CR and LF after it.
void put_disk_line(OpenFile& file, std::span<const std::uint8_t> text) {
  const std::size_t room = file.buffer_size - file.position;
  if (text.size() + sizeof kCrLf > room) {
    put_bytes(file, text);
    return put_bytes(file, kCrLf);
  }
  std::uint8_t* const out = buffer_of(file) + file.position;
  if (!text.empty()) __builtin_memcpy(out, text.data(), text.size());
  out[text.size()] = kCarriageReturn;
  out[text.size() + 1] = kLineFeed;
  file.position = static_cast<std::uint16_t>(file.position + text.size() + sizeof kCrLf);
}

// A character device takes no end-of-file mark.
void put_device_bytes(OpenFile& file, std::span<const std::uint8_t> bytes) {
  for (const std::uint8_t byte : bytes) {
    if (byte == kEndOfFileMark) continue;
    if (file.position == file.buffer_size) flush(file);
    buffer_of(file)[file.position++] = byte;
  }
}

// A line on a serial port ends with CR alone.
void put_device_line(OpenFile& file, std::span<const std::uint8_t> text) {
  const bool carriage_return_only = file.device == Device::kCom1 || file.device == Device::kCom2;
  put_device_bytes(file, text);
  put_device_bytes(file, {kCrLf, carriage_return_only ? 1u : 2u});
  flush(file);
}

void put_line(OpenFile& file, StringValue text) {
  if (is_character_device(file)) {
    put_device_line(file, bytes_of(text));
  } else {
    put_disk_line(file, bytes_of(text));
  }
  release(text);
}

// DOS's console output, byte by byte through function 06h.
void write_console_output(StringValue text) {
  for (const std::uint8_t byte : bytes_of(text)) {
    if (byte != kConsoleInputRequest) platform::direct_console_output(byte);
  }
  platform::direct_console_output(kCarriageReturn);
  platform::direct_console_output(kLineFeed);
  release(text);
}

// --- Close ---------------------------------------------------------------------------

void close_open_file(OpenFile& file) {
  state.in_flight.closing = &file;
  if (file.mode == FileMode::kWriting && file.handle != kNoHandle && !is_character_device(file)) {
    flush(file);
    if (platform::move_file_pointer(file.handle, 2, 0).error != 0) {  // 42h, from the end
      fail(file, error::kBadRecordNumber);
    }
  }
  if (file.handle != kNoHandle && dos_close(file.handle).error != 0) {
    const std::uint8_t number = transfer_error(file);
    release_file(file, false);
    raise_error(number);
  }
  release_file(file, false);
}

}  // namespace

void open_file(StringValue name, std::int16_t number, FileMode mode, LineEnds line_ends) {
  const ServiceCall call{__builtin_return_address(0)};
  if (bytes_of(name).empty()) raise_error(error::kBadFileNameOrNumber);
  FileName file_name;
  classify_file_name(name, file_name);
  if (number < 1 || number > 255) raise_error(error::kBadFileNameOrNumber);
  if (state.files[number] != nullptr) raise_error(error::kFileAlreadyOpen);
  const auto file_number = static_cast<std::uint8_t>(number);
  if (file_name.device != Device::kNone) return open_device(file_name.device, file_number, mode);
  open_by_path(file_name, file_number, mode);
  if (line_ends == LineEnds::kEvery && !is_character_device(*state.files[file_number])) {
    state.files[file_number]->flags |= kEveryLineEnd;
  }
}

void read_line(std::int16_t number, StringVar& target) {
  const ServiceCall call{__builtin_return_address(0)};
  OpenFile& file = file_in_mode(number, FileMode::kReading, error::kInputPastEndOfFile);
  const Concerning concerning{file};
  const bool tested = (file.flags & kByteReady) != 0;
  file.flags &= ~kByteReady;
  if (!tested && !byte_ready(file)) raise_error(error::kInputPastEndOfFile);
  state.line.gathered_length = 0;
  state.line.scratch_length = 0;
  gather_line(file, target);
  ++file.lines_read;
}

std::int16_t end_of_file(std::int16_t number) {
  const ServiceCall call{__builtin_return_address(0)};
  OpenFile& file = file_in_mode(number, FileMode::kReading, error::kBadFileMode);
  const Concerning concerning{file};
  if (!byte_ready(file)) return -1;
  file.flags |= kByteReady;
  return 0;
}

void write_line(std::int16_t number, StringValue text) {
  const ServiceCall call{__builtin_return_address(0)};
  OpenFile& file = file_in_mode(number, FileMode::kWriting, error::kBadFileMode);
  const Concerning concerning{file};
  if (file.device == Device::kScreen) {
    write_console_line(text);
  } else if (file.device == Device::kConsole) {
    write_console_output(text);
  } else {
    put_line(file, text);
  }
}

void close_file(std::int16_t number) {
  const ServiceCall call{__builtin_return_address(0)};
  OpenFile* file = find_file(number);
  if (file == nullptr) return;
  const Concerning concerning{*file};
  close_open_file(*file);
}

void close_all_files() {
  for (OpenFile* file : state.files) {
    if (file != nullptr) close_open_file(*file);
  }
}

void discard_file(std::int16_t number) {
  const ServiceCall call{__builtin_return_address(0)};
  OpenFile* file = find_file(number);
  if (file == nullptr) raise_error(error::kBadFileNameOrNumber);
  if (file->device != Device::kNone || is_character_device(*file)) raise_error(error::kBadFileMode);
  char path[kMaxFullPath + 1];
  __builtin_memcpy(path, path_of(*file), file->path_length + 1u);
  // What waits in the buffer would only be removed again (or fill the disk).
  file->flags &= ~kEmptyBeforeWrite;
  file->position = 0;
  close_open_file(*file);
  const platform::DosResult deleted = platform::delete_file(path);  // 41h
  if (deleted.error != 0) refuse_open(deleted.error, FileMode::kReading);
}

DataAfterMark data_after_mark(std::int16_t number) {
  const ServiceCall call{__builtin_return_address(0)};
  OpenFile& file = file_in_mode(number, FileMode::kReading, error::kBadFileMode);
  DataAfterMark after{false, 0};
  file.flags &= ~kByteReady;
  if (!ended_at_mark(file)) return after;
  after.mark_offset = file.buffer_offset + file.position;
  ++file.position;
  do {
    for (; file.position < file.byte_count; ++file.position) {
      if (!is_padding(buffer_of(file)[file.position])) after.hidden = true;
    }
  } while (refill(file));
  return after;
}

void copy_file_access(std::int16_t from_number, std::int16_t to_number) {
  const ServiceCall call{__builtin_return_address(0)};
  const OpenFile* from = find_file(from_number);
  const OpenFile* to = find_file(to_number);
  if (from == nullptr || to == nullptr) raise_error(error::kBadFileNameOrNumber);
  // A device has no access rights to give or to take.
  if (from->device != Device::kNone || to->device != Device::kNone || is_character_device(*from) ||
      is_character_device(*to)) {
    return;
  }
  if (platform::copy_file_access(path_of(*from), path_of(*to)).error != 0) {
    raise_error(access_error());
  }
}

void text_file_start_up() {
  // Records of an earlier run went with its string space.
  state = TextFileState{};
  state.in_flight.opening_handle = kNoHandle;
  register_step(StepList::kError, tell_host_which_file);
  register_step(StepList::kError, abandon_transfer);
  register_step(StepList::kEndOfRun, close_all_files);
}

}  // namespace runtime
