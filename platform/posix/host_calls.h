// The host's system calls that the POSIX machine and the shipped command
// interpreter make on files, directories, locks, processes and the end of the
// process: one table of function pointers, set to the real calls. Every such
// call goes through it, so that a test can put a call of its own in an entry
// (a failure, a short write, a child that is a function, an exit that returns
// to the test) and put the real one back after. Host code only.
#pragma once

#include <dirent.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <string>

struct flock;

namespace platform::posix {

struct HostCalls {
  // Files and descriptors.
  int (*open)(const char* path, int flags, mode_t mode);
  int (*close)(int fd);
  ssize_t (*read)(int fd, void* buffer, std::size_t count);
  ssize_t (*pread)(int fd, void* buffer, std::size_t count, off_t offset);
  ssize_t (*write)(int fd, const void* data, std::size_t count);
  ssize_t (*pwrite)(int fd, const void* data, std::size_t count, off_t offset);
  off_t (*lseek)(int fd, off_t offset, int whence);
  int (*fstat)(int fd, struct stat* status);
  int (*fsync)(int fd);
  int (*fallocate)(int fd, int mode, off_t offset, off_t length);
  int (*ftruncate)(int fd, off_t length);
  int (*sync_file_range)(int fd, off_t offset, off_t count, unsigned int flags);
  int (*fcntl)(int fd, int command, int argument);  // F_GETFL, F_SETFL
  int (*fchmod)(int fd, mode_t mode);
  int (*fchown)(int fd, uid_t owner, gid_t group);
  int (*dup)(int fd);
  int (*isatty)(int fd);
  // Names and directories.
  int (*stat)(const char* path, struct stat* status);
  int (*lstat)(const char* path, struct stat* status);
  int (*access)(const char* path, int mode);
  int (*renameat2)(int from_directory, const char* from, int to_directory, const char* to,
                   unsigned int flags);
  int (*link)(const char* from, const char* to);
  int (*unlink)(const char* path);
  DIR* (*opendir)(const char* path);
  dirent* (*readdir)(DIR* listing);
  int (*closedir)(DIR* listing);
  char* (*getcwd)(char* buffer, std::size_t size);
  ssize_t (*readlink)(const char* path, char* buffer, std::size_t size);
  // Locks.
  int (*lock_record)(int fd, int command, struct flock* lock);  // fcntl F_OFD_SETLK
  // Processes and the end of the process.
  int (*pipe2)(int fds[2], int flags);
  int (*spawn)(pid_t* child, const char* path, const posix_spawn_file_actions_t* actions,
               const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]);
  pid_t (*waitpid)(pid_t child, int* status, int options);
  // Ends the process with the status; never returns when it is the real one.
  void (*exit)(int status);
};

// The one table, set to the real calls.
HostCalls& hosts();

// A call made again while a signal cuts it short (EINTR).
template <typename Call>
auto again_on_interrupt(Call call) {
  for (;;) {
    const auto result = call();
    if (!(result < 0 && errno == EINTR)) return result;
  }
}

// Writes all the bytes, a piece at a time as the host takes them. Gives the
// bytes written; fewer when the host failed (errno) or took nothing (errno
// ENOSPC).
std::size_t write_all(int fd, const void* data, std::size_t count);
// The same at an offset of the file, the descriptor's own position unmoved.
std::size_t write_all_at(int fd, const void* data, std::size_t count, off_t offset);

// The text of a host error (strerror), in the C locale's words.
std::string host_error_text(int host_error);

// The working directory, or "" (errno) when the host cannot give it in
// PATH_MAX bytes.
std::string host_working_directory();
// A path taken from the working directory, made absolute ("." is the
// working directory itself); an absolute path, or any path when the working
// directory cannot be had, as it is.
std::string from_working_directory(const std::string& path);

}  // namespace platform::posix
