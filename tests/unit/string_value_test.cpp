// String values: the operations, their limits and errors, and the string
// space with its search for room, compaction, blocks and shrinking.
#include "runtime/string_value.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "runtime/run_end.h"
#include "tests/support/bytes.h"
#include "tests/support/memory/memory_run.h"
#include "tests/support/memory/string_operands.h"

namespace {

using namespace runtime;
using tamrix::test::hex;
using tamrix::test::Kind;
using tamrix::test::kKinds;
using tamrix::test::Operands;
using tamrix::test::repeat;
using tamrix::test::run_to_exit;
using tamrix::test::span_of;
using tamrix::test::take;

// Copies the bytes out at once, so the returned text stays as it is when a later assignment,
// compaction or new run changes the string space. Zero bytes are kept, since the range and not a
// terminator sets the length.
std::string text_of(std::span<const std::uint8_t> bytes) {
  return {bytes.begin(), bytes.end()};
}

std::string text_of(const StringVar& variable) {
  return text_of(bytes_of(variable));
}

// The result counts as a live temporary until something consumes or releases it. Some tests
// discard it on purpose, to use up the temporaries or their space.
StringValue temporary(std::string_view text) {
  return make_temporary(span_of(text));
}

// The length of the value whose piece takes exactly `room` bytes.
std::uint16_t fitting_length(std::uint16_t room) {
  // The two bytes taken off are the piece's header. The room must be even and at least 2: a room
  // of 2002 gives 2000, whose piece is 2002 again, while an odd room of 7 would give 5, whose
  // piece is 8 bytes.
  return static_cast<std::uint16_t>(room - 2);
}

// The room that a value of `length` bytes takes.
int piece_size(int length) {
  // A piece is a two-byte header and the bytes, padded to an even size; the empty value has no
  // piece. So 3 and 4 bytes both take 6, 301 takes 304, and 0 takes 0.
  return length == 0 ? 0 : 2 + length + (length & 1);
}

// Fills the string space up to `leave` bytes of spare room.
void fill_space(std::array<StringVar, 3>& values, std::uint16_t leave = 0) {
  // Must be called with at least `leave` bytes free, since the difference is narrowed to 16 bits
  // and would wrap below zero. From 65534 free bytes with nothing to leave, the first value takes
  // 32768 and the second the remaining 32766, so the third stays untouched.
  for (StringVar& value : values) {
    const auto room = static_cast<std::uint16_t>(free_string_room() - leave);
    // The smallest piece that holds a value is 4 bytes, for one or two bytes of text, so less room
    // than that can't be filled.
    if (room < 4) break;
    // 32767 is the longest value allowed. Stopping at the even 32766 keeps the piece at exactly
    // 32768 bytes, without padding.
    const auto size = std::min<std::uint16_t>(fitting_length(room), 32766);
    assign(value, temporary(repeat('f', size)));
  }
  // A failed ASSERT leaves only this helper, and the calling test runs on with a badly filled
  // space. A failure here therefore explains others that follow it.
  ASSERT_EQ(free_string_room(), leave);
}

// Runs the body until the run ends and returns the error number recorded. A body that simply
// returns fails the check on the code but doesn't stop the test. The run is over afterwards, so
// callers that go on to another case start a new one first.
std::uint16_t error_of(const std::function<void()>& body) {
  const tamrix::test::ExitRecord record = run_to_exit(body);
  EXPECT_EQ(record.code, 0) << "the run did not end through the exit";
  return record.error;
}

// A new run before each test gives it an unused string space with no live temporaries. Tests that
// end the run inside a loop have to repeat the start themselves.
class StringValueTest : public ::testing::Test {
 protected:
  void SetUp() override { tamrix::test::boot_and_start(); }
};

// --- Find ----------------------------------------------------------------------------

struct FindCase {
  // The expected position counts from 1, and 0 means not found. An empty needle is found at 1 in a
  // haystack with bytes, but gives 0 in an empty one.
  std::string haystack;
  std::string needle;
  std::uint16_t expected;
};

// The cases aim at the edges of a search: partial matches just before the real one, a needle that
// runs past the end, bytes above 0x7F and embedded zeros. In eleven a's and a b, "aab" fails at
// nine starts before it matches at 10. Strings with zero bytes are built with an explicit length,
// because the plain constructor would stop at the first zero.
const std::vector<FindCase> kFindCases = {
    {"abcbc", "bc", 2},
    {"abc", "B", 0},
    {"abc", "", 1},
    {"", "a", 0},
    {"", "", 0},
    {"abc", "abcd", 0},
    {"abc", "abc", 1},
    {"abc", "c", 3},
    {"aaaaaaaaaaab", "aab", 10},
    {"abcdefghijklmnopqrstuvwxyz", "xyz", 24},
    {"abcdefghijklmnopqrstuvwxyz", "xyza", 0},
    {"0123456789abcdef0123456789abcdeX", "X", 32},
    {"0123456789abcdef0123456789abcdeX", "eX", 31},
    {"0123456789abcdef0123456X", "6X", 23},
    {std::string("a\0b\0c", 5), std::string("\0c", 2), 4},
    {"\xC4\xE4\x80\xFF", "\xFF", 4},
    {"\x80\x81\x82\x83\x84\x85\x86\x87\x88", "\x88", 9},
    {"john smithson|john smith", "john smith", 1},
    {"mary jones  comment", "  ", 11},
    {repeat('a', 300) + "key", "key", 301},
    {repeat('k', 300) + "ke", "key", 0},
};

TEST_F(StringValueTest, FindGivesTheFirstPositionForEveryKindOfOperand) {
  for (const FindCase& test : kFindCases) {
    for (Kind haystack_kind : kKinds) {
      for (Kind needle_kind : kKinds) {
        // The operands are built anew for each pair of kinds, because find consumes a temporary
        // operand and it could not serve a second call.
        Operands operands{{test.haystack, test.needle}, {}};
        const StringValue haystack = operands.make(0, haystack_kind);
        const StringValue needle = operands.make(1, needle_kind);
        EXPECT_EQ(find(haystack, needle), test.expected)
            << "haystack " << hex(test.haystack) << " needle " << hex(test.needle) << " kinds "
            << static_cast<int>(haystack_kind) << "," << static_cast<int>(needle_kind);
        EXPECT_EQ(string_space().temporaries, 0) << "find must consume its temporaries";
      }
    }
  }
}

TEST_F(StringValueTest, FindTriesEveryStartUpToTheLastOne) {
  // The needle at every position of haystacks of every length up to 40.
  for (std::size_t size = 1; size <= 40; ++size) {
    for (std::size_t at = 0; at < size; ++at) {
      // The bound keeps the needle inside the haystack, so the last start tried is the one where
      // it ends on the final byte.
      for (std::size_t needle_size = 1; at + needle_size <= size && needle_size <= 3;
           ++needle_size) {
        std::string haystack = repeat('.', size);
        const std::string needle = repeat('#', needle_size);
        haystack.replace(at, needle_size, needle);
        EXPECT_EQ(find(literal(haystack), literal(needle)), at + 1)
            << "haystack " << haystack << " needle " << needle;
        // Cutting off the needle's last byte leaves a partial match at the very end, which must
        // not count. With size 5, place 2 and a needle of 2, "..##." gives 3, while the cut text
        // "..#" gives 0. A search that read one byte past the end could wrongly accept it.
        const std::string cut = haystack.substr(0, at + needle_size - 1);
        EXPECT_EQ(find(literal(cut), literal(needle)), 0) << "haystack " << cut;
      }
    }
  }
}

// --- Lower-case ------------------------------------------------------------------------

std::string lowered(const std::string& text) {
  std::string result = text;
  for (char& byte : result) {
    const auto value = static_cast<unsigned char>(byte);
    if (value >= 'A' && value <= 'Z') byte = static_cast<char>(value + 32);
  }
  return result;
}

TEST_F(StringValueTest, LowerCaseChangesOnlyTheCapitalsAToZ) {
  std::string every_byte;
  for (int byte = 0; byte < 256; ++byte) every_byte += static_cast<char>(byte);
  // The second case puts the direct neighbours of both letter ranges beside their first and last
  // letters. In the third, 0xC1 and 0xDA are 'A' and 'Z' with the top bit set, so an
  // implementation that dropped that bit would change them. The last one runs through all 256 byte
  // values, zero included.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"MacDONALD", "macdonald"},
      {"@AZ[`az{", "@az[`az{"},
      {"\xC1\xDA\x80\xFF\x8E\x99", "\xC1\xDA\x80\xFF\x8E\x99"},
      {"JOHN SMITH", "john smith"},
      {every_byte, lowered(every_byte)},
  };
  for (const auto& [input, expected] : cases) {
    for (Kind kind : kKinds) {
      Operands operands{{input, ""}, {}};
      const std::string actual = take(lower_case(operands.make(0, kind)));
      EXPECT_EQ(actual, expected) << "input " << hex(input) << "\nexpected " << hex(expected)
                                  << "\nactual " << hex(actual);
    }
  }
}

TEST_F(StringValueTest, LowerCaseTreatsEveryLengthAndEveryPlaceInAWordAlike) {
  // The pattern mixes capitals, range neighbours and high bytes in 15 places. Since 15 shares no
  // factor with a word size of 4 or 8, moving the start along puts each pattern byte at different
  // offsets in a word, and the lengths 0 to 40 leave tails of every size.
  const std::string pattern = "A@Z[a`z{\xC1\xDA\x80\xFFMqQ";
  for (std::size_t start = 0; start < pattern.size(); ++start) {
    for (std::size_t size = 0; size <= 40; ++size) {
      std::string input;
      for (std::size_t i = 0; i < size; ++i) input += pattern[(start + i) % pattern.size()];
      const std::string actual = take(lower_case(literal(input)));
      ASSERT_EQ(actual, lowered(input)) << "input " << hex(input) << "\nactual " << hex(actual);
    }
  }
}

TEST_F(StringValueTest, LowerCaseOfTheEmptyValueIsEmptyAndCostsNothing) {
  const std::uint16_t room = free_string_room();
  const StringValue result = lower_case(literal(""));
  // Slot 0 stands for the empty value: it owns no piece and no place among the temporaries, so the
  // free room must not change.
  EXPECT_EQ(result.slot, 0);
  EXPECT_EQ(length(result), 0);
  EXPECT_EQ(free_string_room(), room);
}

// --- Equality ----------------------------------------------------------------------

struct EqualityCase {
  std::string a;
  std::string b;
  bool same;
};

TEST_F(StringValueTest, EqualityComparesEveryByteAndTheLength) {
  // The pairs differ in one respect at a time: the last byte, the case of a letter, a trailing or
  // leading space, or only the length. A single zero byte against the empty value shows that a
  // zero is content and not an end mark.
  const std::vector<EqualityCase> cases = {
      {"abc", "abc", true},
      {"abc", "abc ", false},
      {"", "", true},
      {"", "a", false},
      {"A", "a", false},
      {"abd", "abc", false},
      {"ab", "abc", false},
      {"\xFF", "a", false},
      {"\x80", "\x7F", false},
      {" abc", "abc", false},
      {std::string(1, '\0'), "", false},
      {std::string("a\0b", 3), std::string("a\0b", 3), true},
      {std::string("a\0b", 3), std::string("a\0c", 3), false},
  };
  for (const EqualityCase& test : cases) {
    for (Kind a_kind : kKinds) {
      for (Kind b_kind : kKinds) {
        // Exchanging the operands puts the shorter text on either side, so a comparison that ran
        // only over the first operand's length would be caught. "abc" against "abc " looks equal
        // over three bytes and "abc " against "abc" does not.
        for (const bool swapped : {false, true}) {
          Operands operands{{test.a, test.b}, {}};
          const StringValue a = operands.make(swapped ? 1 : 0, a_kind);
          const StringValue b = operands.make(swapped ? 0 : 1, b_kind);
          EXPECT_EQ(equal(a, b), test.same)
              << hex(test.a) << "vs " << hex(test.b) << " kinds " << static_cast<int>(a_kind) << ","
              << static_cast<int>(b_kind);
          EXPECT_EQ(string_space().temporaries, 0) << "equal must consume its temporaries";
        }
      }
    }
  }
}

// --- Length and left part ------------------------------------------------------------

TEST_F(StringValueTest, LengthCountsBytesAndConsumesATemporary) {
  const std::uint16_t room = free_string_room();
  // The embedded zero has to be counted, so the length is 3 and not 1. The temporary is gone after
  // the call, which the checks on the count and on the free room confirm below.
  EXPECT_EQ(length(temporary(std::string("a\0b", 3))), 3);
  EXPECT_EQ(length(literal("")), 0);
  EXPECT_EQ(length(literal(repeat('x', 32767))), 32767);
  EXPECT_EQ(string_space().temporaries, 0);
  EXPECT_EQ(free_string_room(), room);
}

TEST_F(StringValueTest, LeftPartCutsAtTheCountOrTakesTheWholeValue) {
  // A count beyond the length takes the whole value, so 8 and 32767 both give "abc". A count of 0
  // gives the empty value, and so does any count on an empty operand.
  const std::vector<std::tuple<std::string, std::int16_t, std::string>> cases = {
      {"abc", 8, "abc"},     {"abc", 0, ""},
      {"abc", 3, "abc"},     {"abc", 2, "ab"},
      {"abc", 1, "a"},       {"", 5, ""},
      {"abc", 32767, "abc"}, {repeat('z', 40), 33, repeat('z', 33)},
  };
  for (const auto& [input, count, expected] : cases) {
    for (Kind kind : kKinds) {
      Operands operands{{input, ""}, {}};
      const StringValue result = left(operands.make(0, kind), count);
      // Checked before take, while the result is still alive. The operand has been consumed by
      // now, so the one temporary left can only be the result, and an empty result uses none.
      EXPECT_EQ(string_space().temporaries, expected.empty() ? 0 : 1);
      EXPECT_EQ(take(result), expected) << "left of " << input << " by " << count;
    }
  }
}

TEST_F(StringValueTest, LeftPartOfAWholeTemporaryIsANewValue) {
  const StringValue whole = temporary("abc");
  const StringValue part = left(whole, 8);
  // Even when nothing is cut off, left makes a new value instead of handing back its operand. The
  // old handle then reads as empty, which shows that its slot was let go.
  EXPECT_NE(part.slot, whole.slot);
  EXPECT_EQ(bytes_of(whole).size(), 0u) << "the operand must have been consumed";
  EXPECT_EQ(take(part), "abc");
}

TEST_F(StringValueTest, LeftPartWithANegativeCountIsAnIllegalFunctionCall) {
  // The two ends of the negative range of a 16-bit count. The error ends the run, hence the new
  // start before the second count.
  for (std::int16_t count : {std::int16_t{-1}, std::int16_t{-32768}}) {
    EXPECT_EQ(error_of([&] { left(literal("abc"), count); }), error::kIllegalFunctionCall)
        << "count " << count;
    tamrix::test::boot_and_start();
  }
}

// --- Join ------------------------------------------------------------------------------

TEST_F(StringValueTest, JoinPutsAThenB) {
  const std::vector<std::array<std::string, 2>> cases = {
      {"John", " Smith"}, {"", "x"}, {"x", ""}, {"", ""}, {std::string("\0", 1), "\xFF"}};
  for (const auto& texts : cases) {
    for (Kind a_kind : kKinds) {
      for (Kind b_kind : kKinds) {
        Operands operands{texts, {}};
        // The operands are made inside the call, and the order in which C++ evaluates them is
        // unspecified. That is harmless here, because each has its own index in operands.
        const std::string joined = take(join(operands.make(0, a_kind), operands.make(1, b_kind)));
        EXPECT_EQ(joined, texts[0] + texts[1]) << hex(texts[0]) << "+ " << hex(texts[1]);
        EXPECT_EQ(string_space().temporaries, 0);
      }
    }
  }
}

TEST_F(StringValueTest, JoiningTheEmptyValueWithTheEmptyValueIsEmptyAndCostsNothing) {
  const std::uint16_t room = free_string_room();
  const StringValue result = join(literal(""), literal(""));
  EXPECT_EQ(result.slot, 0);
  EXPECT_EQ(bytes_of(result).size(), 0u);
  EXPECT_EQ(free_string_room(), room);
}

TEST_F(StringValueTest, AJoinChainConsumesEachResultBeforeIt) {
  StringVar record;
  const std::uint16_t room = free_string_room();
  for (int round = 0; round < 200; ++round) {
    StringValue chain = literal("a");
    // Each join consumes the temporary made by the one before. If it didn't, the chain would run
    // into the limit on live temporaries long before its 50 joins were done, and 200 rounds would
    // use up the space.
    for (int piece = 0; piece < 50; ++piece) chain = join(chain, literal(" "));
    assign(record, chain);
  }
  EXPECT_EQ(text_of(record), std::string("a") + repeat(' ', 50));
  EXPECT_EQ(string_space().temporaries, 0);
  // The final value has 51 bytes, so its piece takes 2 + 51 + 1 = 54. Only the last round's value
  // may still hold room.
  EXPECT_EQ(free_string_room(), room - 54);
}

TEST_F(StringValueTest, AJoinOfExactly32767BytesSucceeds) {
  const std::string head = repeat('a', 32766);
  const std::string joined = take(join(literal(head), literal(" ")));
  EXPECT_EQ(joined.size(), 32767u);
  EXPECT_EQ(joined, head + " ");

  // The same limit reached from two halves, with a variable as the first operand: 16384 + 16383 =
  // 32767.
  StringVar half;
  assign(half, literal(repeat('b', 16384)));
  const std::string other = repeat('c', 16383);
  EXPECT_EQ(take(join(value_of(half), literal(other))), repeat('b', 16384) + other);
}

TEST_F(StringValueTest, AJoinPast32767BytesIsAnIllegalFunctionCallEvenWithRoom) {
  const std::string longest = repeat('a', 32767);
  // The sums run from 32768, the smallest refused, to 65534. Read as signed 16-bit numbers they
  // are negative, so a length check done in that type would let them through.
  const std::vector<std::pair<std::size_t, std::size_t>> cases = {
      {32767, 1}, {1, 32767}, {16384, 16384}, {32767, 32767}};
  for (const auto& [a_size, b_size] : cases) {
    // 32770 is the piece of the longest value: 2 + 32767 and one byte of padding. With that much
    // free, the refusal comes from the length and not from missing room.
    ASSERT_GE(free_string_room(), 32770);
    const std::string a = repeat('a', a_size);
    const std::string b = repeat('b', b_size);
    EXPECT_EQ(error_of([&] { join(literal(a), literal(b)); }), error::kIllegalFunctionCall)
        << a_size << " + " << b_size;
    tamrix::test::boot_and_start();
  }
}

TEST_F(StringValueTest, AJoinPast32767BytesFailsBeforeAnySpaceIsSought) {
  std::array<StringVar, 3> full;
  fill_space(full);
  const std::string longest = repeat('a', 32767);
  // With the space full, a join that looked for room before checking the length would report
  // kOutOfStringSpace instead. The order of the two checks decides which error is seen.
  EXPECT_EQ(error_of([&] { join(literal(longest), literal("b")); }), error::kIllegalFunctionCall);
}

TEST_F(StringValueTest, MakeTemporaryPast32767BytesIsAnIllegalFunctionCall) {
  const std::string too_long = repeat('a', 32768);
  EXPECT_EQ(error_of([&] { make_temporary(span_of(too_long)); }), error::kIllegalFunctionCall);
}

// --- Assign ---------------------------------------------------------------------------

TEST_F(StringValueTest, AssigningAVariableThenChangingTheFirstLeavesTheSecond) {
  StringVar first;
  StringVar second;
  assign(first, literal("abc"));
  assign(second, value_of(first));
  assign(first, literal("xyz"));
  EXPECT_EQ(text_of(second), "abc");
  // The target is also an operand here, so its old value must stay readable until the joined one
  // is made. Freeing it first would lose "xyz".
  assign(first, join(value_of(first), literal("!")));
  EXPECT_EQ(text_of(first), "xyz!");
  EXPECT_EQ(text_of(second), "abc");
  assign(second, literal(""));
  EXPECT_EQ(text_of(first), "xyz!");
}

TEST_F(StringValueTest, AssigningAConstantTakesACopy) {
  std::string buffer = "abc";
  StringVar variable;
  assign(variable, literal(buffer));
  buffer[0] = 'X';
  EXPECT_EQ(text_of(variable), "abc");
  EXPECT_NE(bytes_of(variable).data(), reinterpret_cast<const std::uint8_t*>(buffer.data()));
}

TEST_F(StringValueTest, AssigningATemporaryPassesItsSpaceWithoutACopy) {
  StringVar variable;
  const StringValue value = temporary("database line");
  // The address before the assignment is compared with the one after it: the variable takes over
  // the temporary's piece, so neither the bytes nor the free room change and no second piece is
  // needed.
  const std::uint8_t* where = bytes_of(value).data();
  const std::uint16_t room = free_string_room();
  assign(variable, value);
  EXPECT_EQ(bytes_of(variable).data(), where);
  EXPECT_EQ(free_string_room(), room);
  EXPECT_EQ(string_space().temporaries, 0);
  EXPECT_EQ(text_of(variable), "database line");
}

// --- A copy assigned in place ----------------------------------------------------------

// Where the target's value lies when a copy is assigned to it, and how much
// spare room the string space has then.
enum class Place : std::uint8_t { kTopmost, kBelowAnother, kEmpty, kBesideTwentyTemporaries };

struct CopyScene {
  Place place;
  std::uint16_t held;   // the target's length before
  std::uint16_t spare;  // free room besides
};

// These outlive a single run. They need no clearing between scenes, because a variable last
// assigned in an earlier run reads as empty once a new run has started.
StringVar copy_target;
StringVar copy_other;
StringVar copy_later;
std::array<StringVar, 3> copy_fillers;

// Fills the string space around the target as the scene says.
void set_scene(const CopyScene& scene) {
  const bool twenty = scene.place == Place::kBesideTwentyTemporaries;
  if (scene.place == Place::kTopmost) {
    fill_space(copy_fillers, static_cast<std::uint16_t>(scene.spare + piece_size(scene.held)));
  }
  if (scene.held != 0) assign(copy_target, temporary(repeat('o', scene.held)));
  if (scene.place == Place::kBelowAnother) assign(copy_other, literal("after the target"));
  if (scene.place != Place::kTopmost) {
    // Each one-byte temporary takes a piece of 4 bytes, so the fillers leave that much extra for
    // the temporaries made next, and the spare room comes out as the scene says.
    fill_space(copy_fillers,
               static_cast<std::uint16_t>(scene.spare + (twenty ? 4 * kMaxTemporaries : 0)));
  }
  if (twenty) {
    for (int i = 0; i < kMaxTemporaries; ++i) temporary("t");
  }
  ASSERT_EQ(free_string_room(), scene.spare);
}

// The error that assigning n bytes meets, as a copy or through a temporary.
std::uint16_t assigned_error(const CopyScene& scene, std::uint16_t n, bool as_copy) {
  // The call before may have ended its run with an error, so each one starts a new run and builds
  // its scene again.
  tamrix::test::boot_and_start();
  set_scene(scene);
  const std::string text = repeat('n', n);
  const tamrix::test::ExitRecord record = run_to_exit([&] {
    if (as_copy) {
      assign(copy_target, literal(text));
    } else {
      // The temporary is made while the target still holds its old value, so it has to find its
      // room in the spare bytes alone. That is the measure the copy in place is held to.
      assign(copy_target, temporary(text));
    }
    EXPECT_EQ(text_of(copy_target), text);
  });
  return record.error;  // 0 when the body returned
}

// A constant's copy in place needs no more room than a temporary value: the longest
// value that fits through a temporary fits as a copy, the next is refused
// at the same length, whether the target's piece could hold it or not.
TEST_F(StringValueTest, ACopyAssignedInPlaceMeetsTheErrorsOfATemporary) {
  for (const CopyScene scene :
       {CopyScene{Place::kTopmost, 60, 20}, CopyScene{Place::kBelowAnother, 60, 20},
        CopyScene{Place::kBelowAnother, 21, 40}, CopyScene{Place::kEmpty, 0, 30},
        CopyScene{Place::kBesideTwentyTemporaries, 10, 30}}) {
    // The lengths go from 0 to a little beyond the held and spare bytes together, so they cross
    // the point where the spare room no longer suffices as well as the one where the target's own
    // piece is too small.
    for (std::uint16_t n = 0; n <= scene.held + scene.spare + 4; ++n) {
      const std::uint16_t through_temporary = assigned_error(scene, n, false);
      EXPECT_EQ(assigned_error(scene, n, true), through_temporary)
          << "held " << scene.held << ", spare " << scene.spare << ", length " << n;
    }
  }
  // A value of 18 bytes takes exactly the 20 spare ones, while 19 needs 2 + 19 + 1 = 22. It is
  // refused although the target's piece has room for 60, since a temporary would have been refused
  // too.
  EXPECT_EQ(assigned_error({Place::kTopmost, 60, 20}, 18, true), 0);
  EXPECT_EQ(assigned_error({Place::kTopmost, 60, 20}, 19, true), error::kOutOfStringSpace);
  // With the temporaries used up, even a 4-byte copy that would fit the target's piece must report
  // the error a temporary would meet.
  EXPECT_EQ(assigned_error({Place::kBesideTwentyTemporaries, 10, 30}, 4, true),
            error::kStringFormulaTooComplex);
}

// A piece that can hold the copy takes it, giving back its rest; a topmost
// piece grows into spare room. Nothing else moves, and the room left is what
// the new value leaves.
TEST_F(StringValueTest, ACopyGoesIntoTheTargetsPieceWhenItCanHoldItOrIsTopmost) {
  struct Case {
    CopyScene scene;
    std::uint16_t length;
  };
  for (const Case& c :
       {Case{{Place::kTopmost, 40, 400}, 300}, Case{{Place::kTopmost, 300, 400}, 41},
        Case{{Place::kBelowAnother, 300, 400}, 41}, Case{{Place::kBelowAnother, 300, 400}, 300},
        Case{{Place::kBelowAnother, 301, 400}, 299}}) {
    tamrix::test::boot_and_start();
    set_scene(c.scene);
    const std::uint8_t* where = bytes_of(copy_target).data();
    const std::uint8_t* other = bytes_of(copy_other).data();
    const std::string text = repeat('c', c.length);
    assign(copy_target, literal(text));
    EXPECT_EQ(bytes_of(copy_target).data(), where) << "length " << c.length;
    EXPECT_EQ(bytes_of(copy_other).data(), other);
    EXPECT_EQ(text_of(copy_target), text);
    // The new value replaces the old piece instead of adding to it. For 301 held and 299 copied
    // the room is 400 + 304 - 302 = 402.
    EXPECT_EQ(free_string_room(), c.scene.spare + piece_size(c.scene.held) - piece_size(c.length));
    EXPECT_EQ(string_space().temporaries, 0);
    // What was given back is room that a later value takes.
    assign(copy_later, temporary(repeat('a', fitting_length(free_string_room()))));
    EXPECT_EQ(free_string_room(), 0);
    EXPECT_EQ(text_of(copy_target), text);
  }
}

// A constant made of the target's own bytes is copied whole, whatever part of
// the value it is.
TEST_F(StringValueTest, ACopyOfTheTargetsOwnBytesIsWhole) {
  std::string text;
  for (int i = 0; i < 300; ++i) text += static_cast<char>('a' + i % 26);
  // Source and destination lie in the same piece: taking 299 bytes from offset 1 overlaps almost
  // entirely, so a copy in the wrong direction, or one that released the piece too early, would
  // spoil the text. Apart from 0, no offset is a multiple of 26, so bytes left in their old places
  // would show as wrong letters.
  for (const auto& [from, count] :
       {std::pair{0, 10}, std::pair{100, 200}, std::pair{290, 10}, std::pair{1, 299}}) {
    StringVar variable;
    assign(variable, temporary(text));
    assign(variable, literal(bytes_of(variable).subspan(from, count)));
    EXPECT_EQ(text_of(variable), text.substr(from, count)) << from << ", " << count;
    assign(variable, literal(""));
  }
}

TEST_F(StringValueTest, AssignFreesThePreviousValue) {
  StringVar variable;
  const std::uint16_t room = free_string_room();
  assign(variable, literal("first value"));
  assign(variable, literal("second"));
  // "second" takes 2 + 6 = 8 bytes. The 14 bytes of "first value" must be free again, or the room
  // would be smaller.
  EXPECT_EQ(free_string_room(), room - 8);
  assign(variable, literal(""));
  EXPECT_EQ(free_string_room(), room);
  EXPECT_EQ(variable.slot, 0);
  EXPECT_EQ(length(value_of(variable)), 0);
}

TEST_F(StringValueTest, AssigningAVariableToItselfKeepsItsValue) {
  StringVar variable;
  assign(variable, literal("same"));
  assign(variable, value_of(variable));
  EXPECT_EQ(text_of(variable), "same");
}

TEST_F(StringValueTest, AVariableFromAnEarlierRunStartsEmpty) {
  StringVar earlier;
  assign(earlier, literal("from the last run"));
  tamrix::test::boot_and_start();
  EXPECT_EQ(length(value_of(earlier)), 0);
  StringVar fresh;
  assign(fresh, literal("new"));
  // The old variable must stay empty even after a variable of the new run has taken a slot.
  // Assigning to it next must not touch the value of `fresh`, which would happen if what it kept
  // from the earlier run were still believed.
  EXPECT_EQ(length(value_of(earlier)), 0);
  assign(earlier, literal("mine"));
  EXPECT_EQ(text_of(fresh), "new");
  EXPECT_EQ(text_of(earlier), "mine");
}

TEST_F(StringValueTest, VariablesBeyondThePoolAreOutOfStringSpace) {
  // One variable more than the pool has slots. The limit met here is the number of variables
  // holding a value, yet it is reported as out of string space.
  std::array<StringVar, kVariableSlots + 1> variables;
  for (std::uint16_t i = 0; i < kVariableSlots; ++i) assign(variables[i], literal("v"));
  EXPECT_EQ(error_of([&] { assign(variables[kVariableSlots], literal("v")); }),
            error::kOutOfStringSpace);
}

// --- Temporaries -------------------------------------------------------------------

TEST_F(StringValueTest, ATwentyFirstTemporaryIsStringFormulaTooComplex) {
  StringVar target;
  // Each maker produces a value with bytes, so each needs a place among the temporaries. Assigning
  // a constant to a variable counts as well: the copy meets the same limit as a temporary.
  const std::vector<std::pair<const char*, std::function<void()>>> makers = {
      {"make_temporary", [] { temporary("t"); }},
      {"left", [] { left(literal("abc"), 2); }},
      {"lower_case", [] { lower_case(literal("ABC")); }},
      {"fold_case", [] { fold_case(literal("ABC")); }},
      {"join", [] { join(literal("a"), literal("b")); }},
      {"assign's copy", [&] { assign(target, literal("abc")); }},
  };
  for (const auto& [name, make] : makers) {
    std::array<StringValue, kMaxTemporaries> alive;
    for (StringValue& value : alive) value = temporary("t");
    EXPECT_EQ(error_of(make), error::kStringFormulaTooComplex) << name;
    tamrix::test::boot_and_start();
  }
}

TEST_F(StringValueTest, EmptyResultsNeedNoTemporary) {
  std::array<StringValue, kMaxTemporaries> alive;
  for (StringValue& value : alive) value = temporary("t");
  StringVar target;
  EXPECT_EQ(join(literal(""), literal("")).slot, 0);
  EXPECT_EQ(left(literal("abc"), 0).slot, 0);
  EXPECT_EQ(lower_case(literal("")).slot, 0);
  EXPECT_EQ(fold_case(literal("")).slot, 0);
  EXPECT_EQ(make_temporary({}).slot, 0);
  assign(target, literal(""));
  // The operations above had to work with no place left, because an empty result takes none.
  // Releasing a single temporary is enough for the next value with bytes.
  release(alive[0]);
  EXPECT_EQ(take(temporary("one more")), "one more");
}

TEST_F(StringValueTest, ReleasingTheTemporariesFreesTheirSpace) {
  const std::uint16_t room = free_string_room();
  StringVar kept;
  assign(kept, literal("kept"));
  temporary("one");
  join(literal("two"), literal("three"));
  release_temporaries();
  EXPECT_EQ(string_space().temporaries, 0);
  // Only the variable's value is left, at 2 + 4 = 6 bytes. Releasing the temporaries must not
  // touch what a variable owns.
  EXPECT_EQ(free_string_room(), room - 6);
  EXPECT_EQ(text_of(kept), "kept");
}

// --- The search for space ------------------------------------------------------------

// The string space filled to the last byte with values of 2000 bytes and one
// filler, then every other one freed: scattered holes of 2002 bytes each.
class FragmentedSpaceTest : public StringValueTest {
 protected:
  // A value of 2000 bytes and its two-byte header.
  static constexpr std::uint16_t kPiece = 2002;
  void SetUp() override {
    StringValueTest::SetUp();
    fill_with_holes();
  }
  void fill_with_holes() {
    // Stopping while less than two pieces are free leaves between one and two pieces for the
    // filler, so the filler is never empty. A 16-bit room holds at most 32 such pieces, which fit
    // the 40 variables.
    while (free_string_room() >= 2 * kPiece) {
      const std::size_t i = texts_.size();
      texts_.push_back(repeat(static_cast<char>('A' + i % 26), kPiece - 2));
      assign(held_[i], temporary(texts_[i]));
    }
    for (std::size_t i = 0; i < fitting_length(free_string_room()); ++i) {
      // The bytes repeat only after 251 places, so a filler moved by the wrong distance shows up
      // as changed.
      filler_text_ += static_cast<char>(i * 7 % 251);
    }
    assign(filler_, temporary(filler_text_));
    ASSERT_EQ(free_string_room(), 0);
    // The values with odd numbers stay and keep the holes apart, so no hole is larger than one
    // piece.
    for (std::size_t i = 0; i < texts_.size(); i += 2) assign(held_[i], literal(""));
    holes_ = free_string_room();
    ASSERT_GT(holes_, 3 * kPiece);
  }
  // Valid only while the values with odd numbers still hold their texts. A test that has freed
  // some of them must compare the rest by itself.
  void expect_values_intact() {
    for (std::size_t i = 1; i < texts_.size(); i += 2) {
      EXPECT_EQ(text_of(held_[i]), texts_[i]) << "value " << i;
    }
    EXPECT_TRUE(text_of(filler_) == filler_text_) << "the filler changed";
  }
  std::vector<std::string> texts_;
  std::array<StringVar, 40> held_;
  StringVar filler_;
  std::string filler_text_;
  std::uint16_t holes_ = 0;
};

TEST_F(FragmentedSpaceTest, AValueThatFitsOnlyInAllTheHolesTogetherIsMadeByCompaction) {
  const std::uint8_t* before = bytes_of(held_[1]).data();
  StringVar big;
  // This length needs the whole of the free room, while the largest single hole is 2002 bytes. The
  // first hole lies below value 1, so closing it has to move that value.
  const std::string text = repeat('z', fitting_length(holes_));
  assign(big, temporary(text));
  EXPECT_EQ(text_of(big), text);
  EXPECT_NE(bytes_of(held_[1]).data(), before) << "the values should have been moved";
  EXPECT_EQ(free_string_room(), 0);
  expect_values_intact();
}

TEST_F(FragmentedSpaceTest, AValueOneByteTooBigForAllTheHolesIsOutOfStringSpace) {
  // The free room is even, so this length is odd and its padded piece is two bytes larger than all
  // the holes together. Compaction can't help, and the request has to fail.
  const std::string text = repeat('z', fitting_length(holes_) + 1);
  EXPECT_EQ(error_of([&] { temporary(text); }), error::kOutOfStringSpace);
}

TEST_F(FragmentedSpaceTest, AValueThatFitsAHoleTakesItWithoutMovingAnything) {
  const std::uint8_t* before = bytes_of(held_[1]).data();
  StringVar small;
  assign(small, temporary(repeat('s', kPiece - 2)));
  EXPECT_EQ(bytes_of(held_[1]).data(), before);
  EXPECT_EQ(free_string_room(), holes_ - kPiece);
}

TEST_F(FragmentedSpaceTest, NeighbouringHolesAreJoined) {
  // Freeing value 1 leaves holes 0, 1 and 2 side by side: 3 * 2002 bytes.
  assign(held_[1], literal(""));
  const std::uint8_t* after_them = bytes_of(held_[3]).data();
  StringVar wide;
  assign(wide, temporary(repeat('w', fitting_length(3 * kPiece))));
  EXPECT_EQ(bytes_of(held_[3]).data(), after_them);
  // Both addresses lie two bytes behind their headers, so their distance is the size of the piece:
  // 6006 bytes. It shows that the value fills the three joined holes exactly, up to value 3.
  EXPECT_EQ(bytes_of(wide).data() + 3 * kPiece, after_them);
}

TEST_F(FragmentedSpaceTest, JoinReadsItsOperandsWhereCompactionMovedThem) {
  const StringValue a = temporary(texts_[1]);  // takes the first hole
  const std::string expected = texts_[1] + texts_[3];
  // The result needs 4002 bytes and a single hole has 2002, so the space is compacted while both
  // operands are still to be read. Addresses taken before that would point at other bytes; they
  // have to be looked up again afterwards.
  const std::string joined = take(join(a, value_of(held_[3])));
  EXPECT_EQ(joined.size(), expected.size());
  EXPECT_TRUE(joined == expected) << "the joined bytes differ";
  expect_values_intact();
}

// A hole, the variable, fillers, and too little spare room for a value as
// long as the variable: making one moves the variable down and a filler over
// its old place.
struct MovedOperand {
  StringVar hole;
  StringVar source;
  std::array<StringVar, 3> fillers;
  std::string text;
  // Needs a started run. The hole is made first so that it lies below the source, and it is
  // emptied last so that the fillers can't use it. That leaves 2002 bytes in the hole and 1500 at
  // the end: 3502 together, but neither is enough for the 3002 bytes of a 3000-byte value.
  MovedOperand() {
    for (int i = 0; i < 3000; ++i) text += static_cast<char>(i * 13 % 256);
    assign(hole, temporary(repeat('h', 2000)));
    assign(source, temporary(text));
    fill_space(fillers, 1500);
    assign(hole, literal(""));
  }
};

TEST_F(StringValueTest, OperationsReadAVariableWhereCompactionMovedIt) {
  struct Case {
    const char* name;
    std::function<StringValue(const StringVar&)> make;
    std::function<std::string(const std::string&)> expected;
  };
  const std::vector<Case> cases = {
      {"left", [](const StringVar& v) { return left(value_of(v), 2999); },
       [](const std::string& t) { return t.substr(0, 2999); }},
      {"lower_case", [](const StringVar& v) { return lower_case(value_of(v)); }, lowered},
      {"join after", [](const StringVar& v) { return join(value_of(v), literal("!")); },
       [](const std::string& t) { return t + "!"; }},
      {"join before", [](const StringVar& v) { return join(literal("!"), value_of(v)); },
       [](const std::string& t) { return "!" + t; }},
  };
  for (const Case& test : cases) {
    MovedOperand arranged;
    const std::uint8_t* before = bytes_of(arranged.source).data();
    const std::string actual = take(test.make(arranged.source));
    // A changed address proves that the compaction took place. Without it the right result would
    // say nothing about operands that move during the operation.
    EXPECT_NE(bytes_of(arranged.source).data(), before) << test.name;
    EXPECT_TRUE(actual == test.expected(arranged.text)) << test.name << ": the result differs";
    EXPECT_TRUE(text_of(arranged.source) == arranged.text) << test.name;
    tamrix::test::boot_and_start();
  }
}

TEST_F(StringValueTest, AssignCopiesAVariableFromWhereCompactionMovedIt) {
  MovedOperand arranged;
  const std::uint8_t* before = bytes_of(arranged.source).data();
  StringVar copy;
  // The copy needs a second piece of 3002 bytes, so the source moves while it is being assigned
  // from. Its bytes have to be read from the new place.
  assign(copy, value_of(arranged.source));
  EXPECT_NE(bytes_of(arranged.source).data(), before);
  EXPECT_TRUE(text_of(copy) == arranged.text) << "the copy differs";
  EXPECT_TRUE(text_of(arranged.source) == arranged.text) << "the variable changed";
}

// --- Damage ----------------------------------------------------------------------------

void overwrite_header(const StringVar& variable, std::uint16_t header) {
  auto* bytes = const_cast<std::uint8_t*>(bytes_of(variable).data());
  bytes[-2] = static_cast<std::uint8_t>(header);
  bytes[-1] = static_cast<std::uint8_t>(header >> 8);
}

TEST_F(StringValueTest, CompactionThatFindsAnOwnerNotPointingBackIsStringSpaceCorrupt) {
  struct Damage {
    const char* what;
    std::uint16_t header;  // slot * 2 for a value, size + 1 for a free piece
  };
  const std::vector<Damage> cases = {
      {"another variable's slot", 2 * 2},    {"a slot not in use", 40 * 2},
      {"a slot beyond the table", 200 * 2},  {"no slot", 0},
      {"a free piece past the end", 0xF001},
  };
  for (const Damage& damage : cases) {
    std::array<StringVar, 3> values;
    assign(values[0], literal("first"));
    assign(values[1], literal("second"));
    assign(values[2], literal("third"));
    // Emptying the first value leaves a hole below the others, so the compaction has values to
    // move and comes to the damaged header on its way.
    assign(values[0], literal(""));
    overwrite_header(values[2], damage.header);
    const tamrix::test::ExitRecord record = run_to_exit([] { shrink_string_space(); });
    EXPECT_EQ(record.error, static_cast<std::uint16_t>(FatalCondition::kStringSpaceCorrupt))
        << damage.what;
    tamrix::test::boot_and_start();
  }
}

TEST_F(StringValueTest, AnUndamagedSpaceCompactsWithoutComplaint) {
  std::array<StringVar, 3> values;
  assign(values[0], literal("first"));
  assign(values[1], literal("second"));
  assign(values[2], literal("third"));
  assign(values[1], literal(""));
  // The counterpart of the damage cases: the body returns normally, which the record shows as code
  // -2 with error 0.
  const tamrix::test::ExitRecord record = run_to_exit([] { shrink_string_space(); });
  EXPECT_EQ(record.code, -2);
  EXPECT_EQ(record.error, 0);
  EXPECT_EQ(text_of(values[2]), "third");
}

// --- Blocks ------------------------------------------------------------------------------

std::vector<std::uint8_t> pattern(std::size_t size, std::uint8_t seed) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
  return bytes;
}

void fill_block(void* block, const std::vector<std::uint8_t>& bytes) {
  std::copy(bytes.begin(), bytes.end(), static_cast<std::uint8_t*>(block));
}

bool block_holds(const void* block, const std::vector<std::uint8_t>& bytes) {
  return std::equal(bytes.begin(), bytes.end(), static_cast<const std::uint8_t*>(block));
}

TEST_F(StringValueTest, ABlockTakesRoomFromTheStringSpaceAndGivesItBack) {
  const std::uint16_t room = free_string_room();
  void* block = allocate_block(700);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % alignof(std::max_align_t), 0u);
  // The block may cost more than the 700 bytes asked for, but by no more than one alignment unit.
  // Freeing it must return that extra as well.
  EXPECT_LE(free_string_room(), room - 700);
  EXPECT_GE(free_string_room(), room - 700 - alignof(std::max_align_t));
  free_block(block);
  EXPECT_EQ(free_string_room(), room);
}

TEST_F(StringValueTest, BlocksFreedInAnyOrderGiveAllTheRoomBack) {
  const std::uint16_t room = free_string_room();
  void* upper = allocate_block(700);
  void* lower = allocate_block(700);
  ASSERT_NE(upper, nullptr);
  ASSERT_NE(lower, nullptr);
  // The block allocated first lies higher: blocks are taken downwards from the upper end, away
  // from the values.
  EXPECT_GE(static_cast<std::uint8_t*>(upper) - static_cast<std::uint8_t*>(lower), 700);
  free_block(upper);
  void* again = allocate_block(650);
  EXPECT_EQ(again, upper) << "the freed block's place should be used again";
  free_block(lower);
  // The blocks are freed neither in the order they were made nor in its reverse, with one place
  // used twice in between. The room is whole again only if free neighbours are joined.
  free_block(again);
  EXPECT_EQ(free_string_room(), room);
}

TEST_F(StringValueTest, NoBlockWhenEvenCompactionLeavesNoRoom) {
  std::array<StringVar, 3> full;
  fill_space(full);
  // A block that finds no room is reported by a null pointer, and the run goes on, unlike a value
  // that finds none.
  EXPECT_EQ(allocate_block(16), nullptr);
  for (const StringVar& value : full) EXPECT_EQ(text_of(value), repeat('f', text_of(value).size()));
}

TEST_F(FragmentedSpaceTest, ABlockIsFoundByCompactionAndNeverMoves) {
  const std::vector<std::uint8_t> first_bytes = pattern(700, 1);
  void* first = allocate_block(700);  // no spare room: the holes are compacted
  ASSERT_NE(first, nullptr);
  fill_block(first, first_bytes);
  expect_values_intact();

  // Scatter holes again and make a value that needs a compaction.
  StringVar middle;
  assign(middle, temporary(repeat('m', 20000)));
  for (std::size_t i = 1; i < texts_.size(); i += 8) assign(held_[i], literal(""));
  StringVar big;
  // This value takes all the free room, which is scattered over the holes just made, so it can
  // only be placed after a compaction. The block has to stay where it is through that, because its
  // caller holds a plain pointer to it.
  const std::string text = repeat('q', fitting_length(free_string_room()));
  assign(big, temporary(text));
  EXPECT_TRUE(block_holds(first, first_bytes)) << "compaction touched the block";
  EXPECT_EQ(text_of(big), text);
  EXPECT_EQ(text_of(middle), repeat('m', 20000));
  for (std::size_t i = 3; i < texts_.size(); i += 2) {
    // Values 1, 9, 17 and so on were emptied above, so they no longer hold their texts.
    if (i % 8 != 1) {
      EXPECT_EQ(text_of(held_[i]), texts_[i]) << "value " << i;
    }
  }
}

// --- Shrinking and growing around a child program -------------------------------------

TEST_F(StringValueTest, ShrinkGivesUpTheRoomBehindTheLastValueAndGrowTakesItBack) {
  std::array<StringVar, 3> values;
  assign(values[0], literal(repeat('a', 100)));
  assign(values[1], literal(repeat('b', 200)));
  assign(values[2], literal(repeat('c', 301)));
  assign(values[1], literal(""));
  const std::uint16_t room = free_string_room();

  const std::uint16_t given_up = shrink_string_space();
  // The pieces left are 102 bytes for 100 and 304 for 301. The 202 bytes freed between them are
  // given up too, so the values must have been moved together first.
  EXPECT_EQ(given_up, string_space().size - 102 - 304);
  EXPECT_EQ(given_up, room);
  EXPECT_EQ(free_string_room(), 0);
  EXPECT_EQ(shrink_string_space(), 0);
  EXPECT_EQ(text_of(values[0]), repeat('a', 100));
  EXPECT_EQ(text_of(values[2]), repeat('c', 301));

  grow_string_space(given_up / 2);
  EXPECT_EQ(free_string_room(), given_up / 2);
  // Half of the room is back already, so asking for the full amount goes beyond what was given up.
  // Only the missing part may be added.
  grow_string_space(given_up);
  EXPECT_EQ(free_string_room(), room) << "growth stops at the end of the data area";
  assign(values[1], literal(repeat('b', 200)));
  EXPECT_EQ(text_of(values[1]), repeat('b', 200));
}

TEST_F(StringValueTest, AfterShrinkingANewValueIsOutOfStringSpace) {
  StringVar value;
  assign(value, literal("in use"));
  shrink_string_space();
  // One byte needs a piece of 4, and no room is left after shrinking. The space doesn't grow by
  // itself; grow_string_space has to be called.
  EXPECT_EQ(error_of([] { temporary("x"); }), error::kOutOfStringSpace);
}

TEST_F(StringValueTest, NothingIsGivenUpWhileABlockIsInUse) {
  StringVar value;
  assign(value, literal("in use"));
  void* block = allocate_block(512);
  ASSERT_NE(block, nullptr);
  const std::uint16_t room = free_string_room();
  EXPECT_EQ(shrink_string_space(), 0) << "the block lies above the room";
  EXPECT_EQ(free_string_room(), room);
  free_block(block);
  EXPECT_GT(shrink_string_space(), 0);
}

// --- The program's hot loop --------------------------------------------------------------

TEST_F(StringValueTest, TheLineLoopKeepsTheSpaceSteady) {
  StringVar line;
  StringVar lowered_line;
  StringVar key;
  assign(key, lower_case(literal("John Smith")));
  // Measured with the key already stored, so at the end only the two line variables have to be
  // emptied to reach the same figure.
  const std::uint16_t room = free_string_room();
  int found = 0;
  // A line has at least 12 bytes, a piece of 14, so 20000 of them need 280000 bytes or more, far
  // beyond what a 16-bit room can count. The loop can finish only if each assignment frees the
  // value before it. The varying number of dots changes the piece sizes from round to round.
  for (int i = 0; i < 20000; ++i) {
    const std::string text = (i % 7 == 0 ? "JOHN SMITH " : "Mary Jones ") + std::to_string(i) +
                             repeat('.', static_cast<std::size_t>(i % 97));
    assign(line, temporary(text));
    assign(lowered_line, lower_case(value_of(line)));
    if (find(value_of(lowered_line), value_of(key)) != 0) ++found;
    ASSERT_EQ(text_of(lowered_line), lowered(text));
  }
  // Rounds 0, 7, 14 up to 19999 carry the name, which makes 2858; adding 6 before the division
  // rounds up.
  EXPECT_EQ(found, (20000 + 6) / 7);
  EXPECT_EQ(string_space().temporaries, 0);
  assign(line, literal(""));
  assign(lowered_line, literal(""));
  EXPECT_EQ(free_string_room(), room);
}

}  // namespace
