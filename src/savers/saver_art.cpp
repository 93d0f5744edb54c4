// The monogram, the mode of a video type, the saver's random numbers and its waits.
#include "savers/saver_art.h"

#include <algorithm>

#include "platform/core/clock.h"
#include "platform/devices.h"
#include "platform/dos/dos.h"
#include "platform/peripherals/mouse.h"
#include "platform/terminal/keyboard.h"

namespace kp {

namespace {

// The strokes of the monogram, relative to its top-left corner: a K of a stem and two
// arms, a P of a stem and a bowl closed by a pointed right side.
struct Stroke {
  int x1, y1, x2, y2;
};
constexpr Stroke kMonogram[] = {
    {0, 0, 0, 12},   {1, 6, 12, 0},  {1, 6, 12, 12},                  // K
    {22, 0, 22, 12}, {22, 0, 30, 0}, {30, 0, 34, 3}, {34, 3, 30, 6},  // P
    {30, 6, 22, 6},
};

// The pause between a button press and the saver's end, so the press is not taken by
// whatever comes next as a click of its own.
constexpr std::int64_t kButtonPauseMs = 50;

}  // namespace

std::optional<GraphicsMode> saver_mode(int video_type) {
  switch (video_type) {
    case 2:
    case 3:
    case 4:
      return GraphicsMode::Mono640x200;
    case 5:
      return GraphicsMode::Ega640x350;
    case 6:
      return GraphicsMode::Vga640x480;
    default:
      return std::nullopt;
  }
}

void draw_monogram(Graphics& graphics, int x, int y, int colour) {
  for (const Stroke& s : kMonogram) graphics.line(x + s.x1, y + s.y1, x + s.x2, y + s.y2, colour);
}

int random_between(Dos& dos, int lo, int hi) {
  const int n = lo + static_cast<int>(dos.rnd() * (hi - lo + 1));
  return std::clamp(n, lo, hi);
}

SaverInput::SaverInput(Devices& devices, bool mouse) : devices_(devices), mouse_(mouse) {
  // A press from before the saver (the click that chose it) is not a press during it.
  if (mouse_) (void)devices_.mouse.state();
}

bool SaverInput::button_down() {
  if (!mouse_ || (devices_.mouse.state().buttons & 3) == 0) return false;
  if (devices_.clock != nullptr) devices_.clock->sleep_ms(kButtonPauseMs);
  return true;
}

bool SaverInput::end_requested() {
  if (!devices_.keyboard.poll().empty()) return true;
  return button_down();
}

bool SaverInput::has_clock() const {
  return devices_.clock != nullptr;
}

std::int64_t SaverInput::now_ms() const {
  return devices_.clock != nullptr ? devices_.clock->monotonic_ms() : 0;
}

bool SaverInput::idle_ms(std::int64_t ms) {
  // Without the machine's clock the keyboard's wait is the only measure of time: one wait,
  // ended early by a button going down or up.
  if (devices_.clock == nullptr)
    return devices_.keyboard.wait(std::max<std::int64_t>(ms, 0)).empty() && !button_down();
  const std::int64_t deadline = now_ms() + ms;
  while (true) {
    const std::int64_t left = deadline - now_ms();
    // A wait of 0 still looks at the keys once (and brings the terminal up to date).
    if (!devices_.keyboard.wait(std::max<std::int64_t>(left, 0)).empty()) return false;
    if (button_down()) return false;
    if (left <= 0 || deadline - now_ms() <= 0) return true;
  }
}

}  // namespace kp
