// Key polling and waiting, line input, and the hotkey trap.
#include "platform/terminal/keyboard.h"

#include <unistd.h>

#include <algorithm>
#include <optional>

#include "platform/core/errors.h"

namespace kp {
namespace {

// The key code each predefined hotkey traps; "" for the program-defined ones.
KeyCode predefined_code(int n) {
  if (n >= 1 && n <= 10) return key::extended(scan::kF1 + n - 1);
  switch (n) {
    case 11:
      return kKeyUp;
    case 12:
      return kKeyLeft;
    case 13:
      return kKeyRight;
    case 14:
      return kKeyDown;
    case 30:
      return kKeyF11;
    case 31:
      return kKeyF12;
    default:
      return {};
  }
}

void check_hotkey_number(int n) {
  if (n < Keyboard::kFirstHotkey || n > Keyboard::kLastHotkey)
    throw DosError(ErrorCode::IllegalFunctionCall, "hotkey number");
}

void check_byte(int value, const char* what) {
  if (value < 0 || value > 255) throw DosError(ErrorCode::IllegalFunctionCall, what);
}

// Shows the cursor for line input and puts its visibility back on every way out.
class ShownCursor {
 public:
  explicit ShownCursor(Screen& screen) : screen_(screen), was_visible_(screen.cursor_visible()) {
    screen_.show_cursor(true);
  }
  ~ShownCursor() { screen_.show_cursor(was_visible_); }
  ShownCursor(const ShownCursor&) = delete;
  ShownCursor& operator=(const ShownCursor&) = delete;

 private:
  Screen& screen_;
  bool was_visible_;
};

// Marks a hotkey's handler as running for as long as it runs, however it ends.
class RunningHandler {
 public:
  explicit RunningHandler(bool& running) : running_(running) { running_ = true; }
  ~RunningHandler() { running_ = false; }
  RunningHandler(const RunningHandler&) = delete;
  RunningHandler& operator=(const RunningHandler&) = delete;

 private:
  bool& running_;
};

// The echo of a line being read: cell positions counted from the top left corner
// (0-based, row-major), moved up a row whenever the screen scrolls under it.
class LineEcho {
 public:
  explicit LineEcho(Screen& screen) : screen_(screen), attr_(screen.attribute()) {
    fg_ = screen.foreground();
    bg_ = screen.background();
    const VideoState& vs = screen.state();
    // Column 81 is the cursor waiting at the end of a row: the next character wraps.
    start_ = (vs.cursor_row - 1) * kCols + std::min<int>(vs.cursor_col - 1, kCols);
    keep_cursor_on_screen(0);
    place_cursor(0);
  }

  void put(std::size_t index, unsigned char ch) {
    const int cell = start_ + static_cast<int>(index);
    screen_.put(cell / kCols + 1, cell % kCols + 1, ch, attr_);
  }

  // Puts the cursor after `length` characters, scrolling when that is past row 25.
  void place_cursor(std::size_t length) {
    keep_cursor_on_screen(length);
    const int cell = start_ + static_cast<int>(length);
    screen_.locate(cell / kCols + 1, cell % kCols + 1);
  }

  // Draws the whole line again in its colours, after a hotkey handler drew elsewhere.
  void redraw(const std::string& line, bool full) {
    screen_.color(fg_, bg_);
    if (width_ > 0) {
      drawn_ = width_;  // the handler may have drawn over any cell of the field
      draw_field(line, full);
    } else {
      for (std::size_t i = 0; i < line.size(); ++i) put(i, static_cast<unsigned char>(line[i]));
      place_cursor(line.size());
    }
    screen_.show_cursor(true);
  }

  // Makes the echo a field of `width` cells on the row it starts on (0: none).
  void set_width(int width) {
    const int room = kCols - start_ % kCols;
    width_ = static_cast<std::size_t>(std::clamp(width, 0, room));
    // The cursor may rest on the cell after a full field only when that cell is on the row.
    cursor_after_field_ = static_cast<int>(width_) < room;
  }
  bool field() const { return width_ > 0; }

  // Shows what fits of the line in the field: all of it while it fits, else its end with
  // the cursor on the field's last cell. Cells shown before and not now are blanked, so
  // nothing is left past the line and nothing is written past the field.
  void draw_field(const std::string& line, bool full) {
    std::size_t first = 0;
    const bool fits =
        line.size() < width_ || (line.size() == width_ && full && cursor_after_field_);
    if (!fits) first = line.size() - (width_ - 1);
    const std::size_t count = std::min(line.size() - first, width_);
    const std::size_t cells = std::max(count, drawn_);
    for (std::size_t i = 0; i < cells; ++i)
      put(i, i < count ? static_cast<unsigned char>(line[first + i]) : ' ');
    drawn_ = count;
    place_cursor(count);
  }

 private:
  void keep_cursor_on_screen(std::size_t length) {
    while (start_ + static_cast<int>(length) >= kRows * kCols) {
      screen_.scroll_up();
      start_ -= kCols;
    }
  }

  Screen& screen_;
  std::uint8_t attr_;
  int fg_ = 7;
  int bg_ = 0;
  int start_ = 0;
  std::size_t width_ = 0;  // the field's cells; 0: no field
  std::size_t drawn_ = 0;  // the field's cells showing the line now
  bool cursor_after_field_ = false;
};

}  // namespace

Keyboard::Keyboard(InputSource& source, Clock& clock) : source_(source), clock_(clock) {}

Keyboard::~Keyboard() {
  if (mouse_ != nullptr) mouse_->set_event_pump(nullptr);
}

void Keyboard::set_wait_marker(VideoState* vs) {
  wait_marker_ = vs;
}

void Keyboard::set_mouse(Mouse* mouse) {
  if (mouse_ != nullptr) mouse_->set_event_pump(nullptr);
  mouse_ = mouse;
  if (mouse_ != nullptr) mouse_->set_event_pump([this] { pump(); });
}

Keyboard::Hotkey& Keyboard::hotkey(int n) {
  check_hotkey_number(n);
  return hotkeys_[static_cast<std::size_t>(n)];
}

const Keyboard::Hotkey& Keyboard::hotkey(int n) const {
  check_hotkey_number(n);
  return hotkeys_[static_cast<std::size_t>(n)];
}

void Keyboard::define_hotkey(int n, int shift_state, int scan) {
  if (n < kFirstDefinedHotkey || n > kLastDefinedHotkey)
    throw DosError(ErrorCode::IllegalFunctionCall, "define hotkey");
  check_byte(shift_state, "hotkey shift state");
  check_byte(scan, "hotkey scan code");
  Hotkey& hk = hotkey(n);
  hk.shift_state = shift_state;
  hk.scan = scan;
}

void Keyboard::enable_hotkey(int n) {
  hotkey(n).enabled = true;
}

void Keyboard::disable_hotkey(int n) {
  hotkey(n).enabled = false;
}

void Keyboard::on_hotkey(int n, std::function<void()> handler) {
  hotkey(n).handler = std::move(handler);
}

bool Keyboard::hotkey_enabled(int n) const {
  return hotkey(n).enabled;
}

Keyboard::HotkeyBinding Keyboard::hotkey_binding(int n) const {
  const Hotkey& hk = hotkey(n);
  return HotkeyBinding{hk.shift_state, hk.scan, hk.enabled, hk.handler};
}

void Keyboard::restore_hotkey(int n, HotkeyBinding binding) {
  Hotkey& hk = hotkey(n);
  hk.shift_state = binding.shift_state;
  hk.scan = binding.scan;
  hk.enabled = binding.enabled;
  hk.handler = std::move(binding.handler);
}

int Keyboard::trapped_hotkey(const KeyEvent& key) const {
  for (int n = kFirstHotkey; n <= kLastHotkey; ++n) {
    const Hotkey& hk = hotkeys_[static_cast<std::size_t>(n)];
    if (!hk.enabled || !hk.handler || hk.running) continue;
    if (n >= kFirstDefinedHotkey && n <= kLastDefinedHotkey) {
      if (hk.scan != 0 && hk.scan == key.scan &&
          key::shift_states_match(hk.shift_state, key.shift_state))
        return n;
    } else if (key.code == predefined_code(n)) {
      return n;
    }
  }
  return 0;
}

bool Keyboard::deliver(const KeyEvent& key, const std::function<void()>* after_hotkey) {
  const int n = trapped_hotkey(key);
  if (n == 0) {
    last_key_ = key;
    return true;
  }
  Hotkey& hk = hotkey(n);
  // A copy: the handler may attach another handler to its own hotkey.
  const std::function<void()> handler = hk.handler;
  {
    RunningHandler running(hk.running);
    handler();
  }
  if (after_hotkey != nullptr && *after_hotkey) (*after_hotkey)();
  return false;
}

void Keyboard::handle_event(const InputEvent& event) {
  if (const auto* m = std::get_if<MouseEvent>(&event)) {
    if (mouse_ != nullptr) mouse_->handle(*m);
  } else if (std::holds_alternative<ResetEvent>(event)) {
    if (reset_) reset_();
  } else if (std::holds_alternative<EofEvent>(event)) {
    if (eof_) return;
    eof_ = true;
    if (!eof_handler_) throw TerminalGone();
    eof_handler_();
  }
  // WakeEvent: the before-wait hook runs before the next look at the input.
}

KeyCode Keyboard::take(std::int64_t timeout_ms, const std::function<void()>* after_hotkey) {
  const bool forever = timeout_ms < 0;
  const std::int64_t deadline = clock_.monotonic_ms() + std::max<std::int64_t>(timeout_ms, 0);
  while (true) {
    if (!typeahead_.empty()) {
      const KeyEvent key = std::move(typeahead_.front());
      typeahead_.pop_front();
      if (deliver(key, after_hotkey)) return key.code;
      continue;
    }
    if (eof_) {
      if (forever) throw TerminalGone();
      clock_.sleep_ms(deadline - clock_.monotonic_ms());
      return {};
    }
    const std::int64_t remaining =
        forever ? -1 : std::max<std::int64_t>(deadline - clock_.monotonic_ms(), 0);
    if (before_wait_) before_wait_();
    if (wait_marker_ != nullptr) {
      wait_marker_->waiting_mouse = mouse_ != nullptr && mouse_->in_use() ? 1 : 0;
      ++wait_marker_->wait_count;
      wait_marker_->waiting_pid = static_cast<std::int32_t>(::getpid());
    }
    const std::optional<InputEvent> event = source_.next(remaining);
    if (wait_marker_ != nullptr) wait_marker_->waiting_pid = 0;
    if (!event) {
      if (!forever && clock_.monotonic_ms() >= deadline) return {};
      continue;
    }
    if (const auto* key = std::get_if<KeyEvent>(&*event)) {
      if (deliver(*key, after_hotkey)) return key->code;
      continue;
    }
    handle_event(*event);
    // A timed wait ends early on a mouse button going down or up, so a screen that waits
    // a whole second for its clock still answers a click at once.
    if (const auto* m = std::get_if<MouseEvent>(&*event);
        m != nullptr && !forever && m->action != MouseAction::Drag && mouse_ != nullptr)
      return {};
  }
}

KeyCode Keyboard::poll() {
  return take(0, nullptr);
}

KeyCode Keyboard::wait(std::int64_t timeout_ms) {
  return take(timeout_ms, nullptr);
}

void Keyboard::pump() {
  while (typeahead_.empty() && !eof_) {
    const std::optional<InputEvent> event = source_.next(0);
    if (!event) return;
    if (const auto* key = std::get_if<KeyEvent>(&*event)) {
      typeahead_.push_back(*key);
      return;
    }
    if (std::holds_alternative<WakeEvent>(*event) && before_wait_) before_wait_();
    handle_event(*event);
  }
}

std::string Keyboard::read_line(Screen& screen, int max_len) {
  LineOptions options;
  options.max_len = max_len;
  return read_line(screen, options);
}

std::string Keyboard::read_line(Screen& screen, const LineOptions& options) {
  if (options.max_len < 0 || options.max_len > kMaxLineLength)
    throw DosError(ErrorCode::IllegalFunctionCall, "line length");
  const auto max_len = static_cast<std::size_t>(options.max_len);
  const bool console = static_cast<bool>(options.console_echo);
  // The prompt shows its cursor and leaves it shown; other line input puts its
  // visibility back.
  std::optional<ShownCursor> shown_cursor;
  if (console) {
    screen.show_cursor(true);
  } else {
    shown_cursor.emplace(screen);
  }
  std::optional<LineEcho> echo;
  if (!console) {
    echo.emplace(screen);
    echo->set_width(options.width);
  }
  std::string line;
  std::string shown;  // what the echo shows of the line: ^Z takes two cells
  const auto full = [&] { return line.size() >= max_len; };
  const std::function<void()> redraw = [&] { echo->redraw(shown, full()); };

  auto show = [&](std::string_view text) {
    if (console) {
      options.console_echo(text);
      return;
    }
    if (echo->field()) {
      shown.append(text);
      echo->draw_field(shown, full());
      return;
    }
    for (const char c : text) {
      echo->put(shown.size(), static_cast<unsigned char>(c));
      shown.push_back(c);
    }
    echo->place_cursor(shown.size());
  };
  auto type = [&](char c) {
    if (line.size() >= max_len) return;
    line.push_back(c);
    if (c == '\x1a' && options.ctrl_z) {
      show("^Z");
    } else {
      show(std::string_view(&c, 1));
    }
  };
  // The cell before the console's cursor, wrapping back to the row above.
  auto console_step_back = [&screen] {
    int row = screen.cursor_row();
    int col = screen.cursor_col();
    if (col > 1) {
      --col;
    } else if (row > 1) {
      --row;
      col = kCols;
    }
    screen.put(row, col, ' ', screen.attribute());
    screen.locate(row, col);
  };
  auto erase_last = [&] {
    const int cells = line.back() == '\x1a' && options.ctrl_z ? 2 : 1;
    line.pop_back();
    for (int i = 0; i < cells; ++i) {
      if (console) {
        console_step_back();
      } else {
        shown.pop_back();
        if (!echo->field()) echo->put(shown.size(), ' ');
      }
    }
    if (console) return;
    if (echo->field()) {
      echo->draw_field(shown, full());
    } else {
      echo->place_cursor(shown.size());
    }
  };

  while (true) {
    const KeyCode code = take(-1, console ? nullptr : &redraw);
    if (code == kKeyF3 && options.f3_template != nullptr) {
      const std::string& rest = *options.f3_template;
      for (std::size_t i = line.size(); i < rest.size(); ++i) type(rest[i]);
      continue;
    }
    if (code.size() != 1) continue;  // other extended keys do not edit the line
    const auto ch = static_cast<unsigned char>(code[0]);
    if (ch == '\r') break;
    if (ch == '\b' || (ch == 127 && console)) {
      if (!line.empty()) erase_last();
    } else if (ch == 27) {
      while (!line.empty()) erase_last();
    } else if (ch == 3 && !options.broken_line.empty()) {
      show("^C");
      return std::string(options.broken_line);
    } else if (ch == 26 && options.ctrl_z) {
      type('\x1a');
    } else if (ch >= 32 && ch != 127) {
      type(static_cast<char>(ch));
    }
  }
  if (options.f3_template != nullptr && !line.empty()) *options.f3_template = line;
  return line;
}

}  // namespace kp
