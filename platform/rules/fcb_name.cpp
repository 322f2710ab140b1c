// Function 29h: a file name parsed into a file control block.
#include "platform/rules/fcb_name.h"

#include <cstddef>
#include <string_view>

#include "platform/rules/dos_name.h"

namespace platform::fcb_name {
namespace {

constexpr std::uint8_t kParseSkipSeparators = 0x01;
constexpr std::uint8_t kParseKeepDrive = 0x02;
constexpr std::uint8_t kParseKeepName = 0x04;
constexpr std::uint8_t kParseKeepExtension = 0x08;
constexpr std::uint8_t kParseWildcards = 0x01;
constexpr std::uint8_t kParseInvalidDrive = 0xFF;

bool is_white_space(char c) {
  return c == ' ' || c == '\t';
}

bool is_one_of(char c, std::string_view set) {
  for (const char member : set) {
    if (c == member) return true;
  }
  return false;
}

// The separators that flag 01h skips once in front of the name.
bool is_separator(char c) {
  return is_one_of(c, ":.;,=+");
}

// Where a name or an extension ends.
bool is_terminator(char c) {
  return static_cast<unsigned char>(c) <= ' ' || is_one_of(c, ".\"/\\[]:|<>+=;,");
}

void blank(char* field, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) field[i] = ' ';
}

// Copies one field up to a terminator, upper-cased and blank-padded; '*'
// fills the rest of the field with '?'. Characters past the field's width
// are passed over. Gives where the text stops; keep leaves a field that the
// text does not give as it is.
const char* parse_field(const char* text, char* field, std::size_t width, bool keep) {
  if (is_terminator(*text)) {
    if (!keep) blank(field, width);
    return text;
  }
  std::size_t i = 0;
  for (; !is_terminator(*text); ++text) {
    if (i == width) continue;
    if (*text == '*') {
      for (; i < width; ++i) field[i] = '?';
    } else {
      field[i++] = dos_name::upper(*text);
    }
  }
  for (; i < width; ++i) field[i] = ' ';
  return text;
}

bool has_wildcard(const FileControlBlock& fcb) {
  return is_one_of('?', {fcb.name, sizeof fcb.name}) ||
         is_one_of('?', {fcb.extension, sizeof fcb.extension});
}

}  // namespace

ParseResult parse(const char* text, std::uint8_t flags, FileControlBlock& fcb, char drive_letter) {
  const char* start = text;
  while (is_white_space(*text)) ++text;
  if ((flags & kParseSkipSeparators) != 0 && is_separator(*text)) {
    ++text;
    while (is_white_space(*text)) ++text;
  }
  std::uint8_t status = 0;
  if (!is_terminator(*text) && text[1] == ':') {
    fcb.drive = drive_counted_from_1(dos_name::upper(*text));
    if (fcb.drive != drive_counted_from_1(drive_letter)) status = kParseInvalidDrive;
    text += 2;
  } else if ((flags & kParseKeepDrive) == 0) {
    fcb.drive = kDefaultDrive;
  }
  text = parse_field(text, fcb.name, sizeof fcb.name, (flags & kParseKeepName) != 0);
  if (*text == '.') {
    text = parse_field(text + 1, fcb.extension, sizeof fcb.extension, false);
  } else if ((flags & kParseKeepExtension) == 0) {
    blank(fcb.extension, sizeof fcb.extension);
  }
  if (status == 0 && has_wildcard(fcb)) status = kParseWildcards;
  return {status, static_cast<std::uint16_t>(text - start)};
}

}  // namespace platform::fcb_name
