// The wait prompt and the fixed messages.
#include "ui/message.h"

#include "platform/terminal/keyboard.h"
#include "platform/video/screen.h"

namespace kp {

void wait_prompt(Screen& screen, Keyboard& keyboard, int row) {
  if (row < 1 || row > kRows) row = kRows;
  screen.locate(row, kWaitPromptCol);
  screen.print(kWaitPromptText);
  screen.flush();
  // An extended key is one key code of two characters: one wait takes it whole. A wait
  // that ends without a key (the window was resized) goes on waiting.
  while (keyboard.wait(-1).empty()) {
  }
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
