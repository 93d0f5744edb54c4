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

// A fixed buffer for one SGR parameter list (the longest is under 50 characters), so a
// full redraw does not allocate per cell.
class ParamBuf {
 public:
  ParamBuf& operator+=(char c) {
    if (len_ < sizeof buf_) buf_[len_++] = c;
    return *this;
  }
  ParamBuf& operator+=(std::string_view s) {
    for (char c : s) *this += c;
    return *this;
  }
  bool empty() const { return len_ == 0; }
  std::size_t size() const { return len_; }
  std::string_view view() const { return std::string_view(buf_, len_); }

 private:
  char buf_[64] = {};
  std::size_t len_ = 0;
};

template <typename Out>
void append_int(Out& out, int n) {
  char buf[12];
  int len = 0;
  if (n == 0) buf[len++] = '0';
  while (n > 0) {
    buf[len++] = static_cast<char>('0' + n % 10);
    n /= 10;
  }
  while (len > 0) out += buf[--len];
}

void append_rgb(ParamBuf& out, std::string_view lead, const Rgb8& c) {
  out += lead;
  append_int(out, c.r);
  out += ';';
  append_int(out, c.g);
  out += ';';
  append_int(out, c.b);
}

// One SGR sequence under construction; parameters are separated by ';'.
class SgrBuilder {
 public:
  explicit SgrBuilder(ColourMode colour) : colour_(colour) {}

  void add(std::string_view p) {
    if (!params_.empty()) params_ += ';';
    params_ += p;
  }
  void add_fg(int fg, bool from_bright) {
    if (!params_.empty()) params_ += ';';
    if (colour_ == ColourMode::TrueColour) {
      append_rgb(params_, "38;2;", kVgaPalette[fg]);
    } else if (colour_ == ColourMode::Colour256) {
      params_ += "38;5;";
      append_int(params_, kVgaTo256[fg]);
    } else if (fg < 8) {
      // The Linux console turns on bold intensity for 90-97 and keeps it through 30-37:
      // a change back to a dark colour turns the intensity off first.
      if (from_bright) params_ += "22;";
      append_int(params_, 30 + kPcToAnsi[fg]);
    } else {
      append_int(params_, 90 + kPcToAnsi[fg - 8]);
    }
  }
  void add_bg(int bg) {
    if (!params_.empty()) params_ += ';';
    if (colour_ == ColourMode::TrueColour) {
      append_rgb(params_, "48;2;", kVgaPalette[bg]);
    } else if (colour_ == ColourMode::Colour256) {
      params_ += "48;5;";
      append_int(params_, kVgaTo256[bg]);
    } else {
      append_int(params_, 40 + kPcToAnsi[bg]);
    }
  }
  bool empty() const { return params_.empty(); }
  std::size_t size() const { return params_.empty() ? 0 : params_.size() + 3; }
  void append_to(std::string& out) const {
    if (params_.empty()) return;
    out += "\x1b[";
    out += params_.view();
    out += 'm';
  }

 private:
  ColourMode colour_;
  ParamBuf params_;
};

SgrBuilder full_sgr(ColourMode colour, std::uint8_t attr) {
  SgrBuilder b(colour);
  b.add("0");
  if (blink_of(attr)) b.add("5");
  b.add_fg(fg_of(attr), false);
  b.add_bg(bg_of(attr));
  return b;
}

SgrBuilder delta_sgr(ColourMode colour, std::uint8_t from, std::uint8_t to) {
  SgrBuilder b(colour);
  if (blink_of(from) != blink_of(to)) b.add(blink_of(to) ? "5" : "25");
  if (fg_of(from) != fg_of(to)) b.add_fg(fg_of(to), fg_of(from) >= 8);
  if (bg_of(from) != bg_of(to)) b.add_bg(bg_of(to));
  return b;
}

// Cursor movement strings.
void append_csi_n(std::string& out, int n, char final) {
  out += "\x1b[";
  if (n != 1) append_int(out, n);
  out += final;
}

std::string absolute_move(int row, int col) {
  std::string s = "\x1b[";
  if (row != 1 || col != 1) append_int(s, row);
  if (col != 1) {
    s += ';';
    append_int(s, col);
  }
  s += 'H';
  return s;
}

// The move to column `col` of the current row by its number (CHA).
std::string column_move(int col) {
  std::string s;
  append_csi_n(s, col, 'G');
  return s;
}

// Horizontal move on the current row from column `from` to `to`.
std::string horizontal_move(int from, int to, bool column_moves) {
  std::string s;
  if (to == from) return s;
  if (to > from) {
    append_csi_n(s, to - from, 'C');
  } else {
    append_csi_n(s, from - to, 'D');
  }
  // Carriage return then forward can be shorter when the target is near column 1.
  std::string cr = "\r";
  if (to > 1) append_csi_n(cr, to - 1, 'C');
  if (cr.size() < s.size()) s = std::move(cr);
  if (column_moves) {
    std::string cha = column_move(to);
    if (cha.size() < s.size()) s = std::move(cha);
  }
  return s;
}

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
  ColourMode colour;
  int term_cols;
  int term_rows;
  GlyphSet glyphs = GlyphSet::Utf8;
  bool column_moves = false;
  bool line_drawing_on = false;  // G0 is the DEC line-drawing set
  int row = 0;                   // terminal cursor, 1-based; 0 = not known
  int col = 0;
  bool attr_known = false;
  std::uint8_t attr = 0;

  void move_to(int r, int c) {
    if (row == r && col == c) return;
    std::string best = absolute_move(r, c);
    if (row != 0) {
      std::string rel;
      if (r > row)
        append_csi_n(rel, r - row, 'B');
      else if (r < row)
        append_csi_n(rel, row - r, 'A');
      rel += horizontal_move(col, c, column_moves);
      if (rel.size() < best.size()) best = std::move(rel);
      if (r == row + 1 && row < term_rows) {
        // Carriage return and line feed, above the bottom line (where a line feed would
        // scroll): column 1 of the next row whatever the terminal's newline mode.
        std::string next_line = "\r\n";
        if (c > 1) append_csi_n(next_line, c - 1, 'C');
        if (next_line.size() < best.size()) best = std::move(next_line);
        // A line feed alone and the column by number: the line feed may or may not
        // return the carriage (the tty's output settings, the newline mode), the
        // column move decides either way.
        if (column_moves && c > 1) {
          std::string feed = "\n" + column_move(c);
          if (feed.size() < best.size()) best = std::move(feed);
        }
      }
    }
    out += best;
    row = r;
    col = c;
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
    SgrBuilder full = full_sgr(colour, a);
    if (attr_known) {
      SgrBuilder delta = delta_sgr(colour, attr, a);
      if (delta.size() <= full.size()) {
        delta.append_to(out);
        attr = a;
        return;
      }
    }
    full.append_to(out);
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

// A band of rows that moved by whole rows: rows top to bottom (0-based, both included)
// show what rows top+shift to bottom+shift showed (up when shift > 0); the rows that come
// in at the band's edge are drawn anew.
struct Band {
  int top = 0;
  int bottom = 0;
  int shift = 0;
};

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
std::optional<Band> find_scroll(const VideoState& vs) {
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
  // What a move sends beyond the cells (the region, the move, the reset, the cursor).
  constexpr int kMoveCost = 16;
  Band best;
  int best_gain = kMoveCost;
  for (int top = 0; top < kRows; ++top)
    for (int bottom = top + rows; bottom < kRows; ++bottom) {
      // Up: rows top..bottom-rows take moved rows, the last `rows` come in; down: the
      // first `rows` come in, the others take moved rows.
      const int gain =
          shift > 0
              ? moved[bottom - rows + 1] - moved[top] + fresh[bottom + 1] - fresh[bottom - rows + 1]
              : fresh[top + rows] - fresh[top] + moved[bottom + 1] - moved[top + rows];
      if (gain > best_gain) {
        best_gain = gain;
        best = Band{top, bottom, shift};
      }
    }
  if (best.shift == 0) return std::nullopt;
  return best;
}

// The terminal's copy after the band moved: the rows that came in are not known.
void shift_shown(VideoState& vs, const Band& b) {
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
  full_sgr(colour_, attr).append_to(s);
  return s;
}

std::string AnsiRenderer::sgr_change(std::uint8_t from, std::uint8_t to) const {
  std::string s;
  if (from == to) return s;
  SgrBuilder delta = delta_sgr(colour_, from, to);
  SgrBuilder full = full_sgr(colour_, to);
  (delta.size() <= full.size() ? delta : full).append_to(s);
  return s;
}

void AnsiRenderer::render(VideoState& vs, TermSize size, std::string& out) const {
  if (vs.mode != 0) return;
  const bool resized = vs.shown_term_rows != size.rows || vs.shown_term_cols != size.cols;
  if (!terminal_fits(size)) {
    render_notice(vs, size, out, resized);
    return;
  }
  // The cells row by row; when that sends more than a little, also the cells colour by
  // colour (the colour the terminal is set to first), and either way after a move of the
  // rows that moved: the shortest is sent.
  VideoState best = vs;
  std::string best_out;
  render_frame(best, size, best_out, 0, 0, 0, false);
  constexpr std::size_t kWorthTrying = 24;
  if (best_out.size() > kWorthTrying) {
    const std::optional<Band> band =
        scroll_moves_ != ScrollMoves::None && !resized ? find_scroll(vs) : std::optional<Band>();
    for (int way = 1; way < 4; ++way) {
      const bool moved = way >= 2;
      if (moved && !band) break;
      VideoState trial = vs;
      std::string trial_out;
      render_frame(trial, size, trial_out, moved ? band->top : 0, moved ? band->bottom : 0,
                   moved ? band->shift : 0, way != 2);
      if (trial_out.size() < best_out.size()) {
        best_out.swap(trial_out);
        copy_shown(trial, best);
      }
    }
  }
  copy_shown(best, vs);
  out += best_out;
}

void AnsiRenderer::render_frame(VideoState& vs, TermSize size, std::string& out, int top,
                                int bottom, int shift, bool by_colour) const {
  const bool resized = vs.shown_term_rows != size.rows || vs.shown_term_cols != size.cols;
  const ScreenPlacement place = place_screen(size);
  // Room for a whole screen at once, so that a full drawing is not copied as it grows.
  out.reserve(out.size() + kRows * kCols * 4);
  Frame f{out, colour_, size.cols, size.rows, glyphs_, column_moves_};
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
  } else if (vs.shown_cursor_row >= 1 && vs.shown_cursor_row <= kRows && vs.shown_cursor_col >= 1 &&
             vs.shown_cursor_col <= kCols + 1) {
    f.row = place.top + vs.shown_cursor_row - 1;
    f.col = place.left + vs.shown_cursor_col - 1;
  }

  // Hiding goes first, so the cursor does not flicker over the cells being drawn.
  const bool want_visible = vs.cursor_visible != 0;
  if (!want_visible && vs.shown_cursor_visible != kShownCursorHidden) {
    out += ansi::kHideCursor;
    vs.shown_cursor_visible = kShownCursorHidden;
  }

  if (shift != 0) {
    // On a terminal wider than the PC screen the region's rows move right of it too, and
    // what comes in there is erased: in the terminal's own colours, as it was.
    if (size.cols > kCols) {
      out += ansi::kResetSgr;
      f.attr_known = false;
    }
    const int first = place.top + top;
    const int last = place.top + bottom;
    out += "\x1b[";
    append_int(out, first);
    out += ';';
    append_int(out, last);
    out += 'r';
    // Setting the region, and resetting it, homes the cursor.
    f.row = 1;
    f.col = 1;
    const bool up = shift > 0;
    const int rows = std::abs(shift);
    switch (scroll_moves_) {
      case ScrollMoves::Index:
        f.move_to(up ? last : first, 1);
        for (int k = 0; k < rows; ++k) out += up ? "\n" : "\x1bM";
        break;
      case ScrollMoves::Lines:
        f.move_to(first, 1);
        for (int k = 0; k < rows; ++k) out += up ? "\x1b[M" : "\x1b[L";
        break;
      case ScrollMoves::CountedLines:
        f.move_to(first, 1);
        append_csi_n(out, rows, up ? 'M' : 'L');
        break;
      case ScrollMoves::Counted:
      case ScrollMoves::None:
        append_csi_n(out, rows, up ? 'S' : 'T');
        break;
    }
    // Back to the whole terminal, or on a taller one to the PC's rows, where the lines a
    // program handed the terminal writes scroll (the machine sets that region for it,
    // and this may be such a program).
    if (size.rows > kRows) {
      out += "\x1b[";
      append_int(out, place.top);
      out += ';';
      append_int(out, place.top + kRows - 1);
      out += 'r';
    } else {
      out += "\x1b[r";
    }
    f.row = 1;
    f.col = 1;
    shift_shown(vs, Band{top, bottom, shift});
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
    if (static_cast<std::size_t>(c - from) >=
        horizontal_move(f.col, place.left + c, column_moves_).size())
      return;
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
      const int digits = run >= 10 ? 2 : 1;
      // What comes right after the run is then reached by a move forward.
      const bool next_drawn = c + run < kCols && vs.known[r][c + run] && !shown_as(r, c + run);
      const int cost = 3 + (run > 1 ? digits : 0) + (next_drawn ? 3 + (run > 1 ? digits : 0) : 0);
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
  if (!by_colour) {
    for (int r = 0; r < kRows; ++r)
      for (int c = 0; c < kCols; ++c)
        if (vs.known[r][c] && !shown_as(r, c)) draw_at(r, c);
  } else {
    // The cells to draw, grouped by colour: the colour the terminal is set to first, then
    // each in the order it first comes; row by row within a colour.
    std::array<std::uint16_t, kRows * kCols> cells_to_draw;
    std::array<int, 256> count{};
    std::array<int, 256> rank;
    rank.fill(-1);
    std::array<int, 256> colour_at_rank{};
    int colours = 0;
    if (f.attr_known) {
      rank[f.attr] = colours;
      colour_at_rank[static_cast<std::size_t>(colours++)] = f.attr;
    }
    int n = 0;
    for (int r = 0; r < kRows; ++r)
      for (int c = 0; c < kCols; ++c) {
        if (!vs.known[r][c] || shown_as(r, c)) continue;
        const std::uint8_t a = vs.cells[r][c].attr;
        if (rank[a] < 0) {
          rank[a] = colours;
          colour_at_rank[static_cast<std::size_t>(colours++)] = a;
        }
        ++count[a];
        cells_to_draw[static_cast<std::size_t>(n++)] = static_cast<std::uint16_t>(r * kCols + c);
      }
    std::array<int, 256> start{};
    for (int k = 0, at = 0; k < colours; ++k) {
      const int a = colour_at_rank[static_cast<std::size_t>(k)];
      start[static_cast<std::size_t>(a)] = at;
      at += count[static_cast<std::size_t>(a)];
    }
    std::array<std::uint16_t, kRows * kCols> in_order;
    for (int k = 0; k < n; ++k) {
      const std::uint16_t at = cells_to_draw[static_cast<std::size_t>(k)];
      const std::uint8_t a = vs.cells[at / kCols][at % kCols].attr;
      in_order[static_cast<std::size_t>(start[a]++)] = at;
    }
    for (int k = 0; k < n; ++k) {
      const int r = in_order[static_cast<std::size_t>(k)] / kCols;
      const int c = in_order[static_cast<std::size_t>(k)] % kCols;
      if (!shown_as(r, c)) draw_at(r, c);
    }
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
  // just right of the screen); anywhere else counts as unknown.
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
