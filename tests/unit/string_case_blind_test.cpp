// String values without regard to case: folding, the folded find and the
// folded prefix, against a model of the letters that have both cases in code
// page 437.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "runtime/string_value.h"
#include "tests/support/memory/memory_run.h"
#include "tests/support/memory/string_operands.h"

namespace {

using namespace runtime;
using tamrix::test::hex;
using tamrix::test::Kind;
using tamrix::test::kKinds;
using tamrix::test::Operands;
using tamrix::test::take;

// Capital and small letter, as code page 437 places them.
const std::vector<std::pair<char, char>> kHighPairs = {
    {'\x8E', '\x84'},  // Ä ä
    {'\x8F', '\x86'},  // Å å
    {'\x92', '\x91'},  // Æ æ
    {'\x80', '\x87'},  // Ç ç
    {'\x90', '\x82'},  // É é
    {'\xA5', '\xA4'},  // Ñ ñ
    {'\x99', '\x94'},  // Ö ö
    {'\x9A', '\x81'},  // Ü ü
};

std::string folded(std::string text) {
  for (char& byte : text) {
    if (byte >= 'A' && byte <= 'Z') byte = static_cast<char>(byte + ('a' - 'A'));
    for (const auto& [capital, small] : kHighPairs) {
      if (byte == capital) byte = small;
    }
  }
  return text;
}

// The model's find: in the folded haystack, the needle as it is.
std::uint16_t model_find(const std::string& haystack, const std::string& needle) {
  if (haystack.empty()) return 0;
  const std::size_t at = folded(haystack).find(needle);
  return at == std::string::npos ? 0 : static_cast<std::uint16_t>(at + 1);
}

class StringCaseBlindTest : public ::testing::Test {
 protected:
  void SetUp() override { tamrix::test::boot_and_start(); }
};

// --- Folding ----------------------------------------------------------------------

TEST_F(StringCaseBlindTest, FoldingMakesSmallOnlyTheLettersWithBothCases) {
  std::string every_byte;
  for (int byte = 0; byte < 256; ++byte) every_byte += static_cast<char>(byte);
  std::vector<std::pair<std::string, std::string>> cases = {
      {"MacDONALD", "macdonald"},
      {"@AZ[`az{", "@az[`az{"},
      {"J\x99RG M\x9ALLER", "j\x94rg m\x81ller"},
      // ß, ¢, ¥, the Latin-1 places of Á á, the Greek Σ and Φ (whose small
      // letters are no accented letters) and the small letters stay.
      {"\xE1\x9B\x9D\xC1\xE1\xFF\xE4\xE8", "\xE1\x9B\x9D\xC1\xE1\xFF\xE4\xE8"},
      {"\x84\x86\x91\x87\x82\xA4\x94\x81", "\x84\x86\x91\x87\x82\xA4\x94\x81"},
  };
  for (const auto& [capital, small] : kHighPairs)
    cases.push_back({std::string(1, capital), std::string(1, small)});
  cases.push_back({every_byte, folded(every_byte)});
  for (const auto& [input, expected] : cases) {
    for (Kind kind : kKinds) {
      Operands operands{{input, ""}, {}};
      const std::string actual = take(fold_case(operands.make(0, kind)));
      EXPECT_EQ(actual, expected) << "input " << hex(input) << "\nactual " << hex(actual);
      EXPECT_EQ(string_space().temporaries, 0);
    }
  }
}

// Capitals of both kinds at every place of the words and every length: the
// words without bytes from 128 on are folded at once, the others byte by byte.
TEST_F(StringCaseBlindTest, FoldingTreatsEveryPlaceInAWordAlike) {
  const std::string pattern = "A\x8E@z\x9A\xE1Z[\x80q\x9B\xA5MN";
  for (std::size_t start = 0; start < pattern.size(); ++start) {
    for (std::size_t size = 0; size <= 40; ++size) {
      std::string input;
      for (std::size_t i = 0; i < size; ++i) input += pattern[(start + i) % pattern.size()];
      const std::string actual = take(fold_case(literal(input)));
      ASSERT_EQ(actual, folded(input)) << "input " << hex(input) << "\nactual " << hex(actual);
    }
  }
}

// --- The folded find ------------------------------------------------------------

struct FindCase {
  std::string haystack;
  std::string needle;  // folded, except where a row says otherwise
  std::uint16_t expected;
};

std::vector<FindCase> find_cases() {
  const std::string long_line(16384, 'x');
  std::vector<FindCase> cases = {
      {"JOHN SMITH", "john smith", 1},
      {"call John SMITH today", "john smith", 6},
      {"J\x99RG M\x9ALLER", "j\x94rg m\x81ller", 1},
      {"j\x94rg m\x81ller", "j\x94rg m\x81ller", 1},
      {"JORG MULLER", "j\x94rg m\x81ller", 0},
      {"\xC5LAND", "\x86land", 0},  // Å in Latin-1 is no letter here
      {"\x8FLAND", "\x86land", 1},
      // Bytes without a second case, and the bytes next to A to Z.
      {"\xE1", "\xE1", 1},
      {"SS", "\xE1", 0},
      {"\x9B\x9D", "\x9D", 2},
      {"\x9B", "c", 0},
      {"\xC1", "\xE1", 0},
      {"\xE4\xE8", "\xE5\xED", 0},
      {"@[\\]^_", "`{|}~\x7F", 0},
      {"`{|}~\x7F", "`{|}~\x7F", 1},
      // A needle with capitals is taken as it is: no folded byte is a capital.
      {"JOHN", "JOHN", 0},
      {"\x8E", "\x8E", 0},
      {"john", "jOhn", 0},
      // The rules of find for the empty values and a longer needle.
      {"abc", "", 1},
      {"", "", 0},
      {"", "a", 0},
      {"ABC", "abcd", 0},
      {"A", "a", 1},
      // Candidates that fail, then the key.
      {std::string(300, 'j') + "JoHn", "john", 301},
      {"Mary Jones  comment", "  ", 11},
      {long_line + "J\x99RG M\x9ALLER", "j\x94rg m\x81ller", 16385},
      {long_line + "J\x99RG M\x9ALLE", "j\x94rg m\x81ller", 0},
  };
  for (const auto& [capital, small] : kHighPairs) {
    cases.push_back({std::string("<") + capital + ">", std::string("<") + small + ">", 1});
    cases.push_back({std::string("..") + capital, std::string(1, small), 3});
    cases.push_back({std::string(1, small), std::string(1, capital), 0});
  }
  for (char capital = 'A'; capital <= 'Z'; ++capital) {
    const char small = static_cast<char>(capital + 32);
    cases.push_back({std::string(".") + capital + small, std::string{small, small}, 2});
  }
  return cases;
}

TEST_F(StringCaseBlindTest, FindFoldedGivesThePositionInTheFoldedHaystack) {
  for (const FindCase& test : find_cases()) {
    ASSERT_EQ(model_find(test.haystack, test.needle), test.expected)
        << "the model disagrees: " << hex(test.haystack) << "/ " << hex(test.needle);
    for (Kind haystack_kind : kKinds) {
      for (Kind needle_kind : kKinds) {
        Operands operands{{test.haystack, test.needle}, {}};
        const StringValue haystack = operands.make(0, haystack_kind);
        const StringValue needle = operands.make(1, needle_kind);
        EXPECT_EQ(find_folded(haystack, needle), test.expected)
            << "haystack " << hex(test.haystack.substr(0, 40)) << " needle " << hex(test.needle);
        EXPECT_EQ(string_space().temporaries, 0) << "the operands must be consumed";
      }
    }
  }
}

// The key in capitals at every place of haystacks of every length up to 40,
// so that it begins, ends and crosses words at every alignment; cut one
// byte short it is not found.
TEST_F(StringCaseBlindTest, FindFoldedFindsTheKeyAcrossWordsAtEveryAlignment) {
  const std::string written = "M\x9AlLER";
  const std::string key = folded(written);
  for (std::size_t size = written.size(); size <= 40; ++size) {
    for (std::size_t at = 0; at + written.size() <= size; ++at) {
      std::string haystack(size, '\x81');  // ü, the key's second byte folded, everywhere
      haystack.replace(at, written.size(), written);
      EXPECT_EQ(find_folded(literal(haystack), literal(key)), at + 1) << hex(haystack);
      const std::string cut = haystack.substr(0, at + written.size() - 1);
      EXPECT_EQ(find_folded(literal(cut), literal(key)), 0) << hex(cut);
    }
  }
}

// --- The folded prefix -----------------------------------------------------------

TEST_F(StringCaseBlindTest, StartsWithFoldedComparesTheWholePrefix) {
  struct PrefixCase {
    std::string text;
    std::string prefix;
    bool starts;
  };
  const std::vector<PrefixCase> cases = {
      {"JOHN SMITH          206-555", "john smith          ", true},
      {"John Smith          206-555", "john smith          ", true},
      {"John Smithson       206-555", "john smith          ", false},
      {"J\x99RG M\x9ALLER         ", "j\x94rg m\x81ller         ", true},
      {"JORG MULLER         ", "j\x94rg m\x81ller         ", false},
      {"john smith", "john smith ", false},
      {"john smith", "john smith", true},
      {"", "", true},
      {"abc", "", true},
      {"", "a", false},
      {"\xE1", "\xE1", true},
      {"\xC1", "\xE1", false},
      {"[", "{", false},
      {"JOHN", "JOHN", false},
      {"john smitX", "john smith", false},
  };
  for (const PrefixCase& test : cases) {
    for (Kind text_kind : kKinds) {
      for (Kind prefix_kind : kKinds) {
        Operands operands{{test.text, test.prefix}, {}};
        const StringValue text = operands.make(0, text_kind);
        const StringValue prefix = operands.make(1, prefix_kind);
        EXPECT_EQ(starts_with_folded(text, prefix), test.starts)
            << hex(test.text) << "/ " << hex(test.prefix);
        EXPECT_EQ(string_space().temporaries, 0) << "the operands must be consumed";
      }
    }
  }
}

TEST_F(StringCaseBlindTest, StartsWithFoldedMatchesEveryPairAndEveryLetter) {
  for (const auto& [capital, small] : kHighPairs) {
    EXPECT_TRUE(
        starts_with_folded(literal(std::string{capital, 'x'}), literal(std::string(1, small))));
    EXPECT_TRUE(
        starts_with_folded(literal(std::string{small, 'x'}), literal(std::string(1, small))));
    EXPECT_FALSE(
        starts_with_folded(literal(std::string(1, small)), literal(std::string(1, capital))));
  }
  for (char capital = 'A'; capital <= 'Z'; ++capital) {
    const char small = static_cast<char>(capital + 32);
    EXPECT_TRUE(
        starts_with_folded(literal(std::string(1, capital)), literal(std::string(1, small))))
        << capital;
    EXPECT_FALSE(
        starts_with_folded(literal(std::string(1, small)), literal(std::string(1, capital))))
        << capital;
  }
}

}  // namespace
