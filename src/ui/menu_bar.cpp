// The menu bar.
#include "ui/menu_bar.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "platform/peripherals/mouse.h"
#include "platform/terminal/keyboard.h"
#include "platform/video/screen.h"
#include "ui/draw.h"

namespace kp {

namespace {

constexpr Box kTopBox{1, 1, 4, kCols};
constexpr Box kMainBox{6, 1, kRows, kCols};
constexpr int kKeyBarMinCol = 22;
// With a mouse the wait looks at the buttons this often (a press also ends it early).
constexpr std::int64_t kMouseWaitMs = 1000;

KeyBar make_key_bar(const Palette& palette, const MenuBarOptions& options) {
  std::string text = MenuBar::key_bar_text(options.top_menu, options.mouse_present);
  const int col = MenuBar::key_bar_col(static_cast<int>(text.size()));
  return KeyBar(std::move(text), MenuBar::kKeyBarRow, col, options.key_bar_shown,
                KeyBar::Style{palette.attr(Entry::Hot, kBackground), glyph::kRule,
                              palette.attr(Entry::Rules, kBackground)});
}

}  // namespace

MenuBar::MenuBar(const Palette& palette, std::string_view title,
                 std::span<const MenuBarEntry> entries, MenuBarOptions options)
    : palette_(palette),
      title_(title),
      entries_(entries.begin(),
               entries.begin() + std::min<std::ptrdiff_t>(kMaxEntries, entries.size())),
      options_(std::move(options)),
      key_bar_(make_key_bar(palette, options_)) {
  int col = kFirstCol;
  for (const MenuBarEntry& e : entries_) {
    cols_.push_back(col);
    col += static_cast<int>(e.word.size()) + 2;
  }
}

char MenuBar::hot_letter(std::string_view word) {
  for (char c : word)
    if (c >= 'A' && c <= 'Z') return c;
  return 0;
}

std::string MenuBar::key_bar_text(bool top_menu, bool mouse_present) {
  std::string text = "keys: Esc";
  if (top_menu) text += " hotkeys F1 F2 F11";
  if (mouse_present) text += " MOUSE";
  text += " ";
  if (top_menu) text += "PGDN PGUP ";
  text += glyph::kEnterLeftRightKeys;
  return text;
}

int MenuBar::key_bar_col(int length) {
  return std::max(centred_col(length, Rounding::HalfEven, 2), kKeyBarMinCol);
}

int MenuBar::entry_of_letter(char letter) const {
  const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  if (upper < 'A' || upper > 'Z') return -1;
  for (std::size_t i = 0; i < entries_.size(); ++i)
    if (hot_letter(entries_[i].word) == upper) return static_cast<int>(i);
  return -1;
}

void MenuBar::set_highlight(int entry) {
  if (entries_.empty()) return;
  highlight_ = std::clamp(entry, 0, static_cast<int>(entries_.size()) - 1);
}

void MenuBar::draw(Screen& screen) const {
  const std::uint8_t rules = palette_.attr(Entry::Rules, kBackground);
  draw_frame(screen, kTopBox, FrameStyle::Single, rules);
  draw_frame(screen, kMainBox, FrameStyle::Single, rules);
  key_bar_.draw(screen);
  put_text(screen, kKeyBarRow, right_aligned_col(static_cast<int>(title_.size()), kTitleEndCol),
           title_, palette_.attr(Entry::Text, kBackground));
  draw_entries(screen);
}

void MenuBar::draw_entries(Screen& screen) const {
  clear_prompt_area(screen);
  for (std::size_t i = 0; i < entries_.size(); ++i) draw_entry(screen, static_cast<int>(i));
  if (!entries_.empty()) {
    const std::string_view description = entries_[static_cast<std::size_t>(highlight_)].description;
    put_text(screen, kDescriptionRow, kFirstCol, description,
             palette_.attr(Entry::Text, kBackground), kCols - 1);
  }
}

void MenuBar::draw_entry(Screen& screen, int index) const {
  const MenuBarEntry& e = entries_[static_cast<std::size_t>(index)];
  const int col = cols_[static_cast<std::size_t>(index)];
  const bool lit = index == highlight_;
  const std::uint8_t plain =
      lit ? palette_.attr(Plain{0}, Entry::Highlight) : palette_.attr(Entry::Text, kBackground);
  const std::uint8_t hot = lit ? plain : palette_.attr(Entry::Hot, kBackground);
  const char letter = hot_letter(e.word);
  bool hot_done = false;
  for (std::size_t i = 0; i < e.word.size(); ++i) {
    const bool is_hot = !hot_done && e.word[i] == letter && letter != 0;
    hot_done = hot_done || is_hot;
    const int c = col + static_cast<int>(i);
    if (c > kCols - 1) break;  // the box's right side stays
    screen.put(kEntryRow, c, static_cast<std::uint8_t>(e.word[i]), is_hot ? hot : plain);
  }
}

void MenuBar::clear_prompt_area(Screen& screen) const {
  const std::uint8_t attr = palette_.attr(Entry::Text, kBackground);
  fill(screen, kPromptRow, 2, kCols - 1, ' ', attr);
  fill(screen, kAnswerRow, 2, kCols - 1, ' ', attr);
}

void MenuBar::clear_work_area(Screen& screen) const {
  clear_box(screen, Box{kWorkTop, 2, kWorkBottom, kCols - 1},
            palette_.attr(Entry::Text, kBackground));
}

Question MenuBar::question(std::string_view text, int max_len, bool visible) const {
  const Ink ink{palette_.resolve(Entry::Text), palette_.background()};
  return Question{.row = kPromptRow,
                  .col = kFirstCol,
                  .text = text,
                  .text_ink = ink,
                  .answer_ink = ink,
                  .visible = visible,
                  .max_len = max_len,
                  .answer_row = kAnswerRow,
                  .answer_col = kFirstCol,
                  .width = answer_width(kFirstCol)};
}

int MenuBar::entry_at(int row, int col) const {
  if (row != kEntryRow) return -1;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const int from = cols_[i];
    if (col >= from && col < from + static_cast<int>(entries_[i].word.size()))
      return static_cast<int>(i);
  }
  return -1;
}

MenuBarChoice MenuBar::run(Screen& screen, Keyboard& keyboard, Mouse* mouse,
                           std::span<const KeyCode> pass_keys) {
  const bool use_mouse = mouse != nullptr && options_.mouse_present;
  if (use_mouse) {
    mouse->show();
    mouse->take_left_presses();  // a click from before the bar is not for it
  }
  screen.show_cursor(false);
  draw(screen);
  const int count = static_cast<int>(entries_.size());
  if (count == 0) return MenuBarChoice{};
  const auto move_to = [&](int entry) {
    highlight_ = (entry % count + count) % count;
    draw_entries(screen);
  };
  while (true) {
    const std::int64_t tick_ms = options_.while_waiting ? options_.while_waiting(screen) : -1;
    if (use_mouse && mouse->take_left_presses() > 0) {
      const MouseState m = mouse->state();
      if (const int hit = entry_at(m.row(), m.col()); hit >= 0) {
        move_to(hit);
        return MenuBarChoice{hit, {}};
      }
    }
    std::int64_t wait_ms = use_mouse ? kMouseWaitMs : -1;
    if (tick_ms >= 0) wait_ms = wait_ms < 0 ? tick_ms : std::min(wait_ms, tick_ms);
    const KeyCode key = keyboard.wait(wait_ms);
    if (key.empty()) continue;
    if (std::find(pass_keys.begin(), pass_keys.end(), key) != pass_keys.end())
      return MenuBarChoice{-1, key};
    if (key == kKeyLeft) {
      move_to(highlight_ - 1);
    } else if (key == kKeyRight) {
      move_to(highlight_ + 1);
    } else if (key == kKeyEnter) {
      return MenuBarChoice{highlight_, {}};
    } else if (key == kKeyEsc) {
      move_to(count - 1);
      return MenuBarChoice{count - 1, {}};
    } else if (KeyBar::is_toggle_key(key)) {
      key_bar_.toggle(screen);
    } else if (key.size() == 1) {
      if (const int hit = entry_of_letter(key[0]); hit >= 0) {
        move_to(hit);
        return MenuBarChoice{hit, {}};
      }
    }
  }
}

}  // namespace kp
