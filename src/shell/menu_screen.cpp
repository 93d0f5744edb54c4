// The main menu screen: page building, the boxes around the menu window, and the key loop.
#include "shell/menu_screen.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "config/access.h"
#include "data/menu_group.h"
#include "data/record_codec.h"
#include "data/settings.h"
#include "data/tolerant.h"
#include "platform/core/clock.h"
#include "platform/core/key_code.h"
#include "platform/dos/dos.h"
#include "platform/peripherals/mouse.h"
#include "platform/terminal/keyboard.h"
#include "platform/video/screen.h"
#include "shell/dispatch.h"
#include "shell/shell_state.h"
#include "ui/draw.h"
#include "ui/key_bar.h"
#include "ui/paged_list.h"
#include "ui/palette.h"

namespace kp {

namespace {

constexpr std::size_t kLineTextWidth = 35;
constexpr std::size_t kTitleWidth = 35;
constexpr std::size_t kKeyBarWidth = 76;
constexpr std::size_t kKeyBarUserWidth = 20;
constexpr std::size_t kPageTextWidth = 8;  // "14 of 14"
constexpr std::int64_t kHighlightMs = 200;

// Layout.
constexpr int kLineCol = 25;
constexpr int kLineLastCol = 57;  // a line never runs into the scroll bar
constexpr int kWindowTop = 7;
constexpr int kWindowBottom = 24;
constexpr int kWindowLeft = 20;
constexpr int kWindowRight = 61;
constexpr int kLastLineRow = kLastItemLine + 6;  // row 23
constexpr int kTitleTop = 2;
constexpr int kTitleBottom = 5;
constexpr int kTitleRow = 4;
constexpr int kProductRow = 3;
constexpr int kProductCol = 33;
constexpr int kProductWidth = 13;  // columns 33-45
constexpr int kPageTextRow = 8;
constexpr int kPageTextCol = 50;
constexpr int kMirroredPageTextRow = 3;
constexpr int kMirroredPageTextCol = 51;
constexpr int kScrollCol = 58;
constexpr int kScrollUpPageRow = 9;
constexpr int kScrollDownPageRow = 22;
constexpr int kKeyBoxTop = 8;
constexpr int kKeyBoxLeft = 63;
constexpr int kKeyBoxRight = 77;
constexpr int kKeyBoxTextCol = 65;
constexpr int kKeyBoxTextWidth = 11;  // columns 65-75
constexpr int kSideBoxLeft = 3;
constexpr int kSideBoxRight = 17;  // the shadow takes column 18
constexpr int kClockTop = 18;
constexpr int kClockTimeRow = 19;
constexpr int kClockTimeCol = 4;
constexpr int kClockDateRow = 20;
constexpr int kClockDateCol = 6;
constexpr int kEnvTop = 12;
constexpr int kEnvTextRow = 13;
constexpr int kEnvLabelRow = 14;
constexpr int kEnvLabelCol = 5;
constexpr int kKeyBarRow = 25;

constexpr Box kWindow{kWindowTop, kWindowLeft, kWindowBottom, kWindowRight};
constexpr Box kTitleBox{kTitleTop, kWindowLeft, kTitleBottom, kWindowRight};
constexpr ScrollBar kScrollBar{kScrollCol, kScrollUpPageRow, kScrollDownPageRow};

// The track is plain colour 7 on the background; the arrows plain colour 15 on plain
// colour 11 (which shows as its dark form), whatever the colour table holds.
constexpr Plain kTrackColour{7};
constexpr Plain kArrowColour{15};
constexpr Plain kArrowBack{11};
constexpr Plain kKeyBarOffColour{3};

// Shown in the menu window when the group file's header names more items than a group
// can hold: nothing of it was loaded.
constexpr char kRefusedGroupText[] = "Too many items: group not read";

constexpr FunctionKeyEntry kAllKeys[] = {
    {1, "F1-CONFIG"},   {2, "F2-SETUP"},     {3, "F3-INFO"},      {4, "F4-CALC"},
    {5, "F5-ORGANIZR"}, {6, "F6-SCRN SAV"},  {7, "F7-DOSSHELL"},  {8, "F8-RUN/VIEW"},
    {9, "F9-CMD LINE"}, {10, "F10-BACKUP+"}, {11, "F11-TRACKER"}, {12, "F12-LOADGRP"},
};
constexpr FunctionKeyEntry kLevel2Keys[] = {
    {1, "F1-CONFIG"},    {2, "F2-SETUP"},     {3, "F3-INFO"},     {4, "F4-CALC"},
    {5, "F5-ORGANIZR"},  {6, "F6-SCRN SAV"},  {8, "F8-RUN/VIEW"}, {10, "F10-BACKUP+"},
    {11, "F11-TRACKER"}, {12, "F12-LOADGRP"},
};
constexpr FunctionKeyEntry kLevel3Keys[] = {
    {1, "F1-CONFIG"},   {2, "F2-SETUP"},    {3, "F3-INFO"},     {4, "F4-CALC"},
    {5, "F5-ORGANIZR"}, {6, "F6-SCRN SAV"}, {8, "F8-RUN/VIEW"},
};
constexpr FunctionKeyEntry kLevel4Keys[] = {
    {3, "F3-INFO"}, {4, "F4-CALC"}, {5, "F5-ORGANIZR"}, {6, "F6-SCRN SAV"}};

std::string_view function_key_summary(int access_level) {
  return access_rights(access_level).key_summary;
}

bool is_blank_record_text(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == '\0'; });
}

int two_digits(std::string_view text, std::size_t at) {
  if (text.size() < at + 2) return 0;
  const auto digit = [](char c) {
    return std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : 0;
  };
  return digit(text[at]) * 10 + digit(text[at + 1]);
}

// The clock and environment boxes: a top of half blocks, sides of full blocks, two inside
// rows; the shadow below makes the lower edge.
void draw_side_box(Screen& screen, int top, std::uint8_t attr) {
  const Box box{top, kSideBoxLeft, top + 2, kSideBoxRight};
  draw_frame(screen, box, FrameStyle::Block, attr, attr);
  draw_shadow(screen, box);
}

// PgUp and PgDn, also as the keypad keys give them with NumLock on (a digit with the
// key's scan code).
bool is_page_key(const KeyCode& code, const KeyEvent& event, const KeyCode& page_key, int scan) {
  if (code == page_key) return true;
  return code.size() == 1 && event.scan == scan && (event.shift_state & shift::kNumLock) != 0;
}

// One showing of the menu screen.
class MenuRun {
 public:
  MenuRun(Devices& devices, ShellState& state, Clock& clock,
          const MenuScreen::FunctionKeyAction& run_function_key,
          const std::function<void()>& once_shown)
      : once_shown_(once_shown),
        devices_(devices),
        state_(state),
        screen_(devices.screen),
        clock_(clock),
        run_function_key_(run_function_key),
        mirrored_(state.ext_opts.mirrored == 1),
        clock_shown_(state.ext_opts.clock_hidden == 0),
        mouse_enabled_(state.mouse_setting == 1),
        exit_line_(state.exit_line.empty() ? build_exit_line(state) : state.exit_line),
        key_box_(function_key_box_entries(state.access_level)),
        palette_(state.colours, state.background),
        list_(static_cast<int>(state.group.items.size()), kItemsPerPage) {
    if (state.key_box > 0) key_box_ = {};
  }

  MenuChoice run() {
    screen_.show_cursor(false);
    if (mouse_enabled_) {
      devices_.mouse.show();
      devices_.mouse.take_left_presses();  // a click from before this screen is not for it
    }
    draw_screen();
    std::string time = devices_.dos.time();
    int start_s = minutes_seconds(time);
    char last_tens = tens_of_minutes(time);
    int wrapped_s = 0;
    while (true) {
      bool active = false;
      // 1. The clock.
      if (clock_shown_) draw_clock(time);
      // 2. The mouse.
      if (mouse_enabled_) {
        // A press is acted on once, when the button goes down, not at every pass while
        // it is held.
        const bool pressed = devices_.mouse.take_left_presses() > 0;
        const MouseState mouse = devices_.mouse.state();
        if (pressed) {
          active = true;
          if (auto choice = on_click(mouse.row(), mouse.col())) return *choice;
        }
      }
      // The first time round, the screen goes to the terminal before the work that does
      // not change it.
      if (once_shown_) {
        screen_.flush();
        std::exchange(once_shown_, {})();
      }
      // 3. The keyboard, waiting at most until the clock's next second; a click ends the
      // wait early and is read at the next pass.
      const KeyCode key = devices_.keyboard.wait(ms_to_next_second());
      if (!key.empty()) {
        active = true;
        if (auto choice = on_key(key)) return *choice;
      }
      // 4. The saver time-out, on the clock's minutes and seconds: an hour that turned
      // over since the last look adds 60 minutes. It counts from the last key or click,
      // so the saver never starts while the menu is being used.
      time = devices_.dos.time();
      const char tens = tens_of_minutes(time);
      if (tens == '0' && last_tens == '5') wrapped_s += 3600;
      last_tens = tens;
      if (active) {
        start_s = minutes_seconds(time);
        wrapped_s = 0;
      }
      if (state_.saver_timeout_min > 0 &&
          minutes_seconds(time) + wrapped_s - start_s > 60 * state_.saver_timeout_min)
        return MenuChoice{kNoLine, kActionSaverTimeout, false};
    }
  }

 private:
  static int minutes_seconds(std::string_view time) {
    return two_digits(time, 3) * 60 + two_digits(time, 6);
  }
  static char tens_of_minutes(std::string_view time) { return time.size() > 3 ? time[3] : '0'; }

  std::int64_t ms_to_next_second() {
    const auto ms = static_cast<std::int64_t>(devices_.dos.timer() * 1000.0) % 1000;
    return std::clamp<std::int64_t>(1000 - ms, 1, 1000);
  }

  std::uint8_t line_attr() const { return palette_.attr(Entry::Text, Entry::Rules); }
  std::uint8_t bar_attr() const { return palette_.attr(Entry::Normal, Entry::Highlight); }
  std::uint8_t frame_attr() const { return palette_.attr(Entry::Frame, Entry::Rules); }
  std::uint8_t box_attr() const { return palette_.attr(Entry::Text, Entry::BoxBack); }

  // Selection row r of the list is screen line r + 1, at screen row r + 7. Every line of
  // the window can hold the bar (a letter past the page's items lights its empty line for
  // a moment); Up and Down wrap at the last filled line.
  int bar_row() const { return list_.bar() + 7; }
  int last_row() const { return lines_.last_line + 6; }

  // Drawing.
  void draw_screen() {
    if (state_.screen_intact_char != 'A') {
      if (clock_shown_) draw_side_box(screen_, kClockTop, box_attr());
      if (!state_.environment_text.empty()) draw_environment();
    }
    draw_title_box();
    draw_key_box();
    show_page(false);
  }

  void draw_clock(std::string_view time) {
    const std::uint8_t attr = box_attr();
    put_text(screen_, kClockTimeRow, kClockTimeCol, clock_text(time), attr);
    // Written with the time so the date turns over at midnight.
    put_text(screen_, kClockDateRow, kClockDateCol,
             date_text(devices_.dos.date(), state_.ext_opts.date_format), attr);
  }

  void draw_environment() {
    const std::uint8_t attr = box_attr();
    draw_side_box(screen_, kEnvTop, attr);
    std::string_view text = state_.environment_text;
    text = text.substr(0, kEnvironmentTextWidth);
    const int col =
        (static_cast<int>(kEnvironmentTextWidth) - static_cast<int>(text.size())) / 2 + 5;
    put_text(screen_, kEnvTextRow, col, text, attr, kSideBoxRight - 1);
    put_text(screen_, kEnvLabelRow, kEnvLabelCol, "Environment", attr);
  }

  void draw_title_box() {
    draw_frame(screen_, kTitleBox, FrameStyle::Double, frame_attr(), line_attr());
    draw_shadow(screen_, kTitleBox);
    std::string title = upper_cp437(trim(state_.group.title));
    if (title.size() > kTitleWidth) title.resize(kTitleWidth);
    if (mirrored_) std::reverse(title.begin(), title.end());
    put_text(screen_, kTitleRow, centred_col(static_cast<int>(title.size())), title, line_attr());
    // The product line: the name in the hot colour, the version in the frame colour.
    const std::string name = "Kivo Pane ";
    put_text(screen_, kProductRow, kProductCol, name, palette_.attr(Entry::Hot, Entry::Rules));
    put_text(screen_, kProductRow, kProductCol + static_cast<int>(name.size()), state_.version_text,
             frame_attr(), kProductCol + kProductWidth - 1);
  }

  void draw_key_box() {
    if (key_box_.empty()) return;
    const int bottom = kKeyBoxTop + static_cast<int>(key_box_.size()) + 1;
    const std::uint8_t attr = palette_.attr(Entry::Hot, Entry::KeyBoxBack);
    const Box box{kKeyBoxTop, kKeyBoxLeft, bottom, kKeyBoxRight};
    draw_frame(screen_, box, FrameStyle::Single, attr, attr);
    draw_shadow(screen_, box);
    int row = kKeyBoxTop + 1;
    for (const FunctionKeyEntry& entry : key_box_)
      put_text(screen_, row++, kKeyBoxTextCol, entry.text, attr,
               kKeyBoxTextCol + kKeyBoxTextWidth - 1);
  }

  // Builds the page and draws the menu window with the bar on the first item, the scroll
  // bar, the page text and the key bar.
  void show_page(bool from_paging_key) {
    lines_ = build_menu_page(state_.group, list_.page(), mirrored_, exit_line_);
    list_.set_selectable(kLastItemLine - 1, kFirstItemRow - 7);
    const std::uint8_t inside = line_attr();
    if (list_.pages() > 1 || !from_paging_key) {
      draw_frame(screen_, kWindow, FrameStyle::Double, frame_attr(), inside);
      draw_shadow(screen_, kWindow);
    } else {
      clear_box(screen_, Box{kWindowTop + 1, kWindowLeft + 1, kWindowBottom - 1, kWindowRight - 1},
                inside);
    }
    for (int line = kExitLine; line <= kLastItemLine; ++line) draw_line(line + 6);
    if (state_.group.count_refused)
      put_text(screen_, kFirstItemRow, kLineCol, kRefusedGroupText,
               palette_.attr(Entry::Warning, Entry::Rules), kLineLastCol);
    kScrollBar.draw(screen_, list_.page(), list_.pages(), palette_.attr(kArrowColour, kArrowBack),
                    palette_.attr(kTrackColour, kBackground));
    const std::string text = pad_text(list_.page_text(), kPageTextWidth);
    if (mirrored_)
      put_text(screen_, kMirroredPageTextRow, kMirroredPageTextCol, text, frame_attr());
    else
      put_text(screen_, kPageTextRow, kPageTextCol, text, frame_attr());
    key_bar_ = make_key_bar();
    key_bar_.draw_if_shown(screen_);
  }

  void draw_line(int row) {
    const int line = row - 6;
    const std::string text = upper_cp437(lines_.lines[static_cast<std::size_t>(line)]);
    put_text(screen_, row, kLineCol, text, row == bar_row() ? bar_attr() : line_attr(),
             kLineLastCol);
  }

  // Puts the bar on a screen row of the filled lines and redraws the two rows.
  void move_bar(int row) {
    const int old_row = bar_row();
    if (row == old_row || !list_.select(row - 7)) return;
    draw_line(old_row);
    draw_line(row);
  }

  KeyBar make_key_bar() const {
    std::string text = key_bar_text(state_.access_level, line_letter(lines_.last_line),
                                    mouse_enabled_, state_.user_identity);
    const int col = centred_col(static_cast<int>(text.size()));
    return KeyBar(std::move(text), kKeyBarRow, col, state_.key_bar == 1,
                  KeyBar::Style{palette_.attr(Entry::Hot, kBackground), glyph::kLowerHalf,
                                palette_.attr(kKeyBarOffColour, kBackground)});
  }

  // ? and /: the key bar on, or its place back to the frame's blocks; in memory only.
  void toggle_key_bar() {
    key_bar_.toggle(screen_);
    state_.key_bar = key_bar_.shown() ? 1 : 0;
  }

  void turn_page(int delta) {
    delta < 0 ? list_.previous_page() : list_.next_page();
    show_page(true);
  }

  void bar_up() { move_bar(bar_row() <= kExitLineRow ? last_row() : bar_row() - 1); }
  void bar_down() { move_bar(bar_row() >= last_row() ? kExitLineRow : bar_row() + 1); }

  // The chosen line shown in the bar for a moment before it is taken.
  void highlight(int row) {
    move_bar(row);
    screen_.flush();
    clock_.sleep_ms(kHighlightMs);
  }

  std::optional<MenuChoice> choose(int line) {
    if (line == 1) {
      turn_page(-1);
      return std::nullopt;
    }
    if (line == kLastScreenLine) {
      turn_page(1);
      return std::nullopt;
    }
    if (line < kExitLine || line > kLastItemLine) return std::nullopt;
    if (is_ignored_line(lines_.lines[static_cast<std::size_t>(line)], mirrored_)) {
      show_page(false);
      return std::nullopt;
    }
    if (line == kExitLine) return MenuChoice{kExitLine, kExitLine, false};
    return MenuChoice{line + (list_.page() - 1) * kItemsPerPage, line, false};
  }

  std::optional<MenuChoice> on_key(const KeyCode& key) {
    const KeyEvent& event = devices_.keyboard.last_key();
    if (key == kKeyUp) {
      bar_up();
    } else if (key == kKeyDown) {
      bar_down();
    } else if (is_page_key(key, event, kKeyPgUp, scan::kPgUp)) {
      turn_page(-1);
    } else if (is_page_key(key, event, kKeyPgDn, scan::kPgDn)) {
      turn_page(1);
    } else if (key == kKeyEnter) {
      return choose(bar_row() - 6);
    } else if (key == kKeyEsc) {
      return MenuChoice{kExitLine, kExitLine, false};
    } else if (key.size() == 1) {
      const auto ch = static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(key[0])));
      if (ch >= 'a' && ch <= 'p') {
        const int line = ch - 95;
        highlight(line + 6);
        return choose(line);
      }
      if (ch == 'w') {
        const Setup9Dat setup9 =
            read_or_blank([&] { return read_setup9_dat(devices_.dos, state_.program_dir); });
        if (!setup9.companion_dir.empty()) return MenuChoice{kNoLine, kNoLine, true};
      } else if (ch == 't') {
        return MenuChoice{kNoLine, kActionLoadMainMenu, false};
      } else if (KeyBar::is_toggle_key(key)) {
        toggle_key_bar();
      }
    }
    return std::nullopt;
  }

  std::optional<MenuChoice> on_click(int row, int col) {
    switch (kScrollBar.zone(row, col)) {
      case ScrollBar::Zone::PageUp:
        turn_page(-1);
        return std::nullopt;
      case ScrollBar::Zone::PageDown:
        turn_page(1);
        return std::nullopt;
      case ScrollBar::Zone::LineUp:
        bar_up();
        return std::nullopt;
      case ScrollBar::Zone::LineDown:
        bar_down();
        return std::nullopt;
      default:
        break;
    }
    if (!key_box_.empty() && row >= kKeyBoxTop + 1 && row <= kKeyBoxTop + 12 &&
        col >= kKeyBoxTextCol && col < kKeyBoxTextCol + kKeyBoxTextWidth) {
      const auto index = static_cast<std::size_t>(row - kKeyBoxTop - 1);
      if (index < key_box_.size()) {
        const int key = key_box_[index].key;
        if (state_.function_keys.test(static_cast<std::size_t>(key - 1)) && run_function_key_)
          run_function_key_(key);
      }
      return std::nullopt;
    }
    if (col >= kWindowLeft && col <= kWindowRight - 1 && row >= kWindowTop &&
        row <= kWindowBottom) {
      if (row == kWindowTop) return choose(1);
      const int bar = row > last_row() ? kLastLineRow : row;
      highlight(bar);
      return choose(bar - 6);
    }
    return std::nullopt;
  }

  std::function<void()> once_shown_;  // empty once done
  Devices& devices_;
  ShellState& state_;
  Screen& screen_;
  Clock& clock_;
  const MenuScreen::FunctionKeyAction& run_function_key_;
  const bool mirrored_;
  const bool clock_shown_;
  const bool mouse_enabled_;
  const std::string exit_line_;
  std::span<const FunctionKeyEntry> key_box_;
  const Palette palette_;
  PagedList list_;
  MenuPage lines_;
  KeyBar key_bar_{"", kKeyBarRow, 1, false, {}};
};

}  // namespace

int menu_page_count(int items) {
  return PagedList(items, kItemsPerPage).pages();
}

MenuPage build_menu_page(const MenuGroup& group, int page, bool mirrored,
                         std::string_view exit_line) {
  MenuPage out;
  out.lines[kExitLine] = std::string(exit_line);
  for (int line = kFirstItemLine; line <= kLastItemLine; ++line) {
    const std::size_t k = static_cast<std::size_t>((page - 1) * kItemsPerPage + line - 2);
    if (k < 1 || k > group.items.size()) break;
    const std::string& description = group.items[k - 1].description;
    if (is_blank_record_text(description)) break;
    if (!mirrored && description.compare(0, 2, "  ") == 0) break;
    const char letter = line_letter(line);
    std::string text;
    if (mirrored) {
      // Descriptions keep their padding, so the lines end at the same column.
      const std::string padded = description.size() < MenuRecord::kDescriptionWidth
                                     ? pad_text(description, MenuRecord::kDescriptionWidth)
                                     : description;
      const std::size_t from = padded.size() > kLineTextWidth ? padded.size() - kLineTextWidth : 0;
      text = padded.substr(from) + " <" + letter;
    } else {
      text = std::string(1, letter) + "> " +
             upper_cp437(std::string_view(description).substr(0, kLineTextWidth));
    }
    out.lines[static_cast<std::size_t>(line)] = std::move(text);
    out.last_line = line;
  }
  return out;
}

bool is_ignored_line(std::string_view line, bool mirrored) {
  if (line.empty()) return true;
  if (line.size() < 2) return false;
  return mirrored ? line.substr(line.size() - 2) == "  " : line.substr(0, 2) == "  ";
}

std::string clock_text(std::string_view time) {
  int hour = two_digits(time, 0);
  const bool pm = hour >= 12;
  hour %= 12;
  if (hour == 0) hour = 12;
  std::string text = hour < 10 ? " " + std::to_string(hour) : std::to_string(hour);
  text += time.size() >= 6 ? std::string(time.substr(time.size() - 6)) : std::string(":00:00");
  text += pm ? " pm " : " am ";
  return text;
}

std::string date_text(std::string_view date, int date_format) {
  if (date.size() < 10) return std::string(8, ' ');
  const std::string_view month = date.substr(0, 2);
  const std::string_view day = date.substr(3, 2);
  const std::string_view year = date.substr(8, 2);
  std::string text;
  if (date_format == 1)
    text.append(day).append("-").append(month);
  else
    text.append(month).append("-").append(day);
  return text.append("-").append(year);
}

std::string key_bar_text(int access_level, char last_letter, bool mouse_enabled,
                         std::string_view user_identity) {
  std::string text = "keys: A-";
  text += last_letter;
  text += " T W Esc ";
  text += function_key_summary(access_level);
  if (mouse_enabled) text += " MOUSE";
  text += " PGDN PGUP ";
  text += glyph::kEnterUpDownKeys;
  text += "  User: ";
  if (user_identity.size() > 1) text += user_identity.substr(1, kKeyBarUserWidth);
  if (text.size() > kKeyBarWidth) text.resize(kKeyBarWidth);
  return text;
}

std::span<const FunctionKeyEntry> function_key_box_entries(int access_level) {
  switch (access_level) {
    case 1:
      return kAllKeys;
    case 2:
      return kLevel2Keys;
    case 3:
      return kLevel3Keys;
    case 4:
      return kLevel4Keys;
    default:
      return {};
  }
}

MenuScreen::MenuScreen(Clock& clock, FunctionKeyAction run_function_key)
    : clock_(clock), run_function_key_(std::move(run_function_key)) {}

MenuChoice MenuScreen::run(Devices& devices, ShellState& state,
                           const std::function<void()>& once_shown) {
  return MenuRun(devices, state, clock_, run_function_key_, once_shown).run();
}

}  // namespace kp
