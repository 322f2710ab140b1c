// The string space's free room: freed pieces join their free neighbours in
// whatever order they are freed, so a value that fits in their room together
// takes it without any value moving; and a long run of assignments of every
// length keeps every value intact and the free room accounted for.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "runtime/string_value.h"
#include "tests/support/memory/memory_run.h"

namespace {

using namespace runtime;

std::span<const std::uint8_t> span_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string text_of(const StringVar& variable) {
  const auto bytes = bytes_of(variable);
  return {bytes.begin(), bytes.end()};
}

void set(StringVar& variable, const std::string& text) {
  assign(variable, make_temporary(span_of(text)));
}

class StringSpaceReuseTest : public ::testing::Test {
 protected:
  void SetUp() override { tamrix::test::boot_and_start(); }
};

// Three neighbouring values of 100 bytes (102 a piece) between two that stay.
TEST_F(StringSpaceReuseTest, FreedNeighboursJoinInAnyOrder) {
  std::array<int, 3> order{0, 1, 2};
  do {
    tamrix::test::boot_and_start();
    StringVar before;
    std::array<StringVar, 3> middle;
    StringVar after;
    set(before, "kept before");
    for (StringVar& value : middle) set(value, std::string(100, 'm'));
    set(after, "kept after");
    const std::uint8_t* const room = bytes_of(middle[0]).data();
    const std::uint8_t* const kept = bytes_of(after).data();
    for (const int index : order) set(middle[index], "");

    StringVar joined;
    set(joined, std::string(3 * 102 - 2, 'j'));
    const std::string freed =
        std::to_string(order[0]) + std::to_string(order[1]) + std::to_string(order[2]);
    EXPECT_EQ(bytes_of(joined).data(), room) << "freed in the order " << freed;
    EXPECT_EQ(bytes_of(after).data(), kept) << "no value moved; freed in the order " << freed;
    EXPECT_EQ(text_of(before), "kept before");
    EXPECT_EQ(text_of(after), "kept after");
    set(joined, "");
    set(before, "");
    set(after, "");
  } while (std::next_permutation(order.begin(), order.end()));
}

// A freed piece that reaches the end of the values, with its free neighbour
// below it, is spare room again: all of the room can be had at once.
TEST_F(StringSpaceReuseTest, FreeRoomAtTheEndIsSpareAgain) {
  const std::uint16_t room_at_start = free_string_room();
  std::array<StringVar, 4> values;
  for (StringVar& value : values) set(value, std::string(1000, 'v'));
  set(values[2], "");
  set(values[3], "");
  set(values[1], "");
  set(values[0], "");
  EXPECT_EQ(free_string_room(), room_at_start);
  EXPECT_EQ(string_space().end, 0) << "every piece went back to spare room";
}

// Assignments of random lengths to a few variables, with joins and lower-case
// copies as the program makes them: every variable keeps what it was given,
// and the free room is what the values leave.
TEST_F(StringSpaceReuseTest, ARandomRunKeepsEveryValue) {
  std::mt19937 random(20261222);
  constexpr std::size_t kVariables = 12;
  std::array<StringVar, kVariables> values;
  std::array<std::string, kVariables> expected;
  const std::uint16_t room_at_start = free_string_room();
  for (int step = 0; step < 20000; ++step) {
    const std::size_t index = random() % kVariables;
    const std::size_t length = random() % 4 == 0 ? random() % 3000 : random() % 130;
    std::string text(length, static_cast<char>('A' + step % 26));
    if (random() % 3 == 0) {
      assign(values[index], lower_case(make_temporary(span_of(text))));
      for (char& byte : text) byte = static_cast<char>(byte + 32);
    } else if (random() % 3 == 0 && !expected[index].empty()) {
      assign(values[index], join(value_of(values[index]), literal("+")));
      text = expected[index] + "+";
    } else {
      set(values[index], text);
    }
    expected[index] = text;
    std::uint32_t in_use = 0;
    for (std::size_t i = 0; i < kVariables; ++i) {
      ASSERT_EQ(text_of(values[i]), expected[i]) << "variable " << i << " after step " << step;
      const std::size_t size = expected[i].size();
      if (size != 0) in_use += 2 + size + size % 2;
    }
    ASSERT_EQ(free_string_room() + in_use, room_at_start) << "after step " << step;
  }
  for (StringVar& value : values) set(value, "");
}

}  // namespace
