/*
 * Turns bytes, screen cells and string variables into standard strings and counts that tests can
 * compare and print, keeping no state between calls.
 */
#include "tests/support/bytes.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace tamrix::test {

std::string hex(const std::string& bytes) {
  std::string text;
  // Two digits, a space and the closing zero fill the four bytes exactly.
  char piece[4];
  for (unsigned char byte : bytes) {
    std::snprintf(piece, sizeof piece, "%02X ", byte);
    text += piece;
  }
  return text;
}

std::string repeat(char byte, std::size_t count) {
  return std::string(count, byte);
}

int occurrences(const std::string& text, const std::string& part) {
  int count = 0;
  // The search goes on one byte after the last find, so "aa" is found twice in "aaa".
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  // A tail without CR LF is not among the lines returned; the check reports it, and the caller
  // still gets the lines before it.
  EXPECT_EQ(start, text.size()) << "every line ends in CR LF";
  return lines;
}

std::string screen_row(const std::uint8_t* video_memory, int row) {
  constexpr int kColumns = 80;
  const std::uint8_t* cells = video_memory + row * kColumns * 2;
  std::string text;
  for (int column = 0; column < kColumns; ++column) text += static_cast<char>(cells[column * 2]);
  return text;
}

std::string text_of(const runtime::StringVar& variable) {
  const std::span<const std::uint8_t> bytes = runtime::bytes_of(variable);
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace tamrix::test
