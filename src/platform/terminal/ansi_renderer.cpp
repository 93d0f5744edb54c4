#include "platform/terminal/ansi_renderer.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/core/cp437.h"

namespace kp {
namespace {

// ANSI colour number for each PC colour 0-7 (the PC swaps red and blue, and cyan and
// brown/yellow, against the ANSI order).
constexpr std::array<int, 8> kPcToAnsi = {0, 4, 2, 6, 1, 5, 3, 7};

// The VGA's sixteen text colours, 8 bits per channel.
constexpr std::array<Rgb8, 16> kVgaPalette = {{
    {0, 0, 0},
    {0, 0, 170},
    {0, 170, 0},
    {0, 170, 170},
    {170, 0, 0},
    {170, 0, 170},
    {170, 85, 0},
    {170, 170, 170},
    {85, 85, 85},
    {85, 85, 255},
    {85, 255, 85},
    {85, 255, 255},
    {255, 85, 85},
    {255, 85, 255},
    {255, 255, 85},
    {255, 255, 255},
}};

// Each VGA colour's nearest colour of 16-255. The greys land on the grey ramp (light grey
// 168, dark grey 88), brown on (175, 95, 0), the bright colours' 85 on the cube's 95.
constexpr std::array<std::uint8_t, 16> kVgaTo256 = [] {
  std::array<std::uint8_t, 16> table{};
  for (std::size_t pc = 0; pc < table.size(); ++pc) table[pc] = nearest_colour256(kVgaPalette[pc]);
  return table;
}();
static_assert(kVgaTo256[6] == 130 && kVgaTo256[7] == 248 && kVgaTo256[8] == 240 &&
              kVgaTo256[15] == 231);

constexpr int fg_of(std::uint8_t attr) {
  return attr & 0x0F;
}
constexpr int bg_of(std::uint8_t attr) {
  return (attr >> 4) & 0x07;
}
constexpr bool blink_of(std::uint8_t attr) {
  return (attr & 0x80) != 0;
}

int digits(int n) {
  int d = 1;
  while (n >= 10) {
    n /= 10;
    ++d;
  }
  return d;
}

void append_int(std::string& out, int n) {
  char buf[12];
  int len = 0;
  if (n == 0) buf[len++] = '0';
  while (n > 0) {
    buf[len++] = static_cast<char>('0' + n % 10);
    n /= 10;
  }
  while (len > 0) out += buf[--len];
}

// CSI n F, the count left out when it is 1.
void append_csi_n(std::string& out, int n, char final) {
  out += "\x1b[";
  if (n != 1) append_int(out, n);
  out += final;
}
int csi_n_len(int n) {
  return 3 + (n != 1 ? digits(n) : 0);
}

void set_piece(SgrPiece& piece, const std::string& text) {
  piece.len = static_cast<std::uint8_t>(std::min(text.size(), sizeof piece.text));
  std::memcpy(piece.text, text.data(), piece.len);
}

std::string rgb_params(std::string_view lead, const Rgb8& c) {
  std::string s(lead);
  append_int(s, c.r);
  s += ';';
  append_int(s, c.g);
  s += ';';
  append_int(s, c.b);
  return s;
}

SgrPieces make_sgr_pieces(ColourMode colour) {
  SgrPieces p;
  for (int fg = 0; fg < 16; ++fg) {
    std::string s;
    if (colour == ColourMode::TrueColour) {
      s = rgb_params("38;2;", kVgaPalette[static_cast<std::size_t>(fg)]);
    } else if (colour == ColourMode::Colour256) {
      s = "38;5;";
      append_int(s, kVgaTo256[static_cast<std::size_t>(fg)]);
    } else {
      append_int(s, fg < 8 ? 30 + kPcToAnsi[static_cast<std::size_t>(fg)]
                           : 90 + kPcToAnsi[static_cast<std::size_t>(fg - 8)]);
    }
    set_piece(p.fg[fg], s);
    // The Linux console turns on bold intensity for 90-97 and keeps it through 30-37: a
    // change back to a dark colour turns the intensity off first.
    set_piece(p.fg_after_bright[fg], colour == ColourMode::Ansi16 && fg < 8 ? "22;" + s : s);
  }
  for (int bg = 0; bg < 8; ++bg) {
    std::string s;
    if (colour == ColourMode::TrueColour) {
      s = rgb_params("48;2;", kVgaPalette[static_cast<std::size_t>(bg)]);
    } else if (colour == ColourMode::Colour256) {
      s = "48;5;";
      append_int(s, kVgaTo256[static_cast<std::size_t>(bg)]);
    } else {
      append_int(s, 40 + kPcToAnsi[static_cast<std::size_t>(bg)]);
    }
    set_piece(p.bg[bg], s);
  }
  return p;
}

// The SGR sequence selecting an attribute from scratch, and its length.
int full_sgr_len(const SgrPieces& p, std::uint8_t a) {
  return 4 + (blink_of(a) ? 2 : 0) + p.fg[fg_of(a)].len + 1 + p.bg[bg_of(a)].len + 1;
}
void append_full_sgr(std::string& out, const SgrPieces& p, std::uint8_t a) {
  out += "\x1b[0;";
  if (blink_of(a)) out += "5;";
  out += p.fg[fg_of(a)].view();
  out += ';';
  out += p.bg[bg_of(a)].view();
  out += 'm';
}

// The SGR sequence changing only what differs between two attributes (none when equal).
const SgrPiece& fg_change(const SgrPieces& p, std::uint8_t from, std::uint8_t to) {
  return (fg_of(from) >= 8 ? p.fg_after_bright : p.fg)[fg_of(to)];
}
int delta_sgr_len(const SgrPieces& p, std::uint8_t from, std::uint8_t to) {
  int params = 0;
  int len = 0;
  if (blink_of(from) != blink_of(to)) {
    ++params;
    len += blink_of(to) ? 1 : 2;
  }
  if (fg_of(from) != fg_of(to)) {
    ++params;
    len += fg_change(p, from, to).len;
  }
  if (bg_of(from) != bg_of(to)) {
    ++params;
    len += p.bg[bg_of(to)].len;
  }
  return params == 0 ? 0 : 2 + len + params;
}
void append_delta_sgr(std::string& out, const SgrPieces& p, std::uint8_t from, std::uint8_t to) {
  out += "\x1b[";
  bool first = true;
  const auto separate = [&] {
    if (!first) out += ';';
    first = false;
  };
  if (blink_of(from) != blink_of(to)) {
    separate();
    out += blink_of(to) ? "5" : "25";
  }
  if (fg_of(from) != fg_of(to)) {
    separate();
    out += fg_change(p, from, to).view();
  }
  if (bg_of(from) != bg_of(to)) {
    separate();
    out += p.bg[bg_of(to)].view();
  }
  out += 'm';
}

// What changing the terminal's colour to `to` costs: a change from the colour it is set
// to, or a full sequence when that is shorter or the colour is not known.
int sgr_cost(const SgrPieces& p, bool known, std::uint8_t from, std::uint8_t to) {
  if (known && from == to) return 0;
  const int full = full_sgr_len(p, to);
  return known ? std::min(full, delta_sgr_len(p, from, to)) : full;
}

// The move to (row, col) by number (CUP), the numbers left out where they are 1.
int absolute_len(int row, int col) {
  return 3 + (row != 1 || col != 1 ? digits(row) : 0) + (col != 1 ? 1 + digits(col) : 0);
}
void append_absolute(std::string& out, int row, int col) {
  out += "\x1b[";
  if (row != 1 || col != 1) append_int(out, row);
  if (col != 1) {
    out += ';';
    append_int(out, col);
  }
  out += 'H';
}

// A move along the current row: forward or back by a count, carriage return and forward,
// the column by number (CHA), or backspaces.
enum class Across : std::uint8_t { Stay, Forward, Back, Return, Column, Backspaces };
struct HorizontalMove {
  Across how = Across::Stay;
  int len = 0;
};

HorizontalMove plan_across(int from, int to, bool column_moves) {
  if (to == from) return {};
  HorizontalMove best = to > from ? HorizontalMove{Across::Forward, csi_n_len(to - from)}
                                  : HorizontalMove{Across::Back, csi_n_len(from - to)};
  // Carriage return then forward can be shorter when the target is near column 1.
  const int cr = 1 + (to > 1 ? csi_n_len(to - 1) : 0);
  if (cr < best.len) best = {Across::Return, cr};
  if (column_moves && csi_n_len(to) < best.len) best = {Across::Column, csi_n_len(to)};
  // A backspace a column: one byte each.
  if (to < from && from - to < best.len) best = {Across::Backspaces, from - to};
  return best;
}

void append_across(std::string& out, const HorizontalMove& m, int from, int to) {
  switch (m.how) {
    case Across::Stay:
      break;
    case Across::Forward:
      append_csi_n(out, to - from, 'C');
      break;
    case Across::Back:
      append_csi_n(out, from - to, 'D');
      break;
    case Across::Return:
      out += '\r';
      if (to > 1) append_csi_n(out, to - 1, 'C');
      break;
    case Across::Column:
      append_csi_n(out, to, 'G');
      break;
    case Across::Backspaces:
      out.append(static_cast<std::size_t>(from - to), '\b');
      break;
  }
}

// How the cursor reaches a cell: not at all, by number, relative to where it is, by
// carriage return and line feed to the next row, or by a line feed and the column.
enum class Way : std::uint8_t { Stay, Absolute, Relative, NextLine, Feed, FromWrap };
struct Move {
  Way way = Way::Stay;
  int len = 0;
  HorizontalMove across;
};

// ASCII look-alikes of the codes 0-31, 128-255 (127 is the house, '^').
constexpr char kLowLookAlikes[33] = " oo****.#o#mfdd*><|!PS-|^v><L-^v";
constexpr char kHighLookAlikes[129] =
    "CueaaaaceeeiiiAAEaAooouuyOUcLYPf"                  // 0x80-0x9F: accented letters, currency
    "aiounNao?--%%!<>"                                  // 0xA0-0xAF
    ".:#|++++++|+++++++++-++++++++-+++++++++++++#_[]^"  // 0xB0-0xDF: boxes and blocks
    "aBGpSsutFTOd8pen=+><()/~o..vn2* ";                 // 0xE0-0xFF

// The terminal as the frame leaves it: cursor position and the attribute last sent.
struct Frame {
  std::string& out;
  const SgrPieces& sgr;
  int term_cols;
  int term_rows;
  GlyphSet glyphs = GlyphSet::Utf8;
  bool column_moves = false;
  // The scroll region: the cursor moves relative to where it is keep to it (a move up or
  // down stops at its edge, a line feed on its bottom row scrolls it).
  ScrollRegion region = {};
  bool line_drawing_on = false;  // G0 is the DEC line-drawing set
  int row = 0;                   // terminal cursor, 1-based; 0 = not known
  int col = 0;
  // With the cursor not known: the row on whose last column a character was just written
  // (0 none). The terminal waits there to wrap; a carriage return takes it to column 1 of
  // that row on every terminal.
  int wrap_row = 0;
  bool attr_known = false;
  std::uint8_t attr = 0;

  // The shortest way from the cursor to (r, c).
  Move plan(int r, int c) const {
    if (row == r && col == c) return {};
    Move best{Way::Absolute, absolute_len(r, c), {}};
    if (row == 0 && wrap_row != 0) {
      // A carriage return, then along that row or a line feed to the next.
      const bool next_ok = wrap_row < term_rows && wrap_row != region.bottom;
      if (r == wrap_row || (r == wrap_row + 1 && next_ok)) {
        const HorizontalMove across = plan_across(1, c, column_moves);
        const int len = 1 + (r != wrap_row ? 1 : 0) + across.len;
        if (len < best.len) best = {Way::FromWrap, len, across};
      }
    }
    if (row == 0) return best;
    const bool vertical_ok = r > row   ? !(row <= region.bottom && r > region.bottom)
                             : r < row ? !(row >= region.top && r < region.top)
                                       : true;
    if (vertical_ok) {
      const HorizontalMove across = plan_across(col, c, column_moves);
      const int len = (r != row ? csi_n_len(std::abs(r - row)) : 0) + across.len;
      if (len < best.len) best = {Way::Relative, len, across};
    }
    if (r == row + 1 && row < term_rows && row != region.bottom) {
      // Carriage return and line feed, above the bottom line and the region's bottom
      // (where a line feed would scroll): column 1 of the next row whatever the
      // terminal's newline mode.
      const int next_line = 2 + (c > 1 ? csi_n_len(c - 1) : 0);
      if (next_line < best.len) best = {Way::NextLine, next_line, {}};
      // A line feed alone and the column by number: the line feed may or may not return
      // the carriage (the tty's output settings, the newline mode), the column move
      // decides either way.
      if (column_moves && c > 1 && 1 + csi_n_len(c) < best.len)
        best = {Way::Feed, 1 + csi_n_len(c), {}};
    }
    return best;
  }

  void move_to(int r, int c) {
    const Move m = plan(r, c);
    switch (m.way) {
      case Way::Stay:
        return;
      case Way::Absolute:
        append_absolute(out, r, c);
        break;
      case Way::Relative:
        if (r > row) append_csi_n(out, r - row, 'B');
        if (r < row) append_csi_n(out, row - r, 'A');
        append_across(out, m.across, col, c);
        break;
      case Way::NextLine:
        out += "\r\n";
        if (c > 1) append_csi_n(out, c - 1, 'C');
        break;
      case Way::Feed:
        out += '\n';
        append_csi_n(out, c, 'G');
        break;
      case Way::FromWrap:
        out += '\r';
        if (r != wrap_row) out += '\n';
        append_across(out, m.across, 1, c);
        break;
    }
    row = r;
    col = c;
    wrap_row = 0;
  }

  void put_glyph(std::uint8_t code) {
    if (glyphs == GlyphSet::Utf8) {
      // Printable ASCII is itself in UTF-8 (most of any screen).
      if (code >= 0x20 && code < 0x7F)
        out += static_cast<char>(code);
      else
        out += cp437_utf8(code);
      return;
    }
    if (const char dec = line_drawing_char(code)) {
      if (!line_drawing_on) out += "\x1b(0";
      line_drawing_on = true;
      out += dec;
      return;
    }
    end_line_drawing();
    out += ascii_look_alike(code);
  }

  void end_line_drawing() {
    if (line_drawing_on) out += "\x1b(B";
    line_drawing_on = false;
  }

  void set_attr(std::uint8_t a) {
    if (attr_known && attr == a) return;
    if (attr_known && delta_sgr_len(sgr, attr, a) <= full_sgr_len(sgr, a))
      append_delta_sgr(out, sgr, attr, a);
    else
      append_full_sgr(out, sgr, a);
    attr_known = true;
    attr = a;
  }

  // Blanks in attribute `a` from (r, c) on, `count` of them, by erasing them: the cursor
  // stays where it is.
  void erase(int r, int c, std::uint8_t a, int count) {
    move_to(r, c);
    set_attr(a);
    append_csi_n(out, count, 'X');
  }

  void put(int r, int c, const Cell& cell) {
    move_to(r, c);
    set_attr(cell.attr);
    put_glyph(cell.ch);
    if (c >= term_cols) {
      // At the last column the terminal waits to wrap; where the next character lands
      // differs between terminals, so the position is not known.
      row = 0;
      col = 0;
      wrap_row = r;
    } else {
      ++col;
    }
  }
};

int clamp(int v, int lo, int hi) {
  return std::max(lo, std::min(v, hi));
}

// The notice's words in lines of at most `width` characters.
std::vector<std::string> wrap_words(const std::string& text, std::size_t width) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t end = std::min(text.find(' ', i), text.size());
    std::string word = text.substr(i, end - i);
    i = end + 1;
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      lines.push_back(line);
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line += word;
    while (line.size() > width && width > 0) {
      lines.push_back(line.substr(0, width));
      line.erase(0, width);
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

void render_notice(VideoState& vs, TermSize size, std::string& out, bool resized) {
  // The notice stands until the size changes or another program marks the terminal
  // unknown (which zeroes the shown cursor).
  if (!resized && vs.shown_cursor_row != 0) return;
  // The last column is left free: writing there makes some terminals wrap or scroll.
  const auto width = static_cast<std::size_t>(std::max(size.cols - 1, 1));
  std::vector<std::string> lines = wrap_words(small_terminal_notice(size), width);
  if (lines.size() > static_cast<std::size_t>(std::max(size.rows, 1)))
    lines.resize(static_cast<std::size_t>(std::max(size.rows, 1)));
  out += ansi::kResetSgr;
  out += ansi::kClearScreen;
  // No cursor blinks in the middle of the notice.
  if (vs.shown_cursor_visible != kShownCursorHidden) {
    out += ansi::kHideCursor;
    vs.shown_cursor_visible = kShownCursorHidden;
  }
  out += "\x1b[H";
  for (std::size_t n = 0; n < lines.size(); ++n) {
    if (n > 0) {
      out += "\x1b[";
      append_int(out, static_cast<int>(n + 1));
      out += 'H';
    }
    out += lines[n];
  }
  std::memset(vs.shown_known, 0, sizeof vs.shown_known);
  vs.shown_term_rows = static_cast<std::uint16_t>(clamp(size.rows, 0, 0xFFFF));
  vs.shown_term_cols = static_cast<std::uint16_t>(clamp(size.cols, 0, 0xFFFF));
  vs.shown_cursor_row = static_cast<std::uint8_t>(std::clamp<std::size_t>(lines.size(), 1, 255));
  vs.shown_cursor_col = static_cast<std::uint8_t>(
      std::min<std::size_t>(lines.empty() ? 1 : lines.back().size() + 1, 255));
  vs.shown_attr_known = 0;
}

// Cells of a row that need no drawing when it shows what row `from` of the terminal shows.
int cells_alike(const VideoState& vs, int row, int from) {
  int n = 0;
  for (int c = 0; c < kCols; ++c)
    n += vs.known[row][c] && vs.shown_known[from][c] && vs.shown[from][c] == vs.cells[row][c];
  return n;
}

bool rows_equal(const Cell* a, const Cell* b) {
  for (int c = 0; c < kCols; ++c)
    if (!(a[c] == b[c])) return false;
  return true;
}

std::uint64_t row_hash(const Cell* row) {
  std::uint64_t h = 1469598103934665603ULL;
  for (int c = 0; c < kCols; ++c) {
    h = (h ^ row[c].ch) * 1099511628211ULL;
    h = (h ^ row[c].attr) * 1099511628211ULL;
  }
  return h;
}

// The band whose move saves the most cells, when one saves more than a move costs. The
// shift is the one that brings most of the rows that changed to a row the terminal shows
// as a whole; the band, the rows around them for which the move is worth it.
template <typename Cost>
std::optional<MovedBand> find_scroll(const VideoState& vs, Cost move_cost) {
  std::uint64_t now[kRows] = {};
  std::uint64_t was[kRows] = {};
  bool now_whole[kRows] = {};
  bool was_whole[kRows] = {};
  bool drawn[kRows] = {};
  int changed = 0;
  for (int r = 0; r < kRows; ++r) {
    now_whole[r] = was_whole[r] = drawn[r] = true;
    for (int c = 0; c < kCols; ++c) {
      now_whole[r] = now_whole[r] && vs.known[r][c];
      was_whole[r] = was_whole[r] && vs.shown_known[r][c];
      drawn[r] = drawn[r] &&
                 (!vs.known[r][c] || (vs.shown_known[r][c] && vs.shown[r][c] == vs.cells[r][c]));
    }
    if (now_whole[r]) now[r] = row_hash(vs.cells[r]);
    if (was_whole[r]) was[r] = row_hash(vs.shown[r]);
    changed += drawn[r] ? 0 : 1;
  }
  if (changed < 2) return std::nullopt;
  int shift = 0;
  int votes = 0;
  for (int distance = 1; distance < kRows; ++distance)
    for (const int s : {distance, -distance}) {
      int v = 0;
      for (int r = 0; r < kRows; ++r) {
        const int from = r + s;
        if (drawn[r] || !now_whole[r] || from < 0 || from >= kRows || !was_whole[from]) continue;
        if (now[r] == was[from] && rows_equal(vs.cells[r], vs.shown[from])) ++v;
      }
      if (v > votes) {
        votes = v;
        shift = s;
      }
    }
  if (votes == 0) return std::nullopt;
  // Per row: what the move gains where the row takes a moved row, and what it loses where
  // the row comes in anew; as sums from row 0.
  int moved[kRows + 1] = {};
  int fresh[kRows + 1] = {};
  for (int r = 0; r < kRows; ++r) {
    const int kept = cells_alike(vs, r, r);
    const int from = r + shift;
    const int gain = from >= 0 && from < kRows ? cells_alike(vs, r, from) - kept : -kept;
    moved[r + 1] = moved[r] + gain;
    fresh[r + 1] = fresh[r] - kept;
  }
  const int rows = std::abs(shift);
  MovedBand best;
  int best_gain = 0;
  for (int top = 0; top < kRows; ++top)
    for (int bottom = top + rows; bottom < kRows; ++bottom) {
      // Up: rows top..bottom-rows take moved rows, the last `rows` come in; down: the
      // first `rows` come in, the others take moved rows.
      const int gain =
          shift > 0
              ? moved[bottom - rows + 1] - moved[top] + fresh[bottom + 1] - fresh[bottom - rows + 1]
              : fresh[top + rows] - fresh[top] + moved[bottom + 1] - moved[top + rows];
      // What the move sends beyond the cells: the region where it is not set yet, the
      // move itself.
      const int net = gain - move_cost(top, bottom, shift);
      if (net > best_gain) {
        best_gain = net;
        best = MovedBand{top, bottom, shift};
      }
    }
  if (best.shift == 0) return std::nullopt;
  return best;
}

// The terminal's copy after the band moved: the rows that came in are not known.
void shift_shown(VideoState& vs, const MovedBand& b) {
  const int rows = std::abs(b.shift);
  const int kept = b.bottom - b.top + 1 - rows;
  const int to = b.shift > 0 ? b.top : b.top + rows;
  const int from = to + b.shift;
  std::memmove(&vs.shown[to][0], &vs.shown[from][0], sizeof(Cell) * kCols * kept);
  std::memmove(&vs.shown_known[to][0], &vs.shown_known[from][0],
               static_cast<std::size_t>(kCols * kept));
  const int fresh = b.shift > 0 ? b.bottom - rows + 1 : b.top;
  std::memset(&vs.shown_known[fresh][0], 0, static_cast<std::size_t>(kCols * rows));
}

// What a present leaves of the terminal's state, from one copy of the video memory to
// another.
void copy_shown(const VideoState& from, VideoState& to) {
  std::memcpy(to.shown, from.shown, sizeof to.shown);
  std::memcpy(to.shown_known, from.shown_known, sizeof to.shown_known);
  to.shown_cursor_row = from.shown_cursor_row;
  to.shown_cursor_col = from.shown_cursor_col;
  to.shown_cursor_visible = from.shown_cursor_visible;
  to.shown_term_rows = from.shown_term_rows;
  to.shown_term_cols = from.shown_term_cols;
  to.shown_attr_known = from.shown_attr_known;
  to.shown_attr = from.shown_attr;
}

}  // namespace

char line_drawing_char(std::uint8_t code) {
  // 0xB3-0xDA, by shape: vertical, the joins and corners, horizontal, the cross.
  static constexpr char kBoxes[] = "xuuukkuxkjjjkmvwtqnttmlvwtqnvvwwmmllnnjl";
  static_assert(sizeof kBoxes == 0xDA - 0xB3 + 2);
  if (code < 0xB3 || code > 0xDA) return 0;
  return kBoxes[code - 0xB3];
}

char ascii_look_alike(std::uint8_t code) {
  if (code < 32) return kLowLookAlikes[code];
  if (code == 127) return '^';
  if (code < 128) return static_cast<char>(code);
  return kHighLookAlikes[code - 128];
}

ScreenPlacement place_screen(TermSize) {
  // The top-left corner: a host program handed the terminal writes from the PC's cursor
  // and starts its new lines at the terminal's column 1, which is the PC's column 1.
  return ScreenPlacement{};
}

std::string small_terminal_notice(TermSize size) {
  std::string s = "Kivo Pane needs a terminal of at least 80x25; this one is ";
  append_int(s, std::max(size.cols, 0));
  s += 'x';
  append_int(s, std::max(size.rows, 0));
  s += ". Make the window larger (or its font smaller) and the screen comes back. Keys are "
       "ignored until then. Ctrl+Q ends the machine; Ctrl+\\ resets it.";
  return s;
}

PcPosition pc_position_from_terminal(TermSize size, int term_row, int term_col) {
  const ScreenPlacement p = place_screen(size);
  return PcPosition{clamp(term_row - p.top + 1, 1, kRows), clamp(term_col - p.left + 1, 1, kCols)};
}

void force_full_redraw(VideoState& vs) {
  std::memset(vs.shown_known, 0, sizeof vs.shown_known);
  vs.shown_term_rows = 0;
  vs.shown_term_cols = 0;
  vs.shown_cursor_row = 0;
  vs.shown_cursor_col = 0;
  vs.shown_cursor_visible = kShownCursorUnknown;
  vs.shown_attr_known = 0;
}

void forget_shown(VideoState& vs) {
  std::memset(vs.shown_known, 0, sizeof vs.shown_known);
  vs.shown_cursor_row = 0;
  vs.shown_cursor_col = 0;
  vs.shown_cursor_visible = kShownCursorUnknown;
  vs.shown_attr_known = 0;
}

std::string AnsiRenderer::sgr_for(std::uint8_t attr) const {
  std::string s;
  append_full_sgr(s, pieces_, attr);
  return s;
}

std::string AnsiRenderer::sgr_change(std::uint8_t from, std::uint8_t to) const {
  std::string s;
  if (from == to) return s;
  if (delta_sgr_len(pieces_, from, to) <= full_sgr_len(pieces_, to))
    append_delta_sgr(s, pieces_, from, to);
  else
    append_full_sgr(s, pieces_, to);
  return s;
}

void AnsiRenderer::set_colour_mode(ColourMode colour) {
  colour_ = colour;
  pieces_ = make_sgr_pieces(colour);
}

namespace {

// The scroll region a program handed the terminal expects: the whole terminal, or on a
// taller one the PC's rows (where the machine keeps such a program's lines).
ScrollRegion resting_region(TermSize size) {
  const ScreenPlacement place = place_screen(size);
  return size.rows > kRows ? ScrollRegion{place.top, place.top + kRows - 1}
                           : ScrollRegion{1, size.rows};
}

// Sets the scroll region (which homes the cursor).
void append_region(std::string& out, TermSize size, ScrollRegion region) {
  if (region.top == 1 && region.bottom == size.rows) {
    out += "\x1b[r";
    return;
  }
  out += "\x1b[";
  append_int(out, region.top);
  out += ';';
  append_int(out, region.bottom);
  out += 'r';
}

int region_len(TermSize size, ScrollRegion region) {
  return region.top == 1 && region.bottom == size.rows
             ? 3
             : 4 + digits(region.top) + digits(region.bottom);
}

// The terminal region of a band of PC rows.
ScrollRegion band_region(TermSize size, int top, int bottom) {
  const ScreenPlacement place = place_screen(size);
  return ScrollRegion{place.top + top, place.top + bottom};
}

// Where the terminal's copy of PC row `r` comes from once `band` moved: that row, the row
// it moved from, or none (-1) for a row that came in.
int shown_source(const MovedBand& band, int r) {
  if (band.shift == 0 || r < band.top || r > band.bottom) return r;
  const int from = r + band.shift;
  return from < band.top || from > band.bottom ? -1 : from;
}

// The cells to draw once `band` moved: known, and not shown as they are. Their positions
// (row * kCols + column) go to `at` in row order, `count` of them.
int cells_to_draw(const VideoState& vs, const MovedBand& band, std::uint16_t* at) {
  static constexpr auto kAllKnown = [] {
    std::array<std::uint8_t, kCols> row{};
    row.fill(1);
    return row;
  }();
  int n = 0;
  for (int r = 0; r < kRows; ++r) {
    const int from = shown_source(band, r);
    // Most rows of most frames are shown as they are.
    if (from >= 0 && std::memcmp(vs.shown[from], vs.cells[r], sizeof vs.cells[r]) == 0 &&
        std::memcmp(vs.shown_known[from], kAllKnown.data(), kCols) == 0)
      continue;
    for (int c = 0; c < kCols; ++c) {
      if (!vs.known[r][c]) continue;
      if (from >= 0 && vs.shown_known[from][c] && vs.shown[from][c] == vs.cells[r][c]) continue;
      at[n++] = static_cast<std::uint16_t>(r * kCols + c);
    }
  }
  return n;
}

// Puts `items` in colour order, stably: the colour the terminal is set to first (when
// known), then each colour in the order it first comes. `attr_of` gives an item's colour.
template <typename Item, typename AttrOf>
void order_by_colour(const Item* items, int n, bool attr_known, std::uint8_t attr, AttrOf attr_of,
                     Item* ordered) {
  std::array<int, 256> count{};
  std::array<int, 256> rank;
  rank.fill(-1);
  std::array<std::uint8_t, 256> colour_at_rank{};
  int colours = 0;
  if (attr_known) {
    rank[attr] = colours;
    colour_at_rank[static_cast<std::size_t>(colours++)] = attr;
  }
  for (int k = 0; k < n; ++k) {
    const std::uint8_t a = attr_of(items[k]);
    if (rank[a] < 0) {
      rank[a] = colours;
      colour_at_rank[static_cast<std::size_t>(colours++)] = a;
    }
    ++count[a];
  }
  std::array<int, 256> start{};
  for (int k = 0, pos = 0; k < colours; ++k) {
    const std::uint8_t a = colour_at_rank[static_cast<std::size_t>(k)];
    start[a] = pos;
    pos += count[a];
  }
  for (int k = 0; k < n; ++k) ordered[start[attr_of(items[k])]++] = items[k];
}

// The order the cells of a frame go in, colour by colour; within a colour as in `at`.
void order_by_colour(const VideoState& vs, const std::uint16_t* at, int n, bool attr_known,
                     std::uint8_t attr, std::uint16_t* ordered) {
  order_by_colour(
      at, n, attr_known, attr,
      [&vs](std::uint16_t cell) { return vs.cells[cell / kCols][cell % kCols].attr; }, ordered);
}

// Rows in the order a frame draws them: from the row the cursor is on (when it is on the
// PC screen), to the last and round from the first, so the frame starts where the last
// one ended. Rotates `at` (in row order) to that order.
void start_at_row(std::uint16_t* at, int n, int row) {
  if (row <= 0) return;
  const std::uint16_t first = static_cast<std::uint16_t>(row * kCols);
  std::uint16_t* mid = std::lower_bound(at, at + n, first);
  std::rotate(at, mid, at + n);
}

// A run of cells to draw side by side on a row in one colour: where it starts (row *
// kCols + column) and how many.
struct Run {
  std::uint16_t at = 0;
  std::uint8_t len = 0;
  std::uint8_t attr = 0;
};

// The runs of the cells at `at`, in their order.
int runs_of(const VideoState& vs, const std::uint16_t* at, int n, Run* runs) {
  int m = 0;
  for (int k = 0; k < n; ++k) {
    const std::uint8_t a = vs.cells[at[k] / kCols][at[k] % kCols].attr;
    if (m > 0 && runs[m - 1].attr == a && runs[m - 1].at + runs[m - 1].len == at[k] &&
        at[k] % kCols != 0) {
      ++runs[m - 1].len;
      continue;
    }
    runs[m++] = Run{at[k], 1, a};
  }
  return m;
}

// The runs colour by colour, as order_by_colour orders cells.
void order_runs_by_colour(const Run* runs, int m, bool attr_known, std::uint8_t attr,
                          Run* ordered) {
  order_by_colour(
      runs, m, attr_known, attr, [](const Run& run) { return run.attr; }, ordered);
}

// What the moves and the colour changes of runs in the order given cost, from the
// frame's cursor and colour: the part of a frame that depends on the order (the
// characters are the same either way).
int order_cost(Frame f, const Run* runs, int m, int left, int top) {
  int cost = 0;
  for (int k = 0; k < m; ++k) {
    const int r = top + runs[k].at / kCols;
    const int c = left + runs[k].at % kCols;
    cost += f.plan(r, c).len + sgr_cost(f.sgr, f.attr_known, f.attr, runs[k].attr);
    f.attr_known = true;
    f.attr = runs[k].attr;
    const int end = c + runs[k].len - 1;
    f.row = end >= f.term_cols ? 0 : r;
    f.col = end >= f.term_cols ? 0 : end + 1;
    f.wrap_row = end >= f.term_cols ? r : 0;
  }
  return cost;
}

}  // namespace

bool AnsiRenderer::restore_scroll_region(TermSize size, std::string& out) {
  const ScrollRegion rest = resting_region(size);
  if (!region_.known() || region_ == rest) return false;
  append_region(out, size, rest);
  region_ = rest;
  return true;
}

void AnsiRenderer::render(VideoState& vs, TermSize size, std::string& out) {
  if (vs.mode != 0) return;
  const bool resized = vs.shown_term_rows != size.rows || vs.shown_term_cols != size.cols;
  if (!terminal_fits(size)) {
    // The terminal changed size: whatever region it keeps is set again when it fits.
    region_ = ScrollRegion{};
    render_notice(vs, size, out, resized);
    return;
  }
  // A new size clears the terminal: every known cell is drawn.
  if (resized) std::memset(vs.shown_known, 0, sizeof vs.shown_known);
  // The band whose move saves the most, when one saves more than the move costs: setting
  // its region (nothing when it is the region the terminal is set to) and the move.
  MovedBand band;
  if (scroll_moves_ != ScrollMoves::None && !resized) {
    const auto move_cost = [&](int top, int bottom, int shift) {
      const ScrollRegion wanted = band_region(size, top, bottom);
      const int region = region_ == wanted ? 0 : region_len(size, wanted);
      const int rows = std::abs(shift);
      const int move = scroll_moves_ == ScrollMoves::Index || scroll_moves_ == ScrollMoves::Lines
                           ? rows * 3
                           : csi_n_len(rows);
      // A cursor move to the region besides, and on a terminal wider than the PC screen
      // the colours reset (what comes in right of the screen is the terminal's own).
      return region + move + 3 + (size.cols > kCols ? 4 : 0);
    };
    if (const std::optional<MovedBand> found = find_scroll(vs, move_cost)) band = *found;
  }
  // Few cells to draw: drawn row by row and, when that sends more than a little, also
  // colour by colour; the shorter is sent. Many (a whole screen): the order whose moves
  // and colour changes cost less, counted without drawing, is drawn once.
  std::array<std::uint16_t, kRows * kCols> at;
  const int n = cells_to_draw(vs, band, at.data());
  constexpr int kFewCells = 240;
  constexpr std::size_t kWorthTrying = 24;
  if (n == 0) {
    render_frame(vs, size, out, band, false, region_, at.data(), n, false);
    return;
  }
  if (n <= kFewCells) {
    const VideoState before = vs;
    std::array<std::uint16_t, kFewCells> cells;
    std::copy_n(at.begin(), n, cells.begin());
    ScrollRegion rows_region = region_;
    const std::size_t from = out.size();
    render_frame(vs, size, out, band, false, rows_region, at.data(), n, false);
    if (out.size() - from > kWorthTrying) {
      VideoState colours = before;
      ScrollRegion colours_region = region_;
      trial_.clear();
      render_frame(colours, size, trial_, band, true, colours_region, cells.data(), n, false);
      if (trial_.size() < out.size() - from) {
        out.resize(from);
        out += trial_;
        copy_shown(colours, vs);
        rows_region = colours_region;
      }
    }
    region_ = rows_region;
    return;
  }
  // Start as the frame will: cleared, or where the cursor is shown (homed where the
  // region is set first), in the colour the terminal is set to.
  const ScreenPlacement place = place_screen(size);
  Frame f{trial_, pieces_, size.cols, size.rows, glyphs_, column_moves_};
  f.region = region_.known() && !resized ? region_ : resting_region(size);
  if (resized || !region_.known()) {
    f.row = f.col = 1;
  } else if (vs.shown_cursor_row >= 1 && vs.shown_cursor_row <= kRows) {
    f.row = place.top + vs.shown_cursor_row - 1;
    f.col = place.left + vs.shown_cursor_col - 1;
  }
  if (f.col > size.cols) {
    f.wrap_row = f.row;
    f.row = f.col = 0;
  }
  f.attr_known = !resized && vs.shown_attr_known != 0;
  f.attr = vs.shown_attr;
  const int start_row = f.row != 0 ? f.row : f.wrap_row;
  if (vs.cursor_visible == 0 && start_row >= place.top && start_row < place.top + kRows)
    start_at_row(at.data(), n, start_row - place.top);
  std::array<Run, kRows * kCols> runs;
  std::array<Run, kRows * kCols> by_colour_runs;
  const int m = runs_of(vs, at.data(), n, runs.data());
  order_runs_by_colour(runs.data(), m, f.attr_known, f.attr, by_colour_runs.data());
  const bool by_colour = order_cost(f, by_colour_runs.data(), m, place.left, place.top) <
                         order_cost(f, runs.data(), m, place.left, place.top);
  if (by_colour) {
    int k = 0;
    for (int j = 0; j < m; ++j)
      for (int i = 0; i < by_colour_runs[static_cast<std::size_t>(j)].len; ++i)
        at[static_cast<std::size_t>(k++)] =
            static_cast<std::uint16_t>(by_colour_runs[static_cast<std::size_t>(j)].at + i);
  }
  render_frame(vs, size, out, band, by_colour, region_, at.data(), n, true);
}

void AnsiRenderer::render_frame(VideoState& vs, TermSize size, std::string& out,
                                const MovedBand& band, bool by_colour, ScrollRegion& region,
                                std::uint16_t* at, int n, bool in_order) const {
  const bool resized = vs.shown_term_rows != size.rows || vs.shown_term_cols != size.cols;
  const ScreenPlacement place = place_screen(size);
  // Room for a whole screen at once, so that a full drawing is not copied as it grows.
  out.reserve(out.size() + kRows * kCols * 4);
  Frame f{out, pieces_, size.cols, size.rows, glyphs_, column_moves_};
  // The colours the previous present left on the terminal carry over.
  f.attr_known = vs.shown_attr_known != 0;
  f.attr = vs.shown_attr;

  if (resized) {
    out += ansi::kResetSgr;
    out += ansi::kClearScreen;
    std::memset(vs.shown_known, 0, sizeof vs.shown_known);
    vs.shown_term_rows = static_cast<std::uint16_t>(std::min(size.rows, 0xFFFF));
    vs.shown_term_cols = static_cast<std::uint16_t>(std::min(size.cols, 0xFFFF));
    vs.shown_cursor_row = 0;
    vs.shown_cursor_col = 0;
    f.attr_known = false;  // the reset above
    // A terminal may or may not keep its scroll region through a change of size.
    region = ScrollRegion{};
  } else if (vs.shown_cursor_row >= 1 && vs.shown_cursor_row <= kRows && vs.shown_cursor_col >= 1 &&
             vs.shown_cursor_col <= kCols + 1) {
    f.row = place.top + vs.shown_cursor_row - 1;
    f.col = place.left + vs.shown_cursor_col - 1;
    if (f.col > size.cols) {
      // Waiting to wrap at the end of the row.
      f.wrap_row = f.row;
      f.row = 0;
      f.col = 0;
    }
  }
  if (!region.known()) {
    // Another program may have left a region set: the one programs expect, before any
    // move relies on it. Setting it homes the cursor.
    region = resting_region(size);
    append_region(out, size, region);
    f.row = 1;
    f.col = 1;
    f.wrap_row = 0;
  }
  f.region = region;

  // Hiding goes first, so the cursor does not flicker over the cells being drawn.
  const bool want_visible = vs.cursor_visible != 0;
  if (!want_visible && vs.shown_cursor_visible != kShownCursorHidden) {
    out += ansi::kHideCursor;
    vs.shown_cursor_visible = kShownCursorHidden;
  }

  if (band.shift != 0) {
    // On a terminal wider than the PC screen the region's rows move right of it too, and
    // what comes in there is erased: in the terminal's own colours, as it was.
    if (size.cols > kCols) {
      out += ansi::kResetSgr;
      f.attr_known = false;
    }
    const ScrollRegion wanted = band_region(size, band.top, band.bottom);
    if (region != wanted) {
      // Setting the region homes the cursor. It stays set after this frame: the next
      // move of the same rows sends only the move.
      append_region(out, size, wanted);
      region = wanted;
      f.row = 1;
      f.col = 1;
      f.wrap_row = 0;
    }
    f.region = region;
    const bool up = band.shift > 0;
    const int rows = std::abs(band.shift);
    // With the cursor on the region's bottom row already, line feeds there move the rows
    // up, and on its top row reverse indexes move them down (every terminal with a
    // scroll region does so), leaving the cursor at column 1 after a carriage return:
    // where that is no longer than the terminal's own move.
    const int edge = up ? region.bottom : region.top;
    const bool on_edge = f.row == edge || (f.row == 0 && f.wrap_row == edge);
    const int cr = f.row == 0 || f.col != 1 ? 1 : 0;
    const int feeds = cr + rows * (up ? 1 : 2);
    const int own = scroll_moves_ == ScrollMoves::Counted || scroll_moves_ == ScrollMoves::None
                        ? csi_n_len(rows)
                        : 1 << 20;
    if (on_edge && (feeds <= own || scroll_moves_ == ScrollMoves::Index)) {
      if (cr != 0) out += '\r';
      for (int k = 0; k < rows; ++k) out += up ? "\n" : "\x1bM";
      f.row = edge;
      f.col = 1;
      f.wrap_row = 0;
    } else {
      switch (scroll_moves_) {
        case ScrollMoves::Index:
          // A line feed at column 1 keeps column 1, whatever the newline mode.
          f.move_to(up ? region.bottom : region.top, 1);
          for (int k = 0; k < rows; ++k) out += up ? "\n" : "\x1bM";
          break;
        case ScrollMoves::Lines:
          f.move_to(region.top, 1);
          for (int k = 0; k < rows; ++k) out += up ? "\x1b[M" : "\x1b[L";
          break;
        case ScrollMoves::CountedLines:
          f.move_to(region.top, 1);
          append_csi_n(out, rows, up ? 'M' : 'L');
          break;
        case ScrollMoves::Counted:
        case ScrollMoves::None:
          // The cursor stays where it is.
          append_csi_n(out, rows, up ? 'S' : 'T');
          break;
      }
    }
    shift_shown(vs, band);
  }

  const auto shown_as = [&vs](int r, int c) {
    return vs.shown_known[r][c] && vs.shown[r][c] == vs.cells[r][c];
  };
  // A few cells the terminal already shows, between the cursor and the next cell to
  // draw on its row, are written again where that is shorter than the move over them:
  // one byte each, in the colour the terminal is set to.
  const auto write_over_gap = [&](int r, int c) {
    const int from = f.col - place.left;
    if (f.row != place.top + r || from >= c || c - from > 3 || !f.attr_known) return;
    if (f.line_drawing_on) return;
    for (int k = from; k < c; ++k) {
      const Cell& gap = vs.cells[r][k];
      if (!vs.known[r][k] || !shown_as(r, k) || gap.attr != f.attr || gap.ch < 0x20 ||
          gap.ch >= 0x7F)
        return;
    }
    if (c - from >= plan_across(f.col, place.left + c, column_moves_).len) return;
    for (int k = from; k < c; ++k) f.put(place.top + r, place.left + k, vs.cells[r][k]);
  };
  // One cell not shown yet, or the run of blanks it starts.
  const auto draw_at = [&](int r, int c) {
    const Cell& cell = vs.cells[r][c];
    write_over_gap(r, c);
    if (erase_chars_ && cell.ch == ' ') {
      // The blanks of this colour from here, up to the last that is not shown yet.
      int run = 0;
      while (c + run < kCols && vs.known[r][c + run] && vs.cells[r][c + run] == cell) ++run;
      while (run > 1 && shown_as(r, c + run - 1)) --run;
      const int count_digits = run >= 10 ? 2 : 1;
      // What comes right after the run is then reached by a move forward.
      const bool next_drawn = c + run < kCols && vs.known[r][c + run] && !shown_as(r, c + run);
      const int cost =
          3 + (run > 1 ? count_digits : 0) + (next_drawn ? 3 + (run > 1 ? count_digits : 0) : 0);
      if (run > cost) {
        f.erase(place.top + r, place.left + c, cell.attr, run);
        for (int k = 0; k < run; ++k) {
          vs.shown[r][c + k] = vs.cells[r][c + k];
          vs.shown_known[r][c + k] = 1;
        }
        return;
      }
    }
    f.put(place.top + r, place.left + c, cell);
    vs.shown[r][c] = cell;
    vs.shown_known[r][c] = 1;
  };
  // The cells to draw, from the row the cursor is on where it is hidden (a frame that
  // shows it ends at the PC cursor: from the top then); colour by colour when asked.
  const int start_row = f.row != 0 ? f.row : f.wrap_row;
  if (!in_order && !want_visible && start_row >= place.top && start_row < place.top + kRows)
    start_at_row(at, n, start_row - place.top);
  std::array<std::uint16_t, kRows * kCols> ordered;
  const std::uint16_t* order = at;
  if (by_colour && !in_order) {
    order_by_colour(vs, at, n, f.attr_known, f.attr, ordered.data());
    order = ordered.data();
  }
  for (int k = 0; k < n; ++k) {
    const int r = order[k] / kCols;
    const int c = order[k] % kCols;
    if (!shown_as(r, c)) draw_at(r, c);
  }

  // The terminal's own character set again, for anyone who writes after this frame.
  f.end_line_drawing();

  if (want_visible) {
    const int row = clamp(vs.cursor_row, 1, kRows);
    const int col = clamp(vs.cursor_col, 1, kCols);  // 81 (wrap pending) shows at 80
    f.move_to(place.top + row - 1, place.left + col - 1);
    if (vs.shown_cursor_visible != kShownCursorVisible) {
      out += ansi::kShowCursor;
      vs.shown_cursor_visible = kShownCursorVisible;
    }
  }

  vs.shown_attr_known = f.attr_known ? 1 : 0;
  vs.shown_attr = f.attr;

  // Record where the terminal cursor now is, in PC coordinates (column 81 is the cell
  // just right of the screen, or where the terminal is no wider, the end of the row where
  // it waits to wrap); anywhere else counts as unknown.
  if (f.row == 0 && f.wrap_row != 0 && size.cols == place.left + kCols - 1) {
    f.row = f.wrap_row;
    f.col = size.cols + 1;
  }
  const int pc_row = f.row - place.top + 1;
  const int pc_col = f.col - place.left + 1;
  if (f.row != 0 && pc_row >= 1 && pc_row <= kRows && pc_col >= 1 && pc_col <= kCols + 1) {
    vs.shown_cursor_row = static_cast<std::uint8_t>(pc_row);
    vs.shown_cursor_col = static_cast<std::uint8_t>(pc_col);
  } else {
    vs.shown_cursor_row = 0;
    vs.shown_cursor_col = 0;
  }
}

}  // namespace kp
