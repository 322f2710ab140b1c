// DOS reads, writes and the file pointer over host descriptors: reads ahead
// in blocks behind DOS reads of a file, writes gathered behind it while room
// is reserved on the disk, a full disk as a short write.
#include "platform/posix/transfers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "platform/machine.h"
#include "platform/posix/critical_errors.h"
#include "platform/posix/handles.h"
#include "platform/posix/host_calls.h"
#include "platform/posix/host_errors.h"
#include "platform/posix/node_check.h"
#include "platform/posix/presenter.h"
#include "platform/posix/stream_text.h"
#include "platform/posix/video.h"

namespace platform::posix {
namespace {

// How much a host read takes in behind a DOS read of a file.
constexpr std::size_t kReadAheadSize = 64 * 1024;
constexpr std::uint32_t kWriteOutSize = 1 << 20;
// DOS writes to a file gather behind it up to this many bytes, for one host
// write; room for them is reserved on the disk this far ahead.
constexpr std::uint32_t kWriteBehindSize = 64 * 1024;
constexpr std::uint64_t kReserveStep = 1 << 20;

using dos_handle::kFromCurrent;
using dos_handle::kFromEnd;
using dos_handle::kFromStart;

// The host error of the last call that failed, for with_retry().
int host_error_if(bool failed) {
  return failed ? errno : 0;
}

bool same_file(const DosHandle& handle, const DosHandle& other) {
  return handle.kind == HandleKind::kFile && handle.device == other.device &&
         handle.inode == other.inode;
}

// The block read last was the end of the file, and the pointer is there.
bool ends_file(const DosHandle& handle) {
  return handle.ahead_length < kReadAheadSize &&
         handle.position == std::uint64_t{handle.ahead_start} + handle.ahead_length;
}

// The host file changed from start on, for length bytes: every handle on that
// file forgets what it read ahead there, and a block that ended the file
// forgets everything after its start too. The handles are looked at only
// when one may hold bytes read ahead from the file.
void forget_ahead(DosHandle& changed, std::uint64_t start, std::uint64_t length) {
  const std::uint64_t fills = files().fills_ahead;
  if (changed.none_ahead_since == fills) return;
  bool ahead_left = false;
  for (DosHandle& handle : files().handles) {
    if (!same_file(handle, changed)) continue;
    const std::uint64_t ahead_end = handle.ahead_length < kReadAheadSize
                                        ? UINT64_MAX
                                        : std::uint64_t{handle.ahead_start} + handle.ahead_length;
    if (start < ahead_end && handle.ahead_start < start + length) handle.ahead_length = 0;
    ahead_left = ahead_left || handle.ahead_length != 0;
  }
  if (!ahead_left) changed.none_ahead_since = fills;
}

// --- Reading -------------------------------------------------------------------

std::uint16_t take_ahead(DosHandle& handle, std::uint8_t* out, std::uint16_t wanted) {
  if (handle.position < handle.ahead_start) return 0;
  const std::uint32_t offset = handle.position - handle.ahead_start;
  if (offset >= handle.ahead_length) return 0;
  const auto count =
      static_cast<std::uint16_t>(std::min<std::uint32_t>(wanted, handle.ahead_length - offset));
  std::memcpy(out, handle.ahead.data() + offset, count);
  handle.position += count;
  return count;
}

// One host read of a block from the file pointer on. Gives what pread() gives.
ssize_t fill_ahead(DosHandle& handle) {
  if (handle.ahead.empty()) handle.ahead.resize(kReadAheadSize);
  handle.ahead_length = 0;
  ++files().fills_ahead;
  // DOS's file pointer ends at 4 GB.
  const std::size_t size =
      std::min<std::uint64_t>(kReadAheadSize, (std::uint64_t{1} << 32) - handle.position);
  const ssize_t got = again_on_interrupt(
      [&] { return hosts().pread(handle.fd, handle.ahead.data(), size, handle.position); });
  if (got > 0) {
    handle.ahead_start = handle.position;
    handle.ahead_length = static_cast<std::uint32_t>(got);
  }
  return got;
}

// Whether the block read ahead holds all the bytes asked for. Every write to
// the file makes the blocks read ahead forget the bytes it changes, so such a
// read needs neither the host nor the bytes gathered for it.
bool served_ahead(const DosHandle& handle, std::uint16_t count) {
  return handle.position >= handle.ahead_start &&
         std::uint64_t{handle.position - handle.ahead_start} + count <= handle.ahead_length;
}

DosResult read_file(std::uint16_t handle, std::uint8_t* out, std::uint16_t count) {
  DosHandle& reader = files().handles[handle];
  if (served_ahead(reader, count)) return {take_ahead(reader, out, count), 0};
  if (const std::uint16_t error = write_out_file(reader)) return {0, error};
  std::uint16_t done = 0;
  ssize_t got = 0;
  const auto fill = [&] {
    got = fill_ahead(files().handles[handle]);
    return host_error_if(got < 0);
  };
  while (done < count) {
    DosHandle& file = files().handles[handle];
    done += take_ahead(file, out + done, count - done);
    if (done == count || (done > 0 && ends_file(file))) break;
    // The bytes read so far come first; the next read meets the failure.
    if (done > 0) {
      if (fill() != 0 || got == 0) break;
      continue;
    }
    if (const std::uint16_t error = with_retry(kReadingData, fill)) return {0, error};
    if (got == 0) break;
  }
  return {done, 0};
}

DosResult read_stream(std::uint16_t handle, std::uint8_t* out, std::uint16_t count) {
  ssize_t got = 0;
  const bool device = !is_disk(files().handles[handle]);
  const std::uint16_t error = with_retry(
      kReadingData,
      [&] {
        const DosHandle& stream = files().handles[handle];
        got = stream.fd < 0 ? 0 : hosts().read(stream.fd, out, count);
        return host_error_if(got < 0);
      },
      device);
  if (error != 0) return {0, error};
  return {static_cast<std::uint16_t>(got), 0};
}

// --- Writing -------------------------------------------------------------------

// Each megabyte of a file, once written, is sent on to the disk at once, as
// DOS writes out a buffer that it needs again: the commit at close then waits
// for little. Whether the disk took it, the commit tells.
void write_out_behind(const DosHandle& file, std::uint32_t from, std::uint32_t to) {
  if (to < from || from / kWriteOutSize == to / kWriteOutSize) return;
  const off_t start = off_t{to / kWriteOutSize - 1} * kWriteOutSize;
  hosts().sync_file_range(file.fd, start, kWriteOutSize, SYNC_FILE_RANGE_WRITE);
}

// Writes the bytes gathered behind the file pointer. Gives 0 or the host
// error; what was not written stays gathered.
int write_gathered(DosHandle& file) {
  const auto done = static_cast<std::uint32_t>(
      write_all_at(file.fd, file.behind.data(), file.behind_length, off_t{file.behind_start}));
  const int host_error = host_error_if(done < file.behind_length);
  write_out_behind(file, file.behind_start, file.behind_start + done);
  file.behind_length -= done;
  if (file.behind_length > 0) {
    std::memmove(file.behind.data(), file.behind.data() + done, file.behind_length);
  }
  file.behind_start += done;
  return host_error;
}

enum class Room : std::uint8_t { kReserved, kNotReserved, kUnreservable };

// Reserves room up to the end given, a large step ahead where the disk has
// it, else just what is needed. Not reserved: the disk cannot hold the bytes,
// or the host failed otherwise. Unreservable: this file system cannot
// reserve at all.
Room reserve(DosHandle& file, std::uint64_t end) {
  if (end <= file.reserved_end) return Room::kReserved;
  const std::uint64_t from = std::max<std::uint64_t>(file.reserved_end, file.position);
  for (const std::uint64_t wanted : {end + kReserveStep, end}) {
    const int result = again_on_interrupt([&] {
      return hosts().fallocate(file.fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(from),
                               static_cast<off_t>(wanted - from));
    });
    if (result == 0) {
      file.reserved_end = wanted;
      return Room::kReserved;
    }
    if (errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL) return Room::kUnreservable;
    if (!is_full_disk(errno)) return Room::kNotReserved;
  }
  return Room::kNotReserved;
}

// Before a DOS write, the bytes gathered behind the file pointer go out. A
// disk that cannot take them (no room, a quota, a file size limit) makes this
// write a short one that wrote nothing, as DOS meets a full disk; they are
// given up. False with the DOS write's result when the write ends there.
bool write_out_before_write(std::uint16_t handle, DosResult& result) {
  int host_error = 0;
  const std::uint16_t error = with_retry(kWritingData, [&] {
    DosHandle& file = files().handles[handle];
    host_error = file.behind_length == 0 ? 0 : write_gathered(file);
    return is_full_disk(host_error) ? 0 : host_error;
  });
  files().handles[handle].behind_length = 0;
  if (error == 0 && !is_full_disk(host_error)) return true;
  result = {0, error};
  return false;
}

// The bytes of a write go behind those gathered, which end at the file pointer.
DosResult gather(DosHandle& file, const std::uint8_t* data, std::uint16_t count) {
  std::memcpy(file.behind.data() + file.behind_length, data, count);
  file.behind_length += count;
  forget_ahead(file, file.position, count);
  file.position += count;
  file.written = true;
  return {count, 0};
}

// The common write, which follows the bytes gathered, fits beside them and
// lies where room is reserved, goes straight behind them.
bool gathers_next(const DosHandle& file, std::uint16_t count) {
  return file.behind_length > 0 && file.position == file.behind_start + file.behind_length &&
         file.behind_length + count <= kWriteBehindSize &&
         std::uint64_t{file.position} + count <= file.reserved_end && !file.writes_through;
}

// Gathers the bytes behind the file pointer; room for them is reserved, so
// the host write that takes them later cannot fall short.
DosResult write_behind(std::uint16_t handle, const std::uint8_t* data, std::uint16_t count) {
  {
    const DosHandle& file = files().handles[handle];
    const bool follows = file.position == file.behind_start + file.behind_length;
    DosResult ended{0, 0};
    if (file.behind_length > 0 && (!follows || file.behind_length + count > kWriteBehindSize) &&
        !write_out_before_write(handle, ended)) {
      return ended;
    }
  }
  DosHandle& file = files().handles[handle];
  if (file.behind.empty()) file.behind.resize(kWriteBehindSize);
  if (file.behind_length == 0) file.behind_start = file.position;
  return gather(file, data, count);
}

// Writes at once, at the file pointer or where the descriptor stands. A full
// disk makes a short write: what fitted is written and counted, no error.
DosResult write_host(std::uint16_t handle, const std::uint8_t* data, std::uint16_t count) {
  std::uint16_t done = 0;
  const bool device = !is_disk(files().handles[handle]);
  const std::uint16_t error = with_retry(
      kWritingData,
      [&] {
        DosHandle& target = files().handles[handle];
        const bool positioned = target.kind == HandleKind::kFile;
        const std::size_t wanted = count - done;
        const auto put = static_cast<std::uint16_t>(
            positioned ? write_all_at(target.fd, data + done, wanted, off_t{target.position})
                       : write_all(target.fd, data + done, wanted));
        const int host_error = host_error_if(put < wanted);
        if (positioned && put > 0) {
          forget_ahead(target, target.position, put);
          const std::uint32_t from = target.position;
          target.position += put;
          write_out_behind(target, from, target.position);
        }
        if (put > 0) target.written = true;
        done += put;
        return is_full_disk(host_error) ? 0 : host_error;
      },
      device);
  if (error != 0) return {0, error};
  return {done, 0};
}

// A pipe or socket takes DOS's bytes as text; the count written is DOS's.
DosResult write_as_text(std::uint16_t handle, const std::uint8_t* data, std::uint16_t count) {
  std::string text;
  append_dos_text(text, {data, count}, *files().handles[handle].as_text);
  std::size_t done = 0;
  const std::uint16_t error = with_retry(
      kWritingData,
      [&] {
        DosHandle& target = files().handles[handle];
        const std::size_t put = write_all(target.fd, text.data() + done, text.size() - done);
        if (put > 0) target.written = true;
        done += put;
        return host_error_if(done < text.size());
      },
      true);
  if (error != 0) return {0, error};
  return {count, 0};
}

// A DOS write to a disk file: gathered where room for it is reserved;
// written at once where the disk cannot hold it (the short write, with the
// bytes that fitted) or the file system cannot reserve room.
DosResult write_file(std::uint16_t handle, const std::uint8_t* data, std::uint16_t count) {
  DosHandle& file = files().handles[handle];
  if (gathers_next(file, count)) return gather(file, data, count);
  if (!file.writes_through) {
    const Room room = reserve(file, std::uint64_t{file.position} + count);
    if (room == Room::kReserved) return write_behind(handle, data, count);
    if (room == Room::kUnreservable) file.writes_through = true;
  }
  if (DosResult ended{0, 0}; !write_out_before_write(handle, ended)) return ended;
  return write_host(handle, data, count);
}

// A write of 0 bytes: a disk file ends at the file pointer.
DosResult truncate_host(std::uint16_t handle) {
  if (files().handles[handle].kind == HandleKind::kFile) {
    if (const std::uint16_t error = write_out_file(files().handles[handle])) return {0, error};
  }
  return {0, with_retry(kWritingData, [&] {
            DosHandle& target = files().handles[handle];
            if (!is_disk(target)) return 0;
            const bool positioned = target.kind == HandleKind::kFile;
            const off_t end =
                positioned ? off_t{target.position} : hosts().lseek(target.fd, 0, SEEK_CUR);
            if (end < 0 || hosts().ftruncate(target.fd, end) != 0) return errno;
            if (positioned) {
              forget_ahead(target, target.position, UINT64_MAX - target.position);
              target.reserved_end = std::min<std::uint64_t>(target.reserved_end, target.position);
            }
            target.written = true;
            return 0;
          })};
}

// CON writes to the screen, as the BIOS teletype does.
DosResult write_console(const std::uint8_t* data, std::uint16_t count) {
  for (std::uint16_t i = 0; i < count; ++i) teletype_output(data[i]);
  present_screen();
  return {count, 0};
}

// --- Moving the file pointer ------------------------------------------------------

// The end of a file includes the bytes gathered for it that the host file
// does not have yet.
std::uint64_t gathered_end(const DosHandle& of) {
  std::uint64_t end = 0;
  for (const DosHandle& handle : files().handles) {
    if (handle.behind_length > 0 && same_file(handle, of)) {
      end = std::max<std::uint64_t>(end, std::uint64_t{handle.behind_start} + handle.behind_length);
    }
  }
  return end;
}

SeekResult seek_file(std::uint16_t handle, std::uint8_t origin, std::int32_t offset) {
  std::uint32_t base = files().handles[handle].position;
  if (origin == kFromEnd) {
    struct stat status;
    const std::uint16_t error = with_retry(kReadingData, [&] {
      return host_error_if(hosts().fstat(files().handles[handle].fd, &status) != 0);
    });
    if (error != 0) return {0, error};
    base = static_cast<std::uint32_t>(
        std::max<std::uint64_t>(status.st_size, gathered_end(files().handles[handle])));
  }
  if (origin == kFromStart) base = 0;
  // DOS adds in 32 bits: a pointer before the start wraps round.
  DosHandle& file = files().handles[handle];
  file.position = base + static_cast<std::uint32_t>(offset);
  return {file.position, 0};
}

SeekResult seek_stream(std::uint16_t handle, std::uint8_t origin, std::int32_t offset) {
  const int whence = origin == kFromStart ? SEEK_SET : origin == kFromCurrent ? SEEK_CUR : SEEK_END;
  const off_t distance = origin == kFromStart ? off_t{static_cast<std::uint32_t>(offset)} : offset;
  off_t position = 0;
  const bool device = !is_disk(files().handles[handle]);
  const std::uint16_t error = with_retry(
      kReadingData,
      [&] {
        const DosHandle& stream = files().handles[handle];
        position = stream.fd < 0 ? 0 : hosts().lseek(stream.fd, distance, whence);
        if (position >= 0) return 0;
        position = 0;
        // Pipes and terminals have no position; DOS's devices neither.
        return errno == ESPIPE ? 0 : errno;
      },
      device);
  if (error != 0) return {0, error};
  return {static_cast<std::uint32_t>(position), 0};
}

}  // namespace

std::uint16_t write_out(std::uint16_t handle) {
  const std::uint16_t error = with_retry(kWritingData, [&] {
    DosHandle& file = files().handles[handle];
    return file.behind_length == 0 ? 0 : write_gathered(file);
  });
  if (error != 0) files().handles[handle].behind_length = 0;
  return error;
}

std::uint16_t write_out_file(const DosHandle& of) {
  for (std::size_t i = 0; i < kHandleCount; ++i) {
    const DosHandle& handle = files().handles[i];
    if (handle.behind_length == 0 || !same_file(handle, of)) continue;
    if (const std::uint16_t error = write_out(static_cast<std::uint16_t>(i))) return error;
  }
  return 0;
}

// A cut at the file's own size frees the blocks beyond it.
void give_back_reserved(DosHandle& file) {
  if (file.kind != HandleKind::kFile || file.reserved_end == 0) return;
  struct stat status;
  if (hosts().fstat(file.fd, &status) == 0 && std::uint64_t(status.st_size) < file.reserved_end) {
    again_on_interrupt([&] { return hosts().ftruncate(file.fd, status.st_size); });
  }
  file.reserved_end = 0;
}

void write_out_all_files() {
  for (std::size_t i = 0; i < kHandleCount; ++i) {
    if (files().handles[i].behind_length > 0) write_out(static_cast<std::uint16_t>(i));
  }
}

namespace {

// A stream's write: as text to a pipe or socket, else as it is.
DosResult write_stream(std::uint16_t handle, const std::uint8_t* data, std::uint16_t count) {
  return files().handles[handle].as_text ? write_as_text(handle, data, count)
                                         : write_host(handle, data, count);
}

}  // namespace

// A DOS write of several bytes goes out as it comes, after the bytes
// gathered before it; a byte by itself waits for the rest of its line.
DosResult gather_standard_output(const std::uint8_t* data, std::uint16_t count) {
  constexpr std::size_t kGatheredLimit = 4096;
  constexpr std::uint8_t kLineFeed = 0x0A;
  if (count != 1) {
    send_standard_output();
    return write_stream(1, data, count);
  }
  std::string& gathered = files().gathered_output;
  gathered += static_cast<char>(data[0]);
  if (data[0] != kLineFeed && gathered.size() < kGatheredLimit) return {1, 0};
  const std::size_t whole = gathered.size();
  const DosResult sent = send_standard_output();
  if (sent.error != 0) return {0, sent.error};
  // The byte went out unless the write fell short (a full disk).
  return {static_cast<std::uint16_t>(sent.value == whole ? 1 : 0), 0};
}

DosResult send_standard_output() {
  std::string& gathered = files().gathered_output;
  if (gathered.empty()) return {0, 0};
  // Taken first: a critical-error handler that writes meets an empty store.
  const std::string bytes = std::move(gathered);
  gathered.clear();
  return write_stream(1, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                      static_cast<std::uint16_t>(bytes.size()));
}

}  // namespace platform::posix

namespace platform {

using posix::record_dos_error;

// 3Fh: read from a file or device.
DosResult read_handle(std::uint16_t handle, void* buffer, std::uint16_t count) {
  const posix::DosHandle* entry = posix::handle_of(handle);
  if (entry == nullptr) return {0, record_dos_error(posix::kDosInvalidHandle)};
  if (entry->access == posix::kWriteAccess) return {0, record_dos_error(kDosAccessDenied)};
  auto* out = static_cast<std::uint8_t*>(buffer);
  switch (entry->kind) {
    case posix::HandleKind::kFile:
      return posix::read_file(handle, out, count);
    case posix::HandleKind::kStream:
    case posix::HandleKind::kConsole:
      // A read that may wait: what was written goes out first.
      posix::send_standard_output();
      return posix::read_stream(handle, out, count);
    case posix::HandleKind::kAbsent:
      return posix::device_not_ready(posix::kReadingData);
    default:
      return {0, 0};
  }
}

// 40h: write to a file or device.
DosResult write_handle(std::uint16_t handle, const void* buffer, std::uint16_t count) {
  const posix::DosHandle* entry = posix::handle_of(handle);
  if (entry == nullptr) return {0, record_dos_error(posix::kDosInvalidHandle)};
  if (entry->access == posix::kReadAccess) return {0, record_dos_error(kDosAccessDenied)};
  const auto* data = static_cast<const std::uint8_t*>(buffer);
  switch (entry->kind) {
    case posix::HandleKind::kFile:
      return count == 0 ? posix::truncate_host(handle) : posix::write_file(handle, data, count);
    case posix::HandleKind::kStream:
      if (count == 0) return posix::truncate_host(handle);
      if (handle == 1) return posix::gather_standard_output(data, count);
      return posix::write_stream(handle, data, count);
    case posix::HandleKind::kConsole:
      return posix::write_console(data, count);
    case posix::HandleKind::kAbsent:
      return posix::device_not_ready(posix::kWritingData);
    case posix::HandleKind::kChecked:
      posix::take_written(entry->host_path, data, count);
      return {count, 0};
    default:
      return {count, 0};
  }
}

// 42h: move the file pointer.
SeekResult move_file_pointer(std::uint16_t handle, std::uint8_t origin, std::int32_t offset) {
  const posix::DosHandle* entry = posix::handle_of(handle);
  if (entry == nullptr) return {0, record_dos_error(posix::kDosInvalidHandle)};
  if (const std::uint16_t refusal = dos_handle::seek_refusal(origin)) {
    return {0, record_dos_error(refusal)};
  }
  switch (entry->kind) {
    case posix::HandleKind::kFile:
      return posix::seek_file(handle, origin, offset);
    case posix::HandleKind::kStream:
      return posix::seek_stream(handle, origin, offset);
    default:
      return {0, 0};
  }
}

}  // namespace platform
