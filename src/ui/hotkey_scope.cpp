// Hotkeys bound for a screen's life.
#include "ui/hotkey_scope.h"

namespace kp {

HotkeyScope::~HotkeyScope() {
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it)
    keyboard_.restore_hotkey(it->first, std::move(it->second));
}

void HotkeyScope::save(int n) {
  saved_.emplace_back(n, keyboard_.hotkey_binding(n));
}

void HotkeyScope::bind(int n, std::function<void()> handler) {
  save(n);
  keyboard_.on_hotkey(n, std::move(handler));
  keyboard_.enable_hotkey(n);
}

void HotkeyScope::define(int n, int shift_state, int scan, std::function<void()> handler) {
  save(n);
  keyboard_.define_hotkey(n, shift_state, scan);
  keyboard_.on_hotkey(n, std::move(handler));
  keyboard_.enable_hotkey(n);
}

void HotkeyScope::disable(int n) {
  save(n);
  keyboard_.disable_hotkey(n);
}

}  // namespace kp
