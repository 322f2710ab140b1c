// The command interpreter that the POSIX machine ships: "/C" and one command
// line, DEL and REN carried out with DOS's rules and messages, names resolved
// as the machine resolves them.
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

#include "platform/dos_name.h"
#include "platform/posix/diagnostics.h"
#include "platform/posix/host_calls.h"
#include "platform/posix/host_names.h"
#include "tools/command/dos_names.h"

namespace command {
namespace {

namespace dos_name = platform::dos_name;
using platform::posix::hosts;

constexpr std::string_view kBadCommand = "Bad command or file name";
constexpr std::string_view kFileNotFound = "File not found";
constexpr std::string_view kAccessDenied = "Access denied";
constexpr std::string_view kDuplicateOrNotFound = "Duplicate file name or file not found";
constexpr std::string_view kParameterMissing = "Required parameter missing";
constexpr std::string_view kTooManyParameters = "Too many parameters";
constexpr std::string_view kInvalidParameter = "Invalid parameter";

// What went wrong on the host: the run then ends with exit status 1.
struct RunState {
  int output_error = 0;  // the host error of the first message that was not written
  bool failed = false;
};
RunState state;

// A message as DOS's command interpreter writes it: the text and CR LF.
void say(std::string_view message) {
  std::string line(message);
  line += "\r\n";
  if (platform::posix::write_all(STDOUT_FILENO, line.data(), line.size()) < line.size() &&
      state.output_error == 0) {
    state.output_error = errno;
  }
}

bool is_delimiter(char c) {
  return std::string_view(" \t,;=").find(c) != std::string_view::npos;
}

std::vector<std::string> words_of(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  for (char c : line) {
    if (!is_delimiter(c)) {
      word += c;
    } else if (!word.empty()) {
      words.push_back(word);
      word.clear();
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

std::string upper_case(std::string text) {
  for (char& c : text) c = dos_name::upper(c);
  return text;
}

// A DOS name split into its drive and directory ("C:\BBS\", "C:", "") and
// its last component.
struct DosName {
  std::string directory;
  std::string name;
};

DosName split(const std::string& dos_name) {
  std::size_t start = dos_name.find_last_of("\\/");
  if (start != std::string::npos) {
    ++start;
  } else {
    start = dos_name.size() >= 2 && dos_name[1] == ':' ? 2 : 0;
  }
  return {dos_name.substr(0, start), dos_name.substr(start)};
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

struct Match {
  std::string host_path;
  BlockName name;
};

struct Matches {
  std::string directory;
  std::vector<Match> files;
};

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
            [](const Match& a, const Match& b) { return a.host_path < b.host_path; });
  return files;
}

// The files a DOS name stands for: the one file the machine resolves it to,
// or with wildcards every file of its directory that matches.
Matches files_named(const std::string& dos_name) {
  if (!has_wildcards(dos_name)) {
    const platform::posix::HostPath host = platform::posix::resolve_dos_path(dos_name.c_str());
    if (host.error != 0 || !is_file(host.path)) return {};
    return {platform::posix::directory_of(host.path),
            {{host.path, block_pattern(split(dos_name).name)}}};
  }
  const DosName parts = split(dos_name);
  const std::optional<std::string> directory = host_directory(parts.directory);
  if (!directory) return {};
  return {*directory, files_matching(*directory, block_pattern(parts.name))};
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

bool has_argument_count(const std::vector<std::string>& words, std::size_t count) {
  if (words.size() < count + 1) {
    say(kParameterMissing);
    return false;
  }
  if (words.size() > count + 1) {
    say(kTooManyParameters);
    return false;
  }
  return true;
}

// DEL name: every file it stands for; a read-only one stays.
void delete_files(const std::vector<std::string>& words) {
  if (!has_argument_count(words, 1)) return;
  const Matches matches = files_named(words[1]);
  if (matches.files.empty()) {
    say(kFileNotFound);
    return;
  }
  for (const Match& file : matches.files) {
    if (is_read_only(file.host_path) || hosts().unlink(file.host_path.c_str()) != 0) {
      say(kAccessDenied);
    }
  }
  commit(matches.directory, "DEL");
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

// REN name new-name: the new name is a bare name in the same directory, and
// an existing file of that name is never replaced.
void rename_files(const std::vector<std::string>& words) {
  if (!has_argument_count(words, 2)) return;
  const std::string& new_name = words[2];
  if (new_name.find_first_of(":\\/") != std::string::npos) {
    say(kInvalidParameter);
    return;
  }
  const Matches matches = files_named(words[1]);
  const BlockName pattern = block_pattern(new_name);
  bool failed = matches.files.empty();
  for (const Match& file : matches.files) {
    const std::string target = renamed(pattern, file.name);
    if (target.empty() || exists(matches.directory, target) ||
        !platform::posix::rename_without_replacing(file.host_path,
                                                   matches.directory + "/" + target)) {
      failed = true;
    }
  }
  if (failed) say(kDuplicateOrNotFound);
  if (!matches.files.empty()) commit(matches.directory, "REN");
}

void carry_out(std::string_view line) {
  const std::vector<std::string> words = words_of(line);
  if (words.empty()) return;
  const std::string verb = upper_case(words[0]);
  if (verb == "DEL") {
    delete_files(words);
  } else if (verb == "REN") {
    rename_files(words);
  } else {
    say(kBadCommand);
  }
}

// Carries out the command line; gives the exit status: 1 when a message was
// not written or a change may not last, else 0 (DOS's messages, such as
// "File not found", are no failure of the interpreter).
int run(std::string_view line) {
  carry_out(line);
  if (state.output_error != 0) {
    platform::posix::diagnose("standard output: " +
                              platform::posix::host_error_text(state.output_error));
    state.failed = true;
  }
  return state.failed ? 1 : 0;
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
