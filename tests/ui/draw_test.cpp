// Palette, boxes, shadows, alignment and the outer frame, read back by their cells.
#include "ui/draw.h"

#include <gtest/gtest.h>

#include "ui/ui_fixture.h"

namespace kp::test {
namespace {

TEST(Palette, EntriesPlainColoursAndTheBackgroundAreTellApart) {
  const Palette palette(kSampleColours, 9);
  EXPECT_EQ(palette.resolve(Entry::Text), 15);
  EXPECT_EQ(palette.resolve(Entry::Rules), 4);  // entry 2 holds colour 4
  EXPECT_EQ(palette.resolve(Plain{2}), 2);      // colour 2 itself
  EXPECT_EQ(palette.resolve(entry(11)), 3);
  EXPECT_EQ(palette.resolve(kBackground), 9);
  // A bright background shows as its dark form; a foreground of 16-31 blinks.
  EXPECT_EQ(palette.attr(Entry::Text, kBackground), make_attr(15, 1));
  EXPECT_EQ(palette.attr(Plain{28}, kBackground), 0x80 | 12 | (1 << 4));
}

TEST(CentredCol, DownAndHalvesToEven) {
  const struct {
    int length;
    Rounding rounding;
    int offset;
    int col;
    int width = kCols;
  } cases[] = {
      {10, Rounding::Down, 1, 36},
      {11, Rounding::Down, 1, 35},
      {75, Rounding::Down, 1, 3},
      {75, Rounding::HalfEven, 0, 2},  // 2.5 -> 2
      {73, Rounding::HalfEven, 0, 4},  // 3.5 -> 4
      {10, Rounding::HalfEven, 2, 37},
      {83, Rounding::HalfEven, 0, -2},  // -1.5 -> -2
      {81, Rounding::HalfEven, 0, 0},   // -0.5 -> 0
      {81, Rounding::Down, 0, -1},
      // The whole sum is rounded: 28.5 -> 28 and 29.5 -> 30 with the offset 1; a panel of
      // 50 columns from column 30: 51.5 -> 52.
      {25, Rounding::HalfEven, 1, 28},
      {23, Rounding::HalfEven, 1, 30},
      {7, Rounding::HalfEven, 30, 52, 50},
  };
  for (const auto& c : cases)
    EXPECT_EQ(centred_col(c.length, c.rounding, c.offset, c.width), c.col)
        << c.length << " " << static_cast<int>(c.rounding);
  EXPECT_EQ(right_aligned_col(5, 78), 74);
}

class DrawTest : public UiTest {};

TEST_F(DrawTest, FramesFromTheOneTable) {
  const struct {
    FrameStyle style;
    int corners[4];  // top-left, top-right, bottom-left, bottom-right
    int top, side, bottom;
  } cases[] = {
      {FrameStyle::Single, {218, 191, 192, 217}, 196, 179, 196},
      {FrameStyle::Double, {201, 187, 200, 188}, 205, 186, 205},
      {FrameStyle::Block, {223, 223, 219, 219}, 223, 219, ' '},
  };
  const Box box{3, 10, 6, 20};
  for (const auto& c : cases) {
    screen.cls();
    draw_frame(screen, box, c.style, 0x1e, 0x17);
    const ScreenText s = shown();
    EXPECT_EQ(s.ch(3, 10), c.corners[0]);
    EXPECT_EQ(s.ch(3, 20), c.corners[1]);
    EXPECT_EQ(s.ch(6, 10), c.corners[2]);
    EXPECT_EQ(s.ch(6, 20), c.corners[3]);
    EXPECT_EQ(s.ch(3, 15), c.top);
    EXPECT_EQ(s.ch(5, 10), c.side);
    EXPECT_EQ(s.ch(6, 15), c.bottom);
    EXPECT_EQ(s.attr(4, 10), 0x1e);
    EXPECT_EQ(s.attr(4, 15), 0x17);  // the inside cleared in its colour
    EXPECT_EQ(s.ch(4, 21), ' ');
  }
  // Without an inside colour the inside keeps what stands there.
  put_text(screen, 4, 15, "X", 0x4f);
  draw_frame(screen, box, FrameStyle::Single, 0x1e);
  EXPECT_TRUE(shown().has(4, 15, "X", 0x4f));
}

TEST_F(DrawTest, ShadowRightAndBelowStaysOffTheOuterFrame) {
  screen.color(7, 1);
  screen.cls();
  draw_shadow(screen, Box{2, 20, 5, 61});
  const ScreenText s = shown();
  EXPECT_EQ(s.attr(2, 62), make_attr(7, 1));  // the box's first row casts none
  for (int row = 3; row <= 6; ++row) EXPECT_EQ(s.attr(row, 62), 0) << row;
  EXPECT_EQ(s.attr(6, 20), make_attr(7, 1));
  for (int col = 21; col <= 62; ++col) EXPECT_EQ(s.attr(6, col), 0) << col;
  // A box down to row 24 and out to column 79: the frame's row 25 and column 80 stay.
  draw_shadow(screen, Box{7, 63, 24, 79});
  EXPECT_EQ(shown().attr(25, 70), make_attr(7, 1));
  EXPECT_EQ(shown().attr(10, 80), make_attr(7, 1));
}

TEST_F(DrawTest, OuterFrameInEntryThreeOnTheBackground) {
  draw_outer_frame(screen, palette);
  const ScreenText s = shown();
  const int attr = make_attr(3, 1);
  EXPECT_TRUE(s.has(1, 2, std::string(78, '\xdf'), attr));
  EXPECT_TRUE(s.has(25, 2, std::string(78, '\xdc'), attr));
  for (int row = 1; row <= kRows; ++row) {
    EXPECT_TRUE(s.has(row, 1, "\xdb", attr)) << row;
    EXPECT_TRUE(s.has(row, 80, "\xdb", attr)) << row;
  }
}

TEST_F(DrawTest, TextStopsAtTheLastColumnAndTheEdge) {
  put_text(screen, 5, 75, "ABCDEFGH", 0x0f);
  EXPECT_EQ(shown().row(5), std::string(74, ' ') + "ABCDEF");
  put_text(screen, 6, 10, "ABCDEFGH", 0x0f, 12);
  EXPECT_EQ(shown().row(6), std::string(9, ' ') + "ABC");
  put_text(screen, 26, 1, "X", 0x0f);  // off the screen: nothing
  fill(screen, 7, 79, 85, '-', 0x0f);
  EXPECT_EQ(shown().row(7), std::string(78, ' ') + "--");
}

}  // namespace
}  // namespace kp::test
