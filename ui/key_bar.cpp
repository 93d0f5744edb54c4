// The key bar.
#include "ui/key_bar.h"

#include "ui/draw.h"

namespace kp {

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
