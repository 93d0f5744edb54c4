// DOS console output on the PC screen with an ANSI.SYS-style escape parser: control
// bytes (CR, LF, BS, BEL, TAB) act as the console does, ESC [ ... sequences set colours
// (SGR), move and save the cursor and erase; anything not understood is dropped without
// touching the screen. The current colours are the Screen's, so what a program left set
// is where the next sequence starts from.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/video/screen.h"

namespace kp {

class AnsiConsole {
 public:
  // `bell` sounds BEL (7); without one BEL is silent.
  explicit AnsiConsole(Screen& screen, std::function<void()> bell = {});

  // Console output: bytes may split an escape sequence across calls.
  void write(std::string_view bytes);
  void put(std::uint8_t byte);
  // A DOS message ("File not found"): output like write(), its copy marked as a message.
  void write_message(std::string_view bytes);

  // Receives a copy of every byte that reaches the screen as text or a control (CR, LF,
  // BS, TAB, BEL), escape sequences left out; `message` is set for write_message's bytes.
  // A run driven from a Linux shell sends this copy to its standard output and error.
  using TextCopy = std::function<void(std::uint8_t byte, bool message)>;
  void set_text_copy(TextCopy copy) { text_copy_ = std::move(copy); }

  void set_bell(std::function<void()> bell) { bell_ = std::move(bell); }
  // Called before every byte is taken (the machine uses it to learn where the terminal
  // cursor is after a foreign program, before any output lands).
  void set_before_output(std::function<void()> hook) { before_output_ = std::move(hook); }
  Screen& screen() { return screen_; }

 private:
  enum class State { Text, Escape, Csi, CsiQuoted, Discard };

  void control_sequence(char final_byte);
  void select_graphic_rendition();
  void erase_display(int mode);
  void erase_line(int mode);
  void move_cursor(int row, int col);
  int param(std::size_t index, int fallback) const;
  void reset_sequence();

  Screen& screen_;
  std::function<void()> bell_;
  std::function<void()> before_output_;
  TextCopy text_copy_;
  bool in_message_ = false;
  State state_ = State::Text;
  std::vector<int> params_;
  bool have_digit_ = false;
  bool private_marker_ = false;  // ESC [ ? ... or ESC [ = ... (mode settings, ignored)
  bool concealed_ = false;       // SGR 8 until SGR 0: foreground follows the background
  int sequence_bytes_ = 0;
  int saved_row_ = 1;
  int saved_col_ = 1;
};

}  // namespace kp
