// The clock saver by its pixels: the digits' segments and their exact edges, the frame,
// the 12-hour face with its PM dot, the alarm and its latch, the moves and frame colours,
// and the end at a key or a button.
#include "savers/clock_saver.h"

#include <gtest/gtest.h>

#include <set>

#include "data/settings.h"
#include "platform/core/clock.h"
#include "platform/peripherals/mouse.h"
#include "platform/terminal/input_source.h"
#include "saver_fixture.h"

namespace kp {
namespace {

using test::SaverTest;

TEST(ClockFace, TwelveHourFormAndPm) {
  const struct {
    int t;
    int value;
    bool pm;
  } cases[] = {{5, 1205, false},   {59, 1259, false},  {100, 100, false}, {1159, 1159, false},
               {1200, 1200, true}, {1205, 1205, true}, {1305, 105, true}, {2359, 1159, true}};
  for (const auto& c : cases) {
    const ClockFace f = clock_face(c.t);
    EXPECT_EQ(f.value, c.value) << c.t;
    EXPECT_EQ(f.pm, c.pm) << c.t;
    EXPECT_EQ(f.digits[0] * 1000 + f.digits[1] * 100 + f.digits[2] * 10 + f.digits[3], c.value);
  }
}

TEST(ClockOrigin, FivePlacesPerModeAndBackToTheFirst) {
  EXPECT_EQ(clock_origin(GraphicsMode::Mono640x200, 1), (Point{15, -130}));
  EXPECT_EQ(clock_origin(GraphicsMode::Mono640x200, 5), (Point{-77, -78}));
  EXPECT_EQ(clock_origin(GraphicsMode::Ega640x350, 3), (Point{126, -10}));
  EXPECT_EQ(clock_origin(GraphicsMode::Vga640x480, 1), (Point{15, 0}));
  EXPECT_EQ(clock_origin(GraphicsMode::Vga640x480, 2), (Point{-77, -127}));
  EXPECT_EQ(clock_origin(GraphicsMode::Vga640x480, 5), (Point{-77, 119}));
  EXPECT_EQ(clock_origin(GraphicsMode::Vga640x480, 6), clock_origin(GraphicsMode::Vga640x480, 1));
}

// Each digit's segments by a pixel in the middle of each segment, in tall and short cells.
TEST(SevenSegments, EachDigitLightsExactlyItsSegments) {
  constexpr const char* kLit[10] = {"abcdef", "bc",     "abdeg", "abcdg",   "bcfg",
                                    "acdfg",  "acdefg", "abc",   "abcdefg", "abcfg"};
  struct Cell {
    GraphicsMode mode;
    int colour;  // as the framebuffer holds it
    // Middle pixels of a..g relative to the cell.
    int mid[7][2];
  };
  const Cell cells[] = {
      {GraphicsMode::Vga640x480,
       10,
       {{26, 5}, {47, 24}, {47, 59}, {26, 77}, {5, 59}, {5, 24}, {26, 41}}},
      {GraphicsMode::Mono640x200,
       1,
       {{26, 2}, {47, 15}, {47, 40}, {26, 52}, {5, 40}, {5, 15}, {26, 27}}},
  };
  for (const Cell& cell : cells) {
    for (int digit = 0; digit <= 9; ++digit) {
      Graphics g;
      g.set_mode(cell.mode);
      draw_digit(g, 100, 100, digit, cell.mode == GraphicsMode::Mono640x200 ? 15 : 10);
      for (int s = 0; s < 7; ++s) {
        const char name = static_cast<char>('a' + s);
        const bool lit = std::string_view(kLit[digit]).find(name) != std::string_view::npos;
        EXPECT_EQ(g.point(100 + cell.mid[s][0], 100 + cell.mid[s][1]), lit ? cell.colour : 0)
            << "digit " << digit << " segment " << name << " mode " << static_cast<int>(cell.mode);
      }
    }
  }
}

// The hexagons' corners and points, pixel by pixel, and nothing outside them.
TEST(SevenSegments, ExactEdgesOfTallSegments) {
  Graphics g;
  g.set_mode(GraphicsMode::Vga640x480);
  draw_digit(g, 0, 0, 8, 10);
  const struct {
    int x, y, colour;
  } eight[] = {
      {11, 0, 10},  {41, 0, 10},  {10, 0, 0},   {42, 0, 0},   // a's top edge
      {6, 5, 10},   {46, 5, 10},  {5, 5, 0},    {47, 5, 0},   // a's points
      {11, 10, 10}, {11, 11, 0},                              // a's bottom edge
      {47, 7, 10},  {47, 6, 0},   {52, 12, 10}, {53, 12, 0},  // b's top point, right side
      {47, 39, 10}, {47, 40, 0},                              // b ends at 39 in an 8
      {47, 43, 10}, {47, 42, 0},  {47, 75, 10}, {47, 76, 0},  // c 43-75
      {26, 36, 10}, {26, 46, 10}, {26, 47, 0},                // g 36-46
      {26, 82, 10}, {26, 83, 0},                              // d ends at 82
  };
  for (const auto& p : eight) EXPECT_EQ(g.point(p.x, p.y), p.colour) << p.x << "," << p.y;
  Graphics one;
  one.set_mode(GraphicsMode::Vga640x480);
  draw_digit(one, 0, 0, 1, 10);
  EXPECT_EQ(one.point(47, 1), 10);  // b 1-40, c 42-83: the long strokes of a 1
  EXPECT_EQ(one.point(47, 0), 0);
  EXPECT_EQ(one.point(47, 83), 10);
  EXPECT_EQ(one.point(47, 84), 0);
}

TEST_F(SaverTest, FrameOfTheSixteenColourModes) {
  ClockSaver saver(devices, ClockInputs{6, false, 0, 0, 1});
  ASSERT_TRUE(saver.begin());
  EXPECT_EQ(pc->graphics().mode(), static_cast<int>(GraphicsMode::Vga640x480));
  const Point o = saver.origin();
  const struct {
    int x, y, colour;
  } frame[] = {
      {100, 150, 1},  {300, 340, 1},                                  // the band
      {300, 250, 0},                                                  // inside the window
      {78, 200, 15},  {77, 200, 15},  {76, 200, 0},  {300, 359, 15},  // white edges
      {300, 185, 7},  {127, 250, 7},  {461, 250, 8}, {300, 301, 8},   // the bevel
      {446, 321, 14}, {446, 333, 14},                                 // the monogram's K
      {448, 336, 0},  {300, 336, 1},                                  // its shadow below and right
  };
  for (const auto& p : frame) EXPECT_EQ(pixel(o.x + p.x, o.y + p.y), p.colour) << p.x << "," << p.y;
}

// The face after one pass: the hour's first digit only when it is not 0, the PM dot in the
// afternoon, the colon, and the alarm dot when the alarm is on.
TEST_F(SaverTest, TwelveHourFaceWithItsDots) {
  const struct {
    int h, m;
    bool leading_one, pm;
    int video_type;
  } cases[] = {
      {0, 5, true, false, 6},  {12, 5, true, true, 6},  {13, 5, false, true, 6},
      {1, 5, false, false, 5}, {13, 5, false, true, 2}, {12, 5, true, true, 2},
  };
  for (const auto& c : cases) {
    set_time(c.h, c.m, 10);
    ClockSaver saver(devices, ClockInputs{c.video_type, false, 1, 700, 1});
    ASSERT_TRUE(saver.begin());
    ASSERT_TRUE(saver.pass());
    const bool tall = c.video_type != 2;
    const int lit = tall ? 10 : 1;
    const int alarm_dot = tall ? 12 : 1;
    const Point o = saver.origin();
    const int upper_mid = tall ? 24 : 15;
    const std::string what =
        std::to_string(c.h) + ":" + std::to_string(c.m) + " type " + std::to_string(c.video_type);
    // h1's segments b and c; h2 = 2 or 1 has b in any case.
    EXPECT_EQ(pixel(o.x + 124 + 47, o.y + 200 + upper_mid), c.leading_one ? lit : 0) << what;
    EXPECT_EQ(pixel(o.x + 199 + 47, o.y + 200 + upper_mid), lit) << what;
    // m2 = 5 lights f and not b.
    EXPECT_EQ(pixel(o.x + 374 + 5, o.y + 200 + upper_mid), lit) << what;
    EXPECT_EQ(pixel(o.x + 374 + 47, o.y + 200 + upper_mid), 0) << what;
    const int colon1 = tall ? 222 : 212, colon2 = tall ? 262 : 242, dots = tall ? 278 : 252;
    EXPECT_EQ(pixel(o.x + 275, o.y + colon1), lit) << what;
    EXPECT_EQ(pixel(o.x + 275, o.y + colon2), lit) << what;
    EXPECT_EQ(pixel(o.x + 450, o.y + dots), c.pm ? lit : 0) << what;
    EXPECT_EQ(pixel(o.x + 142, o.y + dots), alarm_dot) << what;
  }
}

TEST_F(SaverTest, TheMinuteDigitClearsTheDigitArea) {
  set_time(10, 59, 59);
  ClockSaver saver(devices, ClockInputs{6, false, 0, 0, 1});
  ASSERT_TRUE(saver.begin());
  ASSERT_TRUE(saver.pass());  // 10:59, then the clock goes on to 11:00
  const Point o = saver.origin();
  EXPECT_EQ(pixel(o.x + 374 + 47, o.y + 200 + 24), 10);  // 9 has b
  EXPECT_EQ(pixel(o.x + 374 + 26, o.y + 200 + 41), 10);  // and g
  ASSERT_TRUE(saver.pass());                             // 11:00
  EXPECT_EQ(pixel(o.x + 374 + 26, o.y + 200 + 41), 0);   // 0 has no g: it was erased
  EXPECT_EQ(pixel(o.x + 124 + 47, o.y + 200 + 24), 10);  // 11: h1 is 1
  EXPECT_EQ(pixel(o.x + 461, o.y + 250), 8) << "the bevel stays";
}

// A clock set forward by ten minutes keeps its minute digit: the face is cleared anyway.
TEST_F(SaverTest, TimeSetForwardByTenMinutesLeavesNoOldSegments) {
  set_time(10, 38, 30);
  ClockSaver saver(devices, ClockInputs{6, false, 0, 0, 1});
  ASSERT_TRUE(saver.begin());
  ASSERT_TRUE(saver.pass());  // 10:38: m1 = 3 has g
  const Point o = saver.origin();
  ASSERT_EQ(pixel(o.x + 299 + 26, o.y + 200 + 41), 10);
  set_time(10, 8, 30);
  ASSERT_TRUE(saver.pass());  // 10:08: m1 = 0 has no g
  EXPECT_EQ(pixel(o.x + 299 + 26, o.y + 200 + 41), 0);
}

TEST_F(SaverTest, AlarmLatchesAtItsMinuteAndSoundsEveryPassUntilTheEnd) {
  set_time(18, 29, 58);
  ClockSaver saver(devices, ClockInputs{6, false, 1, 1830, 1});
  ASSERT_TRUE(saver.begin());
  ASSERT_TRUE(saver.pass());  // 18:29:58
  EXPECT_FALSE(saver.alarm_latched());
  EXPECT_EQ(bells(), 0u);
  std::size_t last_bells = 0;
  for (int k = 0; k < 4; ++k) {  // 18:29:59 .. 18:30:02
    ASSERT_TRUE(saver.pass());
    if (k >= 1) {
      EXPECT_TRUE(saver.alarm_latched());
      EXPECT_GT(bells(), last_bells) << "a tone at every pass once latched";
    }
    last_bells = bells();
  }
  set_time(18, 31, 30);  // the alarm minute is over: the latch holds
  for (int k = 0; k < 2; ++k) {
    ASSERT_TRUE(saver.pass());
    EXPECT_GT(bells(), last_bells);
    last_bells = bells();
  }
  EXPECT_TRUE(saver.alarm_latched());
  EXPECT_EQ(saver.digit_colour(), 12);
  const Point o = saver.origin();
  EXPECT_EQ(pixel(o.x + 374 + 47, o.y + 200 + 24), 12) << "the digits turn red";
}

TEST_F(SaverTest, AnAlarmAtMidnightLatchesAtMinuteZero) {
  skip_presents();
  set_time(0, 0, 10);
  ClockSaver saver(devices, ClockInputs{6, false, 1, kAlarmAtMidnight, 1});
  ASSERT_TRUE(saver.begin());
  ASSERT_TRUE(saver.pass());
  EXPECT_TRUE(saver.alarm_latched());
}

TEST_F(SaverTest, NoAlarmWithTheSwitchOffOrAtAnotherMinute) {
  skip_presents();
  const struct { int alarm_switch, alarm_time; } cases[] = {{0, 1830}, {1, 1831}, {2, 1830}};
  for (const auto& c : cases) {
    set_time(18, 30, 0);
    pc->terminal().clear();
    ClockSaver saver(devices, ClockInputs{6, false, c.alarm_switch, c.alarm_time, 1});
    ASSERT_TRUE(saver.begin());
    for (int k = 0; k < 5; ++k) ASSERT_TRUE(saver.pass());
    EXPECT_FALSE(saver.alarm_latched()) << c.alarm_switch << " " << c.alarm_time;
    EXPECT_EQ(bells(), 0u);
  }
}

// 23 passes to a place; after the fifth place the first. The multi-coloured frame never
// keeps its colour across a move, the standard one stays blue.
TEST_F(SaverTest, MovesAndFrameColours) {
  skip_presents();
  for (int style : {0, 1}) {
    set_time(9, 0, 0);
    ClockSaver saver(devices, ClockInputs{5, false, 0, 0, style});
    ASSERT_TRUE(saver.begin());
    std::set<int> colours{saver.frame_colour()};
    // The multi-coloured frame goes all the way round; the standard one two places.
    for (int move = 1; move <= (style == 0 ? 5 : 2); ++move) {
      const int before = saver.frame_colour();
      for (int k = 0; k < 22; ++k) ASSERT_TRUE(saver.pass());
      EXPECT_EQ(saver.position(), move);
      ASSERT_TRUE(saver.pass());
      EXPECT_EQ(saver.position(), move % 5 + 1);
      EXPECT_EQ(saver.ticks(), 0);
      const Point now = saver.origin();
      // The band of the new place is drawn.
      EXPECT_EQ(pixel(now.x + 100, now.y + 150), saver.frame_colour());
      if (style == 0) {
        EXPECT_NE(saver.frame_colour(), before);
        EXPECT_GE(saver.frame_colour(), 1);
        EXPECT_LE(saver.frame_colour(), 5);
      } else {
        EXPECT_EQ(saver.frame_colour(), 1);
      }
      colours.insert(saver.frame_colour());
    }
    EXPECT_EQ(saver.position(), style == 0 ? 1 : 3);
    if (style == 1) {
      EXPECT_EQ(colours.size(), 1u);
    }
  }
}

TEST_F(SaverTest, KeyOrButtonEndsWithTheScreenClearedInGraphics) {
  set_time(9, 0, 0);
  pc->script().push_key(KeyCode("x"), 2500);
  const std::int64_t start = pc->fake_clock().monotonic_ms();
  run_clock_saver(devices, ClockInputs{6, false, 0, 0, 1});
  EXPECT_LT(pc->fake_clock().monotonic_ms() - start, 2600) << "the key ends the wait at once";
  EXPECT_TRUE(pc->graphics().in_graphics());
  EXPECT_EQ(count_colour(0), 640 * 480);

  ASSERT_TRUE(pc->mouse().reset());
  pc->script().push(MouseEvent{1, MouseAction::Press, 5, 5}, 1500);
  pc->script().push(MouseEvent{1, MouseAction::Release, 5, 5}, 10);
  run_clock_saver(devices, ClockInputs{2, true, 0, 0, 1});
  EXPECT_EQ(count_colour(0), 640 * 200);
  // Without a mouse in use its buttons do not end the saver.
  pc->script().push(MouseEvent{1, MouseAction::Press, 5, 5}, 500);
  pc->script().push(MouseEvent{1, MouseAction::Release, 5, 5}, 10);
  pc->script().push_key(KeyCode("x"), 3000);
  const std::int64_t t0 = pc->fake_clock().monotonic_ms();
  run_clock_saver(devices, ClockInputs{2, false, 0, 0, 1});
  EXPECT_GE(pc->fake_clock().monotonic_ms() - t0, 3000);
}

TEST_F(SaverTest, NoClockForMonochromeOrNoGraphics) {
  for (int type : {0, 1, 7, 8}) {
    ClockSaver saver(devices, ClockInputs{type, false, 0, 0, 1});
    EXPECT_FALSE(saver.begin()) << type;
    EXPECT_FALSE(pc->graphics().in_graphics());
  }
}

}  // namespace
}  // namespace kp
