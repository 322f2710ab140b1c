// DOS file calls over the disk in memory: paths read as DOS reads them,
// the handle table, the standard handles and DOS's character devices.
#include "platform/memory/files.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/machine.h"
#include "platform/memory/core.h"
#include "platform/memory/memory_machine.h"
#include "platform/memory/video.h"
#include "platform/rules/dos_device.h"
#include "platform/rules/dos_errors.h"
#include "platform/rules/dos_handle.h"
#include "platform/rules/dos_name.h"

namespace platform::memory {
namespace {

namespace dos_name = platform::dos_name;

using dos_handle::kBothAccess;
using dos_handle::kDosInvalidDrive;
using dos_handle::kDosInvalidHandle;
using dos_handle::kFromCurrent;
using dos_handle::kFromStart;
using dos_handle::kReadAccess;
using dos_handle::kWriteAccess;
constexpr std::uint16_t kDiskFileInfo = dos_device::disk_file_info(kDriveLetter);
using dos_device::kConsoleInfo;
using dos_device::kNullInfo;
using dos_device::kOtherDeviceInfo;
// So the longest directory text that fits has 63 characters.
constexpr std::size_t kDirectorySize = 64;  // function 47h's buffer, NUL included

using DosDevice = dos_device::Device;

// Three outcomes: a device with error 0, kNone with error 0 for a plain disk path, and kNone with
// an error when the directory before a device's name is missing. Callers must test the error
// first, or the last case would pass for a disk path.
struct DeviceLookup {
  DosDevice device;
  std::uint16_t error;
};

// kFree must stay the zero value: a value-initialized DosHandle is how a slot is emptied.
// kCaptured stands for a standard handle redirected to a file that has no entry on the disk, and
// kAbsent for a device that opens but is never ready.
enum class HandleKind : std::uint8_t { kFree, kFile, kConsole, kNull, kAbsent, kCaptured };

// Boot fills slots 0 to 4, which leaves 15 for the program.
constexpr std::size_t kHandleCount = 20;

// One slot of the handle table. For kFile, file must be non-null, as the read, write and seek code
// uses it without a test.
struct DosHandle {
  HandleKind kind;
  std::uint8_t access;  // 0 read, 1 write, 2 both
  std::uint16_t info;   // the device information word
  bool captures;        // what is written goes to captured_output()
  std::string path;     // the disk path of a file
  // The file stays with an open handle when its name goes, as its clusters do.
  std::shared_ptr<DiskEntry> file;
  // Unsigned 32 bits, and may lie past the end of the file: a read there gives nothing, a write
  // fills the gap.
  std::uint32_t position;
};

struct FileState {
  // The disk, by full DOS path ("NODE1\\DOOR.SYS"); it outlives boots.
  std::map<std::string, std::shared_ptr<DiskEntry>> disk;
  // A key like those of the disk, with no drive and no leading backslash; empty is the root.
  // boot_files does not touch it, so it outlives boots along with the disk.
  std::string current_directory;
  std::array<DosHandle, kHandleCount> handles;
  StandardHandle output;
  std::string captured;
  bool record_transfers;
  std::vector<std::uint16_t> write_sizes;
  std::vector<std::uint16_t> read_sizes;
};

FileState& files() {
  static FileState state{};
  return state;
}

// The root is the empty key and adds no backslash, so "NODE1" under the root stays "NODE1", and
// "DOOR.SYS" under that gives "NODE1\\DOOR.SYS".
std::string join(const std::string& directory, std::string_view name) {
  return directory.empty() ? std::string(name) : directory + '\\' + std::string(name);
}

// The components of a path, from a start, in DOS's form. Error 3 for ".."
// at the root.
DiskPath walk(std::string key, std::string_view rest) {
  // Takes one component per turn and asks nothing of the disk; whether directories exist is for
  // the caller to check. From "NODE1", the rest "..\\FILES\\A.TXT" turns the key into "", then
  // "FILES", then "FILES\\A.TXT".
  while (!rest.empty()) {
    const std::size_t length =
        std::find_if(rest.begin(), rest.end(), dos_name::is_separator) - rest.begin();
    const std::string_view component = rest.substr(0, length);
    // Drops the component and the separator behind it. The last component has no separator, and
    // min keeps the cut within the view.
    rest.remove_prefix(std::min(rest.size(), length + 1));
    // Empty components come from doubled or leading separators.
    if (component.empty() || component == ".") continue;
    if (component == "..") {
      if (key.empty()) return {"", kDosPathNotFound};
      key = parent_of(key);
      continue;
    }
    const dos_name::Form form = dos_name::dos_form(component);
    // A name of which nothing is left in DOS's form adds no level, where joining it would leave a
    // key ending in a backslash.
    if (form.length == 0) continue;
    key = join(key, form.text());
  }
  return {key, 0};
}

// The directory before a device's name must exist.
DeviceLookup find_device(const char* dos_path) {
  // Asked before the disk, so a device's name wins over a file of that name in any directory.
  const dos_device::NamedDevice named = dos_device::device_in(dos_path);
  if (named.device == DosDevice::kNone) return {named.device, 0};
  // The copy ends the directory part with a NUL, which resolve needs. An empty part resolves to
  // the current directory.
  const DiskPath directory = resolve(std::string(dos_path, named.directory_length).c_str());
  if (directory.error != 0 || !is_directory(directory.key)) {
    return {DosDevice::kNone, kDosPathNotFound};
  }
  return {named.device, 0};
}

// Starts from an empty handle, so position is 0, nothing is captured and no file is held until the
// caller sets more.
DosHandle device_handle(HandleKind kind, std::uint16_t info, std::uint8_t access) {
  DosHandle handle{};
  handle.kind = kind;
  handle.info = info;
  handle.access = access;
  return handle;
}

// Only the console and file kinds take the captures flag; the null kind returns early, so what
// goes to it is dropped even on standard output.
DosHandle standard_handle(StandardHandle kind, bool captures) {
  DosHandle handle{};
  switch (kind) {
    case StandardHandle::kConsole:
      handle = device_handle(HandleKind::kConsole, kConsoleInfo, kBothAccess);
      break;
    case StandardHandle::kFile:
      // The information word says disk file, so a program that asks sees a redirected handle as a
      // file.
      handle = device_handle(HandleKind::kCaptured, kDiskFileInfo, kBothAccess);
      break;
    case StandardHandle::kNull:
      return device_handle(HandleKind::kNull, kNullInfo, kBothAccess);
  }
  handle.captures = captures;
  return handle;
}

// Null for a number out of range and for a free slot alike; callers turn both into the invalid
// handle error. The pointer leads into the table itself, so changes through it last.
DosHandle* handle_of(std::uint16_t handle) {
  if (handle >= kHandleCount) return nullptr;
  DosHandle& entry = files().handles[handle];
  return entry.kind == HandleKind::kFree ? nullptr : &entry;
}

// The lowest free number, as DOS gives it: close handle 1, and the next open gets 1.
int free_handle() {
  for (std::size_t i = 0; i < kHandleCount; ++i) {
    if (files().handles[i].kind == HandleKind::kFree) return static_cast<int>(i);
  }
  return -1;
}

bool is_disk(const DosHandle& handle) {
  return dos_handle::is_disk(handle.info);
}

}  // namespace

// The entry is shared, not copied, so a change through the pointer is a change on the disk. A
// missing key gives null.
std::shared_ptr<DiskEntry> entry_at(const std::string& key) {
  const auto found = files().disk.find(key);
  return found == files().disk.end() ? nullptr : found->second;
}

namespace {

// Goes up to the nearest directory that exists, then makes the missing ones from the top down: for
// "A\\B\\C" on an empty disk, "A", then "A\\B", then "A\\B\\C".
void make_directories(const std::string& key) {
  if (key.empty() || is_directory(key)) return;
  make_directories(parent_of(key));
  files().disk[key] = std::make_shared<DiskEntry>(DiskEntry{{}, kDirectory});
}

// AUX, PRN and the ports: DOS's driver finds no device there.
DosResult device_not_ready(bool writing) {
  const CriticalError error =
      dos_errors::device_critical_error(dos_errors::kCriticalNotReady, writing);
  // Each retry raises the same critical error again, so only another answer ends the loop: fail or
  // ignore returns an error, abort ends the run.
  for (;;) {
    const std::uint16_t dos_error = answer_critical_error(error);
    if (dos_error != 0) return {0, dos_error};
  }
}

// Copies the handle into the table. The callers have checked for a free slot beforehand, but the
// test here keeps a slot of -1 from being used as an index.
DosResult install(const DosHandle& handle) {
  const int slot = free_handle();
  if (slot < 0) return {0, record_dos_error(kDosTooManyOpenFiles)};
  files().handles[slot] = handle;
  return {static_cast<std::uint16_t>(slot), 0};
}

DosResult open_device(DosDevice device, std::uint8_t access) {
  switch (device) {
    case DosDevice::kConsole:
      return install(device_handle(HandleKind::kConsole, kConsoleInfo, access));
    case DosDevice::kNull:
      return install(device_handle(HandleKind::kNull, kNullInfo, access));
    // AUX, PRN and the ports open without an error; the failure comes with the first read or
    // write.
    default:
      return install(device_handle(HandleKind::kAbsent, kOtherDeviceInfo, access));
  }
}

// The key must name an existing entry, which both callers make sure of; the handle then shares
// that entry with the disk.
DosHandle file_handle(const std::string& key, std::uint8_t access) {
  DosHandle handle = device_handle(HandleKind::kFile, kDiskFileInfo, access);
  handle.path = key;
  handle.file = entry_at(key);
  return handle;
}

// The order of the tests decides which error is seen: a full table comes before a bad path, and a
// missing file before a denied one. A directory cannot be opened at all, and a read-only file can
// be opened for reading only.
DosResult open_path(const char* path, std::uint8_t access) {
  if (free_handle() < 0) return {0, record_dos_error(kDosTooManyOpenFiles)};
  const DeviceLookup device = find_device(path);
  if (device.error != 0) return {0, record_dos_error(device.error)};
  if (device.device != DosDevice::kNone) return open_device(device.device, access);
  const DiskPath disk = resolve(path);
  if (disk.error != 0) return {0, record_dos_error(disk.error)};
  const std::shared_ptr<DiskEntry> entry = entry_at(disk.key);
  if (entry == nullptr) return {0, record_dos_error(kDosFileNotFound)};
  if ((entry->attributes & kDirectory) != 0) return {0, record_dos_error(kDosAccessDenied)};
  if (access != kReadAccess && (entry->attributes & kReadOnly) != 0) {
    return {0, record_dos_error(kDosAccessDenied)};
  }
  return install(file_handle(disk.key, access));
}

// The old file of the name goes; a handle still open on it keeps it.
DosResult create_path(const char* path, std::uint16_t attributes) {
  // Tested before the disk is touched: with the table full, the old file must survive the failed
  // call.
  if (free_handle() < 0) return {0, record_dos_error(kDosTooManyOpenFiles)};
  const DeviceLookup device = find_device(path);
  if (device.error != 0) return {0, record_dos_error(device.error)};
  if (device.device != DosDevice::kNone) return open_device(device.device, kBothAccess);
  const DiskPath disk = resolve(path);
  if (disk.error != 0) return {0, record_dos_error(disk.error)};
  if (const std::shared_ptr<DiskEntry> old = entry_at(disk.key)) {
    if ((old->attributes & (kDirectory | kReadOnly)) != 0) {
      return {0, record_dos_error(kDosAccessDenied)};
    }
  }
  // The directory bit is masked out, so this call cannot make a directory.
  const auto kept =
      static_cast<std::uint8_t>(attributes & (kReadOnly | kHidden | kSystem | kArchive));
  // A new entry rather than an emptied one. Clearing the old bytes would also clear them for
  // handles still open on the old file.
  files().disk[disk.key] = std::make_shared<DiskEntry>(DiskEntry{{}, kept});
  return install(file_handle(disk.key, kBothAccess));
}

// The exchange uses up the limit even when it is larger than the count. With a limit of 100, a
// write of 512 becomes 100 and the next write of 512 goes through whole.
std::uint16_t limited(std::uint16_t count) {
  const std::optional<std::uint16_t> limit = std::exchange(machine().write_limit, std::nullopt);
  return limit ? std::min(count, *limit) : count;
}

void capture(const DosHandle& handle, const std::uint8_t* data, std::uint16_t count) {
  if (handle.captures) files().captured.append(reinterpret_cast<const char*>(data), count);
}

DosResult read_file(DosHandle& handle, std::uint8_t* out, std::uint16_t count) {
  const std::vector<std::uint8_t>& bytes = handle.file->bytes;
  // At or past the end a read succeeds with 0 bytes, which is how DOS reports the end of a file.
  // The test also keeps the subtraction below from wrapping.
  if (handle.position >= bytes.size()) return {0, 0};
  // With 10 bytes in the file and the pointer at 8, a read of 4 gives 2 and leaves the pointer at
  // 10.
  const auto done =
      static_cast<std::uint16_t>(std::min<std::size_t>(count, bytes.size() - handle.position));
  std::memcpy(out, bytes.data() + handle.position, done);
  handle.position += done;
  return {done, 0};
}

// A write of 0 bytes ends the file at the pointer; bytes past the end leave
// a gap of zeros before them.
DosResult write_file(DosHandle& handle, const std::uint8_t* data, std::uint16_t count) {
  std::vector<std::uint8_t>& bytes = handle.file->bytes;
  // resize works both ways: a pointer before the end cuts the file, one past it extends the file
  // with zeros.
  if (count == 0) {
    bytes.resize(handle.position);
    return {0, 0};
  }
  // Widened first, so that the sum is not worked out in the 32 bits of the pointer.
  const std::size_t end = std::size_t{handle.position} + count;
  // Grows the file but never shrinks it, so a write in the middle keeps what follows. With 4 bytes
  // in the file and the pointer at 6, a write of 2 makes it 8 long, with bytes 4 and 5 zero.
  if (bytes.size() < end) bytes.resize(end);
  std::memcpy(bytes.data() + handle.position, data, count);
  handle.position += count;
  return {count, 0};
}

// The bytes reach the screen whatever the handle; they are captured only when the handle has the
// flag, which boot gives to handle 1. Standard error and a console opened by name show their text
// without capturing it.
DosResult write_console(const DosHandle& console, const std::uint8_t* data, std::uint16_t count) {
  for (std::uint16_t i = 0; i < count; ++i) teletype_output(data[i]);
  capture(console, data, count);
  return {count, 0};
}

}  // namespace

// Empties the handle table and the records of the last run but leaves the disk and the current
// directory. Files left open lose their handles, not their contents.
void boot_files(const MachineSetup& setup) {
  FileState& state = files();
  for (DosHandle& handle : state.handles) handle = DosHandle{};
  state.output = setup.output;
  state.handles[0] = standard_handle(setup.input, false);
  state.handles[1] = standard_handle(setup.output, true);
  // Standard error stays on the console even when the setup redirects output.
  state.handles[2] = device_handle(HandleKind::kConsole, kConsoleInfo, kBothAccess);
  // AUX and PRN.
  state.handles[3] = device_handle(HandleKind::kAbsent, kOtherDeviceInfo, kBothAccess);
  state.handles[4] = device_handle(HandleKind::kAbsent, kOtherDeviceInfo, kBothAccess);
  machine().last_error = {0, 0, 0, 0};
  state.captured.clear();
  state.write_sizes.clear();
  state.read_sizes.clear();
  state.record_transfers = setup.record_transfers;
}

// Cuts the path at its last separator: the directory part must exist, the last name need not,
// since create needs a key for a file still to be made. From "NODE1", "..\\FILES\\A.TXT" gives the
// directory "FILES", which is checked, and then the key "FILES\\A.TXT".
DiskPath resolve(const char* dos_path) {
  std::string_view rest = dos_path;
  if (!dos_name::take_drive(rest, kDriveLetter)) return {"", kDosPathNotFound};
  const bool from_root = !rest.empty() && dos_name::is_separator(rest.front());
  const std::size_t last_cut = rest.find_last_of("\\/");
  // For "\\A.TXT" the cut is at 0 and this part is empty, as it is for "A.TXT"; from_root is what
  // tells the root from the current directory.
  const std::string_view way = last_cut == std::string_view::npos ? "" : rest.substr(0, last_cut);
  const std::string_view last =
      last_cut == std::string_view::npos ? rest : rest.substr(last_cut + 1);
  const DiskPath directory = walk(from_root ? "" : files().current_directory, way);
  if (directory.error != 0 || !is_directory(directory.key)) return {"", kDosPathNotFound};
  // The last part goes through walk as well, so a path ending in ".." or "." names a directory
  // correctly.
  return walk(directory.key, last);
}

// For the test's side of the disk: any drive letter is dropped and the path is read from the root,
// whatever the current directory is. Unlike resolve, it does not ask whether the directories
// exist.
std::string key_of(std::string_view path) {
  if (path.size() >= 2 && path[1] == ':') path.remove_prefix(2);
  return walk("", path).key;
}

// A key with no backslash lies in the root, so its parent is the empty key.
std::string parent_of(const std::string& key) {
  const std::size_t cut = key.rfind('\\');
  return cut == std::string::npos ? "" : key.substr(0, cut);
}

std::string name_of(const std::string& key) {
  // With no backslash rfind gives npos, and npos + 1 wraps to 0, so the whole key is the name.
  return key.substr(key.rfind('\\') + 1);
}

bool is_directory(const std::string& key) {
  // The root exists without an entry on the disk.
  if (key.empty()) return true;
  const std::shared_ptr<DiskEntry> entry = entry_at(key);
  return entry != nullptr && (entry->attributes & kDirectory) != 0;
}

bool is_file(const std::string& key) {
  const std::shared_ptr<DiskEntry> entry = entry_at(key);
  return entry != nullptr && (entry->attributes & kDirectory) == 0;
}

// Empty when the drive or the directory part is not there; a key that comes back says nothing
// about whether the file itself exists.
std::optional<std::string> full_path(std::string_view dos_path) {
  const DiskPath disk = resolve(std::string(dos_path).c_str());
  if (disk.error != 0) return std::nullopt;
  return disk.key;
}

void clear_disk() {
  files().disk.clear();
  // The record shares an entry of the old disk and would otherwise keep it alive.
  machine().recorded_work_file.reset();
  files().current_directory.clear();
}

void set_current_directory(std::string_view path) {
  files().current_directory = key_of(path);
  // resolve starts from this directory and fails if it is missing, so it is made here.
  make_directories(files().current_directory);
}

// Makes missing parents, where the program's create_file would fail with path not found. A file
// already there is replaced by a new entry, and handles open on the old one keep the old bytes.
void put_file(std::string_view path, std::string_view bytes, std::uint8_t attributes) {
  const std::string key = key_of(path);
  make_directories(parent_of(key));
  files().disk[key] = std::make_shared<DiskEntry>(
      DiskEntry{{bytes.begin(), bytes.end()}, static_cast<std::uint8_t>(attributes & ~kDirectory)});
}

void put_directory(std::string_view path) {
  make_directories(key_of(path));
}

std::optional<std::string> file_bytes(std::string_view path) {
  const std::string key = key_of(path);
  if (!is_file(key)) return std::nullopt;
  const std::vector<std::uint8_t>& bytes = entry_at(key)->bytes;
  return std::string(bytes.begin(), bytes.end());
}

std::optional<std::uint8_t> attributes_of(std::string_view path) {
  const std::shared_ptr<DiskEntry> entry = entry_at(key_of(path));
  if (entry == nullptr) return std::nullopt;
  return entry->attributes;
}

void set_attributes(std::string_view path, std::uint8_t attributes) {
  if (const std::shared_ptr<DiskEntry> entry = entry_at(key_of(path))) {
    // The directory bit comes from the entry and the rest from the argument, so a file cannot turn
    // into a directory or the other way round. A missing path is passed over.
    entry->attributes =
        static_cast<std::uint8_t>((entry->attributes & kDirectory) | (attributes & ~kDirectory));
  }
}

// In the order of the map, sorted by key, with directories among the files.
std::vector<std::string> disk_entries() {
  std::vector<std::string> entries;
  for (const auto& [key, entry] : files().disk) entries.push_back(key);
  return entries;
}

// Takes read-only files too, which delete_file refuses, but not directories.
bool remove_file(std::string_view path) {
  const std::string key = key_of(path);
  if (!is_file(key)) return false;
  files().disk.erase(key);
  return true;
}

// The target must be free and its directory must exist; renaming a file to itself fails for the
// first reason.
bool rename_file(std::string_view from, std::string_view to) {
  const std::string old_key = key_of(from);
  const std::string new_key = key_of(to);
  if (!is_file(old_key) || entry_at(new_key) != nullptr || !is_directory(parent_of(new_key))) {
    return false;
  }
  // The same entry gets the new key, so attributes and open handles go with it. It must be stored
  // before the old key is erased, which would leave nothing to look up.
  files().disk[new_key] = entry_at(old_key);
  files().disk.erase(old_key);
  return true;
}

const std::string& captured_output() {
  return files().captured;
}

const std::vector<std::uint16_t>& write_sizes() {
  return files().write_sizes;
}

const std::vector<std::uint16_t>& read_sizes() {
  return files().read_sizes;
}

// Follows the output chosen at boot, not what handle 1 is now. Console text is both shown and
// captured, file output is captured only, and null output is dropped.
void child_output(std::string_view bytes) {
  if (files().output == StandardHandle::kConsole) {
    for (const char byte : bytes) teletype_output(static_cast<std::uint8_t>(byte));
  }
  if (files().output != StandardHandle::kNull) files().captured.append(bytes);
}

}  // namespace platform::memory

namespace platform {

using memory::dos_call;
using memory::record_dos_error;

std::uint8_t current_drive() {
  dos_call(0x19);  // Get current default drive
  return drive_counted_from_0(memory::kDriveLetter);
}

DosResult current_directory(std::uint8_t drive, char* directory) {
  if (const std::uint16_t error = dos_call(0x47)) return {0, error};  // Get current directory
  const std::string& text = memory::files().current_directory;
  // The default drive and the disk's own letter are accepted. Text of 64 characters or more would
  // not fit the buffer with its NUL and is refused with the same error.
  if ((drive != kDefaultDrive && drive != drive_counted_from_1(memory::kDriveLetter)) ||
      text.size() >= memory::kDirectorySize) {
    return {0, record_dos_error(memory::kDosInvalidDrive)};
  }
  // The text has no drive and no leading backslash; in the root it is an empty string. The extra
  // byte copied is the NUL.
  std::memcpy(directory, text.c_str(), text.size() + 1);
  return {0, 0};
}

DosResult create_file(const char* path, std::uint16_t attributes) {
  if (const std::uint16_t error = dos_call(0x3C)) return {0, error};  // Create or truncate a file
  // The attributes are judged before the path, so a refused create leaves the disk alone.
  if (const std::uint16_t refusal = dos_handle::create_refusal(attributes)) {
    return {0, record_dos_error(refusal)};
  }
  return memory::create_path(path, attributes);
}

DosResult open_file(const char* path, std::uint8_t access) {
  if (const std::uint16_t error = dos_call(0x3D)) return {0, error};  // Open a file
  const DosResult mode = dos_handle::open_access(access);
  if (mode.error != 0) return {0, record_dos_error(mode.error)};
  return memory::open_path(path, static_cast<std::uint8_t>(mode.value));
}

DosResult close_handle(std::uint16_t handle) {
  if (const std::uint16_t error = dos_call(0x3E)) return {0, error};  // Close a file handle
  memory::DosHandle* entry = memory::handle_of(handle);
  if (entry == nullptr) return {0, record_dos_error(memory::kDosInvalidHandle)};
  *entry = memory::DosHandle{};
  return {0, 0};
}

DosResult delete_file(const char* path) {
  if (const std::uint16_t error = dos_call(0x41)) return {0, error};  // Delete a file
  const memory::DeviceLookup device = memory::find_device(path);
  if (device.error != 0) return {0, record_dos_error(device.error)};
  // A device has no file to delete, so its name is denied rather than not found.
  if (device.device != memory::DosDevice::kNone) return {0, record_dos_error(kDosAccessDenied)};
  const memory::DiskPath disk = memory::resolve(path);
  if (disk.error != 0) return {0, record_dos_error(disk.error)};
  const std::shared_ptr<memory::DiskEntry> entry = memory::entry_at(disk.key);
  if (entry == nullptr) return {0, record_dos_error(kDosFileNotFound)};
  if ((entry->attributes & (memory::kDirectory | memory::kReadOnly)) != 0) {
    return {0, record_dos_error(kDosAccessDenied)};
  }
  // Only the name goes; handles open on the file share the entry and can still read and write it.
  memory::files().disk.erase(disk.key);
  return {0, 0};
}

DosResult read_handle(std::uint16_t handle, void* buffer, std::uint16_t count) {
  // The size is noted before the call is tried, so reads that fail, even on a bad handle, are in
  // the list.
  if (memory::files().record_transfers) memory::files().read_sizes.push_back(count);
  if (const std::uint16_t error = dos_call(0x3F)) return {0, error};  // Read from a file or device
  memory::DosHandle* entry = memory::handle_of(handle);
  if (entry == nullptr) return {0, record_dos_error(memory::kDosInvalidHandle)};
  if (entry->access == memory::kWriteAccess) return {0, record_dos_error(kDosAccessDenied)};
  switch (entry->kind) {
    case memory::HandleKind::kFile:
      return memory::read_file(*entry, static_cast<std::uint8_t*>(buffer), count);
    case memory::HandleKind::kAbsent:
      return memory::device_not_ready(false);
    // Console, null and captured handles hold no input: 0 bytes and no error, the same as the end
    // of a file.
    default:
      return {0, 0};
  }
}

DosResult write_handle(std::uint16_t handle, const void* buffer, std::uint16_t count) {
  // The size noted is the one asked for, before any limit or fault cuts it. Console writes are not
  // noted, nor are writes on a handle that is not open.
  const memory::DosHandle* seen = memory::handle_of(handle);
  if (memory::files().record_transfers && seen != nullptr &&
      seen->kind != memory::HandleKind::kConsole) {
    memory::files().write_sizes.push_back(count);
  }
  if (const std::uint16_t error = dos_call(0x40)) return {0, error};  // Write to a file or device
  // Looked up afresh after dos_call, which may have had a critical error answered in between.
  memory::DosHandle* entry = memory::handle_of(handle);
  if (entry == nullptr) return {0, record_dos_error(memory::kDosInvalidHandle)};
  if (entry->access == memory::kReadAccess) return {0, record_dos_error(kDosAccessDenied)};
  const auto* data = static_cast<const std::uint8_t*>(buffer);
  // A write of 0 bytes cuts the file and must not use up the limit. A limited write still
  // succeeds, with the smaller count as its value, which is how DOS tells of a full disk.
  if (count > 0 && memory::is_disk(*entry)) count = memory::limited(count);
  switch (entry->kind) {
    case memory::HandleKind::kFile:
      return memory::write_file(*entry, data, count);
    case memory::HandleKind::kConsole:
      return memory::write_console(*entry, data, count);
    case memory::HandleKind::kAbsent:
      return memory::device_not_ready(true);
    // Null and captured handles take all the bytes; capture keeps them only if the handle has the
    // flag.
    default:
      memory::capture(*entry, data, count);
      return {count, 0};
  }
}

SeekResult move_file_pointer(std::uint16_t handle, std::uint8_t origin, std::int32_t offset) {
  if (const std::uint16_t error = dos_call(0x42)) return {0, error};  // Move the file pointer
  memory::DosHandle* entry = memory::handle_of(handle);
  if (entry == nullptr) return {0, record_dos_error(memory::kDosInvalidHandle)};
  if (const std::uint16_t refusal = dos_handle::seek_refusal(origin)) {
    return {0, record_dos_error(refusal)};
  }
  // The end depends on the kind: a file's length, or for captured output the text gathered so far.
  // A redirected input has no text, so its end stays 0. Devices have no pointer, and for them the
  // call succeeds with 0 and moves nothing.
  std::uint32_t end = 0;
  if (entry->kind == memory::HandleKind::kFile) {
    end = static_cast<std::uint32_t>(entry->file->bytes.size());
  } else if (entry->kind == memory::HandleKind::kCaptured && entry->captures) {
    end = static_cast<std::uint32_t>(memory::files().captured.size());
  } else if (entry->kind != memory::HandleKind::kCaptured) {
    return {0, 0};
  }
  const std::uint32_t base = origin == memory::kFromStart     ? 0
                             : origin == memory::kFromCurrent ? entry->position
                                                              : end;
  // DOS adds in 32 bits: a pointer before the start wraps round.
  entry->position = base + static_cast<std::uint32_t>(offset);
  // The pointer may come to lie anywhere: -1 from the start gives FFFFFFFFh and no error, and the
  // next read there returns 0 bytes.
  return {entry->position, 0};
}

DosResult device_information(std::uint16_t handle) {
  if (const std::uint16_t error = dos_call(0x44)) return {0, error};  // IOCTL 00h
  const memory::DosHandle* entry = memory::handle_of(handle);
  if (entry == nullptr) return {0, record_dos_error(memory::kDosInvalidHandle)};
  return {entry->info, 0};
}

// Checks the new word against the old one and the booted DOS version before storing it; a refusal
// leaves the handle as it was. Since is_disk goes by this word, a change here can also decide
// whether a write limit applies.
DosResult set_device_information(std::uint16_t handle, std::uint16_t info) {
  if (const std::uint16_t error = dos_call(0x44)) return {0, error};  // IOCTL 01h
  memory::DosHandle* entry = memory::handle_of(handle);
  if (entry == nullptr) return {0, record_dos_error(memory::kDosInvalidHandle)};
  const DosResult changed =
      dos_handle::set_information(entry->info, info, memory::machine().dos_major);
  if (changed.error != 0) return {0, record_dos_error(changed.error)};
  entry->info = changed.value;
  return {0, 0};
}

// Tells of the last failure recorded since boot; a call that succeeds in between does not clear
// it.
ExtendedError extended_error() {
  dos_call(0x59);  // Get extended error information
  return memory::machine().last_error;
}

}  // namespace platform
