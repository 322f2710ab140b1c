#include "tests/support/memory/command_script.h"

#include <optional>
#include <string_view>
#include <vector>

#include "platform/dos_name.h"
#include "platform/memory/memory_machine.h"
#include "tools/command/dos_names.h"

namespace tamrix::test {
namespace {

namespace dos_name = platform::dos_name;
namespace memory = platform::memory;

constexpr std::string_view kBadCommand = "Bad command or file name";
constexpr std::string_view kFileNotFound = "File not found";
constexpr std::string_view kAccessDenied = "Access denied";
constexpr std::string_view kDuplicateOrNotFound = "Duplicate file name or file not found";
constexpr std::string_view kParameterMissing = "Required parameter missing";
constexpr std::string_view kTooManyParameters = "Too many parameters";
constexpr std::string_view kInvalidParameter = "Invalid parameter";

void say(std::string_view message) {
  memory::child_output(std::string(message) + "\r\n");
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

std::string parent_of(const std::string& key) {
  const std::size_t cut = key.rfind('\\');
  return cut == std::string::npos ? "" : key.substr(0, cut);
}

std::string name_of(const std::string& key) {
  return key.substr(key.rfind('\\') + 1);
}

std::string join(const std::string& directory, const std::string& name) {
  return directory.empty() ? name : directory + '\\' + name;
}

bool is_file(const std::string& key) {
  const std::optional<std::uint8_t> attributes = memory::attributes_of(key);
  return attributes && (*attributes & memory::kDirectory) == 0;
}

struct Match {
  std::string key;
  command::BlockName name;
};

struct Matches {
  std::string directory;
  std::vector<Match> files;
};

// The files a DOS name stands for: the one file it names, or with wildcards
// every file of its directory that matches, in name order.
Matches files_named(const std::string& name) {
  std::size_t start = name.find_last_of("\\/");
  if (start != std::string::npos) {
    ++start;
  } else {
    start = name.size() >= 2 && name[1] == ':' ? 2 : 0;
  }
  const command::BlockName pattern = command::block_pattern(name.substr(start));
  if (!command::has_wildcards(name)) {
    const std::optional<std::string> key = memory::full_path(name);
    if (!key || !is_file(*key)) return {};
    return {parent_of(*key), {{*key, pattern}}};
  }
  const std::optional<std::string> directory = memory::full_path(name.substr(0, start));
  if (!directory) return {};
  Matches matches{*directory, {}};
  for (const std::string& key : memory::disk_entries()) {
    if (parent_of(key) != *directory || !is_file(key)) continue;
    const command::BlockName file_name = command::block_name(name_of(key));
    if (command::matches(pattern, file_name)) matches.files.push_back({key, file_name});
  }
  return matches;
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
    const bool read_only = (*memory::attributes_of(file.key) & memory::kReadOnly) != 0;
    if (read_only || !memory::remove_file(file.key)) say(kAccessDenied);
  }
}

// REN name new-name: the new name is a bare name in the same directory, and
// an existing entry of that name is never replaced.
void rename_files(const std::vector<std::string>& words) {
  if (!has_argument_count(words, 2)) return;
  const std::string& new_name = words[2];
  if (new_name.find_first_of(":\\/") != std::string::npos) {
    say(kInvalidParameter);
    return;
  }
  const Matches matches = files_named(words[1]);
  const command::BlockName pattern = command::block_pattern(new_name);
  bool failed = matches.files.empty();
  for (const Match& file : matches.files) {
    const std::string target = command::renamed(pattern, file.name);
    if (target.empty() || !memory::rename_file(file.key, join(matches.directory, target))) {
      failed = true;
    }
  }
  if (failed) say(kDuplicateOrNotFound);
}

}  // namespace

std::uint16_t command_interpreter(const std::string&, const std::string& command_line) {
  std::vector<std::string> words = words_of(command_line);
  if (words.empty() || upper_case(words[0]) != "/C") return 0;
  words.erase(words.begin());
  if (words.empty()) return 0;
  const std::string verb = upper_case(words[0]);
  if (verb == "DEL") {
    delete_files(words);
  } else if (verb == "REN") {
    rename_files(words);
  } else {
    say(kBadCommand);
  }
  return 0;
}

}  // namespace tamrix::test
