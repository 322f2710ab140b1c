// The BBS's drop file as the door reads it: its bytes, only from a regular
// file of a drop file's size, and the caller's terminal that it names.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace door {

// A DOOR.SYS is a few hundred bytes: a file over this size is none.
inline constexpr std::size_t kDropFileLimit = 1 << 20;

// Reads the file at a path of any length into bytes; "" on success, else the
// reason (a file over kDropFileLimit is refused, never read whole).
std::string read_drop_file(const std::string& path, std::string& bytes);

// The terminal for the caller's graphics mode on line 20: "GR" (ANSI) gives
// "ansi", "NG" (none) and "7E" (7-bit) give "dumb"; a missing or other value
// none.
std::optional<std::string> terminal_of_caller(std::string_view drop_file);

}  // namespace door
