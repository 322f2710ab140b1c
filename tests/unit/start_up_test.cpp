// The start-up: the DOS version, the memory checks and the growth of the
// memory block, the redirection flags; and the memory block given back to DOS
// around a child program and taken back after it.
#include "runtime/start_up.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/memory/memory_machine.h"
#include "runtime/console.h"
#include "runtime/dos_version.h"
#include "runtime/memory_block.h"
#include "runtime/run_end.h"
#include "runtime/string_value.h"
#include "tests/support/memory/memory_run.h"

namespace {

using platform::memory::MachineSetup;
using platform::memory::StandardHandle;
using tamrix::test::hex;
using tamrix::test::run_to_exit;
namespace error = runtime::error;

// The program's image up to the top of its stack, below the string space.
const std::uint16_t kStackTopParagraphs = (0x10000 - platform::data_area().size) / 16;
// Segment at which the program's memory block begins. With conventional memory ending at A000h,
// the block can grow to 0xA000 - 0x1000 = 0x9000 paragraphs, or 576 KB.
constexpr std::uint16_t kProgramSegment = 0x1000;

// Both standard handles stay on the console, so neither counts as redirected. The minor version is
// the plain number: 2.10 is passed as (2, 10).
MachineSetup on_console(std::uint8_t major = 5, std::uint8_t minor = 0) {
  MachineSetup setup;
  setup.dos_major = major;
  setup.dos_minor = minor;
  setup.input = StandardHandle::kConsole;
  setup.output = StandardHandle::kConsole;
  return setup;
}

// The vectors for divide error (00h), overflow (04h) and the DOS critical error (24h). Comparing
// them before and after a run shows whether one still points into a program that has ended.
std::vector<platform::InterruptVector> fault_vectors() {
  return {platform::get_vector(0x00), platform::get_vector(0x04), platform::get_vector(0x24)};
}

// In paragraphs of 16 bytes, not in bytes.
std::uint16_t memory_block() {
  return platform::memory::memory_block_size();
}

// The start-up on a booted machine, until the run ends; Ctrl-Break was on.
struct StartUpRun {
  tamrix::test::ExitRecord record;
  std::vector<platform::InterruptVector> vectors_before;
  std::uint8_t ctrl_break_after;
};

// The caller must boot the machine first. `arrange` runs after the vectors are saved and just
// before the run, so a memory limit or a planned refusal meets the start-up's own requests.
StartUpRun start_until_the_end(const std::function<void()>& arrange) {
  StartUpRun run;
  run.vectors_before = fault_vectors();
  // The start-up turns this setting off, so beginning with 1 lets a test tell a setting that was
  // kept or restored from one left at 0.
  platform::set_ctrl_break_checking(1);
  arrange();
  platform::memory::type_keys_after_flush("k");
  // When the start-up ends the program itself, normal_end is not reached, and the record keeps the
  // error code of the failure instead of 0.
  run.record = run_to_exit([] {
    runtime::start_up();
    runtime::normal_end();
  });
  run.ctrl_break_after = platform::ctrl_break_checking();
  return run;
}

// --- The DOS version -----------------------------------------------------------------

TEST(StartUp, BelowDos2EndsAtOnceThroughInt20hWithNothingWritten) {
  // 1.25 has a higher minor number than the required 2.10, so the major number must decide first.
  for (const std::uint8_t minor : {0, 10, 25}) {
    platform::memory::boot(on_console(1, minor));
    const StartUpRun run = start_until_the_end([] {});
    // A record code of -1 marks this end; the failures that print a message give 0 instead.
    EXPECT_EQ(run.record.code, -1) << "1." << int{minor};
    EXPECT_EQ(run.record.output, "") << hex(run.record.output);
    EXPECT_EQ(fault_vectors(), run.vectors_before);
    EXPECT_EQ(run.ctrl_break_after, 1);
  }
}

// The major number is high enough here but the minor is not. Unlike DOS 1, this version gets a
// message and an error code.
TEST(StartUp, Dos200IsAStartUpFailureWithoutExitSteps) {
  platform::memory::boot(on_console(2, 0));
  const StartUpRun run = start_until_the_end([] {});
  EXPECT_EQ(run.record.code, 0);
  EXPECT_EQ(run.record.error, 0x9800);
  EXPECT_EQ(run.record.output, "\r\nRequires DOS 2.10 or later\r\n") << hex(run.record.output);
  EXPECT_EQ(fault_vectors(), run.vectors_before);
  EXPECT_EQ(run.ctrl_break_after, 1);
}

TEST(StartUp, Dos210AndLaterRunAndOnlyDos3HasExtendedErrors) {
  struct Row {
    std::uint8_t major;
    std::uint8_t minor;
    bool extended;
  };
  // 2.10 is the lowest version accepted. 3.0 must pass although its minor number is below 10, and
  // extended errors begin with it.
  for (const Row row : {Row{2, 10, false}, Row{2, 11, false}, Row{3, 0, true}, Row{6, 22, true}}) {
    SCOPED_TRACE(std::to_string(row.major) + "." + std::to_string(row.minor));
    platform::memory::boot(on_console(row.major, row.minor));
    // Starts as the opposite of the expected answer, so a start-up that ends before the assignment
    // fails the row.
    bool extended = !row.extended;
    const auto record = run_to_exit([&] {
      runtime::start_up();
      extended = runtime::dos_has_extended_errors();
      runtime::normal_end();
    });
    EXPECT_EQ(record.code, 0);
    EXPECT_EQ(record.error, 0);
    EXPECT_EQ(record.output, "");
    EXPECT_EQ(extended, row.extended);
  }
}

// --- Memory at start-up ------------------------------------------------------------------

TEST(StartUp, MemoryThatEndsBeforeTheTopOfTheStackIsOutOfMemory) {
  platform::memory::boot(on_console());
  // One paragraph short of the stack top must fail; the second half of the test gives exactly that
  // size and must succeed, which pins the limit to the paragraph.
  const StartUpRun run =
      start_until_the_end([] { platform::memory::set_memory(kStackTopParagraphs - 1); });
  EXPECT_EQ(run.record.code, 0);
  EXPECT_EQ(run.record.error, 0x9802);
  EXPECT_EQ(run.record.output, "\r\nOut of memory\r\n") << hex(run.record.output);
  EXPECT_EQ(fault_vectors(), run.vectors_before) << "the handlers are gone again";
  EXPECT_EQ(run.ctrl_break_after, 1);

  platform::memory::boot(on_console());
  const StartUpRun enough =
      start_until_the_end([] { platform::memory::set_memory(kStackTopParagraphs); });
  EXPECT_EQ(enough.record.error, 0) << hex(enough.record.output);
}

TEST(StartUp, GrowsTheMemoryBlockToAllThatDosCanGive) {
  platform::memory::boot(on_console());
  // Loaded into a block of 64 KB, with more free behind it.
  platform::memory::set_memory_block_size(0x1000);
  // The start-up is run without normal_end, so it returns instead of ending the program. The
  // record then shows -2, and the grown block can still be measured.
  const auto record = run_to_exit(runtime::start_up);
  EXPECT_EQ(record.code, -2) << hex(record.output);
  EXPECT_EQ(memory_block(), 0xA000 - kProgramSegment);
}

TEST(StartUp, AResizeThatDosRefusesIsAStartUpFailure) {
  struct Row {
    std::uint16_t dos_error;
    std::uint16_t code;
    const char* output;
  };
  // DOS error 7 has its own message, and 9 and 1 share another. Error 8 is no failure: the refusal
  // applies to one resize, so the second request, for the size DOS reported, goes through.
  const Row rows[] = {
      {7, 0x9803, "\r\nDOS memory-arena error\r\n"},
      {9, 0x9804, "\r\nFar heap corrupt\r\n"},
      {1, 0x9804, "\r\nFar heap corrupt\r\n"},
      // The largest size told by the refusal is then given.
      {8, 0, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.dos_error);
    platform::memory::boot(on_console());
    const StartUpRun run =
        start_until_the_end([&] { platform::memory::fail_next_resize(row.dos_error); });
    EXPECT_EQ(run.record.code, 0);
    EXPECT_EQ(run.record.error, row.code);
    EXPECT_EQ(run.record.output, row.output) << hex(run.record.output);
    EXPECT_EQ(fault_vectors(), run.vectors_before);
    EXPECT_EQ(run.ctrl_break_after, 1);
  }
}

TEST(StartUp, SetsTheRedirectionFlagsFromHandles1And0) {
  struct Row {
    StandardHandle input;
    StandardHandle output;
  };
  // The rows mix the handles so that swapping input and output would show. NUL counts as
  // redirected just as a file does.
  for (const Row row : {Row{StandardHandle::kConsole, StandardHandle::kConsole},
                        Row{StandardHandle::kFile, StandardHandle::kConsole},
                        Row{StandardHandle::kConsole, StandardHandle::kNull},
                        Row{StandardHandle::kNull, StandardHandle::kFile}}) {
    MachineSetup setup;
    setup.input = row.input;
    setup.output = row.output;
    tamrix::test::boot_and_start(setup);
    EXPECT_EQ(runtime::standard_input_redirected(), row.input != StandardHandle::kConsole);
    EXPECT_EQ(runtime::standard_output_redirected(), row.output != StandardHandle::kConsole);
  }
}

// --- Memory around a child program ---------------------------------------------------------

runtime::StringVar kept;

TEST(ChildMemory, IsGivenBackDownToTheStringsInUseAndTakenBackWhole) {
  tamrix::test::boot_and_start(on_console());
  // Held by a variable, the string is no temporary and must survive the shrinking. Its length is
  // checked again at the end.
  runtime::assign(kept, runtime::make_temporary(std::vector<std::uint8_t>(1001, 'k')));
  const std::uint16_t start_block = memory_block();
  const std::uint16_t start_limit = runtime::string_space().limit;

  runtime::give_back_memory();
  const runtime::StringSpace& space = runtime::string_space();
  const std::uint32_t in_use = space.end;
  // The bytes in use are rounded up to whole paragraphs: 1013 bytes would need (1013 + 15) / 16 =
  // 64 paragraphs, or 1024 bytes.
  EXPECT_EQ(memory_block(), kStackTopParagraphs + (in_use + 15) / 16);
  // With 1013 bytes in use, 16 - 5 = 11 bytes are left over. The outer remainder turns 16 into 0
  // when the strings end exactly on a paragraph.
  EXPECT_EQ(space.limit - space.end, (16 - in_use % 16) % 16)
      << "the string space keeps the rest of its last paragraph";

  runtime::take_back_memory();
  EXPECT_EQ(memory_block(), start_block);
  EXPECT_EQ(runtime::string_space().limit, start_limit);
  EXPECT_EQ(runtime::bytes_of(kept).size(), 1001u);
}

TEST(ChildMemory, AnOpenFilesBlockKeepsTheMemoryBlockWhole) {
  tamrix::test::boot_and_start(on_console());
  void* block = runtime::allocate_block(700);
  const std::uint16_t start_block = memory_block();
  runtime::give_back_memory();
  // Stack top plus data area make up the full 64 KB segment, so the memory block may not shrink
  // below that while the allocated block exists.
  EXPECT_EQ(memory_block(), kStackTopParagraphs + platform::data_area().size / 16)
      << "the block at the top of the data must stay";
  runtime::take_back_memory();
  EXPECT_EQ(memory_block(), start_block);
  runtime::free_block(block);
}

TEST(ChildMemory, IsTakenBackAsFarAsDosCanWhenAResidentProgramHoldsSome) {
  tamrix::test::boot_and_start(on_console());
  runtime::give_back_memory();
  const std::uint16_t given_back_to = memory_block();
  const std::uint16_t limit = runtime::string_space().limit;
  // A resident program now holds all but 100h paragraphs behind the block.
  platform::memory::set_memory_available(given_back_to + 0x100);
  // The former size can no longer be had, so taking back must settle for what DOS offers instead
  // of stopping the program.
  runtime::take_back_memory();
  EXPECT_EQ(memory_block(), given_back_to + 0x100);
  // 0x100 paragraphs of 16 bytes are 0x1000 bytes.
  EXPECT_EQ(runtime::string_space().limit, limit + 0x1000) << "the string space grows that far";
}

TEST(ChildMemory, NothingIsGivenBackWhenTheBlockIsCompactAlready) {
  platform::memory::boot(on_console());
  // The least memory the start-up accepts: the block already ends at the stack top, so there is
  // nothing to shrink or to regain.
  platform::memory::set_memory(kStackTopParagraphs);
  // -2 means that the start-up returned; after any other end the checks below would say nothing.
  ASSERT_EQ(run_to_exit(runtime::start_up).code, -2);
  const std::uint16_t limit = runtime::string_space().limit;
  runtime::give_back_memory();
  EXPECT_EQ(memory_block(), kStackTopParagraphs);
  EXPECT_EQ(runtime::string_space().limit, limit);
  runtime::take_back_memory();
  EXPECT_EQ(memory_block(), kStackTopParagraphs);
}

TEST(ChildMemory, AResizeThatDosRefusesStopsTheProgramWithoutExitSteps) {
  struct Row {
    bool at_take_back;
    std::uint16_t dos_error;
    const char* output;
    std::uint16_t code;
  };
  // Both refusals are tried in both directions, since giving back and taking back each make their
  // own resize request.
  const Row rows[] = {
      {false, 7, "\r\nDOS memory-arena error\r\n", 0x9803},
      {false, 9, "\r\nFar heap corrupt\r\n", 0x9804},
      {true, 7, "\r\nDOS memory-arena error\r\n", 0x9803},
      {true, 9, "\r\nFar heap corrupt\r\n", 0x9804},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.dos_error) +
                 (row.at_take_back ? " taking back" : " giving back"));
    platform::memory::boot(on_console());
    const auto vectors_before = fault_vectors();
    platform::set_ctrl_break_checking(1);
    platform::memory::type_keys_after_flush("k");
    const auto record = run_to_exit([&] {
      runtime::start_up();
      // Must come before the refusal is planned, or giving back would use it up and taking back
      // would succeed.
      if (row.at_take_back) runtime::give_back_memory();
      platform::memory::fail_next_resize(row.dos_error);
      if (row.at_take_back) {
        runtime::take_back_memory();
      } else {
        runtime::give_back_memory();
      }
      // Reached only if the refusal did not stop the program; the error would then be 0 and the
      // row would fail.
      runtime::normal_end();
    });
    EXPECT_EQ(record.code, 0);
    EXPECT_EQ(record.error, row.code);
    EXPECT_EQ(record.output, row.output) << hex(record.output);
    EXPECT_EQ(fault_vectors(), vectors_before) << "no vector points into the program";
    // Still 0 from the start-up, although it was 1 before the run: this end puts the vectors back
    // but not the Ctrl-Break setting.
    EXPECT_EQ(platform::ctrl_break_checking(), 0) << "the Ctrl-Break setting is left as it is";
  }
}

TEST(ChildMemory, DosAnsweringNotEnoughMemoryGivesTheLargestSize) {
  tamrix::test::boot_and_start(on_console());
  const std::uint16_t start_block = memory_block();
  runtime::give_back_memory();
  // Nothing else has taken memory meanwhile, so the largest size DOS reports with error 8 is the
  // former one, and the second request restores the block in full.
  platform::memory::fail_next_resize(8);
  runtime::take_back_memory();
  EXPECT_EQ(memory_block(), start_block);
}

}  // namespace
