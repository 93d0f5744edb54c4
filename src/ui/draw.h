// Drawing on the text screen for every screen of the shell: boxes from one table of frame
// characters, the shadow under a box, text put at a place or aligned by the rules the
// screens give, cleared areas, and the outer frame around the whole screen. Everything
// writes cells only (no cursor, no colour state) and stops at the screen's edge.
//
// Rows and columns are 1-based as the screens count them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/core/video_memory.h"
#include "ui/palette.h"

namespace kp {

class Screen;

// A rectangle of the screen, corners included.
struct Box {
  int top = 1;
  int left = 1;
  int bottom = kRows;
  int right = kCols;
};

enum class FrameStyle : std::uint8_t {
  Single,  // 218 196 191 / 179 / 192 196 217
  Double,  // 201 205 187 / 186 / 200 205 188
  Block,   // a top of half blocks (223), sides of full blocks (219), an open bottom
  Outer,   // the outer frame: half blocks on top (223) and bottom (220), full blocks aside
};

struct FrameChars {
  std::uint8_t top_left, top, top_right;
  std::uint8_t side;
  std::uint8_t bottom_left, bottom, bottom_right;
};
const FrameChars& frame_chars(FrameStyle style);

// Code page 437 characters the screens draw with.
namespace glyph {
inline constexpr std::uint8_t kFullBlock = 219;
inline constexpr std::uint8_t kLowerHalf = 220;
inline constexpr std::uint8_t kShade = 176;
inline constexpr std::uint8_t kRule = 196;
inline constexpr std::uint8_t kTriangleUp = 30;
inline constexpr std::uint8_t kTriangleDown = 31;
inline constexpr std::uint8_t kArrowUp = 24;
inline constexpr std::uint8_t kArrowDown = 25;
inline constexpr std::uint8_t kArrowRight = 26;
inline constexpr std::uint8_t kArrowLeft = 27;
inline constexpr std::uint8_t kEnterCorner = 217;
// The key bars' signs: the Enter key (an arrow into a corner), and Enter with the up and
// down arrows, or with the left and right arrows.
inline constexpr char kEnterKey[] = "\x1b\xd9";
inline constexpr char kEnterUpDownKeys[] = "\x1b\xd9 \x18 \x19";
inline constexpr char kEnterLeftRightKeys[] = "\x1b\xd9 \x1b \x1a";
}  // namespace glyph

// Text from (row, col), cut at last_col; every byte is a glyph.
void put_text(Screen& screen, int row, int col, std::string_view text, std::uint8_t attr,
              int last_col = kCols);
// Columns from_col..to_col of a row filled with one character.
void fill(Screen& screen, int row, int from_col, int to_col, std::uint8_t ch, std::uint8_t attr);
// Every cell of a box filled with spaces.
void clear_box(Screen& screen, const Box& box, std::uint8_t attr);

// A frame around the box; its inside cleared in `inside_attr` when one is given.
void draw_frame(Screen& screen, const Box& box, FrameStyle style, std::uint8_t frame_attr,
                std::optional<std::uint8_t> inside_attr = std::nullopt);

// The shadow of a box: the column right of it from its second row down and the row below
// it from its second column on, one cell further than the box, in colour 0 on 0. It stays
// off the outer frame (row 25, column 80).
void draw_shadow(Screen& screen, const Box& box);

// The frame around the whole screen in colour table entry 3 on the background: row 1,
// columns 2-79 character 223; rows 1-25, columns 1 and 80 character 219; row 25,
// columns 2-79 character 220.
void draw_outer_frame(Screen& screen, const Palette& palette);

// Alignment. A centred column is half the room the text leaves on `width` columns (the
// screen's 80, or a panel's) plus `offset`; the screens either drop the half (Down) or
// round the whole sum to the nearest whole number with halves to even (HalfEven: with an
// odd offset a half goes to the other neighbour than the half alone would).
enum class Rounding : std::uint8_t { Down, HalfEven };
int centred_col(int length, Rounding rounding = Rounding::Down, int offset = 1, int width = kCols);
// The column a text of `length` starts at to end at `end_col`.
constexpr int right_aligned_col(int length, int end_col) {
  return end_col - length + 1;
}

}  // namespace kp
