// The key bar.
#include "ui/key_bar.h"

#include <algorithm>

#include "ui/draw.h"

namespace kp {

void draw_key_legend(Screen& screen, int row, int col, std::string_view text, std::uint8_t attr,
                     std::uint8_t key_attr, int last_col) {
  bool key = false;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t mark = std::min(text.find('~', start), text.size());
    const std::string_view part = text.substr(start, mark - start);
    put_text(screen, row, col, part, key ? key_attr : attr, last_col);
    col += static_cast<int>(part.size());
    key = !key;
    start = mark + 1;
  }
}

void KeyBar::draw(Screen& screen) const {
  if (shown_) {
    put_text(screen, row_, col_, text_, style_.on_attr);
  } else {
    fill(screen, row_, col_, col_ + static_cast<int>(text_.size()) - 1, style_.off_char,
         style_.off_attr);
  }
}

void KeyBar::draw_if_shown(Screen& screen) const {
  if (shown_) draw(screen);
}

void KeyBar::toggle(Screen& screen) {
  shown_ = !shown_;
  draw(screen);
}

}  // namespace kp
