// The PC's character set, code page 437: the glyph the adapter shows for each
// byte, as the matching Unicode character, and the bytes that show it on a
// terminal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::posix {

// What a terminal takes for text: Unicode in UTF-8, or the PC's own bytes.
enum class Charset : std::uint8_t { kUtf8, kCp437 };

// Every byte has a glyph, the control codes 0-31 and 127 included.
char32_t cp437_glyph(std::uint8_t byte);
// Appends the bytes that show the byte's glyph: in UTF-8, or as CP437 bytes,
// where a control code goes out as a byte that shows its glyph or as '?', never
// as itself.
void append_glyph(std::string& text, std::uint8_t byte, Charset charset);
// A control code: 0-31 or 127.
bool is_control_code(std::uint8_t byte);
// Appends the byte as \xNN.
void append_hex_escape(std::string& text, std::uint8_t byte);
// DOS's bytes by their glyphs, a control code (0-31, 127) as \xNN: text that
// names what a caller typed and never acts on a terminal.
std::string escaped_text(std::string_view bytes, Charset charset);

}  // namespace platform::posix
