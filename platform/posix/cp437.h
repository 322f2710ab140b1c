// The PC's character set, code page 437: the glyph the adapter shows for each
// byte, as the matching Unicode character.
#pragma once

#include <cstdint>
#include <string>

namespace platform::posix {

// Every byte has a glyph, the control codes 0-31 and 127 included.
char32_t cp437_glyph(std::uint8_t byte);
// Appends the glyph of the byte in UTF-8.
void append_glyph(std::string& text, std::uint8_t byte);

}  // namespace platform::posix
