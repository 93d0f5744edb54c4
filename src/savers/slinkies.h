// The slinkies screen saver: two chains of large circles, each led by the monogram,
// bounce around the graphics screen. A chain keeps the circles of its last N positions
// and erases the oldest as it moves, so it crawls like a spring toy; every bounce, and
// every meeting of the two, gives it a new colour that the other chain does not have.
//
// The steps are paced to a steady rate (kStepsPerSecond) so the chains move alike on
// every machine; a step that falls far behind (a terminal that stopped taking output)
// starts the pace afresh instead of hurrying to catch up.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/video/graphics.h"
#include "savers/clock_saver.h"
#include "savers/saver_art.h"

namespace kp {

struct Devices;

inline constexpr int kStepsPerSecond = 60;
inline constexpr int kSlinkyRadius = 45;

// The trail length and vertical limits of a mode.
struct SlinkyLimits {
  int trail = 0;  // N
  int bottom_margin = 0;
  int top_margin = 0;
  int last_row = 0;
};
SlinkyLimits slinky_limits(GraphicsMode mode);
// The circles' height in pixels from their centre: kSlinkyRadius scaled to the mode's
// pixel shape, so they look round and stay within the vertical limits (19, 33, 45).
int slinky_vertical_radius(GraphicsMode mode);

struct Chain {
  Point pos;
  Point velocity;
  int colour = 1;
  std::vector<Point> ring;  // entries 1..N at indexes 0..N-1
};

class Slinkies {
 public:
  // The pace: 0 runs the steps without waiting (benchmarks, tests that count steps).
  Slinkies(Devices& devices, int video_type, bool mouse, int steps_per_second = kStepsPerSecond);

  // The mode set, the chains at their start. False when the video type has no saver.
  bool begin();
  // One step; false when a key or a mouse button ended the saver (the screen stays in the
  // graphics mode; the caller goes back to text).
  bool step();
  void run();

  const Chain& chain(int n) const { return chains_[n - 1]; }
  int ring_index() const { return index_; }  // i, 1..N
  GraphicsMode mode() const { return mode_; }

 private:
  void move(Chain& self, const Chain& other);
  void new_colour(Chain& self, const Chain& other);
  void draw(const Chain& c);
  Point entry(const Chain& c, int k) const;  // ring entry k, wrapped into 1..N
  bool pace();

  Devices& devices_;
  int video_type_ = 0;
  SaverInput input_;
  int steps_per_second_ = kStepsPerSecond;
  GraphicsMode mode_ = GraphicsMode::Text;
  SlinkyLimits limits_{};
  Chain chains_[2];
  int index_ = 0;
  std::int64_t pace_start_ms_ = 0;
  std::int64_t paced_steps_ = 0;
};

void run_slinkies(Devices& devices, int video_type, bool mouse);

}  // namespace kp
