// A real terminal emulator (libvterm) fed with every byte a program writes to its
// pseudo-terminal: what a user's terminal would show, to hold against the PC's screen.
// It answers the terminal's queries (cursor position, device attributes) through a reply
// function, as a terminal does, and keeps the mouse reporting the program asked for.
//
// Its cells are read back as PC colours whatever colour form the bytes used: the 16 ANSI
// colours through the ANSI order, the 256-colour cube and direct colour as the nearest of
// the sixteen VGA colours. A cell in the terminal's default colours reads as colour -1.
#pragma once

#include <vterm.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "tests/vga_colours.h"

namespace kp::e2e {

class TerminalMirror {
 public:
  struct Cell {
    char32_t ch = U' ';
    int fg = -1;  // PC colour 0-15, -1 the terminal's default
    int bg = -1;  // PC colour 0-15, -1 the terminal's default
    bool blink = false;
  };

  TerminalMirror(int rows, int cols) : rows_(rows), cols_(cols) {
    vt_ = vterm_new(rows, cols);
    vterm_set_utf8(vt_, 1);
    vterm_output_set_callback(vt_, &TerminalMirror::on_output, this);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_enable_altscreen(screen_, 1);
    callbacks_.settermprop = &TerminalMirror::on_termprop;
    callbacks_.movecursor = &TerminalMirror::on_movecursor;
    vterm_screen_set_callbacks(screen_, &callbacks_, this);
    vterm_screen_reset(screen_, 1);
  }
  ~TerminalMirror() { vterm_free(vt_); }
  TerminalMirror(const TerminalMirror&) = delete;
  TerminalMirror& operator=(const TerminalMirror&) = delete;

  // Where the terminal's answers go (the pseudo-terminal's input).
  void set_reply(std::function<void(std::string_view)> reply) { reply_ = std::move(reply); }

  void feed(std::string_view bytes) {
    if (!bytes.empty()) vterm_input_write(vt_, bytes.data(), bytes.size());
  }

  int rows() const { return rows_; }
  int cols() const { return cols_; }
  void resize(int rows, int cols) {
    rows_ = rows;
    cols_ = cols;
    vterm_set_size(vt_, rows, cols);
  }

  // A cell, 1-based.
  Cell cell(int row, int col) const {
    VTermScreenCell c{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &c);
    Cell out;
    out.ch = c.chars[0] == 0 ? U' ' : static_cast<char32_t>(c.chars[0]);
    // In reverse video the cell shows its background colour as the foreground.
    const bool reverse = c.attrs.reverse != 0;
    out.fg = pc_colour(reverse ? c.bg : c.fg, /*background=*/reverse);
    out.bg = pc_colour(reverse ? c.fg : c.bg, /*background=*/!reverse);
    out.blink = c.attrs.blink != 0;
    return out;
  }
  // The cursor, 1-based.
  int cursor_row() const { return cursor_.row + 1; }
  int cursor_col() const { return cursor_.col + 1; }
  bool cursor_visible() const { return cursor_visible_; }
  bool mouse_reporting() const { return mouse_ != VTERM_PROP_MOUSE_NONE; }
  bool alternate_screen() const { return altscreen_; }

  // The PC colour (0-15) nearest to an RGB colour.
  static int nearest_pc_colour(int r, int g, int b) {
    int best = 0;
    long best_d = -1;
    for (int i = 0; i < 16; ++i) {
      const test::VgaRgb& p = test::kVgaColours[static_cast<std::size_t>(i)];
      const long d = (r - p.r) * (r - p.r) + (g - p.g) * (g - p.g) + (b - p.b) * (b - p.b);
      if (best_d < 0 || d < best_d) {
        best_d = d;
        best = i;
      }
    }
    return best;
  }

 private:
  // ANSI colour order (black, red, green, yellow, blue, magenta, cyan, white) to the PC's.
  static constexpr std::array<int, 8> kAnsiToPc = {0, 4, 2, 6, 1, 5, 3, 7};

  int pc_colour(VTermColor c, bool background) const {
    if (background ? VTERM_COLOR_IS_DEFAULT_BG(&c) : VTERM_COLOR_IS_DEFAULT_FG(&c)) return -1;
    if (VTERM_COLOR_IS_INDEXED(&c)) {
      const int idx = c.indexed.idx;
      if (idx < 8) return kAnsiToPc[static_cast<std::size_t>(idx)];
      if (idx < 16) return kAnsiToPc[static_cast<std::size_t>(idx - 8)] + 8;
      vterm_screen_convert_color_to_rgb(screen_, &c);
    }
    return nearest_pc_colour(c.rgb.red, c.rgb.green, c.rgb.blue);
  }

  static void on_output(const char* bytes, std::size_t len, void* user) {
    auto* self = static_cast<TerminalMirror*>(user);
    if (self->reply_) self->reply_(std::string_view(bytes, len));
  }
  static int on_termprop(VTermProp prop, VTermValue* val, void* user) {
    auto* self = static_cast<TerminalMirror*>(user);
    switch (prop) {
      case VTERM_PROP_CURSORVISIBLE:
        self->cursor_visible_ = val->boolean != 0;
        break;
      case VTERM_PROP_MOUSE:
        self->mouse_ = val->number;
        break;
      case VTERM_PROP_ALTSCREEN:
        self->altscreen_ = val->boolean != 0;
        break;
      default:
        break;
    }
    return 1;
  }
  static int on_movecursor(VTermPos pos, VTermPos, int visible, void* user) {
    auto* self = static_cast<TerminalMirror*>(user);
    self->cursor_ = pos;
    (void)visible;
    return 1;
  }

  int rows_;
  int cols_;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  VTermScreenCallbacks callbacks_{};
  std::function<void(std::string_view)> reply_;
  VTermPos cursor_{0, 0};
  bool cursor_visible_ = true;
  int mouse_ = VTERM_PROP_MOUSE_NONE;
  bool altscreen_ = false;
};

}  // namespace kp::e2e
