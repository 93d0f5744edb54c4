// The ANSI.SYS-style console: colours, cursor movement, erasing and control bytes land in
// the screen cells; sequences it does not know change nothing.
#include "kpdos/ansi_console.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace kp {
namespace {

class AnsiConsoleTest : public ::testing::Test {
 protected:
  std::unique_ptr<VideoMemory> video = VideoMemory::in_process();
  Screen screen{*video, nullptr};
  int bells = 0;
  AnsiConsole console{screen, [this] { ++bells; }};
};

struct ColourCase {
  const char* bytes;
  int attribute;  // of the next character written
};

TEST_F(AnsiConsoleTest, SelectGraphicRenditionSetsPcColours) {
  const ColourCase cases[] = {
      {"\x1b[32;40m", 0x02},              // green on black: the shell's prompt colour
      {"\x1b[36;40m", 0x03},              // cyan: the typed text after that prompt
      {"\x1b[31m", 0x04},                 // ANSI red is PC colour 4
      {"\x1b[34;47m", 0x71},              // ANSI blue is PC 1; white background
      {"\x1b[33m", 0x06},                 // ANSI yellow without bold is brown
      {"\x1b[1;33m", 0x0E},               // bold makes it the bright form (yellow)
      {"\x1b[5;37;44m", 0x97},            // blink bit, white on blue
      {"\x1b[7m", 0x70},                  // reverse of white on black
      {"\x1b[8;30;30m", 0x00},            // concealed: the boot-files prompt is invisible
      {"\x1b[44m\x1b[8m\x1b[37m", 0x11},  // concealed holds through a later colour
      {"\x1b[1;31m\x1b[0m", 0x07},        // reset
      {"\x1b[1;31m\x1b[m", 0x07},         // no parameter is 0
      {"\x1b[;32m", 0x02},                // empty parameter is 0
      {"\x1b[4m", 0x07},                  // underline has no colour form
      {"\x1b[1;32m\x1b[22;39m", 0x0A},    // numbers ANSI.SYS does not know are ignored
  };
  for (const auto& c : cases) {
    screen.color(7, 0);
    console.write("\x1b[0m");
    screen.locate(1, 1);
    console.write(c.bytes);
    console.write("X");
    EXPECT_EQ(screen.attr_at(1, 1), c.attribute) << testing::PrintToString(std::string(c.bytes));
    EXPECT_EQ(screen.char_at(1, 1), 'X') << testing::PrintToString(std::string(c.bytes));
  }
}

TEST_F(AnsiConsoleTest, ColoursStartFromWhatTheScreenHolds) {
  screen.color(14, 1);  // a program left yellow on blue
  console.write("\x1b[40mX");
  EXPECT_EQ(screen.attr_at(1, 1), 0x0E);
}

struct CursorCase {
  const char* bytes;
  int row, col;  // where the X lands
};

TEST_F(AnsiConsoleTest, CursorSequencesMoveTheCursor) {
  const CursorCase cases[] = {
      {"\x1b[5;10H", 5, 10},
      {"\x1b[7;3f", 7, 3},
      {"\x1b[H", 1, 1},
      {"\x1b[12H", 12, 1},
      {"\x1b[99;99H", 25, 80},  // clamped to the screen
      {"\x1b[99999999999999;5H", 25, 5},
      {"\x1b[10;10H\x1b[2A\x1b[3C", 8, 13},
      {"\x1b[10;10H\x1b[B\x1b[D", 11, 9},  // no count is 1
      {"\x1b[10;10H\x1b[0D", 10, 9},       // a count of 0 is 1
      {"\x1b[2;2H\x1b[9A\x1b[9D", 1, 1},   // stops at the edges
      {"\x1b[3;4H\x1b[s\x1b[20;20H\x1b[u", 3, 4},
  };
  for (const auto& c : cases) {
    screen.cls();
    console.write(c.bytes);
    console.write("X");
    EXPECT_EQ(screen.char_at(c.row, c.col), 'X') << testing::PrintToString(std::string(c.bytes));
  }
}

TEST_F(AnsiConsoleTest, EraseDisplayClearsInCurrentColoursAndHomes) {
  console.write("\x1b[10;10Hold text\x1b[44m\x1b[2J");
  EXPECT_EQ(screen.char_at(10, 10), ' ');
  EXPECT_EQ(screen.attr_at(12, 40), 0x17);
  EXPECT_EQ(screen.cursor_row(), 1);
  EXPECT_EQ(screen.cursor_col(), 1);
}

TEST_F(AnsiConsoleTest, EraseLineClearsFromTheCursorToTheEnd) {
  console.write("\x1b[3;1Habcdefgh\x1b[3;4H\x1b[K");
  EXPECT_EQ(screen.char_at(3, 3), 'c');
  EXPECT_EQ(screen.char_at(3, 4), ' ');
  EXPECT_EQ(screen.char_at(3, 8), ' ');
  EXPECT_EQ(screen.cursor_col(), 4);
}

TEST_F(AnsiConsoleTest, SequencesItDoesNotKnowChangeNothing) {
  const char* cases[] = {
      "\x1b[6n",                // cursor report: nothing to answer here
      "\x1b[?7h",               // wrap mode
      "\x1b[=3h",               // screen mode
      "\x1b[0;68;\"dir\";13p",  // key reassignment is never honoured
      "\x1b[1;2r",              // not an ANSI.SYS sequence
      "\x1b[12$q",              // intermediate byte
  };
  for (const char* bytes : cases) {
    screen.color(7, 0);
    screen.cls();
    console.write(bytes);
    console.write("X");
    EXPECT_EQ(screen.char_at(1, 1), 'X') << testing::PrintToString(std::string(bytes));
    EXPECT_EQ(screen.attr_at(1, 1), 0x07) << testing::PrintToString(std::string(bytes));
    EXPECT_EQ(screen.char_at(1, 2), ' ') << testing::PrintToString(std::string(bytes));
  }
}

TEST_F(AnsiConsoleTest, EscapeWithoutBracketIsDroppedAndARunawaySequenceEnds) {
  console.write("\x1bZ");
  EXPECT_EQ(screen.char_at(1, 1), 'Z');
  screen.cls();
  // A sequence that never ends is given up, and the screen stays usable.
  console.write("\x1b[" + std::string(500, ';'));
  console.write("\x1b[32mG");
  EXPECT_EQ(screen.char_at(1, 1), 'G');
  EXPECT_EQ(screen.attr_at(1, 1), 0x02);
}

TEST_F(AnsiConsoleTest, ASequenceMaySpanWrites) {
  console.write("\x1b");
  console.write("[3");
  console.write("2mG");
  EXPECT_EQ(screen.char_at(1, 1), 'G');
  EXPECT_EQ(screen.attr_at(1, 1), 0x02);
}

TEST_F(AnsiConsoleTest, ControlBytesActAsTheConsole) {
  console.write("AB\rC");
  EXPECT_EQ(screen.char_at(1, 1), 'C');
  EXPECT_EQ(screen.char_at(1, 2), 'B');
  console.write("\nD");  // line feed keeps the column
  EXPECT_EQ(screen.char_at(2, 2), 'D');
  console.write("\r\n\tT");
  EXPECT_EQ(screen.char_at(3, 9), 'T');
  console.write("\bU");
  EXPECT_EQ(screen.char_at(3, 9), 'U');
  console.write("\a");
  EXPECT_EQ(bells, 1);
  EXPECT_EQ(screen.char_at(3, 10), ' ');
  // An ESC cut by a control byte: the byte still acts.
  console.write("\x1b[3\r");
  EXPECT_EQ(screen.cursor_col(), 1);
}

}  // namespace
}  // namespace kp
