// The slinkies: the start, bounces and meetings with colours never shared, the trail of
// N circles and the two monograms, the pace, and the end at a key.
#include "savers/slinkies.h"

#include <gtest/gtest.h>

#include "platform/terminal/input_source.h"
#include "saver_fixture.h"

namespace kp {
namespace {

using test::SaverTest;

TEST_F(SaverTest, SlinkiesStartWithTwoColoursAndFullRings) {
  for (int type : {2, 5, 6}) {
    Slinkies s(devices, type, false, 0);
    ASSERT_TRUE(s.begin());
    const SlinkyLimits limits = slinky_limits(s.mode());
    EXPECT_EQ(s.chain(1).pos, (Point{26, 41}));
    EXPECT_EQ(s.chain(1).velocity, (Point{1, 1}));
    EXPECT_EQ(s.chain(2).pos, (Point{574, 41}));
    EXPECT_EQ(s.chain(2).velocity, (Point{-1, 1}));
    EXPECT_NE(s.chain(1).colour, s.chain(2).colour);
    EXPECT_EQ(static_cast<int>(s.chain(1).ring.size()), limits.trail);
    EXPECT_EQ(s.chain(2).ring.front(), (Point{574, 41}));
  }
  EXPECT_EQ(slinky_limits(GraphicsMode::Mono640x200).trail, 30);
  EXPECT_EQ(slinky_limits(GraphicsMode::Ega640x350).trail, 46);
  EXPECT_EQ(slinky_limits(GraphicsMode::Vga640x480).trail, 56);
  for (int type : {0, 1, 7}) EXPECT_FALSE(Slinkies(devices, type, false, 0).begin()) << type;
}

// Over a long run with many bounces and meetings: the chains never share a colour, a
// colour changes only with a reversal, vy turns only at the top or bottom limit and vx
// only at the sides or where the two meet.
TEST_F(SaverTest, SlinkiesBounceAndMeetWithoutSharingColours) {
  skip_presents();
  for (int type : {5, 2}) {
    Slinkies s(devices, type, false, 0);
    ASSERT_TRUE(s.begin());
    const SlinkyLimits lim = slinky_limits(s.mode());
    int side_bounces = 0, meetings = 0, vertical_bounces = 0;
    for (int step = 0; step < 3000; ++step) {
      const Chain a0 = s.chain(1), b0 = s.chain(2);
      ASSERT_TRUE(s.step());
      const Chain& a = s.chain(1);
      const Chain& b = s.chain(2);
      ASSERT_NE(a.colour, b.colour) << "step " << step;
      // The meeting is looked at once chain 1 has moved, before chain 2 does.
      const bool met = std::abs((a.pos.x + 66) - (b0.pos.x - 26)) < 2 ||
                       std::abs((a.pos.x - 26) - (b0.pos.x + 66)) < 2;
      meetings += met;
      for (const auto& [before, after] : {std::pair{a0, a}, std::pair{b0, b}}) {
        ASSERT_GE(after.colour, 1);
        ASSERT_LE(after.colour, 14);
        const bool at_side = after.pos.x + 66 > 639 || after.pos.x - 26 < 1;
        const bool at_limit =
            after.pos.y + lim.bottom_margin > lim.last_row || after.pos.y - lim.top_margin < 1;
        side_bounces += at_side;
        vertical_bounces += at_limit;
        const bool vx_turned = after.velocity.x != before.velocity.x;
        const bool vy_turned = after.velocity.y != before.velocity.y;
        EXPECT_EQ(vy_turned, at_limit) << "step " << step;
        EXPECT_TRUE(!vx_turned || at_side || met) << "step " << step;
        EXPECT_TRUE(after.colour == before.colour || vx_turned || vy_turned || met || at_side);
      }
    }
    EXPECT_GT(side_bounces, 0);
    EXPECT_GT(vertical_bounces, 0);
    EXPECT_GT(meetings, 0);
  }
}

// After N steps the chain shows N circles (the start position's is erased), the monogram
// at its new place and at the place before, and none two places back.
TEST_F(SaverTest, SlinkyTrailOfNCirclesAndTwoMonograms) {
  skip_presents();
  Slinkies s(devices, 6, false, 0);
  ASSERT_TRUE(s.begin());
  for (int k = 0; k < 56; ++k) ASSERT_TRUE(s.step());
  const Chain& c = s.chain(1);
  ASSERT_EQ(c.pos, (Point{26 + 56, 41 + 56}));
  // The leftmost pixel of the circle of position k (centre (46 + k, 46 + k)): lit for the
  // 56 positions 1..56, dark for the start. (Around k = 45 that pixel is also the
  // bottom of the erased start circle.)
  EXPECT_EQ(pixel(1, 46), 0);
  for (int k = 1; k <= 56; ++k) {
    if (std::abs(k - 45) <= 2) continue;
    EXPECT_EQ(pixel(1 + k, 46 + k), c.colour) << "circle " << k;
  }
  // K stems: new place and the one before in white (but where the erased monogram's arm
  // started on it), two back erased.
  for (int t = 0; t <= 12; ++t) {
    EXPECT_EQ(pixel(c.pos.x, c.pos.y + t), 15);
    if (t != 5) {
      EXPECT_EQ(pixel(c.pos.x - 1, c.pos.y - 1 + t), 15) << t;
    }
    EXPECT_NE(pixel(c.pos.x - 2, c.pos.y - 2 + t), 15);
  }
}

// The circles look round on the screen: in the modes with tall pixels they are as many
// pixels high as the mode's shape asks, so a chain at its vertical limits keeps its circles
// on the screen.
TEST_F(SaverTest, SlinkyCirclesAreRoundOnTheScreenInEveryMode) {
  skip_presents();
  struct Case {
    int type;
    int ry;
  } cases[] = {{3, 19}, {5, 33}, {6, 45}};
  for (const Case& c : cases) {
    Slinkies s(devices, c.type, false, 0);
    ASSERT_TRUE(s.begin());
    EXPECT_EQ(slinky_vertical_radius(s.mode()), c.ry);
    const SlinkyLimits lim = slinky_limits(s.mode());
    // The lowest and highest places a chain reaches keep the circle inside the rows.
    EXPECT_LE(lim.last_row - lim.bottom_margin + 1 + 5 + c.ry, lim.last_row) << c.type;
    EXPECT_GE(lim.top_margin + 5 - c.ry, 0) << c.type;
    // One step: chain 1's new circle about (47, 47); the start circles are erased.
    ASSERT_TRUE(s.step());
    const bool sixteen = s.mode() != GraphicsMode::Mono640x200;
    const int colour = sixteen ? s.chain(1).colour : 1;
    EXPECT_EQ(pixel(47, 47 - c.ry), colour) << c.type;
    EXPECT_EQ(pixel(47, 47 + c.ry), colour) << c.type;
    EXPECT_EQ(pixel(47 + 45, 47), colour) << c.type;
    if (c.ry < 45) {
      EXPECT_EQ(pixel(47, 2), 0) << c.type;
    }
  }
}

TEST_F(SaverTest, SlinkiesInTwoColoursDrawWhiteCircles) {
  Slinkies s(devices, 3, false, 0);
  ASSERT_TRUE(s.begin());
  for (int k = 0; k < 10; ++k) ASSERT_TRUE(s.step());
  EXPECT_EQ(pixel(1 + 10, 46 + 10), 1);
  EXPECT_EQ(count_colour(0) + count_colour(1), 640 * 200);
}

TEST_F(SaverTest, SlinkiesKeepTheirPaceAndEndAtAKeyWithinAStep) {
  skip_presents();
  Slinkies s(devices, 6, false);
  ASSERT_TRUE(s.begin());
  const std::int64_t start = pc->fake_clock().monotonic_ms();
  for (int k = 0; k < 120; ++k) ASSERT_TRUE(s.step());
  const std::int64_t elapsed = pc->fake_clock().monotonic_ms() - start;
  EXPECT_GE(elapsed, 1990);
  EXPECT_LE(elapsed, 2010);
  pc->script().push_key(KeyCode("x"), 5);
  EXPECT_FALSE(s.step());
  EXPECT_LT(pc->fake_clock().monotonic_ms() - start - elapsed, 20);
}

// A step that comes far too late (the terminal took no output for a while) is not
// followed by a burst of steps without pause.
TEST_F(SaverTest, SlinkiesStartThePaceAfreshAfterAStall) {
  skip_presents();
  Slinkies s(devices, 6, false);
  ASSERT_TRUE(s.begin());
  for (int k = 0; k < 10; ++k) ASSERT_TRUE(s.step());
  pc->fake_clock().advance_ms(5000);
  ASSERT_TRUE(s.step());
  const std::int64_t t0 = pc->fake_clock().monotonic_ms();
  for (int k = 0; k < 60; ++k) ASSERT_TRUE(s.step());
  EXPECT_GE(pc->fake_clock().monotonic_ms() - t0, 980);
}

}  // namespace
}  // namespace kp
