// The command tail: the text after the program's name, from the PSP.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "runtime/console.h"
#include "runtime/string_value.h"
#include "tests/support/memory/memory_run.h"

namespace {

using tamrix::test::hex;

// Copies the tail by its byte count, so a zero byte or a byte above 7Fh in it reaches the
// comparison instead of cutting the text short.
std::string tail_text() {
  const auto bytes = runtime::bytes_of(runtime::command_tail());
  return std::string(bytes.begin(), bytes.end());
}

// A parent program can leave any 127 bytes in the tail area; the PSP is
// plain memory of the program's own.
void set_tail_area(const std::string& area) {
  // The cast takes the const off the prefix so that a test can change the same bytes the runtime
  // reads.
  auto* psp = const_cast<std::uint8_t*>(platform::program_segment_prefix());
  // The zero fill removes what an earlier call left, so a short area is not followed by the rest
  // of a longer one. The copy after it checks no length: the caller must keep the area within 127
  // bytes.
  std::memset(psp + platform::kPspTailOffset, 0, platform::kPspSize - platform::kPspTailOffset);
  std::memcpy(psp + platform::kPspTailOffset, area.data(), area.size());
  // Byte 80h of the PSP is the length byte of the tail. It gets the whole size of the area here,
  // with the CR and whatever follows it: " first\r" gives 7.
  psp[0x80] = static_cast<std::uint8_t>(area.size());
}

struct TailCase {
  const char* name;
  std::string tail;  // the tail area up to its CR
  std::string expected;
};
void PrintTo(const TailCase& row, std::ostream* out) {
  *out << row.name;
}

class CommandTailTable : public ::testing::TestWithParam<TailCase> {};

TEST_P(CommandTailTable, CopiesTheTail) {
  const TailCase& row = GetParam();
  // The boot comes first, because the tail is written into the prefix of the running machine. The
  // row's text has no closing CR, so it is added here.
  tamrix::test::boot_and_start();
  set_tail_area(row.tail + '\r');
  const std::string actual = tail_text();
  EXPECT_EQ(actual, row.expected) << "tail     " << hex(row.tail) << "\nexpected "
                                  << hex(row.expected) << "\nactual   " << hex(actual);
}

// Blanks are dropped at the front alone, and a tab ends that skipping: " \tx" gives "\tX".
// LettersOnly puts the neighbours of the letter ranges beside a and z to show that they stay as
// they are. NulEnds passes its length, 6, because a plain literal would already stop at the zero
// byte.
INSTANTIATE_TEST_SUITE_P(
    Tails, CommandTailTable,
    ::testing::Values(TailCase{"Empty", "", ""}, TailCase{"OnlyBlanks", "    ", ""},
                      TailCase{"LeadingBlanks", "  door.sys", "DOOR.SYS"},
                      TailCase{"LeadingTabStays", "\tdoor.sys", "\tDOOR.SYS"},
                      TailCase{"TabAfterBlank", " \tx", "\tX"},
                      TailCase{"LettersOnly", "az`{AZ@[09!.:\\", "AZ`{AZ@[09!.:\\"},
                      TailCase{"HighBytesUnchanged", std::string("\x80\xE0\xE9\xFF", 4),
                               std::string("\x80\xE0\xE9\xFF", 4)},
                      TailCase{"TrailingBlanksStay", " node1\\door.sys  ", "NODE1\\DOOR.SYS  "},
                      TailCase{"SeveralWords", " c:\\bbs\\door.sys node  1",
                               "C:\\BBS\\DOOR.SYS NODE  1"},
                      TailCase{"NulEnds", std::string(" ab\0cd", 6), "AB"},
                      TailCase{"FirstCrEnds", " ab\rcd", "AB"}),
    [](const auto& info) { return std::string(info.param.name); });

// No CR and no zero byte stands in these 127 bytes, so the reading has to stop without an end
// mark.
TEST(CommandTail, StopsAtTheEndOfAFullArea) {
  tamrix::test::boot_and_start();
  set_tail_area(std::string(127, 'q'));
  EXPECT_EQ(tail_text(), std::string(127, 'Q'));
}

TEST(CommandTail, IsReadAtEachCall) {
  tamrix::test::boot_and_start();
  set_tail_area(" first\r");
  EXPECT_EQ(tail_text(), "FIRST");
  // The tail changes without a new boot, so a text kept from the first call would fail here.
  set_tail_area(" second\r");
  EXPECT_EQ(tail_text(), "SECOND");
}

struct ArgumentsCase {
  const char* name;
  std::vector<std::string> arguments;
  std::string expected;
};
void PrintTo(const ArgumentsCase& row, std::ostream* out) {
  *out << row.name;
}

class CommandTailArguments : public ::testing::TestWithParam<ArgumentsCase> {};

TEST_P(CommandTailArguments, GivesTheArgumentsAsOnePath) {
  const ArgumentsCase& row = GetParam();
  platform::memory::MachineSetup setup;
  // The arguments go in before the boot, and set_tail_area is not used, so the tail read is the
  // one the boot made from them. Three arguments come back as one text with a single blank between
  // them.
  setup.arguments = row.arguments;
  tamrix::test::boot_and_start(setup);
  const std::string actual = tail_text();
  EXPECT_EQ(actual, row.expected) << "expected " << hex(row.expected) << "\nactual   "
                                  << hex(actual);
}

INSTANTIATE_TEST_SUITE_P(Arguments, CommandTailArguments,
                         ::testing::Values(ArgumentsCase{"None", {}, ""},
                                           ArgumentsCase{"OnePath", {"door.sys"}, "DOOR.SYS"},
                                           ArgumentsCase{"Words",
                                                         {"c:\\bbs\\Door.sys", "node", "1"},
                                                         "C:\\BBS\\DOOR.SYS NODE 1"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
