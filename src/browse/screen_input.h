// The next key or mouse click of a browser screen or picker: a key, a left click or a
// right click at a cell. With a mouse the wait ends early when a button changes, so
// nothing spins; without one it waits for a key alone.
#pragma once

#include "platform/peripherals/mouse.h"
#include "platform/terminal/keyboard.h"
#include "ui/screen_env.h"

namespace kp {

struct ScreenInput {
  KeyCode key;     // empty for a click
  int button = 0;  // 1 left, 2 right
  int row = 0;     // the clicked cell, 1-based
  int col = 0;
};

class InputReader {
 public:
  explicit InputReader(ScreenEnv& env) : env_(env) {
    if (env_.mouse) env_.devices.mouse.take_left_presses();  // a click from before
  }

  ScreenInput next() {
    while (true) {
      if (env_.mouse) {
        Mouse& mouse = env_.devices.mouse;
        const bool left = mouse.take_left_presses() > 0;
        const MouseState state = mouse.state();
        const int row = 1 + state.y / 8, col = 1 + state.x / 8;
        if (left) return {{}, 1, row, col};
        // A right press acts once, when the button goes down.
        const bool right = (state.buttons & 2) != 0;
        const bool pressed = right && !right_held_;
        right_held_ = right;
        if (pressed) return {{}, 2, row, col};
      }
      const KeyCode key = env_.devices.keyboard.wait(env_.mouse ? kMouseLookMs : -1);
      if (!key.empty()) return {key};
    }
  }

 private:
  static constexpr int kMouseLookMs = 1000;
  ScreenEnv& env_;
  bool right_held_ = false;
};

}  // namespace kp
