// What goes to a pipe or a socket, which may end at the caller's terminal (a
// BBS that hands a door the caller's connection) or a sysop's spy view: text
// in which no control code but CR and LF stands, so that no byte a caller
// typed becomes an escape sequence there. A regular file or a character
// device that is not a terminal gets the bytes as they are.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/posix/cp437.h"

namespace platform::posix {

// Whether the descriptor is a pipe or a socket.
bool is_pipe_or_socket(int fd);

// DOS's bytes, CR and LF as they are and every other byte by its glyph: in
// CP437 a control code (0-31, 127) as '?', in UTF-8 the glyph's character.
void append_dos_text(std::string& out, std::span<const std::uint8_t> bytes, Charset charset);

// The host's own text (file names, messages): in CP437 a control code other
// than CR and LF as '?'; in UTF-8 every character but a C0 control other
// than CR and LF, DEL or a C1 control, and each byte that is not UTF-8 as '?'.
std::string host_text(std::string_view text, Charset charset);

// The host's text as it goes out on the descriptor: by host_text in the
// terminal's charset where that is a pipe or socket, else as it is.
std::string text_for(int fd, std::string_view text);

}  // namespace platform::posix
