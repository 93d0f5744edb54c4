// The text viewer's screen: loading, the frame and title, the redraw after every action,
// the keys and mouse targets, printing through viewer/printing.h.
#include "viewer/text_viewer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/core/errors.h"
#include "platform/peripherals/mouse.h"
#include "platform/terminal/keyboard.h"
#include "platform/video/screen.h"
#include "ui/draw.h"
#include "ui/hotkey_scope.h"
#include "ui/key_bar.h"
#include "ui/message.h"
#include "ui/paged_list.h"
#include "ui/screen_env.h"
#include "viewer/printing.h"
#include "viewer/text_lines.h"

namespace kp {

namespace {

constexpr int kTextTop = 2;
constexpr int kTextBottom = 24;
constexpr int kTextRows = kTextBottom - kTextTop + 1;  // 23
constexpr int kTextLeft = 2;
constexpr int kTextWidth = 78;
constexpr int kLastColumnOffset = 55;  // brings character 132 to the right edge
constexpr int kTabWidth = 8;

// The mouse's scroll bars: the right edge (rows 3-23 of column 80) and the bottom edge
// (row 25, columns 11-66), each with its track and thumb.
constexpr int kBarCol = 80;
constexpr int kVTrackTop = 5;
constexpr int kVTrackBottom = 21;
constexpr int kVTrackSpan = kVTrackBottom - kVTrackTop;  // 16
constexpr int kBottomRow = 25;
constexpr int kHTrackLeft = 13;
constexpr int kHTrackRight = 64;
constexpr int kHTrackSpan = kHTrackRight - kHTrackLeft;  // 51
constexpr int kRepeatMs = 100;                           // a held button repeats
// An idle wait with the mouse on: a button going down ends it at once.
constexpr std::int64_t kIdleWaitMs = 60 * 1000;

constexpr int kKeyBarCol = 10;
constexpr std::uint8_t kArrowLeftEnd = 17;
constexpr std::uint8_t kArrowRightEnd = 16;

// Hotkeys of the viewer (the keyboard's numbers): F10 and the cursor keys, and PgUp,
// PgDn, Home and End each defined without and with NumLock.
constexpr int kHotkeyF10 = 10;
constexpr int kHotkeyUp = 11;
constexpr int kHotkeyLeft = 12;
constexpr int kHotkeyRight = 13;
constexpr int kHotkeyDown = 14;
constexpr int kNumLockShift = 32;
constexpr int kLastViewerHotkey = 22;

std::string key_bar_text() {
  std::string text = "keys: F10 Esc P=Print C=Compr-Print PGUP PGDN HOME END ";
  for (const std::uint8_t arrow :
       {glyph::kArrowLeft, glyph::kArrowRight, glyph::kArrowUp, glyph::kArrowDown}) {
    text += static_cast<char>(arrow);
    text += ' ';
  }
  text.pop_back();
  return text;
}

// Nearest whole number, halves to even, as the screens round.
int rounded(double value) {
  return static_cast<int>(std::nearbyint(value));
}

std::string padded(std::string text, std::size_t width) {
  if (text.size() < width) text.resize(width, ' ');
  return text;
}

bool opens_at_end(std::string_view shown_name) {
  return shown_name == "ACTIVITY.LOG" || shown_name == "LATEST.NFO";
}

// What an input does.
enum class Action {
  LineUp,
  LineDown,
  PageUp,
  PageDown,
  Left,
  Right,
  FirstColumn,
  LastColumn,
  Home,
  End,
  VerticalTrack,
  HorizontalTrack,
  Print,
  PrintCompressed,
  ToggleKeyBar,
  Leave,
};

// Thrown by the F10 hotkey's handler to leave the viewer from inside a keyboard wait.
struct LeaveViewer {};

class Viewer : ScreenBase {
 public:
  Viewer(ScreenEnv& env, const LineSource& lines, std::string_view shown_name)
      : ScreenBase(env),
        mouse_(env.devices.mouse),
        lines_(lines),
        name_(shown_name.substr(0, shown_name.find_last_not_of(' ') + 1)),
        mouse_on_(env.mouse) {}

  void run() {
    if (mouse_on_) mouse_.hide();
    draw_frame_and_title();
    HotkeyScope hotkeys(keyboard_);
    bind_keys(hotkeys);
    if (count() >= kTextRows && opens_at_end(name_)) apply(Action::End);
    redraw();
    try {
      wait_for_input();
    } catch (const LeaveViewer&) {
    }
    if (mouse_on_) mouse_.hide();
    screen_.color(palette_.resolve(Entry::Normal), palette_.background());
    screen_.cls();
  }

 private:
  int count() const { return static_cast<int>(lines_.size()); }
  int max_top() const { return std::max(0, count() - kTextRows); }
  std::uint8_t attr(Colour fg, Colour bg = kBackground) const { return palette_.attr(fg, bg); }

  void bind_keys(HotkeyScope& hotkeys) {
    const auto on = [this](Action action) { return [this, action] { act(action); }; };
    hotkeys.bind(kHotkeyF10, [] { throw LeaveViewer{}; });
    hotkeys.bind(kHotkeyUp, on(Action::LineUp));
    hotkeys.bind(kHotkeyDown, on(Action::LineDown));
    hotkeys.bind(kHotkeyLeft, on(Action::Left));
    hotkeys.bind(kHotkeyRight, on(Action::Right));
    struct Defined {
      int first;
      int scan;
      Action action;
    };
    for (const Defined& d :
         {Defined{15, scan::kPgUp, Action::PageUp}, Defined{16, scan::kPgDn, Action::PageDown},
          Defined{19, scan::kHome, Action::Home}, Defined{20, scan::kEnd, Action::End}}) {
      hotkeys.define(d.first, 0, d.scan, on(d.action));
      hotkeys.define(d.first + 2, kNumLockShift, d.scan, on(d.action));
    }
  }

  void draw_frame_and_title() {
    screen_.show_cursor(false);
    screen_.color(palette_.resolve(Entry::Rules), palette_.background());
    screen_.cls();
    draw_frame(screen_, Box{1, 1, kRows, kCols}, FrameStyle::Single, attr(Entry::Rules));
    const std::uint8_t text = attr(Entry::Text);
    put_text(screen_, 1, 37, name_, text, 51);
    const int pages = count() / kTextRows + 1;
    put_text(screen_, 1, 9, " " + std::to_string(pages) + "      ", text);
    put_text(screen_, 1, 20, " " + std::to_string(count()), text);
    put_text(screen_, 1, 31, "File: ", attr(Entry::Frame));
    put_text(screen_, 1, 3, "Pages:", attr(Entry::Frame));
    put_text(screen_, 1, 14, "Lines:", attr(Entry::Frame));
    put_text(screen_, 1, 52, "Col:     ", attr(Entry::Hot));
    put_text(screen_, 1, 61, "Page:", attr(Entry::Hot));
    put_text(screen_, 1, 70, "Line:", attr(Entry::Hot));
    if (mouse_on_) {
      const std::uint8_t arrow = attr(Plain{15}, Plain{11});
      const std::uint8_t thumb = attr(Plain{0}, Plain{1});
      ScrollBar{kBarCol, 3, 23}.draw(screen_, 1, 1, arrow, thumb);
      screen_.put(kBottomRow, 11, kArrowLeftEnd, arrow);
      screen_.put(kBottomRow, 12, glyph::kArrowLeft, arrow);
      screen_.put(kBottomRow, 65, glyph::kArrowRight, arrow);
      screen_.put(kBottomRow, 66, kArrowRightEnd, arrow);
      put_text(screen_, kBottomRow, 69, "PRINT", attr(Plain{15}, Plain{2}));
      put_text(screen_, kBottomRow, 76, "EXIT", attr(Plain{15}, Plain{4}));
      screen_.put(kBottomRow, kHTrackLeft, glyph::kFullBlock, thumb);
    } else {
      key_bar(attr(Entry::Rules)).draw(screen_);
    }
  }

  KeyBar key_bar(std::uint8_t off_attr) const {
    return KeyBar(key_bar_text(), kBottomRow, kKeyBarCol, env_.key_bar == 1,
                  KeyBar::Style{attr(Entry::Hot), glyph::kRule, off_attr});
  }

  void redraw() {
    const std::uint8_t text = attr(Entry::Text);
    put_text(screen_, 1, 56, " " + padded(std::to_string(column_), 4), text);
    if (mouse_on_) {
      const std::uint8_t track = attr(Plain{7});
      fill(screen_, kBottomRow, kHTrackLeft, kHTrackRight, glyph::kShade, track);
      for (int row = kVTrackTop; row <= kVTrackBottom; ++row)
        screen_.put(row, kBarCol, glyph::kShade, track);
      screen_.put(kBottomRow, kHTrackLeft + rounded((column_ - 1) * kHTrackSpan / 54.0),
                  glyph::kFullBlock, track);
      const int thumb_row =
          count() <= kTextRows
              ? kVTrackTop
              : kVTrackTop + rounded(top_ * static_cast<double>(kVTrackSpan) / max_top());
      screen_.put(thumb_row, kBarCol, glyph::kFullBlock, track);
    }
    put_text(screen_, 1, 66, " " + padded(std::to_string(top_ / kTextRows + 1), 3), text);
    fill(screen_, 1, 76, 79, glyph::kRule, attr(Entry::Rules));
    put_text(screen_, 1, 75, " " + std::to_string(top_ + 1), text);
    clear_box(screen_, Box{kTextTop, kTextLeft, kTextBottom, kTextLeft + kTextWidth - 1}, text);
    for (int row = kTextTop; row <= kTextBottom; ++row) {
      const int index = top_ + (row - kTextTop);
      if (index >= count()) break;
      put_text(screen_, row, kTextLeft,
               shown_line_part(lines_.line(static_cast<std::size_t>(index)), column_, kTextWidth),
               text);
    }
    if (mouse_on_) mouse_.show();
  }

  // Applies an action to the position (Leave throws LeaveViewer).
  void apply(Action action, int click_row = 0, int click_col = 0) {
    switch (action) {
      case Action::LineUp:
        top_ = std::max(0, top_ - 1);
        break;
      case Action::LineDown:
        if (count() > kTextRows) top_ = std::min(max_top(), top_ + 1);
        break;
      case Action::PageUp:
        top_ = std::max(0, top_ - kTextRows);
        break;
      case Action::PageDown:
        if (count() > kTextRows) top_ = std::min(max_top(), top_ + kTextRows);
        break;
      case Action::Left:
        column_ = std::max(1, column_ - 1);
        break;
      case Action::Right:
        column_ = std::min(kLastColumnOffset, column_ + 1);
        break;
      case Action::FirstColumn:
        column_ = 1;
        break;
      case Action::LastColumn:
        column_ = kLastColumnOffset;
        break;
      case Action::Home:
        top_ = 0;
        column_ = 1;
        break;
      case Action::End:
        column_ = 1;
        top_ = max_top();
        break;
      case Action::VerticalTrack:
        top_ = std::max(0, rounded((click_row - kVTrackTop) *
                                   static_cast<double>(count() - kTextRows) / kVTrackSpan));
        break;
      case Action::HorizontalTrack:
        column_ = std::max(1, rounded((click_col - kHTrackLeft) * 54.0 / kHTrackSpan) + 1);
        break;
      case Action::Print:
      case Action::PrintCompressed: {
        // The scroll keys wait while the printer error is shown, so the message stays
        // until Enter; F10 still leaves.
        HotkeyScope quiet(keyboard_);
        for (int n = kHotkeyUp; n <= kLastViewerHotkey; ++n) quiet.disable(n);
        print_text(env_, action == Action::Print ? PrintMode::Normal : PrintMode::Compressed, name_,
                   lines_);
        break;
      }
      case Action::ToggleKeyBar:
        env_.key_bar = env_.key_bar == 1 ? 0 : 1;
        key_bar(attr(Plain{3})).draw(screen_);
        break;
      case Action::Leave:
        throw LeaveViewer{};
    }
  }

  void act(Action action, int click_row = 0, int click_col = 0) {
    apply(action, click_row, click_col);
    redraw();
  }

  static std::optional<Action> key_action(const KeyCode& key, bool mouse_on) {
    if (key == kKeyUp) return Action::LineUp;
    if (key == kKeyDown) return Action::LineDown;
    if (key == kKeyLeft) return Action::Left;
    if (key == kKeyRight) return Action::Right;
    if (key == kKeyPgUp) return Action::PageUp;
    if (key == kKeyPgDn) return Action::PageDown;
    if (key == kKeyHome) return Action::Home;
    if (key == kKeyEnd) return Action::End;
    if (key == kKeyF10 || key == "\x1b") return Action::Leave;
    if (key == "P" || key == "p") return Action::Print;
    if (key == "C" || key == "c") return Action::PrintCompressed;
    if (!mouse_on && KeyBar::is_toggle_key(key)) return Action::ToggleKeyBar;
    return std::nullopt;
  }

  // The mouse target at a cell, if any.
  static std::optional<Action> click_action(int row, int col) {
    if (row == 1 && col <= 4) return Action::Home;
    if (col == kBarCol) {
      if (row == 3) return Action::PageUp;
      if (row == 4) return Action::LineUp;
      if (row >= kVTrackTop && row <= kVTrackBottom) return Action::VerticalTrack;
      if (row == 22) return Action::LineDown;
      if (row == 23) return Action::PageDown;
    }
    if (row != kBottomRow) return std::nullopt;
    if (col <= 4) return Action::End;
    if (col == 11) return Action::FirstColumn;
    if (col == 12) return Action::Left;
    if (col >= kHTrackLeft && col <= kHTrackRight) return Action::HorizontalTrack;
    if (col == 65) return Action::Right;
    if (col == 66) return Action::LastColumn;
    if (col >= 69 && col <= 73) return Action::Print;
    if (col >= 76 && col <= 79) return Action::Leave;
    return std::nullopt;
  }

  void on_key(const KeyCode& key) {
    if (const std::optional<Action> action = key_action(key, mouse_on_)) act(*action);
  }

  void wait_for_input() {
    if (!mouse_on_) {
      while (true) on_key(keyboard_.wait(-1));
    }
    while (true) {
      mouse_.show();
      // A press and release between two looks still counts as one press, read as down.
      const bool pressed = mouse_.take_left_presses() > 0;
      const MouseState mouse = mouse_.state();
      if (!pressed && (mouse.buttons & 1) == 0) {
        on_key(keyboard_.wait(kIdleWaitMs));
        continue;
      }
      const int row = mouse.row();
      const int col = mouse.col();
      const std::optional<Action> action = click_action(row, col);
      // Printing and leaving take a press each; the scroll targets repeat while held.
      if (action && (pressed || (*action != Action::Print && *action != Action::Leave)))
        act(*action, row, col);
      on_key(keyboard_.wait(kRepeatMs));
    }
  }

  Mouse& mouse_;
  const LineSource& lines_;
  std::string name_;
  bool mouse_on_;
  int top_ = 0;
  int column_ = 1;
};

}  // namespace

std::string shown_line_part(std::string_view line, int first, int width) {
  const std::size_t skip = static_cast<std::size_t>(std::max(first, 1) - 1);
  const std::size_t want = skip + static_cast<std::size_t>(std::max(width, 0));
  std::string expanded;
  for (const char c : line) {
    if (expanded.size() >= want) break;
    if (c == '\t')
      expanded.append(kTabWidth, ' ');
    else
      expanded += c;
  }
  if (expanded.size() <= skip) return {};
  return expanded.substr(skip, want - skip);
}

void view_text_lines(ScreenEnv& env, const LineSource& lines, std::string_view shown_name) {
  Viewer(env, lines, shown_name).run();
}

void view_text_file(ScreenEnv& env, std::string_view dos_path, std::string_view shown_name) {
  std::unique_ptr<LineSource> lines;
  try {
    lines = open_text_lines(env.devices.dos, dos_path);
  } catch (const DosError&) {
    Screen& screen = env.devices.screen;
    show_message(screen, env.devices.keyboard, kFilesNotFoundText, 12, 32,
                 Ink{kErrorColour, env.palette.background()});
    screen.color(env.palette.resolve(Entry::Normal), env.palette.background());
    screen.cls();
    return;
  }
  view_text_lines(env, *lines, shown_name);
}

}  // namespace kp
