// The presenter on the terminals a BBS meets: the screen in the character set
// of the locale (or TAMRIX_CHARSET), byte for byte; on terminfo terminals only
// the sequences that `tput` gives for them, the screen still right; the basic
// ANSI set for a terminal that terminfo does not know; and lines without any
// escape sequence for a terminal without cursor addressing.
#include <gtest/gtest.h>
#include <iconv.h>
#include <termios.h>

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/posix/core.h"
#include "platform/posix/presenter.h"
#include "platform/posix/video.h"
#include "tests/support/run_to_exit.h"
#include "tests/support/screen_scenes.h"
#include "tests/support/terminal_model.h"
#include "tests/support/terminfo_sequences.h"

namespace {

using tamrix::test::clear_like_the_console;
using tamrix::test::has_entry;
using tamrix::test::hex;
using tamrix::test::memory_row;
using tamrix::test::program_screen;
using tamrix::test::PseudoTerminal;
using tamrix::test::Sequence;
using tamrix::test::sequences_used;
using tamrix::test::store_text;
using tamrix::test::TerminalModel;
using tamrix::test::tput;
using tamrix::test::tput_flag;
using tamrix::test::tput_sequences;
using tamrix::test::uses;
using tamrix::test::utf8;

struct Setting {
  const char* name;
  const char* value;
};

// The variables that choose the terminal and its character set: all unset,
// then the given ones set.
void set_environment(const std::vector<Setting>& settings) {
  for (const char* name : {"TERM", "LC_ALL", "LC_CTYPE", "LANG", "TAMRIX_CHARSET"}) unsetenv(name);
  for (const Setting& setting : settings) setenv(setting.name, setting.value, 1);
}

void boot_on(const PseudoTerminal& terminal) {
  platform::posix::boot(tamrix::test::presenting_on(terminal.slave()));
}

class TerminalKindsTest : public ::testing::Test {
 protected:
  void TearDown() override { platform::posix::boot({}); }
};

// The bytes of the output with every escape sequence left out.
std::string without_sequences(const std::string& bytes) {
  std::string text;
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    if (bytes[at] != '\033') {
      text += bytes[at];
    } else if (at + 1 < bytes.size() && bytes[at + 1] == '[') {
      at += 2;
      while (at < bytes.size() && (bytes[at] < 0x40 || bytes[at] > 0x7E)) ++at;
    } else {
      at += bytes[at + 1] == '(' ? 2 : 1;
    }
  }
  return text;
}

// --- Character sets -------------------------------------------------------------

// The glyphs of the control codes, which iconv maps to the controls
// themselves.
constexpr char32_t kControlGlyphs[32] = {
    U' ',      U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC'};

std::string iconv_cp437_to_utf8(unsigned char byte) {
  const iconv_t converter = iconv_open("UTF-8", "CP437");
  if (converter == reinterpret_cast<iconv_t>(-1)) return "?";
  char in[1] = {static_cast<char>(byte)};
  char out[8] = {};
  char* in_at = in;
  char* out_at = out;
  std::size_t in_left = 1;
  std::size_t out_left = sizeof out;
  iconv(converter, &in_at, &in_left, &out_at, &out_left);
  iconv_close(converter);
  return std::string(out, static_cast<std::size_t>(out_at - out));
}

// Every byte's glyph in UTF-8, in byte order.
std::string all_glyphs_in_utf8() {
  std::string bytes;
  for (int byte = 0; byte < 256; ++byte) {
    if (byte < 0x20) {
      bytes += utf8(std::u32string(1, kControlGlyphs[byte]));
    } else if (byte == 0x7F) {
      bytes += utf8(U"\u2302");
    } else {
      bytes += iconv_cp437_to_utf8(static_cast<unsigned char>(byte));
    }
  }
  return bytes;
}

// Every byte as the PC's own byte; a control code as '?', byte 0 as a blank.
std::string all_glyphs_in_cp437() {
  std::string bytes;
  for (int byte = 0; byte < 256; ++byte) {
    if (byte == 0) {
      bytes += ' ';
    } else if (byte < 0x20 || byte == 0x7F) {
      bytes += '?';
    } else {
      bytes += static_cast<char>(byte);
    }
  }
  return bytes;
}

// What the terminal gets for a screen holding every byte, 0 to 255, from the
// first cell on.
std::string every_byte_shown() {
  PseudoTerminal terminal(25, 80);
  boot_on(terminal);
  for (int byte = 0; byte < 256; ++byte) {
    const auto character = static_cast<std::uint8_t>(byte);
    platform::store_cells(0, static_cast<std::uint16_t>(byte), &character, 1, 0x07);
  }
  platform::posix::present_screen();
  return without_sequences(terminal.drain());
}

TEST_F(TerminalKindsTest, EveryByteGoesOutInTheCharacterSetOfTheLocaleOrTheSetting) {
  const std::string utf8_bytes = all_glyphs_in_utf8();
  const std::string cp437_bytes = all_glyphs_in_cp437();
  struct Case {
    const char* name;
    std::vector<Setting> settings;
    bool utf8;
  };
  const Case cases[] = {
      {"no locale set", {}, false},
      {"LC_ALL=C", {{"LC_ALL", "C"}}, false},
      {"LC_ALL=POSIX", {{"LC_ALL", "POSIX"}}, false},
      {"LC_ALL=C.UTF-8", {{"LC_ALL", "C.UTF-8"}}, true},
      {"LANG=C.UTF-8", {{"LANG", "C.UTF-8"}}, true},
      {"LC_CTYPE=C.UTF-8 over LANG=C", {{"LANG", "C"}, {"LC_CTYPE", "C.UTF-8"}}, true},
      {"LC_CTYPE=C over LANG=C.UTF-8", {{"LANG", "C.UTF-8"}, {"LC_CTYPE", "C"}}, false},
      {"LC_ALL=C over LC_CTYPE=C.UTF-8", {{"LC_CTYPE", "C.UTF-8"}, {"LC_ALL", "C"}}, false},
      {"a UTF-8 locale not installed", {{"LANG", "xx_YY.UTF-8"}}, true},
      {"a utf8 locale not installed, with a modifier", {{"LANG", "xx_YY.utf8@euro"}}, true},
      {"a Latin-1 locale not installed", {{"LANG", "xx_YY.ISO-8859-1"}}, false},
      {"TAMRIX_CHARSET=cp437 over UTF-8",
       {{"LC_ALL", "C.UTF-8"}, {"TAMRIX_CHARSET", "cp437"}},
       false},
      {"TAMRIX_CHARSET=CP437", {{"LC_ALL", "C.UTF-8"}, {"TAMRIX_CHARSET", "CP437"}}, false},
      {"TAMRIX_CHARSET=IBM437", {{"LC_ALL", "C.UTF-8"}, {"TAMRIX_CHARSET", "IBM437"}}, false},
      {"TAMRIX_CHARSET=utf-8 over C", {{"LC_ALL", "C"}, {"TAMRIX_CHARSET", "utf-8"}}, true},
      {"TAMRIX_CHARSET=UTF8", {{"TAMRIX_CHARSET", "UTF8"}}, true},
      {"TAMRIX_CHARSET=Utf-8", {{"TAMRIX_CHARSET", "Utf-8"}}, true},
      {"an unknown TAMRIX_CHARSET leaves it to the locale",
       {{"LC_ALL", "C.UTF-8"}, {"TAMRIX_CHARSET", "latin1"}},
       true},
      {"an empty TAMRIX_CHARSET leaves it to the locale",
       {{"LC_ALL", "C"}, {"TAMRIX_CHARSET", ""}},
       false},
  };
  for (const Case& c : cases) {
    std::vector<Setting> settings = c.settings;
    settings.push_back({"TERM", "xterm-256color"});
    set_environment(settings);
    const std::string shown = every_byte_shown();
    const std::string& expected = c.utf8 ? utf8_bytes : cp437_bytes;
    EXPECT_EQ(shown, expected) << c.name << "\nexpected " << hex(expected) << "\nshown    "
                               << hex(shown);
    EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C") << c.name << ": the process's locale";
  }
}

// --- Terminals that terminfo knows ------------------------------------------------

// A screen that needs every kind of drawing: the program's screen (clear,
// scrolls in the text window, a status row, the hidden cursor), a run of
// blanks in a row of text, the whole screen scrolled by the teletype, the end.
std::string every_kind_of_drawing(PseudoTerminal& terminal, TerminalModel& model) {
  boot_on(terminal);
  program_screen();
  store_text(5, 0, std::string(80, '#'));
  platform::set_cursor_position(0, 6, 0);
  store_text(5, 10, std::string(20, ' '));
  platform::set_cursor_position(0, 24, 0);
  for (char c : std::string("one\r\ntwo\r\nthree"))
    platform::posix::teletype_output(static_cast<std::uint8_t>(c));
  platform::set_cursor_type(0x2707);
  platform::posix::finish_presenter();
  const std::string bytes = terminal.drain();
  model.feed(bytes);
  return bytes;
}

void expect_whole_screen_shown(const TerminalModel& model, const std::string& when) {
  for (int row = 0; row < 25; ++row) {
    EXPECT_EQ(utf8(model.grid[row]), utf8(memory_row(row, 80))) << when << ", row " << row + 1;
  }
}

class TerminfoTerminalTest : public TerminalKindsTest,
                             public ::testing::WithParamInterface<const char*> {};

TEST_P(TerminfoTerminalTest, UsesOnlyItsOwnSequencesAndShowsTheScreen) {
  const std::string term = GetParam();
  if (!has_entry(term)) GTEST_SKIP() << "no terminfo entry for " << term;
  set_environment({{"TERM", term.c_str()}, {"LC_ALL", "C.UTF-8"}});
  const std::vector<Sequence> sequences = tput_sequences(term);
  PseudoTerminal terminal(25, 80);
  TerminalModel model(25, 80, U'z');
  model.wraps_at_once = !tput_flag(term, "xenl");
  const std::string bytes = every_kind_of_drawing(terminal, model);
  const std::vector<std::string> used = sequences_used(bytes, sequences);
  for (const std::string& name : used) {
    EXPECT_EQ(name.rfind("unknown", 0), std::string::npos) << term << ": " << name;
  }
  expect_whole_screen_shown(model, term);
  EXPECT_EQ(model.outside_pc_screen, 0) << term;
  EXPECT_EQ(model.bottom, 24) << term << ": no scroll region left";
  EXPECT_EQ(model.row, 24) << term;
  EXPECT_TRUE(model.unknown.empty()) << term << ": " << model.unknown.front();
  // What it has, it is given where it helps.
  EXPECT_EQ(uses(used, "csr 11 22"), !tput(term, "csr 1 2").empty()) << term;
  EXPECT_EQ(uses(used, "ech 11"), !tput(term, "ech 1").empty()) << term;
  EXPECT_EQ(uses(used, "civis"), !tput(term, "civis").empty()) << term;
  EXPECT_EQ(uses(used, "rmam"), !tput(term, "rmam").empty()) << term;
  EXPECT_EQ(uses(used, "sgr0"), !tput(term, "sgr0").empty()) << term;
  EXPECT_TRUE(model.cursor_visible) << term;
  EXPECT_TRUE(model.autowrap) << term;
}

// The terminals of BBS callers and sysops: xterm and tmux, the VT100 (no
// ech), ANSI (no scroll region, no cursor hiding, no deferred wrap), and the
// PC consoles and ANSI.SYS of ncurses-term.
INSTANTIATE_TEST_SUITE_P(Terminals, TerminfoTerminalTest,
                         ::testing::Values("xterm-256color", "tmux-256color", "screen", "vt100",
                                           "ansi", "linux", "pc3", "ansi.sys", "ansi80x25"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name;
                           for (const char* c = info.param; *c != '\0'; ++c) {
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           }
                           return name;
                         });

TEST_F(TerminalKindsTest, UnknownTerminalGetsTheBasicAnsiSet) {
  set_environment({{"TERM", "tamrix-no-such-terminal"}, {"LC_ALL", "C.UTF-8"}});
  const std::vector<Sequence> basic = {
      {"cup", std::regex(R"(\x1b\[[0-9]+;[0-9]+H)")}, {"home", std::regex(R"(\x1b\[H)")},
      {"erase display", std::regex(R"(\x1b\[2J)")},   {"erase line", std::regex(R"(\x1b\[K)")},
      {"normal", std::regex(R"(\x1b\[0m)")},
  };
  PseudoTerminal terminal(25, 80);
  TerminalModel model(25, 80, U'z');
  model.wraps_at_once = true;
  const std::string bytes = every_kind_of_drawing(terminal, model);
  for (const std::string& name : sequences_used(bytes, basic)) {
    EXPECT_EQ(name.rfind("unknown", 0), std::string::npos) << name;
  }
  expect_whole_screen_shown(model, "basic ANSI");
  EXPECT_EQ(model.region_sets, 0);
}

// A terminal that wraps at once and cannot stop wrapping would scroll at a
// glyph in its last cell: that one cell stays as it is, and nothing moves.
TEST_F(TerminalKindsTest, LastCellOfATerminalThatWouldScrollIsLeftAlone) {
  struct Case {
    const char* term;
    bool last_cell_drawn;
  };
  for (const Case& c : {Case{"ansi", false}, Case{"tamrix-no-such-terminal", false},
                        Case{"xterm-256color", true}, Case{"screen", true}}) {
    set_environment({{"TERM", c.term}, {"LC_ALL", "C.UTF-8"}});
    PseudoTerminal terminal(25, 80);
    TerminalModel model(25, 80, U'z');
    model.wraps_at_once = !tput_flag(c.term, "xenl");
    boot_on(terminal);
    clear_like_the_console();
    store_text(0, 0, "FIRST ROW");
    store_text(24, 0, std::string(79, '-') + "X");
    platform::set_cursor_position(0, 1, 0);
    model.feed(terminal.drain());
    EXPECT_EQ(model.scrolls, 0) << c.term;
    EXPECT_EQ(utf8(model.grid[0].substr(0, 9)), "FIRST ROW") << c.term;
    EXPECT_EQ(utf8(model.grid[24].substr(0, 79)), std::string(79, '-')) << c.term;
    EXPECT_EQ(model.grid[24][79] == U'X', c.last_cell_drawn) << c.term;
    platform::posix::finish_presenter();
  }
}

// A terminal that cannot scroll a part of itself gets the moved rows drawn
// anew; all of it at its last row it scrolls with line feeds.
TEST_F(TerminalKindsTest, TerminalWithoutAScrollRegionRedrawsTheRowsThatMoved) {
  set_environment({{"TERM", "ansi"}, {"LC_ALL", "C.UTF-8"}});
  PseudoTerminal terminal(25, 80);
  TerminalModel model(25, 80, U'z');
  model.wraps_at_once = true;
  boot_on(terminal);
  clear_like_the_console();
  for (int row = 0; row < 24; ++row) store_text(row, 0, tamrix::test::numbered_line(row));
  store_text(24, 0, "STATUS");
  platform::set_cursor_position(0, 23, 0);
  model.feed(terminal.drain());
  model.reset_counts();
  platform::scroll_window_up(1, 0x07, 0, 0, 23, 79);
  model.feed(terminal.drain());
  EXPECT_EQ(model.scrolls, 0);
  EXPECT_EQ(model.region_sets, 0);
  expect_whole_screen_shown(model, "the text window scrolled");
  model.reset_counts();
  platform::set_cursor_position(0, 24, 6);
  platform::posix::teletype_output('\r');
  platform::posix::teletype_output('\n');
  platform::posix::present_screen();
  model.feed(terminal.drain());
  EXPECT_EQ(model.scrolls, 1) << "the whole terminal scrolls at its last row";
  expect_whole_screen_shown(model, "the whole screen scrolled");
}

// --- Terminals without cursor addressing: lines -------------------------------------

// The console's write-line: the text stored at the print position, then the
// line end, which moves the cursor to the next row or scrolls the window.
void write_line(const std::string& text) {
  const tamrix::test::CursorState cursor = tamrix::test::cursor_state();
  store_text(cursor.row, cursor.column, text);
  if (cursor.row == 23) {
    platform::scroll_window_up(1, 0x07, 0, 0, 23, 79);
    platform::set_cursor_position(0, 23, 0);
  } else {
    platform::set_cursor_position(0, static_cast<std::uint8_t>(cursor.row + 1), 0);
  }
}

void teletype(const std::string& bytes) {
  for (unsigned char byte : bytes) platform::posix::teletype_output(byte);
}

std::string lines_of(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

struct LinesTerminal {
  const char* name;
  std::vector<Setting> settings;
  bool utf8;
};

void PrintTo(const LinesTerminal& terminal, std::ostream* out) {
  *out << terminal.name;
}

class LinesTest : public TerminalKindsTest, public ::testing::WithParamInterface<LinesTerminal> {
 protected:
  void SetUp() override { set_environment(GetParam().settings); }
};

TEST_P(LinesTest, RowsGoOutAsLinesInOrderOnceEach) {
  PseudoTerminal terminal(25, 80);
  boot_on(terminal);
  clear_like_the_console();
  platform::set_cursor_type(0x2707);
  std::vector<std::string> expected;
  for (const char* line : {"", "Banner", "", "second part   with blanks", "", ""}) {
    write_line(line);
    expected.push_back(line);
  }
  // Thirty lines more: the text window scrolls.
  for (int n = 0; n < 30; ++n) {
    write_line("line " + std::to_string(n));
    expected.push_back("line " + std::to_string(n));
  }
  // A record longer than the row runs on into the next, as the console
  // writes it: the row filled, a line end, the rest.
  const std::string record = std::string(79, 'r') + "Rest of it";
  write_line(record.substr(0, 80));
  write_line(record.substr(80));
  expected.push_back(std::string(79, 'r') + "R");
  expected.push_back("est of it");
  // The report and the prompt through DOS, the prompt shown while a key is
  // awaited, then the end.
  teletype("\r\nFile not found in module X\r\n\r\nHit any key");
  platform::posix::present_screen();
  const std::string before_key = terminal.drain();
  platform::posix::finish_presenter();
  const std::string after_key = terminal.drain();
  expected.insert(expected.end(), {"", "File not found in module X", "", "Hit any key"});
  const std::string all = before_key + after_key;
  EXPECT_EQ(all, lines_of(expected)) << hex(all);
  EXPECT_EQ(before_key.substr(before_key.size() - 11), "Hit any key") << "shown while awaited";
  EXPECT_EQ(all.find('\033'), std::string::npos);
}

TEST_P(LinesTest, ClearThatVisitsTheLastRowLeavesNoEmptyLines) {
  PseudoTerminal terminal(25, 80);
  boot_on(terminal);
  clear_like_the_console();
  write_line("first");
  clear_like_the_console();
  write_line("after the clear");
  platform::posix::finish_presenter();
  EXPECT_EQ(terminal.drain(), lines_of({"first", "after the clear"}));
}

// Only the rows the cursor passes become lines: a status row written below
// the cursor never goes out; a row the cursor comes back to sends only what
// it gained, in its column.
TEST_P(LinesTest, RowsTheCursorDoesNotPassStayOutOfTheLines) {
  PseudoTerminal terminal(25, 80);
  boot_on(terminal);
  clear_like_the_console();
  store_text(24, 0, "STATUS");
  write_line("one");
  write_line("two");
  platform::set_cursor_position(0, 0, 3);
  store_text(0, 3, " more");
  platform::set_cursor_position(0, 2, 0);
  write_line("three");
  platform::posix::finish_presenter();
  EXPECT_EQ(terminal.drain(), lines_of({"one", "two", "    more", "three"}));
}

TEST_P(LinesTest, CharacterSetAppliesToTheLines) {
  PseudoTerminal terminal(25, 80);
  boot_on(terminal);
  clear_like_the_console();
  write_line("\xC4\xB3\x01 x");
  platform::posix::finish_presenter();
  EXPECT_EQ(terminal.drain(), GetParam().utf8 ? "\u2500\u2502\u263A x\r\n" : "\xC4\xB3? x\r\n");
}

// Whether or not the terminal's driver turns LF into CR LF, the terminal gets
// CR LF: no doubled CR.
TEST_P(LinesTest, LinesEndInOneCrLfWhateverTheDriverDoes) {
  for (const bool driver_adds_cr : {true, false}) {
    PseudoTerminal terminal(25, 80);
    termios settings{};
    ASSERT_EQ(tcgetattr(terminal.slave(), &settings), 0);
    if (driver_adds_cr) {
      settings.c_oflag |= OPOST | ONLCR;
    } else {
      settings.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
    }
    ASSERT_EQ(tcsetattr(terminal.slave(), TCSANOW, &settings), 0);
    boot_on(terminal);
    clear_like_the_console();
    write_line("one");
    write_line("two");
    platform::posix::finish_presenter();
    EXPECT_EQ(terminal.drain(), "one\r\ntwo\r\n") << "driver adds CR: " << driver_adds_cr;
  }
}

TEST_P(LinesTest, NothingGoesOutBeforeTheProgramWrites) {
  PseudoTerminal terminal(25, 80);
  boot_on(terminal);
  clear_like_the_console();
  platform::set_cursor_type(0x2707);
  platform::posix::finish_presenter();
  EXPECT_EQ(terminal.drain(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, LinesTest,
    ::testing::Values(LinesTerminal{"DumbInCp437", {{"TERM", "dumb"}}, false},
                      LinesTerminal{"DumbInUtf8", {{"TERM", "dumb"}, {"LC_ALL", "C.UTF-8"}}, true},
                      LinesTerminal{"TermUnsetInUtf8", {{"LC_ALL", "C.UTF-8"}}, true},
                      LinesTerminal{"TermEmpty", {{"TERM", ""}}, false}),
    [](const ::testing::TestParamInfo<LinesTerminal>& info) {
      return std::string(info.param.name);
    });

}  // namespace
