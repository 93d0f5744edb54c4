// Boxes, shadows, text placement and the outer frame.
#include "ui/draw.h"

#include <algorithm>

#include "platform/video/screen.h"

namespace kp {

namespace {

constexpr FrameChars kFrames[] = {
    {218, 196, 191, 179, 192, 196, 217},  // Single
    {201, 205, 187, 186, 200, 205, 188},  // Double
    {223, 223, 223, 219, 219, ' ', 219},  // Block
    {219, 223, 219, 219, 219, 220, 219},  // Outer
};

// Shadows stay inside the outer frame.
constexpr int kShadowLastRow = kRows - 1;
constexpr int kShadowLastCol = kCols - 1;

bool on_screen(int row, int col) {
  return row >= 1 && row <= kRows && col >= 1 && col <= kCols;
}

}  // namespace

const FrameChars& frame_chars(FrameStyle style) {
  return kFrames[static_cast<std::size_t>(style)];
}

void put_text(Screen& screen, int row, int col, std::string_view text, std::uint8_t attr,
              int last_col) {
  if (row < 1 || row > kRows) return;
  last_col = std::min(last_col, kCols);
  for (std::size_t i = 0; i < text.size() && col <= last_col; ++i, ++col)
    if (col >= 1) screen.put(row, col, static_cast<std::uint8_t>(text[i]), attr);
}

void fill(Screen& screen, int row, int from_col, int to_col, std::uint8_t ch, std::uint8_t attr) {
  if (row < 1 || row > kRows) return;
  for (int col = std::max(from_col, 1); col <= std::min(to_col, kCols); ++col)
    screen.put(row, col, ch, attr);
}

void clear_box(Screen& screen, const Box& box, std::uint8_t attr) {
  for (int row = box.top; row <= box.bottom; ++row)
    fill(screen, row, box.left, box.right, ' ', attr);
}

void draw_frame(Screen& screen, const Box& box, FrameStyle style, std::uint8_t frame_attr,
                std::optional<std::uint8_t> inside_attr) {
  const FrameChars& c = frame_chars(style);
  const auto put = [&](int row, int col, std::uint8_t ch) {
    if (on_screen(row, col)) screen.put(row, col, ch, frame_attr);
  };
  put(box.top, box.left, c.top_left);
  fill(screen, box.top, box.left + 1, box.right - 1, c.top, frame_attr);
  put(box.top, box.right, c.top_right);
  for (int row = box.top + 1; row < box.bottom; ++row) {
    put(row, box.left, c.side);
    if (inside_attr) fill(screen, row, box.left + 1, box.right - 1, ' ', *inside_attr);
    put(row, box.right, c.side);
  }
  put(box.bottom, box.left, c.bottom_left);
  fill(screen, box.bottom, box.left + 1, box.right - 1, c.bottom, frame_attr);
  put(box.bottom, box.right, c.bottom_right);
}

void draw_shadow(Screen& screen, const Box& box) {
  const std::uint8_t attr = make_attr(0, 0);
  const int shadow_col = box.right + 1;
  if (shadow_col <= kShadowLastCol)
    for (int row = box.top + 1; row <= std::min(box.bottom + 1, kShadowLastRow); ++row)
      screen.put(row, shadow_col, ' ', attr);
  if (box.bottom + 1 <= kShadowLastRow)
    fill(screen, box.bottom + 1, box.left + 1, std::min(shadow_col, kShadowLastCol), ' ', attr);
}

void draw_outer_frame(Screen& screen, const Palette& palette) {
  draw_frame(screen, Box{}, FrameStyle::Outer, palette.attr(Entry::OuterFrame, kBackground));
}

int centred_col(int length, Rounding rounding, int offset, int width) {
  const int room = width - length;
  // floor(room / 2), also for a text wider than the screen.
  const int half = room >= 0 ? room / 2 : -((-room + 1) / 2);
  // An odd room leaves a half: HalfEven takes the even one of the sum's two neighbours.
  if (rounding == Rounding::HalfEven && room % 2 != 0 && (half + offset) % 2 != 0)
    return half + offset + 1;
  return half + offset;
}

}  // namespace kp
