// DOS paths made into host paths, one component at a time: a file by its own
// name, a directory also by its 8.3 form; and the two drives, C: the host's
// root and D: the working directory.
#include "platform/posix/paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>
#include <optional>
#include <vector>

#include "platform/machine.h"
#include "platform/posix/diagnostics.h"
#include "platform/posix/host_calls.h"
#include "platform/rules/dos_name.h"

namespace platform::posix {
namespace {

namespace dos_name = platform::dos_name;

// Function 47h's buffer, NUL included; the full path of the file-name service
// and the command tail after its count.
constexpr std::size_t kDirectorySize = 64;
constexpr std::size_t kFullPathLimit = 129;
constexpr std::size_t kTailLimit = 125;

std::string upper_case(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = dos_name::upper(c);
  return result;
}

std::string lower_case(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = dos_name::lower(c);
  return result;
}

std::string dos_form(std::string_view component) {
  return std::string(dos_name::dos_form(component).text());
}

std::string join(const std::string& directory, std::string_view name) {
  std::string path = directory;
  if (path.back() != '/') path += '/';
  path.append(name);
  return path;
}

bool working_directory(std::string& path) {
  path = host_working_directory();
  return !path.empty();
}

// "..": the parent taken from the path itself, as DOS does. False at the
// drive's root.
bool to_parent(std::string& path, const std::string& root) {
  if (path == root) return false;
  const std::size_t slash = path.rfind('/');
  path.erase(slash == 0 ? 1 : slash);
  return true;
}

// The entry itself, a link not followed.
bool exists(const std::string& path) {
  struct stat status;
  return hosts().lstat(path.c_str(), &status) == 0;
}

// A directory, or a link to one: the way goes on through both.
bool is_directory(const std::string& path) {
  struct stat status;
  return hosts().stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool has_short_form(std::string_view host_name, const dos_name::Form& wanted) {
  dos_name::Form form{};
  return dos_name::short_name(host_name, form) &&
         dos_name::dos_form(form.text()).text() == wanted.text();
}

// The entries of a host directory that may stand for a DOS component, each
// list in byte order.
struct Candidates {
  std::vector<std::string> by_name;      // equal to it without regard to case, or as DOS reads it
  std::vector<std::string> directories;  // longer names whose 8.3 form it is
};

Candidates candidates_in(DIR* listing, const std::string& directory, std::string_view component,
                         const dos_name::Form& wanted) {
  Candidates found;
  while (const dirent* entry = hosts().readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (dos_name::equal_ignoring_case(name, component) ||
        dos_name::equal_ignoring_case(name, wanted.text())) {
      found.by_name.emplace_back(name);
    } else if (has_short_form(name, wanted) && is_directory(join(directory, name))) {
      found.directories.emplace_back(name);
    }
  }
  std::sort(found.by_name.begin(), found.by_name.end());
  std::sort(found.directories.begin(), found.directories.end());
  return found;
}

// One spelling as the sysop tells them apart: its path, size and time.
std::string described(const std::string& path) {
  struct stat status;
  if (hosts().lstat(path.c_str(), &status) != 0) return path + " (" + host_error_text(errno) + ")";
  if (S_ISDIR(status.st_mode)) return path + " (a directory)";
  return path + " (" + std::to_string(status.st_size) + " bytes, modified " +
         modified_text(status.st_mtim) + ")";
}

// "a, b and c"
std::string listed(const std::vector<std::string>& items) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text += i + 1 == items.size() ? " and " : ", ";
    text += items[i];
  }
  return text;
}

void report_spellings(const std::string& directory, std::string_view component,
                      const std::vector<std::string>& spellings) {
  std::vector<std::string> descriptions;
  for (const std::string& name : spellings) descriptions.push_back(described(join(directory, name)));
  diagnose(dos_form(component) + " is ambiguous: " + listed(descriptions) +
           " are one name to DOS, which does not tell case apart, so none of them is used; keep "
           "the one meant and remove or rename " +
           (spellings.size() == 2 ? "the other" : "the others"));
}

struct EntryMatch {
  bool found;
  std::string name;
  std::uint16_t error;  // when the directory cannot be searched, or the name is ambiguous
};

// The entry of a host directory that a DOS component names. A file name (the
// last component) is the one entry equal to it without regard to case, or to
// it as DOS reads it; several are ambiguous, and none is taken. A directory
// on the way is an entry of exactly that name, else the first in byte order
// of those. Only a directory is also found by the 8.3 form of a longer name,
// and only when no other directory has that form: a backup beside a file is
// never taken for it. The DOS path up to the component names it to the
// sysop.
EntryMatch find_entry(const std::string& directory, std::string_view component, bool last,
                      std::string_view dos_path) {
  if (!last && exists(join(directory, component))) return {true, std::string(component), 0};
  DIR* listing = hosts().opendir(directory.c_str());
  if (listing == nullptr) {
    return {false, "", errno == EACCES ? kDosAccessDenied : kDosPathNotFound};
  }
  const dos_name::Form wanted = dos_name::dos_form(component);
  const Candidates found = candidates_in(listing, directory, component, wanted);
  hosts().closedir(listing);
  if (last && found.by_name.size() > 1) {
    report_spellings(directory, component, found.by_name);
    return {false, "", kDosAccessDenied};
  }
  if (!found.by_name.empty()) return {true, found.by_name.front(), 0};
  if (found.directories.size() == 1) return {true, found.directories.front(), 0};
  if (found.directories.empty()) return {false, "", 0};
  diagnose(std::string(dos_path) + ": ambiguous, both " + join(directory, found.directories[0]) +
           " and " + join(directory, found.directories[1]) + " have the 8.3 form " +
           std::string(wanted.text()) + "; rename one of them");
  return {false, "", kDosPathNotFound};
}

// The 8.3 form under which DOS's current directory names a host directory.
std::string dos_name_of(std::string_view host_name) {
  dos_name::Form form{};
  return dos_name::short_name(host_name, form) ? std::string(form.text()) : upper_case(host_name);
}

// The components of a host path from the root, each in 8.3 form.
std::vector<std::string> dos_components_of(std::string_view host) {
  std::vector<std::string> components;
  while (!host.empty()) {
    const std::size_t slash = host.find('/');
    const std::string_view component = host.substr(0, slash);
    host.remove_prefix(slash == std::string_view::npos ? host.size() : slash + 1);
    if (!component.empty()) components.push_back(dos_name_of(component));
  }
  return components;
}

// A host path from the root in 8.3 form, with backslashes, without a leading
// one ("" for the root).
std::string dos_form_of_host_path(std::string_view host) {
  std::string directory;
  for (const std::string& component : dos_components_of(host)) {
    if (!directory.empty()) directory += '\\';
    directory += component;
  }
  return directory;
}

// Whether drive C:'s current directory can be the working directory: its 8.3
// form fits function 47h's buffer.
bool fits_drive_c(const std::string& working) {
  return dos_form_of_host_path(working).size() < kDirectorySize;
}

// The component of the working directory right below a directory on its way,
// or nothing when the directory is not above the working directory.
std::optional<std::string_view> working_step(const std::string& directory,
                                             std::string_view working) {
  const std::string prefix = directory == "/" ? directory : directory + '/';
  if (working.size() <= prefix.size() || working.substr(0, prefix.size()) != prefix) {
    return std::nullopt;
  }
  const std::string_view below = working.substr(prefix.size());
  return below.substr(0, below.find('/'));
}

// Whether a DOS component names this host directory of the working
// directory's way, as function 47h gives it.
bool names_step(std::string_view component, std::string_view step) {
  return dos_name::equal_ignoring_case(component, step) ||
         dos_form(component) == dos_form(dos_name_of(step));
}

// Where a DOS path starts on the host: the directory, and the root of its
// drive, above which ".." does not go.
struct Start {
  std::string directory;
  std::string root;
};

// The drive taken off the path. Drive C: is the host's root; its current
// directory is the working directory while DOS can name that, and C: is then
// the current drive. Drive D: is the working directory, and the current drive
// when C: cannot be. A path without a drive that begins at the root is a host
// path; any other is relative to the working directory, the current drive's
// current directory.
std::optional<Start> start_of(std::string_view& rest, const std::string& working) {
  char drive = 0;
  if (rest.size() >= 2 && rest[1] == ':') {
    drive = dos_name::upper(rest[0]);
    rest.remove_prefix(2);
  }
  const bool from_root = !rest.empty() && dos_name::is_separator(rest.front());
  if (drive == kNodeDriveLetter) return Start{working, working};
  if (drive != 0 && drive != kDriveLetter) return std::nullopt;
  if (from_root) return Start{"/", "/"};
  if (fits_drive_c(working)) return Start{working, "/"};
  // The current drive is D:.
  if (drive == 0) return Start{working, working};
  return std::nullopt;
}

// The length of the full path that the file-name service makes of a path
// after its drive: the drive, then the current directory's components (for
// a path relative to C:'s) and the path's, each in 8.3 form, "." dropped and
// ".." taking the one before it. Nothing when ".." climbs above drive D:'s
// root.
std::optional<std::size_t> full_path_length(std::string_view rest, const Start& origin,
                                            const std::string& working) {
  std::vector<std::size_t> components;
  if (origin.directory != "/" && origin.root == "/") {
    for (const std::string& component : dos_components_of(working)) {
      components.push_back(component.size());
    }
  }
  while (!rest.empty()) {
    const std::size_t length =
        std::find_if(rest.begin(), rest.end(), dos_name::is_separator) - rest.begin();
    const std::string_view component = rest.substr(0, length);
    rest.remove_prefix(std::min(length + 1, rest.size()));
    if (component.empty() || component == ".") continue;
    if (component != "..") {
      dos_name::Form form{};
      dos_name::cut(component, form);
      components.push_back(form.length);
    } else if (!components.empty()) {
      components.pop_back();
    } else if (origin.root != "/") {
      return std::nullopt;
    }
  }
  std::size_t full_length = 2;
  for (const std::size_t length : components) full_length += 1 + length;
  return full_length;
}

}  // namespace

// The directory before a device's name must exist.
DeviceLookup find_device(const char* dos_path) {
  const dos_device::NamedDevice named = dos_device::device_in(dos_path);
  if (named.device == DosDevice::kNone) return {named.device, 0};
  const HostPath directory =
      resolve_dos_path(std::string(dos_path, named.directory_length).c_str());
  if (directory.error != 0 || !is_directory(directory.path)) {
    return {DosDevice::kNone, kDosPathNotFound};
  }
  return {named.device, 0};
}

char current_drive_letter() {
  std::string working;
  return working_directory(working) && !fits_drive_c(working) ? kNodeDriveLetter : kDriveLetter;
}

bool dos_current_directory(char drive, std::string& directory) {
  std::string working;
  if (!working_directory(working)) return false;
  directory.clear();
  if (drive == kNodeDriveLetter) return true;
  if (drive != kDriveLetter || !fits_drive_c(working)) return false;
  directory = dos_form_of_host_path(working);
  return true;
}

std::string modified_text(const timespec& time) {
  tm local{};
  char text[32] = "";
  if (localtime_r(&time.tv_sec, &local) != nullptr) {
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  }
  return text;
}

std::string working_directory_refusal() {
  std::string working;
  if (working_directory(working)) return "";
  const int host_error = errno;
  return "the working directory (the node directory) has no path the host can give: " +
         host_error_text(host_error) +
         (host_error == ERANGE || host_error == ENAMETOOLONG
              ? "; its path must be shorter than " + std::to_string(PATH_MAX) + " bytes"
              : "");
}

std::string drop_file_refusal(std::string& path) {
  const std::size_t start = path.find_first_not_of(' ');
  if (start == std::string::npos) return "";
  path.erase(0, start);
  const std::string given = path;
  if (dos_name::is_separator(path.front())) path.insert(0, {kDriveLetter, ':'});
  const auto refused = [&](const std::string& why) {
    return given + ": DOS cannot name this drop file: " + why +
           "; give it a path relative to the node directory and below it, or run Tamrix through "
           "tamrix-door, which hands it a short one";
  };
  if (path.size() > kTailLimit) {
    return refused("its DOS path has " + std::to_string(path.size()) + " characters, more than the " +
                   std::to_string(kTailLimit) + " of DOS's command line");
  }
  std::string working;
  if (!working_directory(working)) return "";
  std::string_view rest = path;
  const std::optional<Start> origin = start_of(rest, working);
  if (!origin) return "";
  const std::optional<std::size_t> length = full_path_length(rest, *origin, working);
  if (!length) {
    return refused("the node directory's 8.3 form has more than the " +
                   std::to_string(kDirectorySize - 1) +
                   " characters of a DOS directory, so it is drive D:'s root, and the path "
                   "climbs above it");
  }
  if (*length > kFullPathLimit) {
    return refused("its DOS path has " + std::to_string(*length) + " characters, more than DOS's " +
                   std::to_string(kFullPathLimit));
  }
  return "";
}

HostPath resolve_dos_path(const char* dos_path) {
  std::string_view rest = dos_path;
  std::string working;
  if (!working_directory(working)) return {"", kDosPathNotFound};
  const std::optional<Start> start = start_of(rest, working);
  if (!start) return {"", kDosPathNotFound};
  std::string path = start->directory;
  for (;;) {
    while (!rest.empty() && dos_name::is_separator(rest.front())) rest.remove_prefix(1);
    if (rest.empty()) return {path, 0};
    const std::size_t length =
        std::find_if(rest.begin(), rest.end(), dos_name::is_separator) - rest.begin();
    const std::string_view component = rest.substr(0, length);
    rest.remove_prefix(length);
    const bool last = rest.find_first_not_of("\\/") == std::string_view::npos;
    if (component == ".") continue;
    if (component == "..") {
      if (!to_parent(path, start->root)) return {path, kDosPathNotFound};
      continue;
    }
    // The directories on the way to the working directory are the ones its
    // DOS name stands for, whatever other entries share their 8.3 forms.
    const std::optional<std::string_view> step = working_step(path, working);
    if (step && names_step(component, *step)) {
      path = join(path, *step);
      continue;
    }
    const std::string_view dos_way(dos_path, static_cast<std::size_t>(rest.data() - dos_path));
    const EntryMatch match = find_entry(path, component, last, dos_way);
    if (!match.found) {
      if (match.error == 0 && last) {
        return {join(path, lower_case(dos_form(component))), kDosFileNotFound};
      }
      return {path, match.error == 0 ? kDosPathNotFound : match.error};
    }
    path = join(path, match.name);
  }
}

std::string directory_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string& path) {
  return path.substr(path.rfind('/') + 1);
}

}  // namespace platform::posix
