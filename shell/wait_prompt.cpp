// The wait prompt.
#include "shell/wait_prompt.h"

#include "platform/keyboard.h"
#include "platform/screen.h"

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

}  // namespace kp
