// What both screen savers share: the graphics mode of each video type, the product
// monogram they draw, random colours from the DOS generator, and the waits of a saver
// run, which end early at a key or a mouse button.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/video/graphics.h"

namespace kp {

struct Devices;
class Dos;

// The graphics mode of a video type: 2-4 the 640x200 two-colour mode, 5 640x350, 6
// 640x480; the others (1 monochrome, 7 none) have no saver.
std::optional<GraphicsMode> saver_mode(int video_type);
inline bool sixteen_colours(GraphicsMode mode) {
  return mode == GraphicsMode::Ega640x350 || mode == GraphicsMode::Vga640x480;
}

// The monogram "KP" in line-drawn capitals, 35 pixels wide and 13 high, with its
// reference point (x, y) at the top-left corner.
inline constexpr int kMonogramWidth = 35;
inline constexpr int kMonogramHeight = 13;
void draw_monogram(Graphics& graphics, int x, int y, int colour);

// A whole number from lo to hi from the DOS random generator.
int random_between(Dos& dos, int lo, int hi);

// The input side of a saver run: whether a key or a mouse button asks it to end.
class SaverInput {
 public:
  SaverInput(Devices& devices, bool mouse);
  // A key waiting, or a button down (after the saver's 0.05 s pause): the saver ends.
  bool end_requested();
  // Waits `ms` on the machine's clock, bringing the terminal up to date first; false as
  // soon as a key or a button ends the saver.
  bool idle_ms(std::int64_t ms);
  // The machine's monotonic clock; 0 when the devices have none.
  std::int64_t now_ms() const;
  bool has_clock() const;

 private:
  bool button_down();

  Devices& devices_;
  bool mouse_ = false;
};

}  // namespace kp
