// Byte patterns and texts that the tests of either machine build and show,
// and the text of a screen row: free of any machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/string_value.h"

namespace tamrix::test {

// Bytes shown as hex, for failure messages.
std::string hex(const std::string& bytes);

// The byte, count times (repeat('A', 511) + "\r\n" crosses a 512-byte buffer).
std::string repeat(char byte, std::size_t count);

// How often a part occurs in a text (overlapping ones too).
int occurrences(const std::string& text, const std::string& part);

// The lines of a text whose every line ends in CR LF; a test fails where the
// last one does not.
std::vector<std::string> lines_of(const std::string& text);

// The characters of one row (counted from 0) of a video memory of 80 by 25
// cells, each a character and an attribute.
std::string screen_row(const std::uint8_t* video_memory, int row);

// The bytes of a string variable.
std::string text_of(const runtime::StringVar& variable);

}  // namespace tamrix::test
