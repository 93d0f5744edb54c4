// The wait prompt and the fixed messages.
#include "ui/message.h"

#include <algorithm>

#include "platform/terminal/keyboard.h"
#include "platform/video/screen.h"
#include "ui/draw.h"

namespace kp {

void wait_for_enter(Keyboard& keyboard) {
  while (keyboard.wait(-1) != kKeyEnter) {
  }
}

void wait_for_any_key(Keyboard& keyboard) {
  // An extended key is one key code of two characters: one wait takes it whole.
  while (keyboard.wait(-1).empty()) {
  }
}

void put_prompt(Screen& screen, int row, int col, std::string_view text, std::uint8_t attr) {
  put_text(screen, row, col, text, attr);
  screen.locate(row, std::min(col + static_cast<int>(text.size()), kCols));
}

void wait_prompt(Screen& screen, Keyboard& keyboard, int row) {
  if (row < 1 || row > kRows) row = kRows;
  screen.locate(row, kWaitPromptCol);
  screen.print(kWaitPromptText);
  screen.flush();
  wait_for_any_key(keyboard);
}

void show_message(Screen& screen, Keyboard& keyboard, std::string_view text, int row, int col,
                  Ink ink) {
  screen.color(ink.fg, ink.bg);
  screen.cls();
  screen.locate(row, col);
  screen.print(text);
  wait_prompt(screen, keyboard);
}

}  // namespace kp
