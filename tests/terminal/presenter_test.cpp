// The terminal presenter: the PC screen drawn in a pseudo-terminal, read back
// through a small terminal model that also notes everything drawn out of
// place; terminals smaller than the PC screen, which show the part of it that
// holds the cursor; and a real terminal (tmux) with a pane smaller than the
// PC screen.
#include "platform/posix/presenter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/posix/core.h"
#include "platform/posix/cp437.h"
#include "platform/posix/video.h"
#include "tests/support/run_to_exit.h"
#include "tests/support/screen_scenes.h"
#include "tests/support/terminal_model.h"
#include "tests/support/terminfo_sequences.h"

namespace {

using tamrix::test::clear_like_the_console;
using tamrix::test::memory_row;
using tamrix::test::numbered_line;
using tamrix::test::program_screen;
using tamrix::test::PseudoTerminal;
using tamrix::test::shell_output;
using tamrix::test::store_text;
using tamrix::test::TerminalModel;
using tamrix::test::utf8;

constexpr int kColumns = 80;
constexpr int kRows = 25;

// The terminal the presenter is told of: an xterm taking UTF-8.
void use_xterm_in_utf8() {
  setenv("TERM", "xterm-256color", 1);
  setenv("LC_ALL", "C.UTF-8", 1);
  unsetenv("TAMRIX_CHARSET");
}

class PresenterTest : public ::testing::Test {
 protected:
  void SetUp() override { use_xterm_in_utf8(); }
  void boot_on(const PseudoTerminal& terminal) {
    platform::posix::boot(tamrix::test::presenting_on(terminal.slave()));
  }
  void TearDown() override { platform::posix::boot({}); }
};

// The terminal shows the screen from row top, column left on.
void expect_screen_shown(const TerminalModel& model, const char* when, int top = 0, int left = 0) {
  const int rows = std::min(model.rows, kRows);
  const int columns = std::min(model.columns, kColumns);
  for (int row = 0; row < rows; ++row) {
    EXPECT_EQ(utf8(model.grid[row].substr(0, columns)), utf8(memory_row(top + row, columns, left)))
        << when << ", terminal row " << row + 1;
  }
}

TEST_F(PresenterTest, NothingIsDrawnBeforeTheProgramChangesTheScreen) {
  PseudoTerminal terminal(25, 80);
  boot_on(terminal);
  platform::set_cursor_position(0, 5, 5);
  platform::posix::present_screen();
  platform::posix::finish_presenter();
  EXPECT_EQ(terminal.drain(), "");
}

TEST_F(PresenterTest, FirstClearDrawsTheWholeScreenThenOnlyChangedCells) {
  PseudoTerminal terminal(25, 80);
  TerminalModel model(25, 80, U'z');
  boot_on(terminal);
  clear_like_the_console();
  model.feed(terminal.drain());
  for (int row = 0; row < kRows; ++row) {
    EXPECT_EQ(utf8(model.grid[row]), std::string(80, ' ')) << "row " << row + 1;
  }
  model.reset_counts();
  store_text(2, 5, "HELLO");
  platform::set_cursor_position(0, 3, 0);
  model.feed(terminal.drain());
  EXPECT_EQ(model.glyphs, 5);
  EXPECT_EQ(model.erases, 0);
  expect_screen_shown(model, "after HELLO");
  model.reset_counts();
  store_text(2, 5, "HELP!");
  platform::set_cursor_position(0, 3, 0);
  model.feed(terminal.drain());
  EXPECT_EQ(model.glyphs, 2) << "only P and ! differ";
  expect_screen_shown(model, "after HELP!");
  EXPECT_TRUE(model.unknown.empty()) << model.unknown.front();
}

TEST_F(PresenterTest, CellsNeverWrittenKeepTheTerminalsOldContents) {
  PseudoTerminal terminal(25, 80);
  TerminalModel model(25, 80, U'z');
  boot_on(terminal);
  store_text(0, 0, "AB");
  platform::posix::present_screen();
  model.feed(terminal.drain());
  EXPECT_EQ(utf8(model.grid[0]), "AB" + std::string(78, 'z'));
  EXPECT_EQ(utf8(model.grid[1]), std::string(80, 'z'));
  EXPECT_EQ(model.erases, 0);
}

TEST_F(PresenterTest, EveryByteShowsItsCp437Glyph) {
  PseudoTerminal terminal(25, 80);
  TerminalModel model(25, 80, U'z');
  boot_on(terminal);
  for (int byte = 0; byte < 256; ++byte) {
    const auto character = static_cast<std::uint8_t>(byte);
    platform::store_cells(0, static_cast<std::uint16_t>(byte), &character, 1, 0x07);
  }
  platform::posix::present_screen();
  model.feed(terminal.drain());
  const std::u32string expected =
      memory_row(0, 80) + memory_row(1, 80) + memory_row(2, 80) + memory_row(3, 80);
  const std::u32string shown = model.grid[0] + model.grid[1] + model.grid[2] + model.grid[3];
  EXPECT_EQ(utf8(shown.substr(0, 256)), utf8(expected.substr(0, 256)));
  struct Glyph {
    std::uint8_t byte;
    char32_t shown;
  };
  const Glyph known[] = {
      {0x00, U' '},      {0x01, U'\u263A'}, {0x07, U'\u2022'}, {0x08, U'\u25D8'},
      {0x0D, U'\u266A'}, {0x1A, U'\u2192'}, {0x1B, U'\u2190'}, {'A', U'A'},
      {0x7F, U'\u2302'}, {0x80, U'\u00C7'}, {0xB3, U'\u2502'}, {0xC4, U'\u2500'},
      {0xDB, U'\u2588'}, {0xE1, U'\u00DF'}, {0xFE, U'\u25A0'}, {0xFF, U'\u00A0'}};
  for (const Glyph& glyph : known) {
    EXPECT_EQ(static_cast<std::uint32_t>(shown[glyph.byte]),
              static_cast<std::uint32_t>(glyph.shown))
        << std::hex << "byte " << int{glyph.byte};
  }
  EXPECT_EQ(model.glyphs, 256);
}

TEST_F(PresenterTest, TextWindowScrollsWithTheTerminalsScrollRegion) {
  PseudoTerminal terminal(25, 80);
  TerminalModel model(25, 80, U'z');
  boot_on(terminal);
  clear_like_the_console();
  for (int row = 0; row < 24; ++row) store_text(row, 0, numbered_line(row));
  store_text(24, 0, "STATUS");
  platform::posix::present_screen();
  model.feed(terminal.drain());
  model.reset_counts();
  platform::scroll_window_up(1, 0x07, 0, 0, 23, 79);
  model.feed(terminal.drain());
  EXPECT_EQ(model.scrolls, 1);
  EXPECT_EQ(model.top, 0);
  EXPECT_EQ(model.bottom, 23);
  EXPECT_EQ(model.glyphs, 0) << "the terminal's scrolling moved every row";
  expect_screen_shown(model, "after the scroll");
  EXPECT_EQ(utf8(model.grid[24].substr(0, 6)), "STATUS");
  model.reset_counts();
  platform::scroll_window_up(1, 0x07, 0, 0, 23, 79);
  model.feed(terminal.drain());
  EXPECT_EQ(model.region_sets, 0) << "the region stays set";
  EXPECT_EQ(model.scrolls, 1);
  expect_screen_shown(model, "after the second scroll");
}

TEST_F(PresenterTest, TeletypeAtTheBottomScrollsTheWholeScreen) {
  PseudoTerminal terminal(25, 80);
  TerminalModel model(25, 80, U'z');
  boot_on(terminal);
  clear_like_the_console();
  platform::set_cursor_position(0, 24, 0);
  for (char c : std::string("one\r\ntwo\r\nthree"))
    platform::posix::teletype_output(static_cast<std::uint8_t>(c));
  platform::posix::present_screen();
  model.feed(terminal.drain());
  EXPECT_EQ(model.scrolls, 2);
  EXPECT_EQ(model.bottom, 24);
  expect_screen_shown(model, "after the teletype");
  EXPECT_EQ(utf8(model.grid[22].substr(0, 3)), "one");
}

TEST_F(PresenterTest, CursorHiddenByTheShapesThatHideIt) {
  struct Case {
    std::uint16_t shape;
    bool visible;
  };
  const Case cases[] = {{0x2707, false}, {0x0607, true}, {0x0706, false},
                        {0x2000, false}, {0x0007, true}, {0x0C0C, true}};
  PseudoTerminal terminal(25, 80);
  TerminalModel model(25, 80, U'z');
  boot_on(terminal);
  clear_like_the_console();
  for (const Case& c : cases) {
    platform::set_cursor_type(c.shape);
    model.feed(terminal.drain());
    EXPECT_EQ(model.cursor_visible, c.visible) << std::hex << "shape " << c.shape;
  }
}

TEST_F(PresenterTest, BellsGoOutAsBel) {
  PseudoTerminal terminal(25, 80);
  TerminalModel model(25, 80, U'z');
  boot_on(terminal);
  platform::posix::teletype_output(7);
  platform::posix::teletype_output(7);
  platform::posix::present_screen();
  model.feed(terminal.drain());
  EXPECT_EQ(model.bells, 2);
  EXPECT_EQ(model.glyphs, 0);
}

TEST_F(PresenterTest, EndLeavesTheCursorShownAtThePrintPositionAndTheTerminalAsFound) {
  PseudoTerminal terminal(25, 80);
  TerminalModel model(25, 80, U'z');
  termios before{};
  ASSERT_EQ(tcgetattr(terminal.slave(), &before), 0);
  boot_on(terminal);
  program_screen();
  termios during{};
  tcgetattr(terminal.slave(), &during);
  EXPECT_EQ(during.c_lflag & ECHO, 0u) << "keys typed do not land on the screen";
  platform::set_cursor_type(0x2707);
  platform::posix::finish_presenter();
  model.feed(terminal.drain());
  expect_screen_shown(model, "at the end");
  EXPECT_TRUE(model.cursor_visible);
  EXPECT_EQ(model.row, 23);
  EXPECT_EQ(model.column, 0);
  EXPECT_EQ(model.top, 0);
  EXPECT_EQ(model.bottom, 24) << "no scroll region left";
  EXPECT_TRUE(model.autowrap);
  EXPECT_EQ(model.outside_pc_screen, 0);
  EXPECT_TRUE(model.unknown.empty()) << model.unknown.front();
  termios after{};
  ASSERT_EQ(tcgetattr(terminal.slave(), &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
}

TEST_F(PresenterTest, ExitProcessEndsThePresenterFirst) {
  PseudoTerminal terminal(25, 80);
  TerminalModel model(25, 80, U'z');
  boot_on(terminal);
  program_screen();
  platform::set_cursor_type(0x2707);
  EXPECT_EQ(tamrix::test::run_to_exit([] { platform::exit_process(0); }).code, 0);
  model.feed(terminal.drain());
  EXPECT_TRUE(model.cursor_visible);
  EXPECT_EQ(model.bottom, 24);
}

TEST_F(PresenterTest, ASignalThatEndsTheProcessGivesTheTerminalBackFirst) {
  PseudoTerminal terminal(25, 80);
  TerminalModel model(25, 80, U'z');
  termios before{};
  ASSERT_EQ(tcgetattr(terminal.slave(), &before), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    boot_on(terminal);
    program_screen();
    platform::set_cursor_type(0x2707);
    raise(SIGTERM);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
  model.feed(terminal.drain());
  EXPECT_TRUE(model.cursor_visible);
  EXPECT_EQ(model.bottom, 24) << "no scroll region left";
  EXPECT_TRUE(model.autowrap);
  EXPECT_EQ(model.row, 23) << "the cursor where the program left it";
  termios after{};
  ASSERT_EQ(tcgetattr(terminal.slave(), &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
}

TEST_F(PresenterTest, LargerTerminalGetsNothingOutsideThePcScreen) {
  PseudoTerminal terminal(40, 120);
  TerminalModel model(40, 120, U'z');
  boot_on(terminal);
  program_screen();
  for (int n = 0; n < 300; ++n)
    platform::posix::teletype_output(static_cast<std::uint8_t>('A' + n % 26));
  platform::posix::finish_presenter();
  model.feed(terminal.drain());
  EXPECT_EQ(model.outside_pc_screen, 0);
  expect_screen_shown(model, "in a 120 x 40 terminal");
  EXPECT_EQ(utf8(model.grid[30]), std::string(120, ' ')) << "the clear erased the terminal";
}

// Rows 0 to 24 each hold their numbered line.
void numbered_screen() {
  clear_like_the_console();
  for (int row = 0; row < kRows; ++row) store_text(row, 0, numbered_line(row));
}

std::string size_name(int rows, int columns) {
  return std::to_string(columns) + "x" + std::to_string(rows);
}

// A terminal smaller than the PC screen shows the part of it that holds the
// cursor; nothing piles up at the edges or lands outside the screen.
TEST_F(PresenterTest, SmallerTerminalShowsThePartThatHoldsTheCursor) {
  struct Case {
    int rows;
    int columns;
    int top;  // the screen row and column in the terminal's first row and column
    int left;
  };
  const Case cases[] = {{24, 80, 1, 0}, {15, 60, 10, 0},  {10, 40, 15, 1},
                        {1, 1, 24, 40}, {12, 120, 13, 0}, {40, 30, 0, 11}};
  for (const Case& c : cases) {
    PseudoTerminal terminal(c.rows, c.columns);
    TerminalModel model(c.rows, c.columns, U'z');
    boot_on(terminal);
    program_screen();
    // From row 24, column 1: two rows and a half, the screen scrolling once.
    for (int n = 0; n < 200; ++n)
      platform::posix::teletype_output(static_cast<std::uint8_t>('a' + n % 26));
    platform::posix::present_screen();
    model.feed(terminal.drain());
    const std::string size = size_name(c.rows, c.columns);
    expect_screen_shown(model, size.c_str(), c.top, c.left);
    EXPECT_EQ(model.row, 24 - c.top) << size;
    EXPECT_EQ(model.column, 40 - c.left) << size;
    EXPECT_EQ(model.overwritten_at_margin, 0) << size;
    EXPECT_EQ(model.outside_pc_screen, 0) << size;
    EXPECT_TRUE(model.unknown.empty()) << size;
  }
}

// The view moves only when the cursor leaves it: the cursor's row becomes its
// bottom row when the cursor went below, its top row when above; columns
// likewise.
TEST_F(PresenterTest, ViewMovesAsLittleAsItTakesToHoldTheCursor) {
  struct Move {
    int row;
    int column;
    int top;
    int left;
  };
  const Move moves[] = {{0, 0, 0, 0},   {11, 39, 0, 0}, {12, 39, 1, 0},   {20, 40, 9, 1},
                        {15, 20, 9, 1}, {5, 0, 5, 0},   {24, 79, 13, 40}, {0, 0, 0, 0}};
  PseudoTerminal terminal(12, 40);
  TerminalModel model(12, 40, U'z');
  boot_on(terminal);
  numbered_screen();
  for (const Move& move : moves) {
    platform::set_cursor_position(0, static_cast<std::uint8_t>(move.row),
                                  static_cast<std::uint8_t>(move.column));
    model.feed(terminal.drain());
    const std::string to =
        "cursor at " + std::to_string(move.row) + "," + std::to_string(move.column);
    expect_screen_shown(model, to.c_str(), move.top, move.left);
    EXPECT_EQ(model.row, move.row - move.top) << to;
    EXPECT_EQ(model.column, move.column - move.left) << to;
  }
  EXPECT_TRUE(model.unknown.empty()) << model.unknown.front();
}

TEST_F(PresenterTest, ViewMovingDownScrollsTheTerminalAndDrawsOnlyTheNewRows) {
  PseudoTerminal terminal(12, 80);
  TerminalModel model(12, 80, U'z');
  boot_on(terminal);
  numbered_screen();
  platform::set_cursor_position(0, 11, 0);
  model.feed(terminal.drain());
  model.reset_counts();
  platform::set_cursor_position(0, 13, 0);
  model.feed(terminal.drain());
  expect_screen_shown(model, "two rows down", 2);
  EXPECT_EQ(model.scrolls, 2);
  EXPECT_LE(model.glyphs, 2 * 80);
}

// The text window scrolls in the terminal's rows that show it; the last
// screen row, when in view, stays.
TEST_F(PresenterTest, TextWindowScrollsInTheRowsOfTheViewThatShowIt) {
  PseudoTerminal terminal(12, 80);
  TerminalModel model(12, 80, U'z');
  boot_on(terminal);
  clear_like_the_console();
  for (int row = 0; row < 24; ++row) store_text(row, 0, numbered_line(row));
  store_text(24, 0, "STATUS");
  platform::set_cursor_position(0, 23, 0);
  model.feed(terminal.drain());
  model.reset_counts();
  platform::scroll_window_up(1, 0x07, 0, 0, 23, 79);
  model.feed(terminal.drain());
  EXPECT_EQ(model.scrolls, 1);
  EXPECT_EQ(model.glyphs, 0) << "the terminal's scrolling moved every row";
  expect_screen_shown(model, "rows 13-24 scrolled", 12);
  platform::set_cursor_position(0, 24, 0);
  platform::scroll_window_up(1, 0x07, 0, 0, 23, 79);
  model.feed(terminal.drain());
  EXPECT_EQ(model.bottom, 10) << "the terminal's last row shows screen row 25";
  EXPECT_EQ(utf8(model.grid[11].substr(0, 6)), "STATUS");
  expect_screen_shown(model, "rows 14-25, the window scrolled", 13);
}

TEST_F(PresenterTest, AGlyphDrawnBeforeTheViewMovedGoesWhereNoCellWasWritten) {
  PseudoTerminal terminal(12, 80);
  TerminalModel model(12, 80, U'z');
  boot_on(terminal);
  store_text(20, 0, "AB");
  platform::set_cursor_position(0, 20, 0);
  model.feed(terminal.drain());
  EXPECT_EQ(utf8(model.grid[11].substr(0, 3)), "ABz");
  platform::set_cursor_position(0, 0, 0);
  model.feed(terminal.drain());
  EXPECT_EQ(utf8(model.grid[11]), "  " + std::string(78, 'z'));
  EXPECT_EQ(utf8(model.grid[0]), std::string(80, 'z'))
      << "cells never written keep the old contents";
}

TEST_F(PresenterTest, ResizedToASmallerTerminalShowsTheViewThatHoldsTheCursor) {
  PseudoTerminal terminal(25, 80);
  boot_on(terminal);
  program_screen();
  terminal.drain();
  terminal.resize(12, 80);
  TerminalModel model(12, 80, U'z');
  platform::set_cursor_position(0, 20, 0);
  model.feed(terminal.drain());
  expect_screen_shown(model, "after the resize", 9);
  EXPECT_EQ(model.row, 11);
  EXPECT_EQ(model.scrolls, 0) << "drawn afresh, what the terminal held unknown";
}

// At the end the cursor shows at the print position in the view; the print
// position below the record is the terminal's last row, for the shell's
// prompt.
TEST_F(PresenterTest, EndOnASmallerTerminalShowsTheCursorAtThePrintPosition) {
  struct Case {
    int rows;
    int columns;
    int top;
  };
  for (const Case& c :
       {Case{24, 80, 0}, Case{15, 60, 9}, Case{10, 40, 14}, Case{1, 1, 23}, Case{12, 120, 12}}) {
    PseudoTerminal terminal(c.rows, c.columns);
    TerminalModel model(c.rows, c.columns, U'z');
    boot_on(terminal);
    program_screen();
    platform::set_cursor_type(0x2707);
    platform::posix::finish_presenter();
    model.feed(terminal.drain());
    const std::string size = size_name(c.rows, c.columns);
    expect_screen_shown(model, size.c_str(), c.top);
    EXPECT_TRUE(model.cursor_visible) << size;
    EXPECT_EQ(model.row, 23 - c.top) << size;
    EXPECT_EQ(model.column, 0) << size;
    EXPECT_EQ(model.top, 0) << size;
    EXPECT_EQ(model.bottom, c.rows - 1) << size << ": no scroll region left";
    EXPECT_TRUE(model.autowrap) << size;
    EXPECT_TRUE(model.unknown.empty()) << size;
  }
}

// A line end after the return prompt on the last screen row scrolls the whole
// screen, but the print position stops at the text window's bottom row, which
// now holds the prompt: the shell's output must not land on the prompt's text.
TEST_F(PresenterTest, EndWithTextFromTheCursorOnGoesToANewLine) {
  const std::string prompt = "Hit any key to return to system";
  struct Case {
    int rows;
    int columns;
    int top;
    int column;  // the print position's, on the prompt's row
    bool new_line;
  };
  const Case cases[] = {{25, 80, 0, 0, true},  {12, 80, 13, 0, true},   {25, 60, 0, 0, true},
                        {25, 80, 0, 10, true}, {12, 80, 13, 31, false}, {25, 80, 0, 31, false}};
  for (const Case& c : cases) {
    PseudoTerminal terminal(c.rows, c.columns);
    TerminalModel model(c.rows, c.columns, U'z');
    boot_on(terminal);
    clear_like_the_console();
    platform::set_cursor_position(0, 24, 0);
    for (char byte : "File not found\r\n\r\n" + prompt + "\r\n")
      platform::posix::teletype_output(static_cast<std::uint8_t>(byte));
    platform::set_cursor_position(0, 23, static_cast<std::uint8_t>(c.column));
    platform::posix::finish_presenter();
    model.feed(terminal.drain());
    const std::string when = size_name(c.rows, c.columns) + ", column " + std::to_string(c.column);
    const int prompt_row = 23 - c.top;
    EXPECT_EQ(utf8(model.grid[prompt_row].substr(0, 10)), prompt.substr(0, 10)) << when;
    EXPECT_EQ(model.row, prompt_row + (c.new_line ? 1 : 0)) << when;
    EXPECT_EQ(model.column, c.new_line ? 0 : c.column) << when;
    if (c.new_line) {
      EXPECT_EQ(utf8(model.grid[model.row]).find_first_not_of(' '), std::string::npos) << when;
    }
  }
}

TEST_F(PresenterTest, ResizedTerminalIsDrawnAfresh) {
  PseudoTerminal terminal(25, 80);
  boot_on(terminal);
  program_screen();
  terminal.drain();
  terminal.resize(25, 100);
  TerminalModel model(25, 100, U'z');
  platform::set_cursor_position(0, 23, 0);
  model.feed(terminal.drain());
  expect_screen_shown(model, "after the resize");
}

// --- A real terminal ------------------------------------------------------------

std::string right_trimmed(std::string line) {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\n')) line.pop_back();
  return line;
}

// Inside the tmux pane only: the program's screen drawn in the pane (the
// controlling terminal: standard output goes to a file). It is registered
// there alone, so that no list of this program's tests holds it.
class ProgramScreenInThePane : public ::testing::Test {
 public:
  void TestBody() override {
    use_xterm_in_utf8();
    platform::posix::MachineSetup setup;
    setup.present_on_terminal = true;
    platform::posix::boot(setup);
    program_screen();
    platform::posix::finish_presenter();
  }
};

[[maybe_unused]] const bool kInThePane =
    std::getenv("TAMRIX_PRESENTER_SCENARIO") != nullptr &&
    ::testing::RegisterTest("PresenterScenario", "ProgramScreenInThePane", nullptr, nullptr,
                            __FILE__, __LINE__,
                            []() -> ProgramScreenInThePane* { return new ProgramScreenInThePane; });

TEST(PresenterInTmux, PaneSmallerThanThePcScreen) {
  ASSERT_FALSE(shell_output("command -v tmux").empty()) << "tmux is missing";
  char executable[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", executable, sizeof executable - 1), 0);
  const std::string socket = "tamrix_presenter_" + std::to_string(getpid());
  const std::string tmux = "tmux -u -f /dev/null -L " + socket;
  const std::string log = "/tmp/" + socket + ".log";
  const std::string scenario = "TAMRIX_PRESENTER_SCENARIO=1 '" + std::string(executable) +
                               "' --gtest_filter=PresenterScenario.* >" + log +
                               " 2>&1; printf PROMPT; " + tmux + " wait-for -S " + socket +
                               "; sleep 100";
  shell_output(tmux + " new-session -d -x 60 -y 15 \"" + scenario + "\"");
  shell_output("timeout 60 " + tmux + " wait-for " + socket);
  const std::string pane = shell_output(tmux + " capture-pane -p");
  const std::string cursor =
      shell_output(tmux + " display-message -p '#{cursor_y} #{cursor_x} #{cursor_flag}'");
  shell_output(tmux + " kill-server 2>/dev/null");
  std::remove(log.c_str());

  platform::posix::boot({});
  program_screen();
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = pane.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(pane.substr(start, end - start));
  }
  ASSERT_EQ(lines.size(), 15u) << pane;
  // The pane shows screen rows 10-24, the print position (row 24) on its last
  // row, where the shell's prompt comes.
  for (int row = 0; row < 14; ++row) {
    EXPECT_EQ(right_trimmed(lines[row]), right_trimmed(utf8(memory_row(row + 9, 60))))
        << "pane row " << row + 1;
  }
  EXPECT_EQ(right_trimmed(lines[14]), "PROMPT") << "the prompt on the print position's row";
  EXPECT_EQ(cursor, "14 6 1\n") << "row, column, visible";
}

}  // namespace
