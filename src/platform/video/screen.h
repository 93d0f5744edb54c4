// The text screen as every program of the system sees it: 25 rows by 80 columns of code
// page 437 cells with PC colours, a cursor that text is written at, and a border colour.
// Rows and columns are 1-based as the screens count them. The cells live in the
// machine's video memory; flush() brings the terminal up to date with them.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/core/terminal_output.h"
#include "platform/core/video_memory.h"

namespace kp {

class Screen {
 public:
  // `out` may be null (nothing is ever drawn, as for a program without a terminal).
  Screen(VideoMemory& video, TerminalOutput* out);

  // Fills the screen with spaces in the current colours and homes the cursor.
  void cls();
  // Colours: foreground 0-31 (16-31 blink), background 0-15 (8-15 show as 0-7), border
  // 0-15. A negative value keeps the current one. Out of range: DosError
  // IllegalFunctionCall.
  void color(int fg, int bg = -1, int border = -1);
  int foreground() const { return fg_; }
  int background() const { return bg_; }
  std::uint8_t attribute() const { return make_attr(fg_, bg_); }

  // Moves the cursor; a negative value keeps that coordinate. Out of range (rows 1-25,
  // columns 1-80): DosError IllegalFunctionCall.
  void locate(int row, int col = -1);
  int cursor_row() const;
  int cursor_col() const;  // 1-80
  void show_cursor(bool visible);
  bool cursor_visible() const;

  // Writes code page 437 text at the cursor in the current colours; every byte is a
  // glyph. Past column 80 the text wraps to the next row, and a wrap or line break on
  // row 25 scrolls the screen up; a text ending exactly at column 80 leaves the cursor
  // waiting there, so a frame corner at row 25, column 80 does not scroll.
  void print(std::string_view text, bool line_break = false);
  // Writes one cell without moving the cursor.
  void put(int row, int col, std::uint8_t ch, std::uint8_t attr);
  // Teletype output, as DOS console output: CR, LF, BS, BEL (ignored here: the caller
  // sounds it), TAB to the next multiple of 8; other bytes are glyphs.
  void tty(std::uint8_t ch);
  // Scrolls rows top..bottom up by one, filling the last with spaces in the current colours.
  void scroll_up(int top = 1, int bottom = kRows);

  // The character code / attribute shown in a cell (a cell left unknown by a foreign
  // program reads as a space in colour 7 on 0).
  int char_at(int row, int col) const;
  int attr_at(int row, int col) const;
  Cell cell(int row, int col) const;

  int border() const;

  // Sends what changed to the terminal.
  void flush();

  VideoMemory& video() { return video_; }
  VideoState& state() { return video_.state(); }
  TerminalOutput* output() { return out_; }
  void set_output(TerminalOutput* out) { out_ = out; }

 private:
  void newline();
  void check_cell(int row, int col) const;

  VideoMemory& video_;
  TerminalOutput* out_;
  int fg_ = 7;
  int bg_ = 0;
};

}  // namespace kp
