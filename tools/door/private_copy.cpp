// The private copy of the drop file: its line ends, the directory it is made
// in, its making and its removal.
#include "tools/door/private_copy.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/posix/host_calls.h"
#include "platform/rules/dos_name.h"

namespace door {
namespace {

constexpr char kFallbackBase[] = "/tmp";
constexpr char kCopyName[] = "DOOR.SYS";
// DOS names a directory by at most 64 characters, the drive included.
constexpr std::size_t kDosDirectoryLimit = 64;
// The private directory: "TD" and six random letters or digits.
constexpr char kPrivatePrefix[] = "TD";
constexpr std::size_t kRandomLength = 6;
constexpr int kNameAttempts = 100;

// A character that passes through a command tail as it stands.
bool is_tail_character(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-' || c == '.';
}

// A host name that DOS reads as it stands (its own 8.3 form), made only of
// letters, digits, '_', '-' and its dot.
bool is_dos_safe(std::string_view name) {
  return platform::dos_name::is_short_name(name) &&
         std::all_of(name.begin(), name.end(), is_tail_character);
}

// Whether DOS, which finds an upper-cased name by that spelling or else
// without regard to case, finds this entry of the directory and no other, now
// and later: no other entry has its letters, and only root or this user may
// add one.
bool found_alone(const std::string& directory, std::string_view name) {
  struct stat status {};
  if (stat(directory.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return false;
  if (status.st_uid != 0 && status.st_uid != geteuid()) return false;
  if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) return false;
  DIR* listing = opendir(directory.c_str());
  if (listing == nullptr) return false;
  bool alone = true;
  while (const dirent* entry = readdir(listing)) {
    const std::string_view other = entry->d_name;
    if (other != name && platform::dos_name::equal_ignoring_case(other, name)) alone = false;
  }
  closedir(listing);
  return alone;
}

bool random_name(std::string& name) {
  static constexpr char kCharacters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char noise[kRandomLength];
  ssize_t count;
  do {
    count = getrandom(noise, sizeof noise, 0);
  } while (count < 0 && errno == EINTR);
  if (count != static_cast<ssize_t>(sizeof noise)) return false;
  name = kPrivatePrefix;
  for (const unsigned char byte : noise) name += kCharacters[byte % (sizeof kCharacters - 1)];
  return true;
}

// The private directory, new, under a name not yet taken in the base.
std::string make_private_directory(const std::string& base, PrivateCopy& copy) {
  for (int attempt = 1;; ++attempt) {
    std::string name;
    if (!random_name(name)) return "no random name for a directory in " + base;
    const std::string directory = base + "/" + name;
    if (mkdir(directory.c_str(), 0700) == 0) {
      copy.directory = directory;
      return "";
    }
    if (errno != EEXIST || attempt == kNameAttempts) {
      return "cannot make a directory in " + base + ": " + platform::posix::host_error_text(errno);
    }
  }
}

// The copy in the private directory, both private whatever the umask.
std::string fill_private_directory(std::string_view bytes, PrivateCopy& copy) {
  const int directory_fd =
      open(copy.directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (directory_fd < 0) return copy.directory + ": " + platform::posix::host_error_text(errno);
  if (fchmod(directory_fd, 0700) != 0) {
    const int error = errno;
    close(directory_fd);
    return copy.directory + ": " + platform::posix::host_error_text(error);
  }
  copy.path = copy.directory + "/" + kCopyName;
  const int fd =
      openat(directory_fd, kCopyName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  const int open_error = errno;
  close(directory_fd);
  if (fd < 0) return copy.path + ": " + platform::posix::host_error_text(open_error);
  const bool written = fchmod(fd, 0600) == 0 &&
                       platform::posix::write_all(fd, bytes.data(), bytes.size()) == bytes.size();
  const int write_error = errno;
  if (close(fd) != 0 && written) return copy.path + ": " + platform::posix::host_error_text(errno);
  return written ? "" : copy.path + ": " + platform::posix::host_error_text(write_error);
}

}  // namespace

std::string with_dos_line_ends(std::string_view text) {
  std::string result;
  result.reserve(text.size() + text.size() / 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) result += '\r';
    result += text[i];
  }
  return result;
}

std::string private_base(const char* tmpdir) {
  if (tmpdir == nullptr || tmpdir[0] != '/') return kFallbackBase;
  std::string base;
  std::string_view rest = tmpdir;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view component = rest.substr(0, slash);
    rest.remove_prefix(slash == std::string_view::npos ? rest.size() : slash + 1);
    if (component.empty()) continue;
    if (!is_dos_safe(component) || !found_alone(base.empty() ? "/" : base, component)) {
      return kFallbackBase;
    }
    base += '/';
    base += component;
  }
  const std::size_t directory_length =
      std::strlen("C:") + base.size() + 1 + std::strlen(kPrivatePrefix) + kRandomLength;
  if (base.empty() || directory_length > kDosDirectoryLimit) return kFallbackBase;
  return base;
}

std::string make_private_copy(const std::string& base, std::string_view bytes, PrivateCopy& copy) {
  copy = {};
  std::string reason = make_private_directory(base, copy);
  if (reason.empty()) reason = fill_private_directory(bytes, copy);
  if (!reason.empty()) remove_private_copy(copy);
  return reason;
}

std::string remove_private_copy(PrivateCopy& copy) {
  std::string reason;
  if (!copy.path.empty() && unlink(copy.path.c_str()) != 0 && errno != ENOENT) {
    reason = copy.path + ": " + platform::posix::host_error_text(errno);
  }
  if (!copy.directory.empty() && rmdir(copy.directory.c_str()) != 0 && reason.empty()) {
    reason = copy.directory + ": " + platform::posix::host_error_text(errno);
  }
  copy = {};
  return reason;
}

}  // namespace door
