// The key bar: a line of the keys a screen takes, on row 25, that ? or / turns off and on.
// Off, its place shows a fill of the same length (the outer frame's half blocks on the
// main menu, a rule on the menu-bar screens), so the frame stays whole.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/key_code.h"

namespace kp {

class Screen;

// A key legend: `text` from (row, col) in `attr`, the keys in it marked by a ~ on each side
// ("~F8~ DRIVE") in `key_attr`; the marks take no cells. Cut at last_col.
void draw_key_legend(Screen& screen, int row, int col, std::string_view text, std::uint8_t attr,
                     std::uint8_t key_attr, int last_col = 80);

class KeyBar {
 public:
  struct Style {
    std::uint8_t on_attr = 0;
    std::uint8_t off_char = ' ';
    std::uint8_t off_attr = 0;
  };

  KeyBar(std::string text, int row, int col, bool shown, Style style)
      : text_(std::move(text)), row_(row), col_(col), shown_(shown), style_(style) {}

  const std::string& text() const { return text_; }
  int row() const { return row_; }
  int col() const { return col_; }
  bool shown() const { return shown_; }

  // The text when shown, else the fill.
  void draw(Screen& screen) const;
  // The text when shown, nothing else.
  void draw_if_shown(Screen& screen) const;
  // Flips the bar and draws its new form.
  void toggle(Screen& screen);

  static bool is_toggle_key(const KeyCode& key) { return key == "?" || key == "/"; }

 private:
  std::string text_;
  int row_;
  int col_;
  bool shown_;
  Style style_;
};

}  // namespace kp
