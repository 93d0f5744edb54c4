// The terminal renderer by its bytes: what is sent for small changes, colours in each
// colour mode and on each kind of terminal, the cursor, resizes and small terminals; and,
// through a small model of a terminal fed the bytes, that the terminal ends up showing
// exactly the video memory.
#include "platform/terminal/ansi_renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/core/cp437.h"
#include "platform/terminal/recording_terminal.h"
#include "platform/terminal/terminal_session.h"
#include "tests/vga_colours.h"

namespace kp {
namespace {

using Rgb = test::VgaRgb;
constexpr const auto& kVga = test::kVgaColours;

// xterm's colours 16-255 (the cube and the grey ramp); nothing for 0-15, whose shades are
// the colour theme's.
std::optional<Rgb> xterm256(int index) {
  if (index < 16 || index > 255) return std::nullopt;
  if (index >= 232)
    return Rgb{8 + 10 * (index - 232), 8 + 10 * (index - 232), 8 + 10 * (index - 232)};
  const auto level = [](int i) { return i == 0 ? 0 : 55 + 40 * i; };
  const int i = index - 16;
  return Rgb{level(i / 36), level(i / 6 % 6), level(i % 6)};
}

// A colour shown for a PC colour is off by at most one step of the cube in any channel.
constexpr int kCubeStep = 40;
bool near(Rgb a, Rgb b) {
  return std::abs(a.r - b.r) <= kCubeStep && std::abs(a.g - b.g) <= kCubeStep &&
         std::abs(a.b - b.b) <= kCubeStep;
}

// A terminal that understands the sequences the renderer sends (cursor moves, SGR
// colours, clear, cursor visibility, scroll regions, UTF-8 text) with xterm's wrap rule
// and its margins (a move up or down stops at the scroll region's edge); any other
// sequence fails the test. Cells hold the glyph and the PC attribute it shows in.
class TerminalModel {
 public:
  struct Shown {
    char32_t glyph = U' ';
    int attr = -1;  // -1: the terminal's default colours
    bool operator==(const Shown&) const = default;
  };

  TerminalModel(int rows, int cols)
      : rows_(rows), cols_(cols), cells_(static_cast<std::size_t>(rows * cols)) {}

  int rows() const { return rows_; }
  int cols() const { return cols_; }
  int row = 1;
  int col = 1;
  bool cursor_visible = true;
  int clears = 0;

  const Shown& at(int r, int c) const { return cells_[index(r, c)]; }
  // The row's characters (other than ASCII as '?').
  std::string row_text(int r) const {
    std::string s;
    for (int c = 1; c <= cols_; ++c) {
      const char32_t g = at(r, c).glyph;
      s += g < 0x80 ? static_cast<char>(g) : '?';
    }
    return s;
  }
  void scribble(int r, int c, char32_t glyph) { cells_[index(r, c)] = Shown{glyph, -1}; }
  // Whether a scroll region other than the whole terminal, or on a taller terminal than
  // the PC's other than the PC's rows, is set.
  bool region_set() const {
    return region_set_ && !(rows_ > kRows && top_ == 1 && bottom_ == kRows);
  }
  bool region_is(int top, int bottom) const { return top_ == top && bottom_ == bottom; }
  int scrolls = 0;

  void feed(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
      const auto b = static_cast<unsigned char>(bytes[i]);
      if (b == 0x1B && !(i + 1 < bytes.size() && bytes[i + 1] == 'M')) {
        i = csi(bytes, i);
      } else if (b == '\r') {
        col = 1;
        column_unsure_ = false;
        pending_wrap_ = false;
        ++i;
      } else if (b == '\n') {
        // Never where it would scroll, but on the bottom row of a scroll region set for
        // it. Away from column 1 the column it leaves is the terminal's own business: the
        // next sequence must say which column.
        if (col != 1) column_unsure_ = true;
        if (row == bottom_) {
          scroll_region(1);
        } else {
          ++row;
          EXPECT_LE(row, rows_) << "the terminal would scroll";
        }
        pending_wrap_ = false;
        ++i;
      } else if (b == 0x1B && i + 1 < bytes.size() && bytes[i + 1] == 'M') {
        // Reverse index: only at the top row of the scroll region (set or the whole).
        EXPECT_EQ(row, top_) << "reverse index outside a region's top";
        if (row == top_)
          scroll_region(-1);
        else
          --row;
        pending_wrap_ = false;
        i += 2;
      } else if (b == '\b') {
        EXPECT_FALSE(pending_wrap_ || column_unsure_) << "backspace from an unsure column";
        EXPECT_GT(col, 1) << "backspace at column 1";
        col = std::max(col - 1, 1);
        ++i;
      } else if (b < 0x20) {
        ADD_FAILURE() << "unexpected control byte " << int(b) << " at " << i;
        ++i;
      } else {
        char32_t cp = 0;
        int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
        cp = extra == 0 ? b : b & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k)
          cp = (cp << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
        i += 1 + extra;
        print(cp);
      }
    }
  }

 private:
  std::size_t index(int r, int c) const {
    EXPECT_TRUE(r >= 1 && r <= rows_ && c >= 1 && c <= cols_) << r << "," << c;
    r = std::clamp(r, 1, rows_);
    c = std::clamp(c, 1, cols_);
    return static_cast<std::size_t>((r - 1) * cols_ + (c - 1));
  }

  // Rows `from` to bottom_ move up by n (down when n < 0); the rows that come in are
  // erased in the colours selected (a terminal that erases in colour).
  void move_rows(int from, int n) {
    ++scrolls;
    const int height = bottom_ - from + 1;
    const int rows = std::min(std::abs(n), height);
    std::vector<Shown> band(cells_.begin() + (from - 1) * cols_, cells_.begin() + bottom_ * cols_);
    std::vector<Shown> moved(band.size(), Shown{U' ', attr()});
    for (int r = 0; r < height; ++r) {
      const int src = n > 0 ? r + rows : r - rows;
      if (src < 0 || src >= height) continue;
      std::copy_n(band.begin() + src * cols_, cols_, moved.begin() + r * cols_);
    }
    std::copy(moved.begin(), moved.end(), cells_.begin() + (from - 1) * cols_);
  }
  void scroll_region(int n) { move_rows(top_, n); }

  void print(char32_t cp) {
    EXPECT_FALSE(column_unsure_) << "text after a line feed that left the column unsure";
    if (pending_wrap_) {
      pending_wrap_ = false;
      col = 1;
      ++row;
      EXPECT_LE(row, rows_) << "the terminal would scroll";
    }
    cells_[index(row, col)] = Shown{cp, attr()};
    if (col == cols_)
      pending_wrap_ = true;
    else
      ++col;
  }

  int attr() const {
    if (fg_ < 0 || bg_ < 0) return -1;
    return fg_ | (bg_ << 4) | (blink_ ? 0x80 : 0);
  }

  static int pc_from_ansi(int ansi) {
    static constexpr int kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return kAnsiToPc[ansi];
  }

  static int pc_from_rgb(int r, int g, int b) {
    for (int i = 0; i < 16; ++i)
      if (kVga[i].r == r && kVga[i].g == g && kVga[i].b == b) return i;
    ADD_FAILURE() << "colour " << r << "," << g << "," << b << " is not a VGA colour";
    return 0;
  }

  // The one PC colour near a colour of the 256-colour set.
  static int pc_from_256(int index) {
    const std::optional<Rgb> c = xterm256(index);
    int found = -1;
    for (int i = 0; c && i < 16; ++i)
      if (near(*c, kVga[i])) {
        EXPECT_EQ(found, -1) << "colour " << index << " is near two PC colours";
        found = i;
      }
    if (found < 0) ADD_FAILURE() << "colour " << index << " is near no PC colour";
    return std::max(found, 0);
  }

  void sgr(const std::vector<int>& p) {
    for (std::size_t k = 0; k < p.size(); ++k) {
      const int v = p[k];
      if (v == 0) {
        fg_ = bg_ = -1;
        blink_ = false;
      } else if (v == 5) {
        blink_ = true;
      } else if (v == 25) {
        blink_ = false;
      } else if (v == 22) {
      } else if (v >= 30 && v <= 37) {
        fg_ = pc_from_ansi(v - 30);
      } else if (v >= 90 && v <= 97) {
        fg_ = pc_from_ansi(v - 90) + 8;
      } else if (v >= 40 && v <= 47) {
        bg_ = pc_from_ansi(v - 40);
      } else if ((v == 38 || v == 48) && k + 4 < p.size() && p[k + 1] == 2) {
        const int pc = pc_from_rgb(p[k + 2], p[k + 3], p[k + 4]);
        if (v == 38) {
          fg_ = pc;
        } else {
          EXPECT_LT(pc, 8) << "background beyond 7";
          bg_ = pc;
        }
        k += 4;
      } else if ((v == 38 || v == 48) && k + 2 < p.size() && p[k + 1] == 5) {
        const int pc = pc_from_256(p[k + 2]);
        if (v == 38) {
          fg_ = pc;
        } else {
          EXPECT_LT(pc, 8) << "background beyond 7";
          bg_ = pc;
        }
        k += 2;
      } else {
        ADD_FAILURE() << "unexpected SGR parameter " << v;
      }
    }
  }

  std::size_t csi(std::string_view bytes, std::size_t i) {
    EXPECT_TRUE(i + 1 < bytes.size() && bytes[i + 1] == '[') << "ESC without [";
    i += 2;
    bool priv = false;
    if (i < bytes.size() && bytes[i] == '?') {
      priv = true;
      ++i;
    }
    std::vector<int> p;
    int cur = -1;
    while (i < bytes.size() && ((bytes[i] >= '0' && bytes[i] <= '9') || bytes[i] == ';')) {
      if (bytes[i] == ';') {
        p.push_back(cur < 0 ? 0 : cur);
        cur = -1;
      } else {
        cur = (cur < 0 ? 0 : cur * 10) + (bytes[i] - '0');
      }
      ++i;
    }
    if (cur >= 0) p.push_back(cur);
    if (i >= bytes.size()) {
      ADD_FAILURE() << "sequence cut short";
      return i;
    }
    const char final = bytes[i++];
    auto n = [&](std::size_t k) { return k < p.size() && p[k] > 0 ? p[k] : 1; };
    if (final == 'H' || final == 'G')
      column_unsure_ = false;
    else if (column_unsure_ && !priv && final != 'm')
      ADD_FAILURE() << "a move relative to a column a line feed left unsure";
    if (final == 'r') {
      EXPECT_FALSE(priv);
      if (p.empty()) {
        top_ = 1;
        bottom_ = rows_;
        region_set_ = false;
      } else {
        EXPECT_EQ(p.size(), 2u) << "a region of one number";
        top_ = n(0);
        bottom_ = p.size() > 1 ? p[1] : rows_;
        EXPECT_TRUE(top_ >= 1 && top_ < bottom_ && bottom_ <= rows_)
            << "region " << top_ << "-" << bottom_;
        region_set_ = true;
      }
      // The region's change homes the cursor.
      row = col = 1;
      pending_wrap_ = false;
      return i;
    }
    if (priv) {
      EXPECT_TRUE(p.size() == 1 && p[0] == 25 && (final == 'h' || final == 'l'))
          << "unexpected private mode";
      cursor_visible = final == 'h';
      return i;
    }
    switch (final) {
      case 'H':
        row = n(0);
        col = n(1);
        break;
      case 'A':
        // Stops at the region's top when the cursor is in or below it.
        row = std::max(row - n(0), row >= top_ ? top_ : 1);
        break;
      case 'B':
        // Stops at the region's bottom when the cursor is in or above it.
        row = std::min(row + n(0), row <= bottom_ ? bottom_ : rows_);
        break;
      case 'C':
        col += n(0);
        break;
      case 'G':
        col = n(0);
        break;
      case 'D':
        col -= n(0);
        break;
      case 'X':
        // Erased in the colours selected (a terminal that erases in colour).
        for (int k = 0; k < n(0) && col + k <= cols_; ++k)
          cells_[index(row, col + k)] = Shown{U' ', attr()};
        EXPECT_LE(col + n(0) - 1, cols_) << "erase past the line";
        return i;
      case 'S':
      case 'T':
        scroll_region(final == 'S' ? n(0) : -n(0));
        return i;
      case 'M':
      case 'L':
        EXPECT_TRUE(row >= top_ && row <= bottom_) << "lines deleted or inserted outside a region";
        if (row >= top_ && row <= bottom_) move_rows(row, final == 'M' ? n(0) : -n(0));
        col = 1;
        pending_wrap_ = false;
        return i;
      case 'J':
        EXPECT_EQ(n(0), 2);
        for (Shown& s : cells_) s = Shown{};
        ++clears;
        return i;
      case 'm':
        if (p.empty()) p.push_back(0);
        sgr(p);
        return i;
      default:
        ADD_FAILURE() << "unexpected final byte " << final;
        return i;
    }
    EXPECT_TRUE(row >= 1 && row <= rows_ && col >= 1 && col <= cols_)
        << "cursor moved off the terminal to " << row << "," << col;
    pending_wrap_ = false;
    return i;
  }

  int rows_;
  int cols_;
  std::vector<Shown> cells_;
  int fg_ = -1;
  int bg_ = -1;
  bool blink_ = false;
  bool pending_wrap_ = false;
  bool column_unsure_ = false;
  int top_ = 1;
  int bottom_ = rows_;
  bool region_set_ = false;
};

constexpr ScrollMoves kScrollMoves[] = {ScrollMoves::None, ScrollMoves::Index, ScrollMoves::Lines,
                                        ScrollMoves::CountedLines, ScrollMoves::Counted};

constexpr ColourMode kColourModes[] = {ColourMode::Ansi16, ColourMode::Colour256,
                                       ColourMode::TrueColour};

const char* mode_name(ColourMode mode) {
  switch (mode) {
    case ColourMode::Ansi16:
      return "16 colours";
    case ColourMode::Colour256:
      return "256 colours";
    case ColourMode::TrueColour:
      return "true colour";
  }
  return "?";
}

class AnsiRendererTest : public ::testing::Test {
 protected:
  std::unique_ptr<VideoMemory> video = VideoMemory::in_process();
  VideoState& vs = video->state();
  AnsiRenderer renderer;

  std::string render(TermSize size = TermSize{}) {
    std::string out;
    renderer.render(vs, size, out);
    return out;
  }
  void put(int row, int col, std::string_view text, std::uint8_t attr) {
    for (unsigned char ch : text) {
      vs.cells[row - 1][col - 1] = Cell{ch, attr};
      vs.known[row - 1][col - 1] = 1;
      ++col;
    }
  }
  // Rows top to bottom (1-based) of the video memory move up by `shift` rows (down when
  // negative); the rows that come in get numbered text in `attr`.
  void move_band(int top, int bottom, int shift, std::uint8_t attr) {
    const int rows = std::abs(shift);
    const int kept = bottom - top + 1 - rows;
    const int to = shift > 0 ? top - 1 : top - 1 + rows;
    std::memmove(&vs.cells[to][0], &vs.cells[to + shift][0], sizeof(Cell) * kCols * kept);
    std::memmove(&vs.known[to][0], &vs.known[to + shift][0],
                 static_cast<std::size_t>(kCols * kept));
    const int fresh = shift > 0 ? bottom - rows + 1 : top;
    for (int r = fresh; r < fresh + rows; ++r) {
      for (int c = 1; c <= kCols; ++c) put(r, c, " ", attr);
      put(r, 1, "new line " + std::to_string(++lines_made_), attr);
    }
  }
  int lines_made_ = 0;

  // Every known PC cell shows on the model terminal as the video memory says, the cursor
  // is where the PC cursor is, and the scroll region where the renderer takes it to be.
  void expect_terminal_matches(const TerminalModel& term) {
    expect_terminal_matches(term, renderer.scroll_region());
  }
  void expect_terminal_matches(const TerminalModel& term, ScrollRegion region) {
    const ScreenPlacement p = place_screen(TermSize{term.rows(), term.cols()});
    int wrong = 0;
    for (int r = 1; r <= kRows; ++r)
      for (int c = 1; c <= kCols; ++c) {
        if (!vs.known[r - 1][c - 1]) continue;
        const Cell cell = vs.cells[r - 1][c - 1];
        const TerminalModel::Shown want{cp437_to_unicode(cell.ch), cell.attr & 0xFF};
        if (!(term.at(p.top + r - 1, p.left + c - 1) == want) && ++wrong <= 5)
          ADD_FAILURE() << "PC cell " << r << "," << c << " shows wrong";
      }
    EXPECT_TRUE(term.region_is(region.top, region.bottom)) << region.top << "-" << region.bottom;
    EXPECT_EQ(term.cursor_visible, vs.cursor_visible != 0);
    if (vs.cursor_visible) {
      EXPECT_EQ(term.row, p.top + vs.cursor_row - 1);
      EXPECT_EQ(term.col, p.left + std::min<int>(vs.cursor_col, kCols) - 1);
    }
  }
};

TEST_F(AnsiRendererTest, FirstPresentClearsAndDrawsEveryCell) {
  const std::string out = render();
  EXPECT_EQ(out.rfind("\x1b[0m\x1b[2J", 0), 0u);
  TerminalModel term(25, 80);
  term.feed(out);
  expect_terminal_matches(term);
  EXPECT_EQ(vs.shown_term_rows, 25);
  EXPECT_EQ(vs.shown_term_cols, 80);
}

TEST_F(AnsiRendererTest, IdlePresentSendsNothing) {
  for (ColourMode mode : kColourModes) {
    for (std::uint8_t visible : {0, 1}) {
      renderer.set_colour_mode(mode);
      vs.cursor_visible = visible;
      put(3, 3, "menu", 0x1E);
      render();
      EXPECT_EQ(render(), "") << "visible " << int(visible);
      EXPECT_EQ(render(TermSize{40, 120}).empty(), false);  // new size: redraw
      EXPECT_EQ(render(TermSize{40, 120}), "");
      render();
    }
  }
}

TEST_F(AnsiRendererTest, OneChangedCellIsOneMoveOneColourOneCharacter) {
  render();
  put(5, 10, "X", 0x1F);
  EXPECT_EQ(render(), "\x1b[5;10H\x1b[97;44mX\x1b[H");
}

TEST_F(AnsiRendererTest, CellsSideBySideNeedNoMoves) {
  render();
  put(3, 5, "ABC", 0x1F);
  put(3, 8, "de", 0x1E);
  EXPECT_EQ(render(), "\x1b[3;5H\x1b[97;44mABC\x1b[93mde\x1b[H");
}

TEST_F(AnsiRendererTest, GapsUseTheShortestMove) {
  render();
  put(3, 5, "A", 0x07);
  put(3, 9, "B", 0x07);   // three cells on: the blanks between written again, shorter
  put(3, 14, "E", 0x07);  // four cells on: forward
  put(3, 2, "C", 0x07);   // not reached in order: row 3 is drawn left to right
  put(20, 1, "D", 0x07);  // column 1 of a later row
  put(20, 4, "F", 0x1F);  // the blanks before it are in the colour the terminal is set to
  EXPECT_EQ(render(), "\x1b[3;2HC  A   B\x1b[4CE\x1b[20HD  \x1b[97;44mF\x1b[H");
  // Blanks shown in another colour than the terminal is set to are moved over.
  vs.cursor_visible = 0;
  EXPECT_EQ(render(), "\x1b[?25l");
  put(1, 3, "G", 0x1F);
  EXPECT_EQ(render(), "\x1b[2CG");
}

TEST_F(AnsiRendererTest, NextRowByLineFeedAndBlankRunsErasedWhereTheTerminalFillsInColour) {
  // A bar of text and blanks on two rows, as the menu's bar moves.
  const std::string bar = "B> ITEM" + std::string(12, ' ');
  render();
  put(9, 25, bar, 0x1F);
  put(10, 25, bar, 0x30);
  EXPECT_EQ(render(), "\x1b[9;25H\x1b[97;44m" + bar + "\r\n\x1b[24C\x1b[0;30;46m" + bar + "\x1b[H");

  renderer.set_erase_chars(true);
  put(9, 25, bar, 0x30);
  put(10, 25, bar, 0x1F);
  // Blanks worth erasing are erased (the cursor stays); a short run the next cell
  // follows at once is written.
  put(12, 1, "a  b", 0x1F);
  EXPECT_EQ(render(),
            "\x1b[9;25HB> ITEM\x1b[12X\x1b[B\x1b[7D\x1b[97;44mB> ITEM\x1b[12X"
            "\x1b[12Ha  b\x1b[H");
  // Nothing of what the erase covered is sent again.
  EXPECT_EQ(render(), "");

  // Where the terminal moves to a column by number, the next row is a line feed and the
  // column, whichever way the line feed leaves the column.
  renderer.set_column_moves(true);
  put(9, 25, bar, 0x1F);
  put(10, 25, bar, 0x30);
  put(11, 3, "x", 0x30);
  EXPECT_EQ(render(),
            "\x1b[9;25HB> ITEM\x1b[12X\n\x1b[25G\x1b[0;30;46mB> ITEM\x1b[12X"
            "\n\x1b[3Gx\x1b[H");
}

TEST_F(AnsiRendererTest, SixteenColoursInPcOrder) {
  // PC 0-7 black blue green cyan red magenta brown white; 8-15 their bright forms.
  const int want[16] = {30, 34, 32, 36, 31, 35, 33, 37, 90, 94, 92, 96, 91, 95, 93, 97};
  for (int fg = 0; fg < 16; ++fg)
    EXPECT_EQ(renderer.sgr_for(make_attr(fg, 0)), "\x1b[0;" + std::to_string(want[fg]) + ";40m")
        << fg;
  for (int bg = 0; bg < 8; ++bg)
    EXPECT_EQ(renderer.sgr_for(make_attr(7, bg)),
              "\x1b[0;37;" + std::to_string(want[bg] + 10) + "m")
        << bg;
}

TEST_F(AnsiRendererTest, TrueColourUsesTheVgaPalette) {
  renderer.set_colour_mode(ColourMode::TrueColour);
  const struct {
    std::uint8_t attr;
    std::string_view sgr;
  } cases[] = {
      {0x07, "\x1b[0;38;2;170;170;170;48;2;0;0;0m"},
      {0x1E, "\x1b[0;38;2;255;255;85;48;2;0;0;170m"},
      {0x63, "\x1b[0;38;2;0;170;170;48;2;170;85;0m"},  // cyan on brown
      {0x48, "\x1b[0;38;2;85;85;85;48;2;170;0;0m"},    // dark grey on red
      {0xCD, "\x1b[0;5;38;2;255;85;255;48;2;170;0;0m"},
  };
  for (const auto& c : cases) EXPECT_EQ(renderer.sgr_for(c.attr), c.sgr) << int(c.attr);
}

TEST_F(AnsiRendererTest, Colour256UsesTheCubeAndTheGreys) {
  renderer.set_colour_mode(ColourMode::Colour256);
  const struct {
    std::uint8_t attr;
    std::string_view sgr;
  } cases[] = {
      {0x07, "\x1b[0;38;5;248;48;5;16m"},   // light grey on the ramp's 168
      {0x6E, "\x1b[0;38;5;227;48;5;130m"},  // yellow on brown (175, 95, 0)
      {0x7F, "\x1b[0;38;5;231;48;5;248m"},  // white on light grey
      {0x2A, "\x1b[0;38;5;83;48;5;34m"},    // light green on green
      {0x18, "\x1b[0;38;5;240;48;5;19m"},   // dark grey on blue
      {0xCD, "\x1b[0;5;38;5;207;48;5;124m"},
  };
  for (const auto& c : cases) EXPECT_EQ(renderer.sgr_for(c.attr), c.sgr) << int(c.attr);
  EXPECT_EQ(renderer.sgr_change(0x07, 0x0F), "\x1b[38;5;231m");  // no intensity to turn off
  EXPECT_EQ(renderer.sgr_change(0x0F, 0x07), "\x1b[38;5;248m");
  EXPECT_EQ(renderer.sgr_change(0x17, 0x67), "\x1b[48;5;130m");
}

// What a terminal shows after SGR sequences: the colours as RGB, where the 16 ANSI colours
// are known only on a terminal whose palette is the PC's (the Linux console's); on others
// the colour theme decides them, and they count as unknown.
struct ShownColours {
  std::optional<Rgb> fg, bg;
  bool blink = false;
  std::vector<std::string> faults;

  void feed(std::string_view sgr, bool ansi_is_pc) {
    if (sgr.empty()) return;
    if (!sgr.starts_with("\x1b[") || !sgr.ends_with("m")) {
      faults.push_back("not an SGR sequence");
      return;
    }
    std::vector<int> p;
    int n = 0;
    for (char ch : sgr.substr(2, sgr.size() - 3)) {
      if (ch == ';') {
        p.push_back(n);
        n = 0;
      } else {
        n = n * 10 + (ch - '0');
      }
    }
    p.push_back(n);
    constexpr int kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    const auto ansi = [&](int a) -> std::optional<Rgb> {
      if (!ansi_is_pc) {
        faults.push_back("ANSI colour " + std::to_string(a) + " is the colour theme's");
        return std::nullopt;
      }
      return kVga[kAnsiToPc[a % 8] + (a >= 8 ? 8 : 0)];
    };
    for (std::size_t k = 0; k < p.size(); ++k) {
      const int v = p[k];
      if (v == 0) {
        fg = bg = std::nullopt;
        blink = false;
      } else if (v == 5 || v == 25) {
        blink = v == 5;
      } else if (v == 22) {
      } else if (v >= 30 && v <= 37) {
        fg = ansi(v - 30);
      } else if (v >= 90 && v <= 97) {
        fg = ansi(v - 90 + 8);
      } else if (v >= 40 && v <= 47) {
        bg = ansi(v - 40);
      } else if ((v == 38 || v == 48) && k + 2 < p.size() && p[k + 1] == 5) {
        const std::optional<Rgb> c = xterm256(p[k + 2]);
        if (!c) faults.push_back("256-colour index " + std::to_string(p[k + 2]));
        (v == 38 ? fg : bg) = c;
        k += 2;
      } else if ((v == 38 || v == 48) && k + 4 < p.size() && p[k + 1] == 2) {
        (v == 38 ? fg : bg) = Rgb{p[k + 2], p[k + 3], p[k + 4]};
        k += 4;
      } else {
        faults.push_back("SGR parameter " + std::to_string(v));
      }
    }
  }
  // The colours a PC attribute should show, each near its VGA shade.
  bool shows(std::uint8_t attr) const {
    return faults.empty() && fg && bg && near(*fg, kVga[attr & 0x0F]) &&
           near(*bg, kVga[(attr >> 4) & 0x07]) && blink == ((attr & 0x80) != 0);
  }
};

// Each kind of terminal gets the colours it has, and every PC colour, as foreground and
// as background, and every change from one attribute to another, shows within a step of
// the cube of its VGA shade: the 16 ANSI colours only where the palette is the PC's or
// nothing better is known, never the theme's 0-15 on a terminal of 256 colours.
TEST_F(AnsiRendererTest, EveryPcColourIsShownNearItsShadeOnEveryKindOfTerminal) {
  using Setting = std::optional<ColourMode>;
  const struct {
    const char* term;
    const char* colorterm;
    Setting setting;
    ColourMode mode;
  } kinds[] = {
      {"linux", nullptr, {}, ColourMode::Ansi16},
      {"linux", "truecolor", {}, ColourMode::Ansi16},  // the console's palette is the PC's
      {"xterm", nullptr, {}, ColourMode::Ansi16},      // a description of 8 colours
      {"vt100", nullptr, {}, ColourMode::Ansi16},
      {"xterm-256color", nullptr, {}, ColourMode::Colour256},
      {"tmux-256color", "", {}, ColourMode::Colour256},
      {"xterm-256color", "truecolor", {}, ColourMode::TrueColour},
      {"xterm-256color", "24bit", {}, ColourMode::TrueColour},
      {"xterm-256color", nullptr, ColourMode::Ansi16, ColourMode::Ansi16},
      {"xterm-256color", "truecolor", ColourMode::Colour256, ColourMode::Colour256},
      {"xterm", nullptr, ColourMode::TrueColour, ColourMode::TrueColour},
      {"linux", nullptr, ColourMode::Colour256, ColourMode::Colour256},
  };
  for (const auto& kind : kinds) {
    SCOPED_TRACE(std::string(kind.term) +
                 " COLORTERM=" + (kind.colorterm ? kind.colorterm : "(unset)") +
                 (kind.setting ? std::string(" set to ") + mode_name(*kind.setting) : ""));
    const ColourMode mode = choose_colour_mode(kind.setting, kind.term, kind.colorterm,
                                               terminal_abilities(kind.term).colours);
    EXPECT_EQ(mode, kind.mode);
    renderer.set_colour_mode(mode);
    const bool ansi_is_pc = mode == ColourMode::Ansi16;
    for (int a = 0; a < 256; ++a) {
      const auto attr = static_cast<std::uint8_t>(a);
      ShownColours fresh;
      fresh.feed(renderer.sgr_for(attr), ansi_is_pc);
      ASSERT_TRUE(fresh.shows(attr)) << "attribute " << a << ": " << renderer.sgr_for(attr);
      for (int b = 0; b < 256; ++b) {
        const auto to = static_cast<std::uint8_t>(b);
        const std::string change = renderer.sgr_change(attr, to);
        ShownColours changed = fresh;
        changed.feed(change, ansi_is_pc);
        ASSERT_TRUE(changed.shows(to)) << a << " to " << b << ": " << change;
        ASSERT_LE(change.size(), renderer.sgr_for(to).size()) << a << " to " << b;
      }
    }
  }
}

TEST_F(AnsiRendererTest, ColourChangesAreDeltas) {
  const struct {
    std::uint8_t from, to;
    std::string_view sgr;
  } cases[] = {
      {0x07, 0x07, ""},
      {0x07, 0x0F, "\x1b[97m"},
      {0x0F, 0x07, "\x1b[22;37m"},  // bright to dark turns the console's intensity off
      {0x17, 0x37, "\x1b[46m"},
      {0x07, 0x87, "\x1b[5m"},  // blink
      {0x87, 0x07, "\x1b[25m"},
      {0x1F, 0x30, "\x1b[0;30;46m"},  // a fresh start is shorter
  };
  for (const auto& c : cases)
    EXPECT_EQ(renderer.sgr_change(c.from, c.to), c.sgr) << int(c.from) << "->" << int(c.to);
}

// Cells of two colours side by side are drawn colour by colour where that is shorter
// than a colour change at every cell.
TEST_F(AnsiRendererTest, AlternatingColoursAreDrawnColourByColour) {
  TerminalModel term(25, 80);
  term.feed(render());
  for (int c = 1; c <= 8; ++c)
    put(1, c, std::string(1, static_cast<char>('a' + c - 1)), c % 2 ? 0x1F : 0x1E);
  const std::string out = render();
  EXPECT_EQ(out, "\x1b[97;44ma\x1b[Cc\x1b[Ce\x1b[Cg\x1b[6D\x1b[93mb\x1b[Cd\x1b[Cf\x1b[Ch\r");
  term.feed(out);
  expect_terminal_matches(term);
}

TEST_F(AnsiRendererTest, BlinkingCellsSendTheBlinkAttribute) {
  render();
  put(1, 2, "!", make_attr(30, 4));  // blinking yellow on red
  EXPECT_EQ(render(), " \x1b[5;93;41m!\r");
}

// The colour a present leaves on the terminal is where the next present starts: a
// one-digit change in the same colour sends no colour at all, and anything that makes
// the terminal's colours unknown makes the next present start from a full SGR again.
TEST_F(AnsiRendererTest, ColoursCarryOverUntilTheTerminalIsUnknown) {
  const auto sends_colour = [](const std::string& out) {
    return out.find('m') != std::string::npos;
  };
  struct Forget {
    const char* what;
    void (*apply)(VideoMemory&);
  };
  const Forget forgets[] = {
      {"shown unknown", [](VideoMemory& v) { v.mark_shown_unknown(); }},
      {"full redraw", [](VideoMemory& v) { force_full_redraw(v.state()); }},
      {"foreign program", [](VideoMemory& v) { v.mark_unknown(); }},
  };
  render();
  char next = 'a';
  for (ColourMode mode : kColourModes) {
    renderer.set_colour_mode(mode);
    for (const Forget& forget : forgets) {
      put(1, 78, std::string{'1', '2', next++}, 0x1F);
      render();
      put(1, 80, std::string(1, next++), 0x1F);
      EXPECT_FALSE(sends_colour(render())) << forget.what;
      forget.apply(*video);
      put(1, 80, std::string(1, next++), 0x1F);
      std::string out = render();
      if (out.starts_with(ansi::kResetSgr)) out.erase(0, ansi::kResetSgr.size());
      const auto first_sgr = out.find("\x1b[0;");
      ASSERT_NE(first_sgr, std::string::npos) << forget.what;
      EXPECT_EQ(out.find('m'), out.find('m', first_sgr)) << "full SGR first: " << forget.what;
    }
  }
}

TEST_F(AnsiRendererTest, GlyphsOfControlCodesAndBoxDrawing) {
  render();
  put(2, 1, "\x01\x10\x11\x18\x19\x1a\x1b\x1e\x1f\x7f", 0x07);
  put(3, 1, "\xc9\xcd\xbb\xba\xc8\xbc\xb3\xc4", 0x07);
  const std::string out = render();
  EXPECT_NE(out.find("☺►◄↑↓→←▲▼⌂"), std::string::npos) << out;
  EXPECT_NE(out.find("╔═╗║╚╝│─"), std::string::npos) << out;
}

TEST_F(AnsiRendererTest, UnknownCellsAreNeverSent) {
  put(4, 4, "Q", 0x07);
  vs.known[3][3] = 0;
  const std::string first = render();
  EXPECT_EQ(first.find('Q'), std::string::npos);
  put(4, 4, "R", 0x07);
  vs.known[3][3] = 0;
  EXPECT_EQ(render(), "");
  EXPECT_EQ(render(TermSize{30, 90}).find('R'), std::string::npos);
}

TEST_F(AnsiRendererTest, ResizeClearsAndRedrawsInTheTopLeftCorner) {
  put(1, 1, "top-left", 0x1E);
  put(25, 73, "corner!", 0x4F);
  render();
  const std::string out = render(TermSize{31, 100});
  EXPECT_EQ(out.rfind("\x1b[0m\x1b[2J", 0), 0u);
  EXPECT_EQ(place_screen(TermSize{31, 100}).top, 1);
  EXPECT_EQ(place_screen(TermSize{31, 100}).left, 1);
  TerminalModel term(31, 100);
  term.feed(out);
  expect_terminal_matches(term);
  EXPECT_EQ(term.at(1, 1).glyph, U't');
  EXPECT_EQ(term.at(25, 79).glyph, U'!');
  EXPECT_EQ(term.at(26, 1).attr, -1);  // outside the PC screen: untouched
  EXPECT_EQ(term.at(1, 81).attr, -1);
}

// Without UTF-8 the frames of the screens still show as lines: the box characters go
// through the line-drawing set, which is switched off again before the frame ends.
TEST_F(AnsiRendererTest, LineDrawingSetCarriesTheBoxesWithoutUtf8) {
  renderer.set_glyph_set(GlyphSet::LineDrawing);
  render();
  const struct {
    const char* cells;
    std::string bytes;
  } cases[] = {
      {"\xc9\xcd\xbb", "\x1b(0lqk\x1b(B"},
      {"\xda\xc4\xbf"
       "A\xb3",
       "\x1b(0lqk\x1b(BA\x1b(0x\x1b(B"},
      {"\x82"
       "t\xe9\xb0\x10",
       "etT.>"},  // ASCII look-alikes for the rest
      {"\xd8\xc5\xce", "\x1b(0nnn\x1b(B"},
  };
  int row = 1;
  for (const auto& c : cases) {
    put(row, 1, c.cells, 0x07);
    const std::string out = render();
    EXPECT_NE(out.find(c.bytes), std::string::npos) << c.cells << ": " << out;
    for (unsigned char b : out) EXPECT_LT(b, 0x80) << c.cells;
    ++row;
  }
}

TEST_F(AnsiRendererTest, SmallTerminalShowsANoticeUntilItGrows) {
  render();
  const std::string notice = render(TermSize{24, 80});
  TerminalModel small(24, 80);
  small.feed(notice);
  // What size is needed, how to get it and which keys leave, in words that fit the width.
  EXPECT_NE(small.row_text(1).find("at least 80x25; this one is 80x24."), std::string::npos);
  std::string all;
  for (int r = 1; r <= 24; ++r) all += small.row_text(r) + "\n";
  EXPECT_NE(all.find("window larger (or its font smaller)"), std::string::npos) << all;
  EXPECT_NE(all.find("Ctrl+Q ends the machine; Ctrl+\\ resets it."), std::string::npos) << all;
  for (int r = 1; r <= 24; ++r) EXPECT_EQ(small.at(r, 80).glyph, U' ') << r;  // last column free
  EXPECT_NE(notice.find("\x1b[?25l"), std::string::npos);  // no cursor inside the words
  put(1, 1, "changed", 0x07);
  EXPECT_EQ(render(TermSize{24, 80}), "");
  // Another program used the terminal: the notice is drawn again.
  video->mark_shown_unknown();
  EXPECT_EQ(render(TermSize{24, 80}), notice);
  // A narrow terminal gets the words on more lines, none longer than its width.
  TerminalModel narrow(12, 20);
  narrow.feed(render(TermSize{12, 20}));
  EXPECT_EQ(narrow.row_text(1).substr(0, 19), "Kivo Pane needs a  ");
  for (int r = 1; r <= 12; ++r) EXPECT_EQ(narrow.at(r, 20).glyph, U' ') << r;
  const std::string grown = render(TermSize{25, 80});
  TerminalModel term(25, 80);
  term.feed(grown);
  expect_terminal_matches(term);
  EXPECT_EQ(term.clears, 1);
}

TEST_F(AnsiRendererTest, CursorIsPlacedAndShownOnlyWhenItChanges) {
  render();
  vs.cursor_visible = 0;
  EXPECT_EQ(render(), "\x1b[?25l");
  EXPECT_EQ(render(), "");
  vs.cursor_row = 10;
  vs.cursor_col = 81;  // wrap pending: shows at column 80
  EXPECT_EQ(render(), "");
  vs.cursor_visible = 1;
  EXPECT_EQ(render(), "\x1b[10;80H\x1b[?25h");
  vs.cursor_row = 11;
  vs.cursor_col = 1;
  EXPECT_EQ(render(), "\r\n");
}

TEST_F(AnsiRendererTest, GraphicsModeDrawsNoText) {
  render();
  vs.mode = 13;
  put(1, 1, "x", 0x07);
  EXPECT_EQ(render(), "");
}

TEST_F(AnsiRendererTest, AfterAForeignProgramOnlyNewTextIsDrawn) {
  render();
  video->mark_unknown();
  // Neither the cursor's position nor whether it shows is known any more.
  EXPECT_EQ(render(), "\x1b[H\x1b[?25h");
  put(12, 1, "Hi", 0x07);
  EXPECT_EQ(render(), "\x1b[12H\x1b[0;37;40mHi\x1b[H");
}

TEST_F(AnsiRendererTest, ClearedTerminalIsRedrawnWithoutClearingAgain) {
  put(7, 7, "keep", 0x2A);
  render();
  video->mark_shown_unknown();
  const std::string out = render();
  EXPECT_EQ(out.find("\x1b[2J"), std::string::npos);
  TerminalModel term(25, 80);
  term.feed(out);
  expect_terminal_matches(term);
}

// Rows that moved by whole rows are moved on the terminal in a scroll region, where the
// terminal can, and only the rows that came in are drawn: the terminal shows the video
// memory cell for cell, the region is reset, the cells around the PC screen keep what
// they showed in the terminal's own colours, and fewer bytes go than by drawing.
TEST_F(AnsiRendererTest, RowsThatMovedAreScrolledOnTheTerminal) {
  const struct Case {
    const char* what;
    TermSize size;
    int top, bottom, shift;   // the band (1-based rows) and how far it moves up
    std::uint8_t fresh_attr;  // of the rows that come in
    bool erase;
  } cases[] = {
      {"prompt: the screen up a row", {25, 80}, 1, 25, 1, 0x07, false},
      {"prompt: the screen up 5 rows", {25, 80}, 1, 25, 5, 0x07, true},
      {"viewer: rows 2-24 up a row", {25, 80}, 2, 24, 1, 0x1F, true},
      {"viewer: rows 2-24 down a row", {25, 80}, 2, 24, -1, 0x1F, false},
      {"viewer: rows 2-24 down 7 rows", {25, 80}, 2, 24, -7, 0x1F, true},
      {"blue blanks come in", {25, 80}, 3, 20, 2, 0x10, true},
      {"blinking colours come in", {25, 80}, 1, 25, 3, 0xCE, false},
      {"a larger terminal", {30, 100}, 1, 25, 2, 0x4E, true},
      {"a larger terminal, a band down", {43, 132}, 4, 22, -3, 0x20, false},
  };
  for (const Case& c : cases)
    for (ScrollMoves scrolls : kScrollMoves) {
      SCOPED_TRACE(c.what);
      SCOPED_TRACE(static_cast<int>(scrolls));
      renderer.set_erase_chars(c.erase);
      renderer.set_column_moves(c.erase);
      renderer.set_scroll_moves(scrolls);
      reset_video_state(vs);
      for (int r = 1; r <= kRows; ++r)
        put(r, 1, "row " + std::to_string(r) + " of the screen, some words to send",
            static_cast<std::uint8_t>(0x17 + (r % 3) * 0x10));
      TerminalModel term(c.size.rows, c.size.cols);
      term.feed(render(c.size));
      // What a host program left right of and below the PC screen.
      for (int r = 1; r <= c.size.rows; ++r)
        for (int col = kCols + 1; col <= c.size.cols; ++col) term.scribble(r, col, U'h');
      for (int r = kRows + 1; r <= c.size.rows; ++r)
        for (int col = 1; col <= c.size.cols; ++col) term.scribble(r, col, U'b');
      move_band(c.top, c.bottom, c.shift, c.fresh_attr);

      VideoState plain = vs;
      AnsiRenderer drawing = renderer;
      drawing.set_scroll_moves(ScrollMoves::None);
      std::string drawn;
      drawing.render(plain, c.size, drawn);

      const std::string out = render(c.size);
      term.feed(out);
      expect_terminal_matches(term);
      EXPECT_EQ(term.scrolls > 0, scrolls != ScrollMoves::None) << testing::PrintToString(out);
      if (scrolls == ScrollMoves::None) {
        EXPECT_EQ(out, drawn);
      } else {
        EXPECT_LT(out.size(), drawn.size()) << testing::PrintToString(out);
      }
      // Around the PC screen nothing took a colour; what is right of a moved row moved
      // with it (blank where it came in), what is below stays.
      for (int r = 1; r <= c.size.rows; ++r)
        for (int col = 1; col <= c.size.cols; ++col) {
          if (r <= kRows && col <= kCols) continue;
          const TerminalModel::Shown& cell = term.at(r, col);
          EXPECT_EQ(cell.attr, -1) << r << "," << col;
          if (r > kRows) {
            EXPECT_EQ(cell.glyph, U'b') << r << "," << col;
          } else if (r < c.top || r > c.bottom) {
            EXPECT_EQ(cell.glyph, U'h') << r << "," << col;
          }
        }
      // The copy of what the terminal shows is exact: nothing more to send.
      EXPECT_EQ(render(c.size), "");
      // The region stays set for the next move of the band; handing the terminal over
      // sets back the one a program expects (on a taller terminal the PC's rows, where
      // the lines a program handed the terminal writes scroll).
      if (scrolls != ScrollMoves::None) {
        EXPECT_TRUE(term.region_is(c.top, c.bottom)) << testing::PrintToString(out);
      }
      std::string back;
      renderer.restore_scroll_region(c.size, back);
      term.feed(back);
      EXPECT_TRUE(term.region_is(1, std::min(c.size.rows, kRows)));
      ASSERT_FALSE(HasFailure());
    }
}

// A band scrolled frame after frame (a viewer going down or up a line at a time) sets its
// scroll region once: later frames send only the move and the rows that came in, and
// the cursor moves of frames between keep to the region. Another band sets its own.
TEST_F(AnsiRendererTest, ScrollRegionIsKeptAcrossFrames) {
  const struct Case {
    const char* what;
    TermSize size;
    int top, bottom, shift;  // the band (1-based rows) and how far it moves up each frame
    const char* region;      // what sets its region
  } cases[] = {
      {"viewer down", {25, 80}, 2, 24, 1, "\x1b[2;24r"},
      {"viewer up", {25, 80}, 2, 24, -1, "\x1b[2;24r"},
      {"viewer down 3 rows", {25, 80}, 2, 23, 3, "\x1b[2;23r"},
      {"the whole screen", {25, 80}, 1, 25, 1, ""},
      {"a taller terminal", {30, 100}, 3, 22, 1, "\x1b[3;22r"},
  };
  for (const Case& c : cases)
    for (ScrollMoves scrolls : kScrollMoves) {
      if (scrolls == ScrollMoves::None) continue;
      SCOPED_TRACE(c.what);
      SCOPED_TRACE(static_cast<int>(scrolls));
      RecordingTerminal out(c.size, ColourMode::Colour256);
      out.set_scroll_moves(scrolls);
      out.set_erase_chars(true);
      out.set_column_moves(true);
      reset_video_state(vs);
      vs.cursor_visible = 0;
      // A frame around the band, a counter above it: what changes besides the move.
      const std::string words = "the quick brown fox jumps over the lazy dog, ";
      for (int r = 1; r <= kRows; ++r) {
        std::string line;
        for (int k = 0; k < kCols - 2; ++k) line += words[(r * 7 + k) % words.size()];
        put(r, 2, line, 0x1F);
        put(r, 1, "\xb3", 0x1A);
        put(r, kCols, "\xb3", 0x1A);
      }
      TerminalModel term(c.size.rows, c.size.cols);
      out.present(vs);
      term.feed(out.bytes());
      std::size_t regions_set = 0;
      for (int frame = 1; frame <= 4; ++frame) {
        move_band(c.top, c.bottom, c.shift, 0x1F);
        const int fresh = c.shift > 0 ? c.bottom - c.shift + 1 : c.top;
        for (int r = fresh; r < fresh + std::abs(c.shift); ++r) {
          put(r, 1, "\xb3", 0x1A);
          put(r, kCols, "\xb3", 0x1A);
        }
        put(1, 70, "line " + std::to_string(frame), 0x1E);
        out.clear();
        out.present(vs);
        const std::string bytes = out.bytes();
        term.feed(bytes);
        expect_terminal_matches(term, out.renderer().scroll_region());
        EXPECT_TRUE(term.region_is(c.top, c.bottom));
        regions_set += bytes.find('r') != std::string::npos ? 1 : 0;
        if (*c.region != '\0') {
          EXPECT_EQ(bytes.find(c.region) != std::string::npos, frame == 1)
              << testing::PrintToString(bytes);
        }
        ASSERT_FALSE(HasFailure()) << "frame " << frame << ": " << testing::PrintToString(bytes);
      }
      EXPECT_LE(regions_set, 1u) << "the region is set once";
      // Rows of another band: its region is set, and kept.
      move_band(5, 20, 2, 0x1F);
      out.clear();
      out.present(vs);
      term.feed(out.bytes());
      expect_terminal_matches(term, out.renderer().scroll_region());
      EXPECT_TRUE(term.region_is(5, 20)) << testing::PrintToString(out.bytes());
    }
}

// Whatever the terminal is handed to or loses (raw bytes such as a hand-over's cursor move
// or a graphics frame, a program that may have set its own region, a new size, a new
// colour mode), the region a kept band set does not stay in its way: it is set back to the
// one a program expects before such bytes, or before the next frame relies on it.
TEST_F(AnsiRendererTest, ScrollRegionIsSetBackAtEveryHandOver) {
  const struct Event {
    const char* what;
    void (*apply)(RecordingTerminal&);
    bool before_present;  // set back at once, before anything else is sent
  } events[] = {
      {"raw bytes", [](RecordingTerminal& t) { t.write_raw("\x1b[24;1H"); }, true},
      {"release", [](RecordingTerminal& t) { t.write_raw(t.restore_scroll_region()); }, true},
      {"another program", [](RecordingTerminal& t) { t.forget_cursor(); }, false},
      {"new size",
       [](RecordingTerminal& t) {
         t.set_size(TermSize{30, 100});
       },
       false},
      {"colour mode", [](RecordingTerminal& t) { t.set_colour_mode(ColourMode::TrueColour); },
       false},
  };
  for (const TermSize size : {TermSize{25, 80}, TermSize{28, 90}})
    for (const Event& e : events) {
      SCOPED_TRACE(e.what);
      SCOPED_TRACE(size.rows);
      RecordingTerminal out(size, ColourMode::Colour256);
      out.set_scroll_moves(ScrollMoves::Counted);
      reset_video_state(vs);
      for (int r = 1; r <= kRows; ++r) put(r, 1, "row " + std::to_string(r) + " text", 0x1F);
      out.present(vs);
      move_band(2, 24, 1, 0x1F);
      out.present(vs);
      TerminalModel term(size.rows, size.cols);
      term.feed(out.bytes());
      ASSERT_TRUE(term.region_is(2, 24));
      out.clear();
      e.apply(out);
      const TermSize now = out.size();
      const int rest_bottom = std::min(now.rows, kRows);
      if (now.rows != size.rows) {
        term = TerminalModel(now.rows, now.cols);  // a new size: the contents go
      } else {
        term.feed(out.bytes());
        if (e.before_present) {
          EXPECT_TRUE(term.region_is(1, rest_bottom)) << testing::PrintToString(out.bytes());
        }
        // What a program may do with the terminal meanwhile: its own region.
        if (!e.before_present) term.feed("\x1b[3;9r");
      }
      out.clear();
      out.present(vs);
      term.feed(out.bytes());
      expect_terminal_matches(term, out.renderer().scroll_region());
      EXPECT_TRUE(term.region_is(1, rest_bottom)) << testing::PrintToString(out.bytes());
      // And the band moves again, in a region set for it.
      move_band(2, 24, 1, 0x1F);
      out.clear();
      out.present(vs);
      term.feed(out.bytes());
      expect_terminal_matches(term, out.renderer().scroll_region());
      ASSERT_FALSE(HasFailure()) << testing::PrintToString(out.bytes());
    }
}

// Random edits, sizes, foreign scribbles and cursor changes: after every present the
// model terminal shows exactly the known cells, and a present without changes sends
// nothing.
TEST_F(AnsiRendererTest, TerminalAlwaysShowsTheVideoMemory) {
  const TermSize sizes[] = {{25, 80}, {30, 100}, {26, 81}, {43, 132}};
  for (const bool erase : {false, true})
    for (ColourMode mode : kColourModes)
      for (ScrollMoves scrolls : kScrollMoves) {
        SCOPED_TRACE(mode_name(mode));
        SCOPED_TRACE(erase ? "blanks erased, columns by number" : "blanks written");
        SCOPED_TRACE(static_cast<int>(scrolls));
        renderer.set_colour_mode(mode);
        renderer.set_erase_chars(erase);
        renderer.set_column_moves(erase);
        renderer.set_scroll_moves(scrolls);
        reset_video_state(vs);
        std::mt19937 rng(mode == ColourMode::Ansi16 ? 7 : mode == ColourMode::TrueColour ? 11 : 13);
        auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        TermSize size = sizes[0];
        TerminalModel term(size.rows, size.cols);
        int scrolled = 0;  // by the models replaced at resizes
        for (int step = 0; step < 400; ++step) {
          const int what = pick(0, 99);
          if (what < 60) {
            const int row = pick(1, kRows), col = pick(1, kCols), len = pick(1, 12);
            const auto attr = static_cast<std::uint8_t>(pick(0, 255));
            for (int k = 0; k < len && col + k <= kCols; ++k)
              put(row, col + k, std::string(1, static_cast<char>(pick(0, 2) ? ' ' : pick(0, 255))),
                  attr);
          } else if (what < 70) {
            vs.cursor_row = static_cast<std::uint8_t>(pick(1, kRows));
            vs.cursor_col = static_cast<std::uint8_t>(pick(1, kCols + 1));
            vs.cursor_visible = static_cast<std::uint8_t>(pick(0, 3) != 0);
          } else if (what < 75) {
            const TermSize next = sizes[pick(0, 3)];
            if (next.rows != size.rows || next.cols != size.cols) {
              size = next;
              const bool visible = term.cursor_visible;  // a resize keeps the cursor's mode
              scrolled += term.scrolls;
              term = TerminalModel(size.rows, size.cols);  // contents lost: a clear must follow
              term.cursor_visible = visible;
              for (int k = 0; k < 50; ++k)
                term.scribble(pick(1, size.rows), pick(1, size.cols), U'#');
            }
          } else if (what < 80) {
            // A foreign program wrote over the terminal.
            for (int k = 0; k < 200; ++k)
              term.scribble(pick(1, size.rows), pick(1, size.cols), U'%');
            if (pick(0, 1)) {
              video->mark_unknown();
            } else {
              video->mark_shown_unknown();
            }
            vs.shown_cursor_visible = kShownCursorUnknown;
          } else if (what < 85) {
            vs.known[pick(0, kRows - 1)][pick(0, kCols - 1)] = 0;
          } else if (what < 95) {
            // Rows of a band move up or down, new ones come in; sometimes a cell changes.
            const int top = pick(1, kRows - 1), bottom = pick(top + 1, kRows);
            const int shift = pick(1, bottom - top) * (pick(0, 1) ? 1 : -1);
            move_band(top, bottom, shift, static_cast<std::uint8_t>(pick(0, 255)));
            if (pick(0, 1))
              put(pick(top, bottom), pick(1, kCols), "*", static_cast<std::uint8_t>(pick(0, 255)));
          }
          const std::string out = render(size);
          term.feed(out);
          expect_terminal_matches(term);
          ASSERT_FALSE(HasFailure()) << "step " << step;
          ASSERT_EQ(render(size), "") << "step " << step;
        }
        // Where the terminal can, some of the moves went as scrolls.
        EXPECT_EQ(scrolled + term.scrolls > 0, scrolls != ScrollMoves::None);
      }
}

TEST(RecordingTerminalTest, SendsEachFrameAsOneWriteAndNothingWhenIdle) {
  auto video = VideoMemory::in_process();
  RecordingTerminal term;
  term.present(video->state());
  EXPECT_EQ(term.writes(), 1u);
  term.clear();
  term.present(video->state());
  EXPECT_EQ(term.writes(), 1u);
  EXPECT_EQ(term.bytes(), "");
}

TEST(RecordingTerminalTest, RawBytesMakeTheCursorBeSentAgain) {
  auto video = VideoMemory::in_process();
  RecordingTerminal term;
  term.present(video->state());
  term.clear();
  term.write_raw("\a");
  term.present(video->state());
  EXPECT_EQ(term.bytes(), "\a\x1b[H\x1b[?25h");
}

// Raw bytes (a bell, mouse modes, a graphics frame) and a hand-over may leave any colour
// set: the next present starts from a full SGR; a present by another process (the
// first present of a new terminal object over the same video memory) too.
TEST(RecordingTerminalTest, RawBytesAndAnotherPresenterForgetTheColours) {
  auto video = VideoMemory::in_process();
  VideoState& vs = video->state();
  RecordingTerminal term;
  term.present(vs);
  const auto change = [&](char ch) {
    vs.cells[0][0] = Cell{static_cast<std::uint8_t>(ch), 0x1E};
    vs.known[0][0] = 1;
  };
  change('a');
  term.present(vs);
  term.clear();
  change('b');
  term.present(vs);
  EXPECT_EQ(term.bytes(), "b\r") << "no SGR while the colours are known";

  const std::string full = term.renderer().sgr_for(0x1E);
  term.write_raw("\a");
  term.clear();
  change('c');
  term.present(vs);
  EXPECT_NE(term.bytes().find(full), std::string::npos) << term.bytes();

  term.forget_cursor();  // the terminal taken back from another program
  term.clear();
  change('d');
  term.present(vs);
  EXPECT_NE(term.bytes().find(full), std::string::npos) << term.bytes();

  RecordingTerminal other;  // another process of the machine
  change('e');
  other.present(vs);
  EXPECT_NE(other.bytes().find(full), std::string::npos) << other.bytes();
}

TEST(RecordingTerminalTest, ColourModeAndSizeChangesRedraw) {
  auto video = VideoMemory::in_process();
  VideoState& vs = video->state();
  vs.cells[0][0] = Cell{'K', 0x1E};
  RecordingTerminal term(TermSize{25, 80}, ColourMode::Ansi16);
  term.present(vs);
  term.clear();
  term.set_colour_mode(ColourMode::TrueColour);
  term.present(vs);
  EXPECT_EQ(term.bytes().rfind("\x1b[0m\x1b[2J", 0), 0u);
  EXPECT_NE(term.bytes().find("\x1b[0;38;2;255;255;85;48;2;0;0;170mK"), std::string::npos);
  term.clear();
  term.set_size(TermSize{27, 82});
  EXPECT_EQ(term.size().cols, 82);
  term.present(vs);
  EXPECT_EQ(term.bytes().rfind("\x1b[0m\x1b[2J", 0), 0u);
  term.clear();
  term.force_redraw();
  term.present(vs);
  EXPECT_EQ(term.bytes().rfind("\x1b[0m\x1b[2J", 0), 0u);
}

}  // namespace
}  // namespace kp
