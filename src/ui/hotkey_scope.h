// A screen's own hotkeys for as long as the screen runs: each key bound through the scope
// is put back as it was (definition, enabled state, handler) when the scope ends, also when
// the screen is left by a HotkeyJump or an error. Keys are put back in the reverse order
// of binding, so a key bound twice in one scope ends as it was before the first.
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "platform/terminal/keyboard.h"

namespace kp {

class HotkeyScope {
 public:
  explicit HotkeyScope(Keyboard& keyboard) : keyboard_(keyboard) {}
  ~HotkeyScope();
  HotkeyScope(const HotkeyScope&) = delete;
  HotkeyScope& operator=(const HotkeyScope&) = delete;

  // Hotkey n (1-31) runs `handler` and is enabled.
  void bind(int n, std::function<void()> handler);
  // A program-defined hotkey (15-29) on shift flags and a scan code, bound and enabled.
  void define(int n, int shift_state, int scan, std::function<void()> handler);
  // Hotkey n is disabled (its handler kept) for the scope's life.
  void disable(int n);

 private:
  void save(int n);

  Keyboard& keyboard_;
  std::vector<std::pair<int, Keyboard::HotkeyBinding>> saved_;
};

// The keyboard's hotkey number of function key F1-F12 (F11 and F12 are 30 and 31).
constexpr int hotkey_of_function_key(int function_key) {
  return function_key <= 10 ? function_key : 30 + (function_key - 11);
}

}  // namespace kp
