// The command interpreter that the POSIX machine ships: "/C" and one command
// line, DEL and REN by the interpreter's rules over the host's files, names
// resolved as the machine resolves them.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine.h"
#include "platform/posix/diagnostics.h"
#include "platform/posix/directory.h"
#include "platform/posix/host_calls.h"
#include "platform/posix/paths.h"
#include "platform/rules/dos_name.h"
#include "tools/command/dos_names.h"
#include "tools/command/interpreter.h"

namespace command {
namespace {

namespace dos_name = platform::dos_name;
using platform::posix::hosts;

// What went wrong on the host: the run then ends with exit status 1.
struct RunState {
  int output_error = 0;  // the host error of the first message that was not written
  bool failed = false;
};
RunState state;

void say(std::string_view message) {
  std::string line(message);
  line += "\r\n";
  if (platform::posix::write_all(STDOUT_FILENO, line.data(), line.size()) < line.size() &&
      state.output_error == 0) {
    state.output_error = errno;
  }
}

// The host directory of a DOS directory ("" is the current one).
std::optional<std::string> host_directory(const std::string& directory) {
  const platform::posix::HostPath host = platform::posix::resolve_dos_path(directory.c_str());
  if (host.error != 0) return std::nullopt;
  return host.path;
}

bool is_file(const std::string& host_path) {
  struct stat status {};
  return hosts().stat(host_path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// A file without any write permission carries DOS's read-only attribute.
bool is_read_only(const std::string& host_path) {
  struct stat status {};
  return hosts().stat(host_path.c_str(), &status) == 0 && (status.st_mode & 0222) == 0;
}

// The files of a host directory that match a pattern, in name order. Only a
// name that is an 8.3 name of its own can match: a backup whose longer name
// cuts to a DOS name is never taken for it.
std::vector<Match> files_matching(const std::string& directory, const BlockName& pattern) {
  std::vector<Match> files;
  DIR* listing = hosts().opendir(directory.c_str());
  if (listing == nullptr) return files;
  while (const dirent* entry = hosts().readdir(listing)) {
    if (!dos_name::is_short_name(entry->d_name)) continue;
    const BlockName name = block_name(upper_case(entry->d_name));
    if (!matches(pattern, name)) continue;
    const std::string path = directory + "/" + entry->d_name;
    if (is_file(path)) files.push_back({path, name});
  }
  hosts().closedir(listing);
  std::sort(files.begin(), files.end(),
            [](const Match& a, const Match& b) { return a.path < b.path; });
  return files;
}

// The one file a DOS name resolves to; refused when it is ambiguous.
Matches file_named(const std::string& dos_name) {
  const platform::posix::HostPath host = platform::posix::resolve_dos_path(dos_name.c_str());
  if (host.error == platform::kDosAccessDenied) return {"", {}, true};
  if (host.error != 0 || !is_file(host.path)) return {};
  return {platform::posix::directory_of(host.path),
          {{host.path, block_pattern(split(dos_name).name)}}};
}

// The files a DOS name stands for: the one file the machine resolves it to,
// or with wildcards every file of its directory that matches. Two that bear
// one DOS name are ambiguous, as the name alone is, and refused.
Matches files_named(const std::string& dos_name) {
  if (!has_wildcards(dos_name)) return file_named(dos_name);
  const DosName parts = split(dos_name);
  const std::optional<std::string> directory = host_directory(parts.directory);
  if (!directory) return {};
  Matches matches{*directory, files_matching(*directory, block_pattern(parts.name))};
  for (std::size_t i = 1; i < matches.files.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (matches.files[i].name != matches.files[j].name) continue;
      const std::string name = platform::posix::name_of(matches.files[i].path);
      return file_named(parts.directory + name);
    }
  }
  return matches;
}

bool remove_file(const Match& file) {
  return !is_read_only(file.path) && hosts().unlink(file.path.c_str()) == 0;
}

// Whether a host directory holds an entry of this name, without regard to
// case: only such an entry stands in a new name's way.
bool exists(const std::string& directory, const std::string& name) {
  DIR* listing = hosts().opendir(directory.c_str());
  if (listing == nullptr) return true;
  bool found = false;
  while (const dirent* entry = hosts().readdir(listing)) {
    if (dos_name::equal_ignoring_case(entry->d_name, name)) found = true;
  }
  hosts().closedir(listing);
  return found;
}

bool rename_file(const std::string& directory, const Match& file, const std::string& new_name) {
  return !exists(directory, new_name) &&
         platform::posix::rename_without_replacing(file.path, directory + "/" + new_name);
}

// A rename or delete is lasting only once the directory is on the disk: a
// change that may not last is a failure, said on standard error.
void commit(const std::string& directory, std::string_view verb) {
  const int host_error = platform::posix::commit_directory(directory);
  if (host_error == 0) return;
  platform::posix::diagnose(directory + ": " + std::string(verb) +
                            " may not last: the directory was not committed: " +
                            platform::posix::host_error_text(host_error));
  state.failed = true;
}

constexpr FileOperations kHostFiles{files_named, remove_file, rename_file, commit, say};

// Carries out the command line; gives the exit status: 1 when a message was
// not written, a change may not last or a name was refused, else 0 (DOS's
// messages, such as "File not found", are no failure of the interpreter).
int run(std::string_view line) {
  carry_out(words_of(line), kHostFiles);
  if (state.output_error != 0) {
    platform::posix::diagnose("standard output: " +
                              platform::posix::host_error_text(state.output_error));
  }
  return state.failed || platform::posix::run_failed() ? 1 : 0;
}

}  // namespace
}  // namespace command

int main(int argc, char** argv) {
  if (argc < 2 || command::upper_case(argv[1]) != "/C") return 0;
  std::string line;
  for (int i = 2; i < argc; ++i) {
    if (i > 2) line += ' ';
    line += argv[i];
  }
  return command::run(line);
}
