// The terminal mirror reads a cell back as the same PC colour whichever colour form the
// bytes used, and answers a cursor position query as a terminal does.
#include "e2e/terminal_mirror.h"

#include <gtest/gtest.h>

#include <string>

namespace kp::e2e {
namespace {

TEST(TerminalMirrorTest, EveryColourFormReadsAsThePcColour) {
  struct Case {
    const char* sgr;
    int fg;
    int bg;
  };
  const Case cases[] = {
      {"\x1b[34;41m", 1, 4},                            // ANSI order: blue, red
      {"\x1b[93;46m", 14, 3},                           // bright yellow on cyan
      {"\x1b[38;5;4;48;5;2m", 1, 2},                    // 256 colours, the first sixteen
      {"\x1b[38;5;63;48;5;130m", 9, 6},                 // the cube: nearest VGA colour
      {"\x1b[38;2;255;255;85;48;2;170;85;0m", 14, 6},   // direct colour, VGA exact
      {"\x1b[38;2;250;250;90;48;2;160;90;10m", 14, 6},  // direct colour, near VGA
      {"\x1b[0m", -1, -1},                              // the terminal's defaults
      {"\x1b[0;7;34;47m", 7, 1},                        // reverse video swaps them
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.sgr + 1));
    TerminalMirror term(25, 80);
    term.feed(std::string(c.sgr) + "X");
    const TerminalMirror::Cell cell = term.cell(1, 1);
    EXPECT_EQ(cell.ch, U'X');
    EXPECT_EQ(cell.fg, c.fg);
    EXPECT_EQ(cell.bg, c.bg);
  }
}

TEST(TerminalMirrorTest, AnswersTheCursorQueryAndKeepsMouseAndCursorModes) {
  TerminalMirror term(30, 100);
  std::string replies;
  term.set_reply([&](std::string_view r) { replies += r; });
  term.feed("\x1b[12;34H\x1b[6n\x1b[?25l\x1b[?1000h\x1b[?1002h\x1b[?1006h");
  EXPECT_EQ(replies, "\x1b[12;34R");
  EXPECT_EQ(term.cursor_row(), 12);
  EXPECT_EQ(term.cursor_col(), 34);
  EXPECT_FALSE(term.cursor_visible());
  EXPECT_TRUE(term.mouse_reporting());
  term.feed("\x1b[?1006l\x1b[?1003l\x1b[?1002l\x1b[?1000l\x1b[?25h");
  EXPECT_FALSE(term.mouse_reporting());
  EXPECT_TRUE(term.cursor_visible());
}

}  // namespace
}  // namespace kp::e2e
