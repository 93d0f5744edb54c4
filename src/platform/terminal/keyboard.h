// The keyboard of the keyboard model: polling and waiting for key codes, line input with
// echo on the screen, and the hotkey trap. Every key taken passes through the hotkey
// table first; an enabled hotkey with a handler runs the handler instead of arriving as a
// key. The handler returns (the program goes on as if no key came) or throws HotkeyJump
// to leave for a fixed place.
//
// Hotkey numbers: 1-10 F1-F10, 11 Up, 12 Left, 13 Right, 14 Down, 30 F11, 31 F12 (matched
// by key code), 15-29 defined by the program as shift flags and a scan code.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/core/clock.h"
#include "platform/core/key_code.h"
#include "platform/peripherals/mouse.h"
#include "platform/terminal/input_source.h"
#include "platform/video/screen.h"

namespace kp {

// Thrown by a hotkey handler to leave the current activity for a fixed place, where the
// program catches it and goes on by `target`.
struct HotkeyJump {
  int target = 0;
};

// The terminal has gone (closed, hung up): the program ends cleanly.
class TerminalGone : public std::runtime_error {
 public:
  TerminalGone() : std::runtime_error("the terminal has gone") {}
};

class Keyboard {
 public:
  static constexpr int kFirstHotkey = 1;
  static constexpr int kLastHotkey = 31;
  static constexpr int kFirstDefinedHotkey = 15;
  static constexpr int kLastDefinedHotkey = 29;
  static constexpr int kMaxLineLength = 255;

  Keyboard(InputSource& source, Clock& clock);
  ~Keyboard();
  Keyboard(const Keyboard&) = delete;
  Keyboard& operator=(const Keyboard&) = delete;

  // One key code if a key is there, else "" at once.
  KeyCode poll();
  // A key code, waiting at most timeout_ms (-1: until a key comes); "" on time-out. A
  // timed wait also ends early, with "", when a mouse button goes down or up (the caller
  // reads the mouse state then); reports come only while the driver is in use.
  KeyCode wait(std::int64_t timeout_ms);
  // The whole key press behind the last key code returned (shift flags, scan code).
  const KeyEvent& last_key() const { return last_key_; }

  // Reads a line of at most max_len (0-255) characters, echoed at the cursor in the
  // screen's current colours (so foreground equal to background echoes invisibly),
  // wrapping and scrolling as text does. Backspace removes the last character, Esc
  // clears the line, Enter ends it (the cursor stays after the text). Other control and
  // extended keys are ignored. The cursor is shown while the line is read and its
  // visibility put back however read_line ends. When a hotkey handler returns, the line
  // is drawn again in its colours with the cursor after it. Bad max_len: DosError
  // IllegalFunctionCall.
  std::string read_line(Screen& screen, int max_len = kMaxLineLength);

  // What else a line read may do, for the DOS prompt and DOS's buffered input.
  struct LineOptions {
    int max_len = kMaxLineLength;
    // Echo through the DOS console (which wraps and scrolls as for any text) instead of
    // in the cells from where the line started; Backspace and Esc step the cursor back
    // over what was shown, Ctrl+Backspace (byte 127) erases as Backspace does, and the
    // cursor stays shown after the line.
    std::function<void(std::string_view)> console_echo;
    // F3 types the rest of this line after what is typed so far, as DOS's template; a
    // line that is not empty and ended by Enter becomes the next template.
    std::string* f3_template = nullptr;
    // Ctrl+C shows ^C and abandons the line, which comes back as this text; empty:
    // Ctrl+C is ignored.
    std::string_view broken_line;
    // Ctrl+Z, the end-of-file mark of typed input, is kept in the line as character 26 and
    // shown as ^Z.
    bool ctrl_z = false;
    // The cells the echo may use on its row from where the line starts (a field before a
    // frame or the row's end), apart from how long the line may grow: a longer line shows
    // its end, scrolled so that the cursor stays in the field, and the cells the line
    // leaves are blanked. A line that fills the field exactly, at max_len, shows whole.
    // 0: the echo takes the cells the line needs, wrapping and scrolling as text does.
    // Not used with console_echo.
    int width = 0;
  };
  std::string read_line(Screen& screen, const LineOptions& options);

  // Hotkeys. Numbers outside 1-31 (15-29 for define_hotkey), shift flags or scan codes
  // outside 0-255: DosError IllegalFunctionCall. All hotkeys start disabled. While a
  // handler runs, its own hotkey is not trapped (it arrives as a key), so a handler
  // that waits for keys is not entered again.
  void define_hotkey(int n, int shift_state, int scan);
  void enable_hotkey(int n);
  void disable_hotkey(int n);
  void on_hotkey(int n, std::function<void()> handler);
  bool hotkey_enabled(int n) const;
  // One hotkey's whole binding, to be put back later as it was (a screen that rebinds
  // keys for its own life).
  struct HotkeyBinding {
    int shift_state = 0;
    int scan = 0;
    bool enabled = false;
    std::function<void()> handler;
  };
  HotkeyBinding hotkey_binding(int n) const;
  void restore_hotkey(int n, HotkeyBinding binding);

  // Called before every look at the input (to bring the terminal up to date with the
  // screen), and so again after a wake-up such as a window resize.
  void set_before_wait(std::function<void()> hook) { before_wait_ = std::move(hook); }
  // Called on the virtual reset key (Ctrl+Alt+Del, Ctrl+\); ignored when unset.
  void set_reset_handler(std::function<void()> handler) { reset_ = std::move(handler); }
  // Called once when the terminal has gone; the default throws TerminalGone. After it,
  // poll() gives "", a timed wait waits out its time on the clock and gives "", and a
  // wait without end (and read_line) throws TerminalGone.
  void set_eof_handler(std::function<void()> handler) { eof_handler_ = std::move(handler); }
  // Mouse reports go to this driver, which reads waiting input through pump(). Null:
  // reports are dropped.
  void set_mouse(Mouse* mouse);
  // Video memory where each wait for input is marked (VideoState::waiting_pid,
  // wait_count, waiting_mouse) after the before-wait hook brought the terminal up to date;
  // null: none.
  void set_wait_marker(VideoState* vs);

  // Takes in waiting mouse reports and other events without taking a key: stops at the
  // first key, which waits for the next poll.
  void pump();

 private:
  struct Hotkey {
    int shift_state = 0;
    int scan = 0;
    bool enabled = false;
    bool running = false;
    std::function<void()> handler;
  };

  KeyCode take(std::int64_t timeout_ms, const std::function<void()>* after_hotkey);
  // True when the key is for the program; false when a hotkey handler took it.
  bool deliver(const KeyEvent& key, const std::function<void()>* after_hotkey);
  int trapped_hotkey(const KeyEvent& key) const;
  void handle_event(const InputEvent& event);
  Hotkey& hotkey(int n);
  const Hotkey& hotkey(int n) const;

  InputSource& source_;
  Clock& clock_;
  Mouse* mouse_ = nullptr;
  std::array<Hotkey, kLastHotkey + 1> hotkeys_{};  // index 0 unused
  std::deque<KeyEvent> typeahead_;
  KeyEvent last_key_;
  bool eof_ = false;
  std::function<void()> before_wait_;
  std::function<void()> reset_;
  std::function<void()> eof_handler_;
  VideoState* wait_marker_ = nullptr;
};

}  // namespace kp
