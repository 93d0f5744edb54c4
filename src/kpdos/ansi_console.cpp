// ANSI.SYS-style console output onto the PC screen.
#include "kpdos/ansi_console.h"

#include <algorithm>

namespace kp {

namespace {

constexpr std::uint8_t kEsc = 27;
// Parameters longer than this are not a sequence anyone sends on purpose: the rest of it
// is dropped up to its final byte, and a control byte ends it, so a runaway ESC [ can
// neither print its parameters nor swallow the output after a line end.
constexpr int kMaxSequenceBytes = 128;
constexpr std::size_t kMaxParams = 16;
constexpr int kMaxParamValue = 9999;

// SGR colour numbers count red before blue (ANSI order); the PC counts blue first.
constexpr int kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

AnsiConsole::AnsiConsole(Screen& screen, std::function<void()> bell)
    : screen_(screen), bell_(std::move(bell)) {}

void AnsiConsole::write(std::string_view bytes) {
  for (unsigned char b : bytes) put(b);
}

void AnsiConsole::write_message(std::string_view bytes) {
  in_message_ = true;
  write(bytes);
  in_message_ = false;
}

void AnsiConsole::reset_sequence() {
  params_.clear();
  have_digit_ = false;
  private_marker_ = false;
  sequence_bytes_ = 0;
}

void AnsiConsole::put(std::uint8_t byte) {
  if (before_output_) before_output_();
  switch (state_) {
    case State::Text:
      if (byte == kEsc) {
        state_ = State::Escape;
        return;
      }
      if (text_copy_) text_copy_(byte, in_message_);
      if (byte == 7) {
        if (bell_) bell_();
        return;
      }
      screen_.tty(byte);
      return;

    case State::Escape:
      if (byte == '[') {
        reset_sequence();
        state_ = State::Csi;
        return;
      }
      if (byte == kEsc) return;  // a second ESC starts the sequence afresh
      // ESC followed by anything else is not a sequence ANSI.SYS knows: the ESC is dropped
      // and the byte is ordinary output.
      state_ = State::Text;
      put(byte);
      return;

    case State::CsiQuoted:
      // A quoted string inside the parameters (key reassignment): skipped whole.
      if (++sequence_bytes_ > kMaxSequenceBytes) {
        state_ = State::Discard;
        return;
      }
      if (byte == '"') state_ = State::Csi;
      return;

    case State::Discard:
      if (byte >= 0x40 && byte <= 0x7e) {
        state_ = State::Text;
      } else if (byte < 0x20 || byte >= 0x80) {
        state_ = State::Text;
        put(byte);
      }
      return;

    case State::Csi:
      if (++sequence_bytes_ > kMaxSequenceBytes) {
        state_ = State::Discard;
        put(byte);
        return;
      }
      if (byte >= '0' && byte <= '9') {
        if (!have_digit_) {
          if (params_.size() >= kMaxParams) return;
          params_.push_back(0);
          have_digit_ = true;
        }
        int& p = params_.back();
        p = std::min(p * 10 + (byte - '0'), kMaxParamValue);
        return;
      }
      if (byte == ';') {
        if (!have_digit_ && params_.size() < kMaxParams) params_.push_back(-1);  // empty
        have_digit_ = false;
        return;
      }
      if (byte == '"') {
        state_ = State::CsiQuoted;
        return;
      }
      if (byte == '?' || byte == '=' || byte == '>' || byte == '<') {
        private_marker_ = true;
        return;
      }
      if (byte >= 0x20 && byte <= 0x2f) return;  // intermediate bytes: no meaning here
      if (byte >= 0x40 && byte <= 0x7e) {
        state_ = State::Text;
        if (!private_marker_) control_sequence(static_cast<char>(byte));
        return;
      }
      // A control byte or a non-ASCII byte cuts the sequence short; the byte is output.
      state_ = State::Text;
      put(byte);
      return;
  }
}

int AnsiConsole::param(std::size_t index, int fallback) const {
  if (index >= params_.size() || params_[index] < 0) return fallback;
  return params_[index];
}

void AnsiConsole::move_cursor(int row, int col) {
  screen_.locate(std::clamp(row, 1, kRows), std::clamp(col, 1, kCols));
}

void AnsiConsole::control_sequence(char final_byte) {
  const int row = screen_.cursor_row();
  const int col = screen_.cursor_col();
  // Cursor movement counts: 0 or missing means 1.
  const int count = std::max(param(0, 1), 1);
  switch (final_byte) {
    case 'm':
      select_graphic_rendition();
      return;
    case 'H':
    case 'f':
      move_cursor(std::max(param(0, 1), 1), std::max(param(1, 1), 1));
      return;
    case 'A':
      move_cursor(row - count, col);
      return;
    case 'B':
      move_cursor(row + count, col);
      return;
    case 'C':
      move_cursor(row, col + count);
      return;
    case 'D':
      move_cursor(row, col - count);
      return;
    case 's':
      saved_row_ = row;
      saved_col_ = col;
      return;
    case 'u':
      move_cursor(saved_row_, saved_col_);
      return;
    case 'J':
      erase_display(param(0, 0));
      return;
    case 'K':
      erase_line(param(0, 0));
      return;
    default:
      // Device status reports, key reassignment, modes: nothing to do on this console.
      return;
  }
}

void AnsiConsole::select_graphic_rendition() {
  int fg = screen_.foreground();
  int bg = screen_.background();
  if (params_.empty()) params_.push_back(0);
  for (int p : params_) {
    if (p < 0) p = 0;
    if (p == 0) {
      fg = 7;
      bg = 0;
      concealed_ = false;
    } else if (p == 1) {
      fg |= 8;
    } else if (p == 5) {
      fg |= 16;
    } else if (p == 7) {
      const int base_fg = fg & 7;
      fg = (fg & 24) | bg;
      bg = base_fg;
    } else if (p == 8) {
      concealed_ = true;
    } else if (p >= 30 && p <= 37) {
      fg = (fg & 24) | kAnsiToPc[p - 30];
    } else if (p >= 40 && p <= 47) {
      bg = kAnsiToPc[p - 40];
    }
    // 4 (underline) has no form on a colour text screen; other numbers are not ANSI.SYS's.
  }
  // Concealed text stays invisible through later colour changes until SGR 0.
  if (concealed_) fg = (fg & 16) | bg;
  screen_.color(fg, bg);
}

void AnsiConsole::erase_display(int mode) {
  const std::uint8_t attr = screen_.attribute();
  const int row = screen_.cursor_row();
  const int col = screen_.cursor_col();
  if (mode == 2) {
    screen_.cls();
    return;
  }
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kCols; ++c) {
      const bool after = r > row || (r == row && c >= col);
      if ((mode == 0 && after) || (mode == 1 && (!after || (r == row && c == col))))
        screen_.put(r, c, ' ', attr);
    }
}

void AnsiConsole::erase_line(int mode) {
  const std::uint8_t attr = screen_.attribute();
  const int row = screen_.cursor_row();
  const int col = screen_.cursor_col();
  const int from = mode == 0 ? col : 1;
  const int to = mode == 1 ? col : kCols;
  for (int c = from; c <= to; ++c) screen_.put(row, c, ' ', attr);
}

}  // namespace kp
