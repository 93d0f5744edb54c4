// Turns the video memory into the ECMA-48/xterm bytes that bring a terminal up to date:
// only the cells that differ from what the terminal shows are sent, colours as changes
// from the colour last sent (kept in the video memory across presents, like the cursor),
// cursor moves only where the cells sent are not side by side. No I/O: the bytes are appended to a
// string the caller writes.
//
// The PC screen sits in the top-left corner of a larger terminal (where a host program
// handed the terminal writes too); a terminal smaller than 80x25 shows a
// notice instead until it grows (what size is needed, how to get it, which keys leave),
// its words wrapped to the terminal's width. The border colour is not shown on terminals
// (the area around the PC screen keeps the terminal's own background).
//
// VideoState::shown_cursor_visible holds 0 (unknown), 1 (shown) or 2 (hidden).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/colour_mode.h"
#include "platform/core/terminal_output.h"
#include "platform/core/video_memory.h"

namespace kp {

// How the code page's characters reach the terminal: as UTF-8, or (a locale whose
// character set is not UTF-8) the box-drawing characters through the terminal's DEC
// line-drawing set (ESC ( 0 ... ESC ( B) and ASCII look-alikes for every other one.
enum class GlyphSet { Utf8, LineDrawing };

// The DEC line-drawing character for a code page 437 box-drawing code (single and double
// lines drawn alike), or 0 when it is none.
char line_drawing_char(std::uint8_t code);
// The ASCII character that looks most like a code page 437 code.
char ascii_look_alike(std::uint8_t code);

// Control sequences shared by the renderer and the terminal session.
namespace ansi {
inline constexpr std::string_view kResetSgr = "\x1b[0m";
inline constexpr std::string_view kClearScreen = "\x1b[2J";
inline constexpr std::string_view kShowCursor = "\x1b[?25h";
inline constexpr std::string_view kHideCursor = "\x1b[?25l";
// Enter the alternate screen saving the cursor, and leave it restoring the cursor.
inline constexpr std::string_view kEnterAlternate = "\x1b[?1049h";
inline constexpr std::string_view kLeaveAlternate = "\x1b[?1049l";
// Switch to the alternate screen without clearing it when already there.
inline constexpr std::string_view kReturnToAlternate = "\x1b[?1047h";
inline constexpr std::string_view kMouseOff = "\x1b[?1006l\x1b[?1003l\x1b[?1002l\x1b[?1000l";
inline constexpr std::string_view kQueryCursor = "\x1b[6n";
}  // namespace ansi

// Where the PC screen's row 1, column 1 sits on a terminal (1-based terminal cells).
struct ScreenPlacement {
  int top = 1;
  int left = 1;
};

// True when the terminal can hold the whole 80x25 screen.
inline bool terminal_fits(TermSize size) {
  return size.rows >= kRows && size.cols >= kCols;
}

// Where the PC screen sits on a terminal of at least 80x25: its top-left corner.
ScreenPlacement place_screen(TermSize size);

// The text of the notice a terminal smaller than 80x25 shows (one paragraph).
std::string small_terminal_notice(TermSize size);

struct PcPosition {
  int row = 1;
  int col = 1;
  bool operator==(const PcPosition&) const = default;
};

// The PC cell under a terminal cell (1-based both), clamped to the PC screen: where the
// PC cursor goes after a foreign program left the terminal cursor somewhere.
PcPosition pc_position_from_terminal(TermSize size, int term_row, int term_col);

// What the terminal shows is lost (a resize, a clear by another program): the next present
// clears the terminal and redraws every known cell.
void force_full_redraw(VideoState& vs);
// The terminal was just erased by bytes sent beside the renderer: the next present draws
// every known cell (and the cursor and colours) without erasing it again.
void forget_shown(VideoState& vs);

// How the terminal moves the rows of a scroll region (DECSTBM) up or down, as its
// description offers: not at all; by index and reverse index (a line feed on the region's
// bottom row, ESC M on its top row), once per row; by deleting and inserting lines on the
// region's top row (DL, IL), once per row or with a count; by scrolling the region up or
// down with a count (SU, SD).
enum class ScrollMoves : std::uint8_t { None, Index, Lines, CountedLines, Counted };

// The parameters of one colour's SGR sequence in a colour mode, made once per mode, so a
// colour change is put together from pieces.
struct SgrPiece {
  char text[20] = {};
  std::uint8_t len = 0;
  std::string_view view() const { return std::string_view(text, len); }
};
struct SgrPieces {
  SgrPiece fg[16];
  SgrPiece fg_after_bright[16];  // the foreground after a bright one (16 colours: bold off)
  SgrPiece bg[8];
};

// The scroll region (DECSTBM) the terminal is set to, in terminal rows (top 0: not known).
struct ScrollRegion {
  int top = 0;
  int bottom = 0;
  bool known() const { return top != 0; }
  bool operator==(const ScrollRegion&) const = default;
};

// A band of rows that moved by whole rows: PC rows top to bottom (0-based, both included)
// show what rows top+shift to bottom+shift showed (up when shift > 0; 0: nothing moved).
struct MovedBand {
  int top = 0;
  int bottom = 0;
  int shift = 0;
};

class AnsiRenderer {
 public:
  explicit AnsiRenderer(ColourMode colour = ColourMode::Ansi16) { set_colour_mode(colour); }

  ColourMode colour_mode() const { return colour_; }
  void set_colour_mode(ColourMode colour);
  GlyphSet glyph_set() const { return glyphs_; }
  void set_glyph_set(GlyphSet glyphs) { glyphs_ = glyphs; }
  // Whether a run of blanks may be sent as an erase of so many characters (ECH), which
  // fills them with the colour last selected: only on a terminal whose description says
  // it erases in that colour.
  bool erase_chars() const { return erase_chars_; }
  void set_erase_chars(bool on) { erase_chars_ = on; }
  // Whether the cursor may be put in a column by its number (CHA), and so reach the next
  // row by a line feed whatever column the line feed leaves it in: only on a terminal
  // whose description offers the move.
  bool column_moves() const { return column_moves_; }
  void set_column_moves(bool on) { column_moves_ = on; }
  // Whether rows that moved up or down by whole rows since the last present (a band of
  // them: the rest of the screen stays) may be moved on the terminal, in a scroll region
  // of those rows, and only the rows that came in be drawn: when that saves more than
  // the move costs. The region stays set after the present, so the next move of the same
  // band (a viewer scrolling line by line) sends only the move; the cursor moves of later
  // presents keep to it.
  ScrollMoves scroll_moves() const { return scroll_moves_; }
  void set_scroll_moves(ScrollMoves moves) { scroll_moves_ = moves; }

  // Appends to `out` the bytes that bring a terminal of `size`, showing vs.shown, to
  // vs.cells and the PC cursor, and records the result in vs.shown*. Nothing to change
  // appends nothing. In a graphics mode (vs.mode != 0) the text cells are not drawn.
  void render(VideoState& vs, TermSize size, std::string& out);

  // The scroll region as the last present left it.
  ScrollRegion scroll_region() const { return region_; }
  // Another program may have set the scroll region: the next present sets it back first
  // (which homes the cursor, whose place is then unknown anyway).
  void forget_scroll_region() { region_ = ScrollRegion{}; }
  // Appends what puts the scroll region back where a program handed the terminal expects
  // it (the whole terminal, or on a taller one the PC's rows) when a present left another
  // set; that homes the cursor. True when something was appended.
  bool restore_scroll_region(TermSize size, std::string& out);

  // The SGR sequence selecting a PC attribute from scratch (all other attributes off).
  std::string sgr_for(std::uint8_t attr) const;
  // The shortest SGR sequence that changes the terminal from attribute `from` to `to`
  // (empty when they are equal).
  std::string sgr_change(std::uint8_t from, std::uint8_t to) const;

 private:
  ColourMode colour_ = ColourMode::Ansi16;
  SgrPieces pieces_;
  GlyphSet glyphs_ = GlyphSet::Utf8;
  bool erase_chars_ = false;
  bool column_moves_ = false;
  ScrollMoves scroll_moves_ = ScrollMoves::None;
  ScrollRegion region_;
  std::string trial_;  // a frame tried beside another

  // One present, after the rows of `band` moved on the terminal (none when its shift is
  // 0): the `n` cells at `at` (row * kCols + column), row by row from the cursor's row or
  // `by_colour` all cells of one colour before the next colour's; or, `in_order`, as
  // they come (already so ordered); `region` is the terminal's scroll region, before
  // and after.
  void render_frame(VideoState& vs, TermSize size, std::string& out, const MovedBand& band,
                    bool by_colour, ScrollRegion& region, std::uint16_t* at, int n,
                    bool in_order) const;
};

}  // namespace kp
