/*
 * Writes go into the VideoState behind the VideoMemory reference, and nothing is passed to the
 * output until flush() hands that state over. Cursor positions are stored 1-based, while the cell
 * arrays are indexed from 0. Writing a cell also sets its known flag, because cell() ignores the
 * contents where the flag is clear. print() can leave the stored column at 81, a pending wrap that
 * the next glyph carries out and that cursor_col() and tty() have to allow for.
 */
#include "platform/video/screen.h"

#include <cstring>

#include "platform/core/errors.h"

namespace kp {

Screen::Screen(VideoMemory& video, TerminalOutput* out) : video_(video), out_(out) {}

void Screen::cls() {
  VideoState& vs = state();
  const Cell blank{' ', attribute()};
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c) {
      vs.cells[r][c] = blank;
      vs.known[r][c] = 1;
    }
  vs.cursor_row = 1;
  vs.cursor_col = 1;
}

void Screen::color(int fg, int bg, int border) {
  // Only upper limits are tested, since negative means keep; testing all three before assigning
  // means a rejected call changes no colour.
  if (fg > 31 || bg > 15 || border > 15) throw DosError(ErrorCode::IllegalFunctionCall, "color");
  if (fg >= 0) fg_ = fg;
  // A text-mode cell has three background bits: 8-15 show as their dark forms 0-7
  // (the screens ask for "yellow on 12" and get yellow on red).
  if (bg >= 0) bg_ = bg & 7;
  if (border >= 0) state().border = static_cast<std::uint8_t>(border);
}

void Screen::locate(int row, int col) {
  if (row > kRows || col > kCols || row == 0 || col == 0)
    throw DosError(ErrorCode::IllegalFunctionCall, "locate");
  if (row > 0) state().cursor_row = static_cast<std::uint8_t>(row);
  if (col > 0) state().cursor_col = static_cast<std::uint8_t>(col);
}

int Screen::cursor_row() const {
  return video_.state().cursor_row;
}

int Screen::cursor_col() const {
  const int c = video_.state().cursor_col;
  // A row filled to its end stores column 81, which is reported as 80.
  return c > kCols ? kCols : c;
}

void Screen::show_cursor(bool visible) {
  state().cursor_visible = visible ? 1 : 0;
}

bool Screen::cursor_visible() const {
  return video_.state().cursor_visible != 0;
}

int Screen::border() const {
  return video_.state().border;
}

void Screen::check_cell(int row, int col) const {
  if (row < 1 || row > kRows || col < 1 || col > kCols)
    throw DosError(ErrorCode::IllegalFunctionCall, "cell");
}

void Screen::put(int row, int col, std::uint8_t ch, std::uint8_t attr) {
  check_cell(row, col);
  VideoState& vs = state();
  vs.cells[row - 1][col - 1] = Cell{ch, attr};
  vs.known[row - 1][col - 1] = 1;
}

void Screen::scroll_up(int top, int bottom) {
  VideoState& vs = state();
  if (top < 1) top = 1;
  if (bottom > kRows) bottom = kRows;
  if (top > bottom) return;
  if (bottom > top) {
    // For rows 1 to 25 this moves 24 * 80 = 1920 cells; the ranges overlap, so memcpy would not
    // do. The known flags move the same way to stay with their cells.
    std::memmove(&vs.cells[top - 1][0], &vs.cells[top][0],
                 sizeof(Cell) * kCols * static_cast<std::size_t>(bottom - top));
    std::memmove(&vs.known[top - 1][0], &vs.known[top][0],
                 static_cast<std::size_t>(kCols * (bottom - top)));
  }
  const Cell blank{' ', attribute()};
  for (int c = 0; c < kCols; ++c) {
    vs.cells[bottom - 1][c] = blank;
    vs.known[bottom - 1][c] = 1;
  }
}

void Screen::newline() {
  VideoState& vs = state();
  vs.cursor_col = 1;
  if (vs.cursor_row >= kRows)
    scroll_up();
  else
    ++vs.cursor_row;
}

void Screen::print(std::string_view text, bool line_break) {
  VideoState& vs = state();
  const std::uint8_t attr = attribute();
  for (unsigned char ch : text) {
    // Wrapping waits for the next glyph: 80 characters from column 1 leave the cursor at 81, and
    // the 81st starts the next row.
    if (vs.cursor_col > kCols) newline();
    vs.cells[vs.cursor_row - 1][vs.cursor_col - 1] = Cell{ch, attr};
    vs.known[vs.cursor_row - 1][vs.cursor_col - 1] = 1;
    ++vs.cursor_col;
  }
  // After an exactly full row this is the only row advance, so no blank line appears.
  if (line_break) newline();
}

void Screen::tty(std::uint8_t ch) {
  VideoState& vs = state();
  switch (ch) {
    case '\r':
      vs.cursor_col = 1;
      return;
    // A pending wrap becomes column 1 here, with a single row advance.
    case '\n':
      // DOS console output: line feed moves down one row, keeping the column.
      if (vs.cursor_col > kCols) vs.cursor_col = 1;
      if (vs.cursor_row >= kRows)
        scroll_up();
      else
        ++vs.cursor_row;
      return;
    case 8:
      // From the pending column 81 this steps to 79; the cell's contents stay.
      if (vs.cursor_col > kCols) vs.cursor_col = kCols;
      if (vs.cursor_col > 1) --vs.cursor_col;
      return;
    case 7:
      return;
    case '\t': {
      // Column 10 gives 8 - 9 % 8 = 7 spaces, ending at column 17.
      int spaces = 8 - (cursor_col() - 1) % 8;
      while (spaces-- > 0) print(" ");
      return;
    }
    default: {
      char c = static_cast<char>(ch);
      print(std::string_view(&c, 1));
    }
  }
}

Cell Screen::cell(int row, int col) const {
  check_cell(row, col);
  const VideoState& vs = video_.state();
  if (!vs.known[row - 1][col - 1]) return Cell{' ', 0x07};
  return vs.cells[row - 1][col - 1];
}

int Screen::char_at(int row, int col) const {
  return cell(row, col).ch;
}

int Screen::attr_at(int row, int col) const {
  return cell(row, col).attr;
}

void Screen::flush() {
  if (out_ != nullptr) out_->present(state());
}

}  // namespace kp
