// The table of host calls, set to the real ones.
#include "platform/posix/host_calls.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform::posix {
namespace {

int real_open(const char* path, int flags, mode_t mode) {
  return ::open(path, flags, mode);
}

int real_fcntl(int fd, int command, int argument) {
  return ::fcntl(fd, command, argument);
}

int real_lock_record(int fd, int command, struct flock* lock) {
  return ::fcntl(fd, command, lock);
}

int real_sync_file_range(int fd, off_t offset, off_t count, unsigned int flags) {
  return ::sync_file_range(fd, offset, count, flags);
}

[[noreturn]] void real_exit(int status) {
  std::exit(status);
}

}  // namespace

HostCalls& hosts() {
  static HostCalls calls{
      .open = real_open,
      .close = ::close,
      .read = ::read,
      .pread = ::pread,
      .write = ::write,
      .pwrite = ::pwrite,
      .lseek = ::lseek,
      .fstat = ::fstat,
      .fsync = ::fsync,
      .fallocate = ::fallocate,
      .ftruncate = ::ftruncate,
      .sync_file_range = real_sync_file_range,
      .fcntl = real_fcntl,
      .fchmod = ::fchmod,
      .fchown = ::fchown,
      .dup = ::dup,
      .isatty = ::isatty,
      .stat = ::stat,
      .lstat = ::lstat,
      .access = ::access,
      .renameat2 = ::renameat2,
      .link = ::link,
      .unlink = ::unlink,
      .opendir = ::opendir,
      .readdir = ::readdir,
      .closedir = ::closedir,
      .getcwd = ::getcwd,
      .readlink = ::readlink,
      .lock_record = real_lock_record,
      .pipe2 = ::pipe2,
      .spawn = ::posix_spawn,
      .waitpid = ::waitpid,
      .exit = real_exit,
  };
  return calls;
}

namespace {

// Writes a piece at a time through the write call given (the piece's bytes,
// count and offset from the start); see write_all().
template <typename Write>
std::size_t write_pieces(const void* data, std::size_t count, Write write) {
  const auto* bytes = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t put = again_on_interrupt([&] { return write(bytes + done, count - done, done); });
    if (put < 0) return done;
    if (put == 0) {
      errno = ENOSPC;
      return done;
    }
    done += static_cast<std::size_t>(put);
  }
  return done;
}

}  // namespace

std::size_t write_all(int fd, const void* data, std::size_t count) {
  return write_pieces(data, count, [fd](const char* piece, std::size_t size, std::size_t) {
    return hosts().write(fd, piece, size);
  });
}

std::size_t write_all_at(int fd, const void* data, std::size_t count, off_t offset) {
  return write_pieces(data, count,
                      [fd, offset](const char* piece, std::size_t size, std::size_t done) {
                        return hosts().pwrite(fd, piece, size, offset + static_cast<off_t>(done));
                      });
}

std::string host_error_text(int host_error) {
  // strerrordesc_np does not follow the locale: the line reads the same in
  // every BBS log.
  const char* text = strerrordesc_np(host_error);
  return text != nullptr ? text : "error " + std::to_string(host_error);
}

std::string host_working_directory() {
  char directory[PATH_MAX];
  return hosts().getcwd(directory, sizeof directory) != nullptr ? directory : "";
}

std::string from_working_directory(const std::string& path) {
  if (path.starts_with('/')) return path;
  const std::string directory = host_working_directory();
  if (directory.empty()) return path;
  if (path == ".") return directory;
  return (directory.ends_with('/') ? directory : directory + "/") + path;
}

}  // namespace platform::posix
