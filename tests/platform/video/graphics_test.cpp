// The graphics framebuffer: modes, palette, drawing primitives, clipping and flood fill,
// checked pixel by pixel.
#include "platform/video/graphics.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <set>
#include <utility>

#include "platform/core/errors.h"
#include "platform/core/video_memory.h"
#include "platform/video/pc_font.h"

namespace kp {
namespace {

using Pixels = std::set<std::pair<int, int>>;

// Every pixel of the screen that is not colour 0.
Pixels lit(const Graphics& g) {
  Pixels p;
  for (int y = 0; y < g.height(); ++y)
    for (int x = 0; x < g.width(); ++x)
      if (g.point(x, y) != 0) p.emplace(x, y);
  return p;
}

class GraphicsTest : public ::testing::Test {
 protected:
  void SetUp() override { g.set_mode(GraphicsMode::Vga640x480); }
  Graphics g;
};

TEST(GraphicsModes, EachModeHasItsSizeColoursAndTextGrid) {
  struct Case {
    int mode, width, height, colours, text_rows, text_cols;
  };
  for (const Case& c : {Case{2, 640, 200, 2, 25, 80}, Case{9, 640, 350, 16, 25, 80},
                        Case{12, 640, 480, 16, 30, 80}, Case{13, 320, 200, 256, 25, 40}}) {
    auto video = VideoMemory::in_process();
    Graphics g(video.get());
    g.set_mode(c.mode);
    EXPECT_EQ(g.width(), c.width) << c.mode;
    EXPECT_EQ(g.height(), c.height) << c.mode;
    EXPECT_EQ(g.colours(), c.colours) << c.mode;
    EXPECT_EQ(g.info().text_rows, c.text_rows) << c.mode;
    EXPECT_EQ(g.info().text_cols, c.text_cols) << c.mode;
    EXPECT_EQ(g.pixels().size(), static_cast<std::size_t>(c.width * c.height)) << c.mode;
    EXPECT_EQ(video->state().mode, c.mode);
    EXPECT_TRUE(lit(g).empty()) << "a mode set clears the screen";
  }
}

TEST(GraphicsModes, ModeSetRecordsModeAndInvalidatesTerminalCopy) {
  auto video = VideoMemory::in_process();
  Graphics g(video.get());
  video->state().shown_known[0][0] = 1;
  g.set_mode(9);
  EXPECT_EQ(video->state().mode, 9);
  EXPECT_EQ(video->state().shown_known[0][0], 0);
  video->state().shown_known[0][0] = 1;
  g.set_mode(0);
  EXPECT_EQ(video->state().mode, 0);
  EXPECT_EQ(video->state().shown_known[0][0], 0) << "the text screen must be redrawn";
  EXPECT_FALSE(g.in_graphics());
}

TEST(GraphicsModes, UnknownModeIsRefusedAndKeepsTheMode) {
  Graphics g;
  g.set_mode(13);
  for (int bad : {1, 3, 7, 10, 14, 19, 255, -1}) {
    EXPECT_THROW(g.set_mode(bad), DosError) << bad;
    EXPECT_EQ(g.mode(), 13);
  }
}

TEST(GraphicsModes, DrawingInTextModeIsAnIllegalFunctionCall) {
  Graphics g;
  try {
    g.pset(1, 1, 1);
    FAIL() << "pset in text mode";
  } catch (const DosError& e) {
    EXPECT_EQ(e.code(), ErrorCode::IllegalFunctionCall);
  }
  EXPECT_THROW(g.line(0, 0, 5, 5, 1), DosError);
  EXPECT_THROW(g.paint(0, 0, 1, 2), DosError);
  EXPECT_THROW(g.set_palette(1, {}), DosError);
}

TEST(GraphicsColours, ColourNumbersKeepOnlyTheModesBits) {
  struct Case {
    int mode, colour, stored;
  };
  for (const Case& c : {Case{2, 15, 1}, Case{2, 14, 0}, Case{2, 1, 1}, Case{12, 17, 1},
                        Case{12, 15, 15}, Case{13, 300, 44}, Case{13, 255, 255}}) {
    Graphics g;
    g.set_mode(c.mode);
    g.pset(3, 4, c.colour);
    EXPECT_EQ(g.point(3, 4), c.stored) << "mode " << c.mode << " colour " << c.colour;
  }
}

TEST(GraphicsColours, DefaultPalettes) {
  Graphics g;
  g.set_mode(2);
  EXPECT_EQ(g.palette(0), (Rgb6{0, 0, 0}));
  EXPECT_EQ(g.palette(1), (Rgb6{63, 63, 63}));
  EXPECT_THROW((void)g.palette(2), DosError);

  g.set_mode(12);
  struct Entry {
    int index;
    Rgb6 colour;
  };
  for (const Entry& e :
       {Entry{1, {0, 0, 42}}, Entry{4, {42, 0, 0}}, Entry{6, {42, 21, 0}}, Entry{7, {42, 42, 42}},
        Entry{8, {21, 21, 21}}, Entry{14, {63, 63, 21}}, Entry{15, {63, 63, 63}}})
    EXPECT_EQ(g.palette(e.index), e.colour) << e.index;
  EXPECT_THROW((void)g.palette(16), DosError);

  g.set_mode(13);
  for (const Entry& e : {Entry{6, {42, 21, 0}}, Entry{16, {0, 0, 0}}, Entry{23, {24, 24, 24}},
                         Entry{31, {63, 63, 63}}, Entry{32, {0, 0, 63}}, Entry{36, {63, 0, 63}},
                         Entry{40, {63, 0, 0}}, Entry{44, {63, 63, 0}}, Entry{48, {0, 63, 0}},
                         Entry{52, {0, 63, 63}}, Entry{55, {0, 16, 63}}, Entry{56, {31, 31, 63}},
                         Entry{80, {45, 45, 63}}, Entry{104, {0, 0, 28}}, Entry{176, {0, 0, 16}},
                         Entry{247, {11, 12, 16}}, Entry{248, {0, 0, 0}}, Entry{255, {0, 0, 0}}})
    EXPECT_EQ(g.palette(e.index), e.colour) << e.index;
  EXPECT_EQ(g.colour_rgb(6), (Rgb{170, 85, 0}));
}

TEST(GraphicsColours, PaletteSetClampsChecksAndResetsOnModeSet) {
  Graphics g;
  g.set_mode(13);
  g.set_palette(200, Rgb6{10, 70, 255});
  EXPECT_EQ(g.palette(200), (Rgb6{10, 63, 63}));
  EXPECT_THROW(g.set_palette(256, {}), DosError);
  EXPECT_THROW(g.set_palette(-1, {}), DosError);
  const Rgb6 block[3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
  g.set_palette_block(254, block);  // the third entry would be 256: dropped
  EXPECT_EQ(g.palette(254), (Rgb6{1, 2, 3}));
  EXPECT_EQ(g.palette(255), (Rgb6{4, 5, 6}));
  g.set_mode(13);
  EXPECT_EQ(g.palette(200), vga_default_palette()[200]);
  g.set_mode(12);
  EXPECT_THROW(g.set_palette(16, {}), DosError);
}

TEST_F(GraphicsTest, LineSetsBothEndsAndOnePixelPerStep) {
  struct Case {
    int x1, y1, x2, y2;
  };
  for (const Case& c :
       {Case{10, 10, 10, 10}, Case{5, 7, 60, 7}, Case{9, 3, 9, 40}, Case{0, 0, 30, 30},
        Case{100, 50, 20, 10}, Case{3, 90, 12, 5}, Case{639, 479, 0, 0}, Case{7, 2, 1, 200}}) {
    g.cls();
    g.line(c.x1, c.y1, c.x2, c.y2, 9);
    const Pixels p = lit(g);
    const int steps = std::max(std::abs(c.x2 - c.x1), std::abs(c.y2 - c.y1)) + 1;
    EXPECT_EQ(static_cast<int>(p.size()), steps)
        << c.x1 << "," << c.y1 << "-" << c.x2 << "," << c.y2;
    EXPECT_EQ(g.point(c.x1, c.y1), 9);
    EXPECT_EQ(g.point(c.x2, c.y2), 9);
    // The same line drawn the other way sets the same pixels.
    g.cls();
    g.line(c.x2, c.y2, c.x1, c.y1, 9);
    EXPECT_EQ(lit(g), p) << "reversed " << c.x1 << "," << c.y1 << "-" << c.x2 << "," << c.y2;
  }
}

TEST_F(GraphicsTest, ShallowLineRoundsToTheNearestRow) {
  g.line(0, 0, 4, 2, 1);
  EXPECT_EQ(lit(g), (Pixels{{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}}));
  g.cls();
  g.line(0, 0, 2, -6, 1);  // mostly off the top: only the start is on the screen
  EXPECT_EQ(lit(g), (Pixels{{0, 0}}));
}

TEST_F(GraphicsTest, BoxIsTheOutlineAndFilledBoxTheWholeRectangle) {
  g.box(30, 20, 10, 5, 4);  // corners in either order
  Pixels expected;
  for (int x = 10; x <= 30; ++x) expected.insert({{x, 5}, {x, 20}});
  for (int y = 5; y <= 20; ++y) expected.insert({{10, y}, {30, y}});
  EXPECT_EQ(lit(g), expected);

  g.cls();
  g.filled_box(10, 5, 30, 20, 4);
  EXPECT_EQ(lit(g).size(), 21u * 16u);
  EXPECT_EQ(g.point(20, 12), 4);
  EXPECT_EQ(g.point(9, 12), 0);
  EXPECT_EQ(g.point(31, 12), 0);
  EXPECT_EQ(g.point(20, 21), 0);
}

TEST_F(GraphicsTest, CircleOfRadiusFiveIsTheMidpointCircle) {
  g.circle(100, 100, 5, 3);
  Pixels expected;
  for (auto [dx, dy] : {std::pair{0, 5}, {1, 5}, {2, 5}, {3, 4}, {4, 3}, {5, 2}, {5, 1}, {5, 0}})
    for (int sx : {-1, 1})
      for (int sy : {-1, 1}) expected.insert({100 + sx * dx, 100 + sy * dy});
  EXPECT_EQ(lit(g), expected);
}

TEST_F(GraphicsTest, CirclesAreSymmetricInEightWaysAndReachTheirRadius) {
  for (int r : {0, 1, 2, 7, 45, 100}) {
    g.cls();
    g.circle(300, 240, r, 12);
    const Pixels p = lit(g);
    ASSERT_FALSE(p.empty()) << r;
    for (auto [x, y] : p) {
      const int dx = x - 300, dy = y - 240;
      for (auto [mx, my] :
           {std::pair{dx, -dy}, {-dx, dy}, {-dx, -dy}, {dy, dx}, {-dy, dx}, {dy, -dx}, {-dy, -dx}})
        EXPECT_TRUE(p.count({300 + mx, 240 + my})) << "r " << r << " mirror of " << dx << "," << dy;
      const double d = std::hypot(dx, dy);
      EXPECT_LE(std::abs(d - r), 0.75) << "r " << r << " at " << dx << "," << dy;
    }
    for (auto [x, y] : {std::pair{300 + r, 240}, {300 - r, 240}, {300, 240 + r}, {300, 240 - r}})
      EXPECT_EQ(g.point(x, y), 12) << r;
    EXPECT_EQ(g.point(300, 240), r == 0 ? 12 : 0) << "the centre is not drawn";
  }
  g.cls();
  g.circle(300, 240, -1, 12);
  EXPECT_TRUE(lit(g).empty());
}

TEST_F(GraphicsTest, FilledCircleCoversExactlyTheOutlineAndInside) {
  for (int r : {0, 1, 5, 10, 45}) {
    g.cls();
    g.circle(200, 200, r, 5);
    const Pixels outline = lit(g);
    g.cls();
    g.filled_circle(200, 200, r, 5);
    const Pixels filled = lit(g);
    for (const auto& px : outline) EXPECT_TRUE(filled.count(px)) << "r " << r;
    // Each row runs from the outline's leftmost to its rightmost pixel in that row.
    for (int y = 200 - r; y <= 200 + r; ++y) {
      int lo = INT_MAX, hi = INT_MIN;
      for (auto [x, oy] : outline)
        if (oy == y) lo = std::min(lo, x), hi = std::max(hi, x);
      for (int x = 190 - r; x <= 210 + r; ++x)
        EXPECT_EQ(filled.count({x, y}) == 1, x >= lo && x <= hi)
            << "r " << r << " at " << x << "," << y;
    }
    EXPECT_EQ(g.point(200, 200 - r - 1), 0);
  }
}

TEST_F(GraphicsTest, PaintFillsTheInsideOfABorderOnly) {
  g.box(10, 10, 50, 40, 4);
  g.pset(30, 25, 7);  // a pixel of another colour inside is painted over
  g.pset(31, 25, 2);  // and one of the paint colour does not stop the fill
  g.paint(20, 20, 2, 4);
  for (int y = 11; y <= 39; ++y)
    for (int x = 11; x <= 49; ++x) ASSERT_EQ(g.point(x, y), 2) << x << "," << y;
  EXPECT_EQ(g.point(10, 10), 4);
  EXPECT_EQ(g.point(9, 20), 0);
  EXPECT_EQ(g.point(51, 20), 0);
  EXPECT_EQ(g.point(30, 41), 0);
}

TEST_F(GraphicsTest, PaintDoesNotLeakThroughADiagonalWall) {
  // A one-pixel diagonal line leaves only diagonal gaps; a 4-connected fill stays on its side.
  g.set_view(0, 0, 99, 99);
  g.line(0, 0, 99, 99, 15);
  g.paint(90, 10, 1, 15);
  EXPECT_EQ(g.point(99, 0), 1);
  EXPECT_EQ(g.point(51, 50), 1);
  EXPECT_EQ(g.point(50, 51), 0);
  EXPECT_EQ(g.point(0, 99), 0);
  EXPECT_EQ(g.point(100, 0), 0) << "the fill stops at the clipping window";
  int painted = 0;
  for (auto [x, y] : lit(g)) painted += g.point(x, y) == 1;
  EXPECT_EQ(painted, 100 * 99 / 2);
}

TEST_F(GraphicsTest, PaintOnTheBorderOrOutsideTheWindowDoesNothing) {
  g.box(10, 10, 20, 20, 4);
  const Pixels before = lit(g);
  g.paint(10, 15, 2, 4);
  EXPECT_EQ(lit(g), before);
  g.set_view(100, 100, 200, 200);
  g.paint(15, 15, 2, 4);
  g.paint(-5, 7000, 2, 4);
  EXPECT_EQ(lit(g), before);
}

TEST_F(GraphicsTest, PaintOfAnOpenScreenFillsEverythingButTheBorder) {
  g.line(0, 100, 639, 100, 3);
  g.paint(320, 300, 9, 3);
  EXPECT_EQ(g.point(0, 479), 9);
  EXPECT_EQ(g.point(639, 101), 9);
  EXPECT_EQ(g.point(320, 99), 0);
}

TEST_F(GraphicsTest, ViewClipsEveryOperationAndClsClearsOnlyTheView) {
  g.filled_box(0, 0, 639, 479, 1);
  g.set_view(120, 80, 100, 60);  // corners in either order
  g.cls();
  EXPECT_EQ(g.point(110, 70), 0);
  EXPECT_EQ(g.point(99, 70), 1);
  EXPECT_EQ(g.point(121, 70), 1);
  EXPECT_EQ(g.point(110, 59), 1);

  g.filled_box(0, 0, 639, 479, 0);  // clipped: only the view changes (it is already 0)
  g.line(0, 70, 639, 70, 5);
  g.circle(110, 70, 15, 6);
  g.filled_circle(500, 400, 30, 7);
  g.pset(5, 5, 8);
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      const bool inside = x >= 100 && x <= 120 && y >= 60 && y <= 80;
      if (!inside) {
        ASSERT_EQ(g.point(x, y), 1) << x << "," << y;
      }
    }
  EXPECT_EQ(g.point(100, 70), 5);
  EXPECT_EQ(g.point(120, 70), 5);
  EXPECT_EQ(g.point(110, 60), 0) << "the circle's top (y 55) is outside the view";

  g.reset_view();
  g.pset(5, 5, 8);
  EXPECT_EQ(g.point(5, 5), 8);
}

TEST_F(GraphicsTest, ViewOffTheScreenClipsEverything) {
  g.set_view(700, 500, 900, 600);
  g.filled_box(0, 0, 639, 479, 3);
  g.cls();
  g.line(0, 0, 639, 479, 3);
  EXPECT_TRUE(lit(g).empty());
}

TEST_F(GraphicsTest, FarCoordinatesAreClippedWithoutOverflow) {
  g.pset(INT_MIN, INT_MAX, 1);
  g.pset(640, 0, 1);
  g.pset(0, 480, 1);
  g.filled_box(INT_MIN, INT_MIN, -1, INT_MAX, 1);
  g.box(-10, -10, 700, 500, 1);  // wholly outside the screen's edges
  EXPECT_TRUE(lit(g).empty());
  EXPECT_EQ(g.point(-1, 0), -1);
  EXPECT_EQ(g.point(0, 480), -1);

  g.line(INT_MIN, INT_MIN, INT_MAX, INT_MAX, 2);
  EXPECT_EQ(lit(g).size(), 480u);
  EXPECT_EQ(g.point(123, 123), 2);

  g.cls();
  // A huge circle whose leftmost point is (0, 0): its arc runs down column 0.
  g.circle(INT_MAX, 0, INT_MAX, 3);
  EXPECT_EQ(g.point(0, 0), 3);
  EXPECT_EQ(g.point(0, 479), 3);
  EXPECT_EQ(g.point(1, 0), 0);
  g.cls();
  g.filled_circle(INT_MAX, 0, INT_MAX, 3);
  EXPECT_EQ(g.point(0, 0), 3);
  EXPECT_EQ(g.point(639, 479), 3);
  g.cls();
  g.circle(INT_MIN, INT_MIN, INT_MAX, 3);
  g.filled_circle(-100000, 240, 90000, 3);
  EXPECT_TRUE(lit(g).empty());
}

TEST_F(GraphicsTest, GenerationMovesWithEveryChange) {
  const auto g0 = g.generation();
  (void)g.point(1, 1);
  EXPECT_EQ(g.generation(), g0);
  g.pset(1, 1, 1);
  const auto g1 = g.generation();
  EXPECT_NE(g1, g0);
  g.set_palette(1, Rgb6{1, 2, 3});
  EXPECT_NE(g.generation(), g1);
  const auto serial = g.mode_serial();
  g.set_mode(12);
  EXPECT_NE(g.mode_serial(), serial);
}

// A font without a Unicode table (glyphs in code page 437 order) whose glyph for 'A' is a
// recognisable pattern: row y has bit (7 - y % 8) set, a diagonal repeated.
PcFont test_font() {
  std::vector<std::uint8_t> psf = {0x36, 0x04, 0x00, 16};
  psf.resize(4 + 256 * 16, 0);
  for (int y = 0; y < 16; ++y) psf[4 + 'A' * 16 + y] = static_cast<std::uint8_t>(0x80 >> (y % 8));
  return PcFont::from_psf(psf);
}

TEST(GraphicsText, TextIsDrawnInTheModesCellsOverWhatIsThere) {
  const PcFont font = test_font();
  Graphics g;
  g.set_font(&font);
  g.set_mode(12);
  g.filled_box(0, 0, 639, 479, 1);
  g.draw_text(2, 3, "A ", 14);
  // Cell (2, 3) is x 16-23, y 16-31 in 16-pixel cells.
  for (int y = 16; y < 32; ++y)
    for (int x = 16; x < 32; ++x) {
      const bool set = x < 24 && x - 16 == (y - 16) % 8;
      EXPECT_EQ(g.point(x, y), set ? 14 : 1) << x << "," << y;
    }

  g.set_mode(2);
  g.draw_text(1, 80, "AA", 1);  // the second A is past the right edge
  // 8-pixel cells take every second row of the 16-row glyph: bits 7, 5, 3, 1, 7, 5, 3, 1.
  for (int y = 0; y < 8; ++y) EXPECT_EQ(g.point(632 + (2 * y) % 8, y), 1) << y;
  EXPECT_EQ(lit(g).size(), 8u);
  g.draw_text(26, 1, "A", 1);
  g.draw_text(-3, -100, "AAAA", 1);
  EXPECT_EQ(lit(g).size(), 8u);
}

}  // namespace
}  // namespace kp
