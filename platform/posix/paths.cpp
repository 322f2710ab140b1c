// DOS paths made into host paths, one component at a time: a file by its own
// name, a directory also by its 8.3 form.
#include "platform/posix/paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <optional>
#include <vector>

#include "platform/dos_name.h"
#include "platform/machine.h"
#include "platform/posix/diagnostics.h"
#include "platform/posix/internal.h"

namespace platform::posix {
namespace {

namespace dos_name = platform::dos_name;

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
  char buffer[PATH_MAX];
  if (hosts().getcwd(buffer, sizeof buffer) == nullptr) return false;
  path = buffer;
  return true;
}

// "..": the parent taken from the path itself, as DOS does. False at the root.
bool to_parent(std::string& path) {
  if (path == "/") return false;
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

void keep_first(std::string& kept, std::string_view name) {
  if (kept.empty() || name < kept) kept = name;
}

bool has_short_form(std::string_view host_name, const dos_name::Form& wanted) {
  dos_name::Form form{};
  return dos_name::short_name(host_name, form) &&
         dos_name::dos_form(form.text()).text() == wanted.text();
}

// The entries of a host directory that may stand for a DOS component.
struct Candidates {
  std::string by_case;                   // equal to the component without regard to case
  std::string by_dos_form;               // equal to it as DOS reads it (padding dropped)
  std::vector<std::string> directories;  // longer names whose 8.3 form it is
};

Candidates candidates_in(DIR* listing, const std::string& directory, std::string_view component,
                         const dos_name::Form& wanted) {
  Candidates found;
  while (const dirent* entry = hosts().readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (dos_name::equal_ignoring_case(name, component)) {
      keep_first(found.by_case, name);
    } else if (dos_name::equal_ignoring_case(name, wanted.text())) {
      keep_first(found.by_dos_form, name);
    } else if (has_short_form(name, wanted) && is_directory(join(directory, name))) {
      found.directories.emplace_back(name);
    }
  }
  std::sort(found.directories.begin(), found.directories.end());
  return found;
}

struct EntryMatch {
  bool found;
  std::string name;
  std::uint16_t error;  // when the directory cannot be searched, or the 8.3 form is ambiguous
};

// The entry of a host directory that a DOS component names: exactly that
// name, else one equal without regard to case to the component, else to the
// component as DOS reads it (the first in byte order among several). Only a
// directory is also found by the 8.3 form of a longer name, and only when no
// other directory has that form: a backup beside a file is never taken for
// it. The DOS path up to the component names it to the sysop.
EntryMatch find_entry(const std::string& directory, std::string_view component,
                      std::string_view dos_path) {
  if (exists(join(directory, component))) return {true, std::string(component), 0};
  DIR* listing = hosts().opendir(directory.c_str());
  if (listing == nullptr) {
    return {false, "", errno == EACCES ? kDosAccessDenied : kDosPathNotFound};
  }
  const dos_name::Form wanted = dos_name::dos_form(component);
  const Candidates found = candidates_in(listing, directory, component, wanted);
  hosts().closedir(listing);
  if (!found.by_case.empty()) return {true, found.by_case, 0};
  if (!found.by_dos_form.empty()) return {true, found.by_dos_form, 0};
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

bool dos_current_directory(std::string& directory) {
  std::string host;
  if (!working_directory(host)) return false;
  directory.clear();
  std::string_view rest = host;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view component = rest.substr(0, slash);
    rest.remove_prefix(slash == std::string_view::npos ? rest.size() : slash + 1);
    if (component.empty()) continue;
    if (!directory.empty()) directory += '\\';
    directory += dos_name_of(component);
  }
  return true;
}

HostPath resolve_dos_path(const char* dos_path) {
  std::string_view rest = dos_path;
  if (!dos_name::take_drive(rest, kDriveLetter)) return {"", kDosPathNotFound};
  std::string working;
  if (!working_directory(working)) return {"", kDosPathNotFound};
  std::string path = rest.empty() || !dos_name::is_separator(rest.front()) ? working : "/";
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
      if (!to_parent(path)) return {path, kDosPathNotFound};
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
    const EntryMatch match = find_entry(path, component, dos_way);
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
