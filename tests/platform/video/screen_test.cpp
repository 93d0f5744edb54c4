// The text screen model: cells, colours, cursor, wrap and scroll.
#include "platform/video/screen.h"

#include <gtest/gtest.h>

#include "platform/core/errors.h"

namespace kp {
namespace {

class ScreenTest : public ::testing::Test {
 protected:
  std::unique_ptr<VideoMemory> video = VideoMemory::in_process();
  Screen screen{*video, nullptr};
};

TEST_F(ScreenTest, PrintWritesCellsInCurrentColoursAndMovesCursor) {
  screen.color(14, 1);
  screen.locate(3, 10);
  screen.print("AB");
  EXPECT_EQ(screen.char_at(3, 10), 'A');
  EXPECT_EQ(screen.char_at(3, 11), 'B');
  EXPECT_EQ(screen.attr_at(3, 10), 0x1E);
  EXPECT_EQ(screen.cursor_row(), 3);
  EXPECT_EQ(screen.cursor_col(), 12);
}

TEST_F(ScreenTest, BlinkingForegroundSetsBlinkBit) {
  screen.color(30, 4);  // blinking yellow on red
  screen.locate(1, 1);
  screen.print("X");
  EXPECT_EQ(screen.attr_at(1, 1), 0x80 | 0x40 | 14);
}

TEST_F(ScreenTest, TextEndingAtColumn80OfRow25DoesNotScroll) {
  screen.locate(1, 1);
  screen.print("top");
  screen.locate(25, 79);
  screen.print("\xDC\xD9");
  EXPECT_EQ(screen.char_at(1, 1), 't');
  EXPECT_EQ(screen.char_at(25, 80), 0xD9);
}

TEST_F(ScreenTest, WrapPastColumn80AndLineBreakOnRow25Scroll) {
  screen.locate(1, 1);
  screen.print("top");
  screen.locate(24, 79);
  screen.print("abc");  // c wraps to row 25 column 1
  EXPECT_EQ(screen.char_at(25, 1), 'c');
  screen.print("", true);  // line break on row 25 scrolls
  EXPECT_EQ(screen.char_at(24, 1), 'c');
  EXPECT_EQ(screen.char_at(25, 1), ' ');
  EXPECT_EQ(screen.char_at(1, 1), ' ');  // "top" was on row 1 and scrolled off
  EXPECT_EQ(screen.cursor_row(), 25);
  EXPECT_EQ(screen.cursor_col(), 1);
}

TEST_F(ScreenTest, BadCoordinatesAndColoursAreErrors) {
  for (auto [row, col] : {std::pair{26, 1}, std::pair{1, 81}, std::pair{0, 5}}) {
    EXPECT_THROW(screen.locate(row, col), DosError) << row << "," << col;
  }
  EXPECT_THROW(screen.color(32), DosError);
  EXPECT_THROW(screen.color(1, 16), DosError);
  EXPECT_THROW((void)screen.char_at(26, 1), DosError);
}

TEST_F(ScreenTest, UnknownCellsReadAsSpaceUntilWritten) {
  screen.locate(25, 8);
  screen.print("A");
  video->mark_unknown();
  EXPECT_EQ(screen.char_at(25, 8), ' ');
  screen.locate(25, 8);
  screen.print("A");
  EXPECT_EQ(screen.char_at(25, 8), 'A');
}

TEST_F(ScreenTest, BrightBackgroundShowsItsDarkForm) {
  screen.color(14, 12);  // yellow on bright red: a cell shows yellow on red
  screen.locate(12, 31);
  screen.print("P");
  EXPECT_EQ(screen.attr_at(12, 31), 0x4E);
}

TEST_F(ScreenTest, ClsFillsWithCurrentBackgroundAndHomes) {
  screen.color(15, 1);
  screen.cls();
  EXPECT_EQ(screen.attr_at(12, 40), 0x1F);
  EXPECT_EQ(screen.cursor_row(), 1);
  EXPECT_EQ(screen.cursor_col(), 1);
}

}  // namespace
}  // namespace kp
