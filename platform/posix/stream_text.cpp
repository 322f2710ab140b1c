// Text for a pipe or a socket: DOS's bytes and the host's text without a
// control code but CR and LF.
#include "platform/posix/stream_text.h"

#include <sys/stat.h>

#include "platform/posix/host_calls.h"
#include "platform/posix/terminal.h"

namespace platform::posix {
namespace {

constexpr std::uint8_t kCarriageReturn = 0x0D;
constexpr std::uint8_t kLineFeed = 0x0A;
constexpr char kStandIn = '?';

bool is_line_end(char32_t c) {
  return c == kCarriageReturn || c == kLineFeed;
}

// C0 and DEL: the control codes that a terminal of any character set may
// act on rather than show.
bool is_control(char32_t c) {
  return c < 0x20 || c == 0x7F;
}

// C1: control codes too where the text is Unicode.
bool is_c1_control(char32_t c) {
  return c >= 0x80 && c <= 0x9F;
}

bool is_continuation(std::uint8_t byte) {
  return (byte & 0xC0) == 0x80;
}

// The character that a UTF-8 sequence at the text's start encodes and its
// length; length 0 where the bytes are no UTF-8 (overlong forms and
// surrogates included).
struct Decoded {
  char32_t character;
  std::size_t length;
};

// A sequence of more than one byte by its lead byte: the lead's marker bits
// (the rest carry the character), its length, the least character that needs
// that length.
struct SequenceForm {
  std::uint8_t marker_mask;
  std::uint8_t marker;
  std::size_t length;
  char32_t smallest;
};
constexpr SequenceForm kSequenceForms[] = {
    {0xE0, 0xC0, 2, 0x80}, {0xF0, 0xE0, 3, 0x800}, {0xF8, 0xF0, 4, 0x10000}};

Decoded decode_utf8(std::string_view text) {
  const auto lead = static_cast<std::uint8_t>(text[0]);
  if (lead < 0x80) return {lead, 1};
  const SequenceForm* form = nullptr;
  for (const SequenceForm& candidate : kSequenceForms) {
    if ((lead & candidate.marker_mask) == candidate.marker) form = &candidate;
  }
  if (form == nullptr) return {0, 0};
  const std::size_t length = form->length;
  char32_t character = lead & static_cast<std::uint8_t>(~form->marker_mask);
  if (text.size() < length) return {0, 0};
  for (std::size_t at = 1; at < length; ++at) {
    const auto byte = static_cast<std::uint8_t>(text[at]);
    if (!is_continuation(byte)) return {0, 0};
    character = (character << 6) | (byte & 0x3F);
  }
  if (character < form->smallest || character > 0x10FFFF ||
      (character >= 0xD800 && character <= 0xDFFF)) {
    return {0, 0};
  }
  return {character, length};
}

std::string host_text_in_utf8(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    const Decoded decoded = decode_utf8(text);
    if (decoded.length == 0) {
      out += kStandIn;
      text.remove_prefix(1);
      continue;
    }
    const char32_t c = decoded.character;
    if ((is_control(c) && !is_line_end(c)) || is_c1_control(c)) {
      out += kStandIn;
    } else {
      out.append(text.substr(0, decoded.length));
    }
    text.remove_prefix(decoded.length);
  }
  return out;
}

}  // namespace

bool is_pipe_or_socket(int fd) {
  struct stat status;
  return hosts().fstat(fd, &status) == 0 && (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode));
}

void append_dos_text(std::string& out, std::span<const std::uint8_t> bytes, Charset charset) {
  for (const std::uint8_t byte : bytes) {
    if (is_line_end(byte)) {
      out += static_cast<char>(byte);
    } else if (charset == Charset::kCp437 && is_control(byte)) {
      out += kStandIn;
    } else {
      append_glyph(out, byte, charset);
    }
  }
}

std::string host_text(std::string_view text, Charset charset) {
  if (charset == Charset::kUtf8) return host_text_in_utf8(text);
  std::string out(text);
  for (char& c : out) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (is_control(byte) && !is_line_end(byte)) c = kStandIn;
  }
  return out;
}

std::string text_for(int fd, std::string_view text) {
  return is_pipe_or_socket(fd) ? host_text(text, terminal_charset()) : std::string(text);
}

}  // namespace platform::posix
