// DEL and REN by DOS's rules and messages, over one machine's files.
#include "tools/command/interpreter.h"

#include "platform/rules/dos_name.h"

namespace command {
namespace {

namespace dos_name = platform::dos_name;

constexpr std::string_view kBadCommand = "Bad command or file name";
constexpr std::string_view kFileNotFound = "File not found";
constexpr std::string_view kAccessDenied = "Access denied";
constexpr std::string_view kDuplicateOrNotFound = "Duplicate file name or file not found";
constexpr std::string_view kParameterMissing = "Required parameter missing";
constexpr std::string_view kTooManyParameters = "Too many parameters";
constexpr std::string_view kInvalidParameter = "Invalid parameter";

bool is_delimiter(char c) {
  return std::string_view(" \t,;=").find(c) != std::string_view::npos;
}

bool has_argument_count(const std::vector<std::string>& words, std::size_t count,
                        const FileOperations& files) {
  if (words.size() < count + 1) {
    files.say(kParameterMissing);
    return false;
  }
  if (words.size() > count + 1) {
    files.say(kTooManyParameters);
    return false;
  }
  return true;
}

// DEL name: every file it stands for; a read-only one stays. A name that
// reaches no one file deletes nothing.
void delete_files(const std::vector<std::string>& words, const FileOperations& files) {
  if (!has_argument_count(words, 1, files)) return;
  const Matches matches = files.named(words[1]);
  if (matches.refused) {
    files.say(kAccessDenied);
    return;
  }
  if (matches.files.empty()) {
    files.say(kFileNotFound);
    return;
  }
  for (const Match& file : matches.files) {
    if (!files.remove(file)) files.say(kAccessDenied);
  }
  files.commit(matches.directory, "DEL");
}

// REN name new-name: the new name is a bare name in the same directory, and
// an existing entry of that name is never replaced. A name that reaches no
// one file renames nothing.
void rename_files(const std::vector<std::string>& words, const FileOperations& files) {
  if (!has_argument_count(words, 2, files)) return;
  const std::string& new_name = words[2];
  if (new_name.find_first_of(":\\/") != std::string::npos) {
    files.say(kInvalidParameter);
    return;
  }
  const Matches matches = files.named(words[1]);
  if (matches.refused) {
    files.say(kAccessDenied);
    return;
  }
  const BlockName pattern = block_pattern(new_name);
  bool failed = matches.files.empty();
  for (const Match& file : matches.files) {
    const std::string target = renamed(pattern, file.name);
    if (target.empty() || !files.rename(matches.directory, file, target)) failed = true;
  }
  if (failed) files.say(kDuplicateOrNotFound);
  if (!matches.files.empty()) files.commit(matches.directory, "REN");
}

}  // namespace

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

DosName split(const std::string& dos_name) {
  std::size_t start = dos_name.find_last_of("\\/");
  if (start != std::string::npos) {
    ++start;
  } else {
    start = dos_name.size() >= 2 && dos_name[1] == ':' ? 2 : 0;
  }
  return {dos_name.substr(0, start), dos_name.substr(start)};
}

void carry_out(const std::vector<std::string>& words, const FileOperations& files) {
  if (words.empty()) return;
  const std::string verb = upper_case(words[0]);
  if (verb == "DEL") {
    delete_files(words, files);
  } else if (verb == "REN") {
    rename_files(words, files);
  } else {
    files.say(kBadCommand);
  }
}

}  // namespace command
