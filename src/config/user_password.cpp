// Comparing and typing passwords.
#include "config/user_password.h"

#include <algorithm>

#include "data/record_codec.h"
#include "platform/terminal/keyboard.h"
#include "platform/video/screen.h"
#include "ui/draw.h"

namespace kp {

bool password_matches(std::string_view stored, std::string_view typed) {
  const std::string password = trim_right(stored);
  return !password.empty() && !typed.empty() && password == typed;
}

std::string read_password(Screen& screen, Keyboard& keyboard, int row, int col, int max_len,
                          std::uint8_t echo_attr) {
  std::string text;
  const auto limit = static_cast<std::size_t>(std::max(max_len, 0));
  const auto echo = [&](std::size_t shown_before) {
    // The cells of what was shown before are cleared, the mask drawn for what is typed now.
    if (shown_before > 0)
      fill(screen, row, col, col + static_cast<int>(shown_before) - 1, ' ', echo_attr);
    if (!text.empty())
      fill(screen, row, col, col + static_cast<int>(text.size()) - 1,
           static_cast<std::uint8_t>(kPasswordMask), echo_attr);
    screen.locate(row, std::min(col + static_cast<int>(text.size()), kCols));
  };
  // The cursor is shown while the password is typed and put back however the read ends.
  struct ShownCursor {
    Screen& screen;
    bool was_visible = screen.cursor_visible();
    ~ShownCursor() { screen.show_cursor(was_visible); }
  } shown{screen};
  screen.locate(row, col);
  screen.show_cursor(true);
  while (true) {
    const KeyCode key = keyboard.wait(-1);
    const std::size_t before = text.size();
    if (key == kKeyEnter) break;
    if (key == kKeyBackspace) {
      if (!text.empty()) text.pop_back();
    } else if (key == kKeyEsc) {
      text.clear();
    } else if (key.size() == 1 && static_cast<unsigned char>(key[0]) >= 32 && key[0] != 127) {
      if (text.size() < limit) text += key;
    } else {
      continue;
    }
    echo(before);
  }
  return text;
}

}  // namespace kp
