// The slinkies: the chains' moves, bounces and meetings, and the drawing of each step.
#include "savers/slinkies.h"

#include <cstdlib>

#include "platform/devices.h"
#include "platform/dos/dos.h"

namespace kp {

namespace {

// The circle of a position is centred a little right of and below the monogram's corner.
constexpr int kCentreDx = 20;
constexpr int kCentreDy = 5;
// A chain bounces when its circle would leave the screen at the sides.
constexpr int kRightReach = 66;
constexpr int kLeftReach = 26;
constexpr int kRightEdge = 639;
constexpr int kWhite = 15;
// A step that is this far behind its time starts the pace afresh.
constexpr std::int64_t kMaxLagMs = 250;

}  // namespace

int slinky_vertical_radius(GraphicsMode mode) {
  // A circle looks round on the 4:3 screen when its height in pixels is scaled by the
  // mode's pixel shape: 4/3 x rows / 640.
  const int rows = slinky_limits(mode).last_row + 1;
  return (kSlinkyRadius * 4 * rows + 960) / 1920;
}

SlinkyLimits slinky_limits(GraphicsMode mode) {
  switch (mode) {
    case GraphicsMode::Ega640x350:
      return {46, 39, 28, 349};
    case GraphicsMode::Vga640x480:
      return {56, 51, 40, 479};
    default:
      return {30, 25, 14, 199};
  }
}

Slinkies::Slinkies(Devices& devices, int video_type, bool mouse, int steps_per_second)
    : devices_(devices),
      video_type_(video_type),
      input_(devices, mouse),
      steps_per_second_(steps_per_second) {}

bool Slinkies::begin() {
  const auto mode = saver_mode(video_type_);
  if (!mode) return false;
  mode_ = *mode;
  limits_ = slinky_limits(mode_);
  devices_.graphics.set_mode(mode_);
  Dos& dos = devices_.dos;
  dos.randomize(dos.timer());
  chains_[0] = Chain{{26, 41}, {1, 1}, random_between(dos, 1, 14), {}};
  int second = chains_[0].colour;
  while (second == chains_[0].colour) second = random_between(dos, 1, 14);
  chains_[1] = Chain{{574, 41}, {-1, 1}, second, {}};
  for (Chain& c : chains_) c.ring.assign(static_cast<std::size_t>(limits_.trail), c.pos);
  index_ = 0;
  pace_start_ms_ = input_.now_ms();
  paced_steps_ = 0;
  return true;
}

Point Slinkies::entry(const Chain& c, int k) const {
  const int n = limits_.trail;
  const int wrapped = ((k - 1) % n + n) % n;
  return c.ring[static_cast<std::size_t>(wrapped)];
}

void Slinkies::new_colour(Chain& self, const Chain& other) {
  const int old = self.colour;
  int colour = old;
  while (colour == old || colour == other.colour) colour = random_between(devices_.dos, 1, 14);
  self.colour = colour;
}

void Slinkies::move(Chain& self, const Chain& other) {
  self.ring[static_cast<std::size_t>(index_ - 1)] = self.pos;
  self.pos.x += self.velocity.x;
  self.pos.y += self.velocity.y;
  if (self.pos.x + kRightReach > kRightEdge || self.pos.x - kLeftReach < 1) {
    self.velocity.x = -self.velocity.x;
    new_colour(self, other);
  }
  if (self.pos.y + limits_.bottom_margin > limits_.last_row ||
      self.pos.y - limits_.top_margin < 1) {
    self.velocity.y = -self.velocity.y;
    new_colour(self, other);
  }
}

void Slinkies::draw(const Chain& c) {
  Graphics& g = devices_.graphics;
  // In the two-colour mode every circle is white, whatever the chain's colour.
  const int colour = sixteen_colours(mode_) ? c.colour : kWhite;
  const int ry = slinky_vertical_radius(mode_);
  auto circle = [&](Point p, int col) {
    if (ry == kSlinkyRadius)
      g.circle(p.x + kCentreDx, p.y + kCentreDy, kSlinkyRadius, col);
    else
      g.ellipse(p.x + kCentreDx, p.y + kCentreDy, kSlinkyRadius, ry, col);
  };
  const Point before = entry(c, index_ - 1);
  circle(before, colour);
  draw_monogram(g, before.x, before.y, 0);
  circle(entry(c, index_ + 2), colour);
  circle(c.pos, colour);
  draw_monogram(g, c.pos.x, c.pos.y, kWhite);
  circle(entry(c, index_ + 1), 0);
}

bool Slinkies::pace() {
  if (steps_per_second_ <= 0) return !input_.end_requested();
  if (!input_.has_clock()) return input_.idle_ms(1000 / steps_per_second_);
  ++paced_steps_;
  const std::int64_t due = pace_start_ms_ + paced_steps_ * 1000 / steps_per_second_;
  const std::int64_t now = input_.now_ms();
  if (now - due > kMaxLagMs) {
    pace_start_ms_ = now;
    paced_steps_ = 0;
  }
  return input_.idle_ms(due - now);
}

bool Slinkies::step() {
  index_ = index_ % limits_.trail + 1;
  if (input_.end_requested()) return false;
  Chain& one = chains_[0];
  Chain& two = chains_[1];
  move(one, two);
  // The two meet when their circles touch side by side (only across, never up or down).
  if (std::abs((one.pos.x + kRightReach) - (two.pos.x - kLeftReach)) < 2 ||
      std::abs((one.pos.x - kLeftReach) - (two.pos.x + kRightReach)) < 2) {
    one.velocity.x = -one.velocity.x;
    two.velocity.x = -two.velocity.x;
    new_colour(one, two);
    new_colour(two, one);
  }
  draw(one);
  move(two, one);
  draw(two);
  return pace();
}

void Slinkies::run() {
  if (!begin()) return;
  while (step()) {
  }
}

void run_slinkies(Devices& devices, int video_type, bool mouse) {
  Slinkies saver(devices, video_type, mouse);
  saver.run();
}

}  // namespace kp
