#include "tests/fuzz/line_model.h"

#include <algorithm>

namespace tamrix::fuzz {
namespace {

constexpr char kNul = '\0';
constexpr char kLineFeed = '\n';
constexpr char kCarriageReturn = '\r';
constexpr char kEndOfFileMark = '\x1a';

// Capital, then small letter, in code page 437.
constexpr std::string_view kCodePageLetters[] = {"\x8E\x84", "\x8F\x86", "\x92\x91", "\x80\x87",
                                                 "\x90\x82", "\xA5\xA4", "\x99\x94", "\x9A\x81"};

}  // namespace

void model_lines(std::string_view file, std::vector<std::string>& lines, bool every_line_end) {
  lines.clear();
  const std::string_view data = file.substr(0, std::min(file.find(kEndOfFileMark), file.size()));
  std::size_t at = 0;
  while (at < data.size()) {
    std::string& line = lines.emplace_back();
    bool after_line_feed = false;
    while (at < data.size()) {
      const char byte = data[at++];
      if (every_line_end && (byte == kCarriageReturn || byte == kLineFeed)) {
        const char partner = byte == kCarriageReturn ? kLineFeed : kCarriageReturn;
        if (at < data.size() && data[at] == partner) ++at;
        break;
      }
      if (byte == kCarriageReturn && !after_line_feed) {
        if (at < data.size() && data[at] == kLineFeed) ++at;
        break;
      }
      if (byte != kNul) line += byte;
      after_line_feed = byte == kLineFeed;
    }
  }
}

bool hides_data_after_mark(std::string_view file) {
  const std::size_t mark = file.find(kEndOfFileMark);
  if (mark == std::string_view::npos) return false;
  return file.find_first_not_of(std::string_view("\x1a\r\n\0", 4), mark) != std::string_view::npos;
}

std::string fold_case(std::string_view text) {
  std::string folded(text);
  for (char& byte : folded) {
    if (byte >= 'A' && byte <= 'Z') byte = static_cast<char>(byte + ('a' - 'A'));
    for (const std::string_view pair : kCodePageLetters) {
      if (byte == pair[0]) byte = pair[1];
    }
  }
  return folded;
}

}  // namespace tamrix::fuzz
