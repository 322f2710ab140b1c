// File names as a file control block holds them.
#include "tools/command/dos_names.h"

#include <algorithm>

#include "platform/machine.h"
#include "platform/rules/dos_name.h"

namespace command {
namespace {

namespace dos_name = platform::dos_name;

constexpr std::size_t kNameWidth = dos_name::kNameLength;
constexpr std::size_t kExtensionWidth = dos_name::kExtensionLength;

std::string trimmed(const char* field, std::size_t width) {
  std::string text(field, width);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

}  // namespace

BlockName block_name(std::string_view short_name) {
  BlockName block;
  block.fill(' ');
  const std::size_t dot = short_name.find('.');
  const std::string_view name = short_name.substr(0, dot);
  name.copy(block.data(), kNameWidth);
  if (dot != std::string_view::npos) {
    short_name.substr(dot + 1).copy(block.data() + kNameWidth, kExtensionWidth);
  }
  return block;
}

BlockName block_pattern(const std::string& name) {
  platform::FileControlBlock fcb{};
  platform::parse_file_name(name.c_str(), 0, fcb);
  BlockName block;
  std::copy(fcb.name, fcb.name + kNameWidth, block.begin());
  std::copy(fcb.extension, fcb.extension + kExtensionWidth, block.begin() + kNameWidth);
  return block;
}

bool has_wildcards(std::string_view name) {
  return std::any_of(name.begin(), name.end(), dos_name::is_wildcard);
}

bool matches(const BlockName& pattern, const BlockName& name) {
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '?' && pattern[i] != name[i]) return false;
  }
  return true;
}

std::string renamed(const BlockName& pattern, const BlockName& name) {
  BlockName result;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    result[i] = pattern[i] == '?' ? name[i] : pattern[i];
  }
  std::string text = trimmed(result.data(), kNameWidth);
  const std::string extension = trimmed(result.data() + kNameWidth, kExtensionWidth);
  if (!extension.empty()) text += "." + extension;
  for (char& c : text) c = dos_name::lower(c);
  return text;
}

}  // namespace command
