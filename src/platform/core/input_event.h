// What the terminal's input turns into: key presses, mouse reports, the virtual reset,
// a vanished terminal, and a wake-up (the window was resized).
#pragma once

#include <variant>

#include "platform/core/key_code.h"

namespace kp {

enum class MouseAction { Press, Drag, Release };

// A mouse report in terminal cells (1-based, as the terminal counts them; the mouse
// driver turns them into PC screen positions). Buttons: 1 left, 2 middle, 3 right, 4 and
// 5 the wheel; a release may carry 0 when the terminal does not say which button.
struct MouseEvent {
  int button = 1;
  MouseAction action = MouseAction::Press;
  int row = 1;
  int col = 1;
  bool operator==(const MouseEvent&) const = default;
};

// Ctrl+Alt+Del, or the reset key every terminal can send (Ctrl+\).
struct ResetEvent {
  bool operator==(const ResetEvent&) const = default;
};

// The terminal has gone (end of file or an I/O error on it).
struct EofEvent {
  bool operator==(const EofEvent&) const = default;
};

// The extra wake-up descriptor was signalled (the window was resized).
struct WakeEvent {
  bool operator==(const WakeEvent&) const = default;
};

using InputEvent = std::variant<KeyEvent, MouseEvent, ResetEvent, EofEvent, WakeEvent>;

}  // namespace kp
