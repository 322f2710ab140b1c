// Text for a pipe or a socket: DOS's bytes by their glyphs and the host's
// text, in CP437 and in UTF-8, with no control code but CR and LF left.
#include "platform/posix/stream_text.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/bytes.h"

namespace {

using platform::posix::Charset;
using tamrix::test::hex;

// Gathers what append_dos_text appends to an empty string. The length goes along with the pointer,
// so a NUL among the bytes does not end the text.
std::string dos_text(const std::string& bytes, Charset charset) {
  std::string out;
  platform::posix::append_dos_text(
      out, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, charset);
  return out;
}

// The texts are std::string so that they can hold a NUL. A bare literal would end at it, so rows
// with a NUL pass the length too, as in std::string("\0\x7f", 2).
struct Row {
  const char* name;
  std::string given;
  std::string expected;
};

TEST(StreamTextTest, DosBytesInCp437KeepLineEndsAndShowOtherControlCodesAsQuestionMarks) {
  const Row rows[] = {
      {"line ends", "a\r\nb\n\rc", "a\r\nb\n\rc"},
      {"OSC 52 and CSI", "\x1b]52;c;aGk=\x07\x1b[2J", "?]52;c;aGk=??[2J"},
      {"NUL, tab, backspace, DEL", std::string("\0\t\b\x7f", 4), "????"},
      {"8-bit bytes are CP437's glyphs", "\x9b\x85\x90\xff", "\x9b\x85\x90\xff"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(hex(dos_text(row.given, Charset::kCp437)), hex(row.expected)) << row.name;
  }
}

TEST(StreamTextTest, DosBytesInUtf8AreTheirGlyphs) {
  // Here a control code has a glyph of its own instead of a '?': 0x1B becomes U+2190, three bytes
  // in UTF-8.
  const Row rows[] = {
      {"line ends", "a\r\nb\n", "a\r\nb\n"},
      {"ESC and BEL", "\x1b\x07", "\u2190\u2022"},
      {"NUL and DEL", std::string("\0\x7f", 2), " \u2302"},
      {"what would be C1 is CP437's letters", "\x9b\x85\x90", "\u00a2\u00e0\u00c9"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(hex(dos_text(row.given, Charset::kUtf8)), hex(row.expected)) << row.name;
  }
}

TEST(StreamTextTest, HostTextLosesEveryControlCodeButCrAndLf) {
  // In CP437 the bytes 0xC2 0x9B are two glyphs, so they pass, though as UTF-8 they would encode
  // the control code U+009B.
  const Row cp437[] = {
      {"a path with OSC 52", "/srv/x\x1b]52;c;a\x07/y\n", "/srv/x?]52;c;a?/y\n"},
      {"UTF-8 bytes as they are", "J\xc3\xb6rg \xc2\x9b", "J\xc3\xb6rg \xc2\x9b"},
  };
  for (const Row& row : cp437) {
    EXPECT_EQ(hex(platform::posix::host_text(row.given, Charset::kCp437)), hex(row.expected))
        << row.name;
  }
  // A well-formed control character gives one '?' for all its bytes (C2 9B), a malformed sequence
  // one for each byte (C0 9B gives two). The digits after \x9b are written \x31 and \x32 because a
  // plain digit would be read as part of the hex escape.
  const Row utf8[] = {
      {"line ends kept", "a\r\n", "a\r\n"},
      {"C0 and DEL", "\x1b[2J\x7f", "?[2J?"},
      {"C1 encoded (CSI, NEL)", "a\xc2\x9b\x31m\xc2\x85", "a?1m?"},
      {"letters of two, three and four bytes", "\xc3\xb6\xe2\x94\x80\xf0\x9f\x98\x80",
       "\xc3\xb6\xe2\x94\x80\xf0\x9f\x98\x80"},
      {"a lone 8-bit CSI", "\x9b\x32J", "?2J"},
      {"an overlong ESC", "\xc0\x9b", "??"},
      {"a surrogate", "\xed\xa0\x80", "???"},
      {"an overlong three-byte form of DEL", "\xe0\x81\xbf", "???"},
      {"a lead byte of five", "\xf8\x88\x80\x80\x80", "?????"},
      {"cut short at the end", "a\xe2\x94", "a??"},
  };
  for (const Row& row : utf8) {
    EXPECT_EQ(hex(platform::posix::host_text(row.given, Charset::kUtf8)), hex(row.expected))
        << row.name;
  }
}

}  // namespace
