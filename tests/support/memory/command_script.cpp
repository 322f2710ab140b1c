/*
 * Carries out a "/C" command line against the disk of the machine in memory. The line is split
 * into words, and the shared interpreter code does the work through a table of file operations
 * defined here. That code gets its files from files_named and hands them back to be removed or
 * renamed, while its messages go to the child's output.
 */
#include "tests/support/memory/command_script.h"

#include <optional>
#include <string_view>
#include <vector>

#include "platform/memory/memory_machine.h"
#include "tools/command/interpreter.h"

namespace tamrix::test {
namespace {

namespace memory = platform::memory;

void say(std::string_view message) {
  memory::child_output(std::string(message) + "\r\n");
}

std::string parent_of(const std::string& key) {
  const std::size_t cut = key.rfind('\\');
  // A key without a backslash lies in the root, whose directory is the empty string; join relies
  // on the same convention.
  return cut == std::string::npos ? "" : key.substr(0, cut);
}

std::string name_of(const std::string& key) {
  // Without a backslash npos + 1 is 0, so the whole key is the name.
  return key.substr(key.rfind('\\') + 1);
}

std::string join(const std::string& directory, const std::string& name) {
  return directory.empty() ? name : directory + '\\' + name;
}

bool is_file(const std::string& key) {
  // A path with no entry has no attributes and so does not count as a file.
  const std::optional<std::uint8_t> attributes = memory::attributes_of(key);
  return attributes && (*attributes & memory::kDirectory) == 0;
}

// The files a DOS name stands for: the one file it names, or with wildcards
// every file of its directory that matches, in name order.
command::Matches files_named(const std::string& name) {
  const command::DosName parts = command::split(name);
  const command::BlockName pattern = command::block_pattern(parts.name);
  // A plain name gives one match or none, and an empty result covers a bad path, a missing file
  // and a directory alike.
  if (!command::has_wildcards(name)) {
    const std::optional<std::string> key = memory::full_path(name);
    if (!key || !is_file(*key)) return {};
    return {parent_of(*key), {{*key, pattern}}};
  }
  const std::optional<std::string> directory = memory::full_path(parts.directory);
  if (!directory) return {};
  command::Matches matches{*directory, {}};
  for (const std::string& key : memory::disk_entries()) {
    // Only direct children are taken: for the root, "A.TXT" has the empty parent and passes, while
    // "SUB\A.TXT" has the parent "SUB" and is skipped.
    if (parent_of(key) != *directory || !is_file(key)) continue;
    const command::BlockName file_name = command::block_name(name_of(key));
    if (command::matches(pattern, file_name)) matches.files.push_back({key, file_name});
  }
  return matches;
}

bool remove_file(const command::Match& file) {
  // The attributes are read without a check, so the path must still be on the disk, as it was when
  // files_named returned it.
  const bool read_only = (*memory::attributes_of(file.path) & memory::kReadOnly) != 0;
  return !read_only && memory::remove_file(file.path);
}

bool rename_file(const std::string& directory, const command::Match& file,
                 const std::string& new_name) {
  return memory::rename_file(file.path, join(directory, new_name));
}

// A change on the disk lasts as it is made.
void commit(const std::string&, std::string_view) {}

constexpr command::FileOperations kDiskFiles{files_named, remove_file, rename_file, commit, say};

}  // namespace

std::uint16_t command_interpreter(const std::string&, const std::string& command_line) {
  std::vector<std::string> words = command::words_of(command_line);
  // The switch is accepted in either case, and a line without it does nothing.
  if (words.empty() || command::upper_case(words[0]) != "/C") return 0;
  words.erase(words.begin());
  command::carry_out(words, kDiskFiles);
  return 0;
}

}  // namespace tamrix::test
