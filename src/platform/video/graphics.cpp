// Graphics framebuffer: modes, palette and the drawing primitives.
#include "platform/video/graphics.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/core/errors.h"
#include "platform/core/video_memory.h"
#include "platform/video/pc_font.h"

namespace kp {
namespace {

using i64 = std::int64_t;
using i128 = __int128;

// Sizes and text grids of the modes. The 640x350 mode has 14-pixel text cells, the
// 640x480 mode 30 rows of 16-pixel cells, the 200-line modes 8-pixel cells.
constexpr ModeInfo kText{};
constexpr ModeInfo kMono640x200{640, 200, 2, 25, 80, 8};
constexpr ModeInfo kEga640x350{640, 350, 16, 25, 80, 14};
constexpr ModeInfo kVga640x480{640, 480, 16, 30, 80, 16};
constexpr ModeInfo kVga320x200{320, 200, 256, 25, 40, 8};

// Largest integer whose square is at most n.
i64 isqrt(i128 n) {
  if (n <= 0) return 0;
  auto x = static_cast<i64>(std::sqrt(static_cast<long double>(n)));
  while (x > 0 && static_cast<i128>(x) * x > n) --x;
  while (static_cast<i128>(x + 1) * (x + 1) <= n) ++x;
  return x;
}

// floor(a / b) for b > 0.
i64 floor_div(i128 a, i128 b) {
  i128 q = a / b;
  if (a % b != 0 && a < 0) --q;
  return static_cast<i64>(q);
}

// The circle of radius r in one octant: at offset t along one axis the other offset is
// sqrt(r^2 - t^2) rounded to the nearest pixel.
i64 circle_offset(i64 r, i64 t) {
  return (isqrt(4 * (static_cast<i128>(r) * r - static_cast<i128>(t) * t)) + 1) / 2;
}

// The last offset of the octant that is stepped along its axis: the largest t with
// t <= circle_offset(r, t). Past it the arc is steeper than 45 degrees.
i64 octant_end(i64 r) {
  i64 lo = 0, hi = r;
  while (lo < hi) {
    const i64 mid = lo + (hi - lo + 1) / 2;
    if (mid <= circle_offset(r, mid))
      lo = mid;
    else
      hi = mid - 1;
  }
  return lo;
}

std::array<Rgb6, 256> make_vga_palette() {
  std::array<Rgb6, 256> p{};
  const auto& pc = pc_palette16();
  std::copy(pc.begin(), pc.end(), p.begin());
  constexpr std::uint8_t kGreys[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
  for (int i = 0; i < 16; ++i) p[16 + i] = Rgb6{kGreys[i], kGreys[i], kGreys[i]};
  // Each ring runs blue -> magenta -> red -> yellow -> green -> cyan -> back to blue in
  // 24 steps between a low and a high component value, through five levels.
  constexpr std::uint8_t kLevels[9][5] = {
      {0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
      {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
      {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16},
  };
  int n = 32;
  for (const auto& l : kLevels) {
    for (int i = 0; i < 24; ++i) {
      std::uint8_t r = 0, g = 0, b = 0;
      if (i <= 4) {
        r = l[i], g = l[0], b = l[4];
      } else if (i <= 8) {
        r = l[4], g = l[0], b = l[8 - i];
      } else if (i <= 12) {
        r = l[4], g = l[i - 8], b = l[0];
      } else if (i <= 16) {
        r = l[16 - i], g = l[4], b = l[0];
      } else if (i <= 20) {
        r = l[0], g = l[4], b = l[i - 16];
      } else {
        r = l[0], g = l[24 - i], b = l[4];
      }
      p[static_cast<std::size_t>(n++)] = Rgb6{r, g, b};
    }
  }
  return p;  // 248-255 stay black
}

}  // namespace

const ModeInfo* mode_info(int mode) {
  switch (mode) {
    case 0:
      return &kText;
    case 2:
      return &kMono640x200;
    case 9:
      return &kEga640x350;
    case 12:
      return &kVga640x480;
    case 13:
      return &kVga320x200;
    default:
      return nullptr;
  }
}

const std::array<Rgb6, 16>& pc_palette16() {
  static constexpr std::array<Rgb6, 16> kPc = {{
      {0, 0, 0},
      {0, 0, 42},
      {0, 42, 0},
      {0, 42, 42},
      {42, 0, 0},
      {42, 0, 42},
      {42, 21, 0},
      {42, 42, 42},
      {21, 21, 21},
      {21, 21, 63},
      {21, 63, 21},
      {21, 63, 63},
      {63, 21, 21},
      {63, 21, 63},
      {63, 63, 21},
      {63, 63, 63},
  }};
  return kPc;
}

const std::array<Rgb6, 256>& vga_default_palette() {
  static const std::array<Rgb6, 256> kVga = make_vga_palette();
  return kVga;
}

Graphics::Graphics(VideoMemory* video) : video_(video) {}

void Graphics::set_mode(int mode) {
  const ModeInfo* info = mode_info(mode);
  if (info == nullptr) throw DosError(ErrorCode::IllegalFunctionCall, "graphics mode");
  mode_ = mode;
  info_ = *info;
  fb_.assign(static_cast<std::size_t>(info_.width) * static_cast<std::size_t>(info_.height), 0);
  if (mode == 0) fb_.shrink_to_fit();
  if (info_.colours == 2) {
    palette_.fill(Rgb6{});
    palette_[1] = Rgb6{63, 63, 63};
  } else {
    palette_ = vga_default_palette();
  }
  reset_view();
  ++generation_;
  ++mode_serial_;
  if (video_ != nullptr) {
    video_->state().mode = static_cast<std::uint8_t>(mode);
    video_->mark_shown_unknown();
  }
}

void Graphics::require_graphics() const {
  if (mode_ == 0) throw DosError(ErrorCode::IllegalFunctionCall, "drawing in text mode");
}

std::uint8_t Graphics::colour_bits(int colour) const {
  return static_cast<std::uint8_t>(static_cast<unsigned>(colour) &
                                   static_cast<unsigned>(info_.colours - 1));
}

void Graphics::hspan(int x1, int x2, int y, std::uint8_t c) {
  if (y < view_y1_ || y > view_y2_) return;
  const int a = std::max(x1, view_x1_);
  const int b = std::min(x2, view_x2_);
  if (a > b) return;
  std::uint8_t* row = fb_.data() + static_cast<std::size_t>(y) * info_.width;
  std::fill(row + a, row + b + 1, c);
}

void Graphics::cls() {
  require_graphics();
  for (int y = view_y1_; y <= view_y2_; ++y) hspan(view_x1_, view_x2_, y, 0);
  ++generation_;
}

void Graphics::pset(int x, int y, int colour) {
  require_graphics();
  plot(x, y, colour_bits(colour));
  ++generation_;
}

int Graphics::point(int x, int y) const {
  require_graphics();
  if (x < 0 || y < 0 || x >= info_.width || y >= info_.height) return -1;
  return fb_[static_cast<std::size_t>(y) * info_.width + x];
}

void Graphics::line(int x1, int y1, int x2, int y2, int colour) {
  require_graphics();
  ++generation_;
  const std::uint8_t c = colour_bits(colour);
  // Along the longer axis every step sets one pixel; the other coordinate is the exact
  // line's value rounded half up. Drawn from the end with the smaller long coordinate, so
  // a line and its reverse set the same pixels; only the steps inside the window are
  // walked, so a line of any length costs at most one screen width.
  const i64 dx = static_cast<i64>(x2) - x1;
  const i64 dy = static_cast<i64>(y2) - y1;
  const bool x_major = std::llabs(dx) >= std::llabs(dy);
  i64 a1 = x_major ? x1 : y1, b1 = x_major ? y1 : x1;
  i64 a2 = x_major ? x2 : y2, b2 = x_major ? y2 : x2;
  if (a1 > a2) {
    std::swap(a1, a2);
    std::swap(b1, b2);
  }
  const i64 da = a2 - a1, db = b2 - b1;
  const i64 lo = std::max<i64>(a1, x_major ? view_x1_ : view_y1_);
  const i64 hi = std::min<i64>(a2, x_major ? view_x2_ : view_y2_);
  for (i64 a = lo; a <= hi; ++a) {
    const i64 b = da == 0 ? b1
                          : b1 + floor_div(2 * static_cast<i128>(a - a1) * db + da,
                                           2 * static_cast<i128>(da));
    if (b < INT32_MIN || b > INT32_MAX) continue;
    if (x_major)
      plot(static_cast<int>(a), static_cast<int>(b), c);
    else
      plot(static_cast<int>(b), static_cast<int>(a), c);
  }
}

void Graphics::box(int x1, int y1, int x2, int y2, int colour) {
  require_graphics();
  ++generation_;
  const std::uint8_t c = colour_bits(colour);
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  hspan(x1, x2, y1, c);
  hspan(x1, x2, y2, c);
  const int top = std::max(y1, view_y1_), bottom = std::min(y2, view_y2_);
  for (int y = top; y <= bottom; ++y) {
    plot(x1, y, c);
    plot(x2, y, c);
  }
}

void Graphics::filled_box(int x1, int y1, int x2, int y2, int colour) {
  require_graphics();
  ++generation_;
  const std::uint8_t c = colour_bits(colour);
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  const int top = std::max(y1, view_y1_), bottom = std::min(y2, view_y2_);
  for (int y = top; y <= bottom; ++y) hspan(x1, x2, y, c);
}

void Graphics::circle(int cx, int cy, int radius, int colour) {
  require_graphics();
  ++generation_;
  if (radius < 0) return;
  const std::uint8_t c = colour_bits(colour);
  const i64 r = radius;
  const i64 m = octant_end(r);
  auto put = [&](i64 x, i64 y) {
    if (x >= view_x1_ && x <= view_x2_ && y >= view_y1_ && y <= view_y2_)
      plot(static_cast<int>(x), static_cast<int>(y), c);
  };
  // Top and bottom arcs, one pixel per column; left and right arcs, one per row. Only the
  // columns and rows inside the window are visited.
  for (i64 t = std::max<i64>(-m, view_x1_ - static_cast<i64>(cx));
       t <= std::min<i64>(m, view_x2_ - static_cast<i64>(cx)); ++t) {
    const i64 off = circle_offset(r, std::llabs(t));
    put(cx + t, cy - off);
    put(cx + t, cy + off);
  }
  for (i64 t = std::max<i64>(-m, view_y1_ - static_cast<i64>(cy));
       t <= std::min<i64>(m, view_y2_ - static_cast<i64>(cy)); ++t) {
    const i64 off = circle_offset(r, std::llabs(t));
    put(cx - off, cy + t);
    put(cx + off, cy + t);
  }
}

void Graphics::ellipse(int cx, int cy, int rx, int ry, int colour) {
  require_graphics();
  ++generation_;
  if (rx <= 0 || ry <= 0) return;
  const std::uint8_t c = colour_bits(colour);
  auto put = [&](int x, int y) {
    if (x >= view_x1_ && x <= view_x2_ && y >= view_y1_ && y <= view_y2_) plot(x, y, c);
  };
  for (int t = -rx; t <= rx; ++t) {
    const double f = 1.0 - static_cast<double>(t) * t / (static_cast<double>(rx) * rx);
    const int off = static_cast<int>(std::lround(ry * std::sqrt(f)));
    put(cx + t, cy - off);
    put(cx + t, cy + off);
  }
  for (int t = -ry; t <= ry; ++t) {
    const double f = 1.0 - static_cast<double>(t) * t / (static_cast<double>(ry) * ry);
    const int off = static_cast<int>(std::lround(rx * std::sqrt(f)));
    put(cx - off, cy + t);
    put(cx + off, cy + t);
  }
}

void Graphics::filled_circle(int cx, int cy, int radius, int colour) {
  require_graphics();
  ++generation_;
  if (radius < 0) return;
  const std::uint8_t c = colour_bits(colour);
  const i64 r = radius;
  const i64 m = octant_end(r);
  // Each row is filled out to the outline's outermost pixel in that row, so the filled
  // circle covers exactly the outline and its inside.
  for (i64 t = std::max<i64>(-r, view_y1_ - static_cast<i64>(cy));
       t <= std::min<i64>(r, view_y2_ - static_cast<i64>(cy)); ++t) {
    const i64 d = std::llabs(t);
    const i64 half = d <= m ? circle_offset(r, d)
                            : isqrt(static_cast<i128>(r) * r - static_cast<i128>(d) * d + d - 1);
    const i64 left = std::max<i64>(cx - half, view_x1_);
    const i64 right = std::min<i64>(cx + half, view_x2_);
    if (left <= right)
      hspan(static_cast<int>(left), static_cast<int>(right), static_cast<int>(cy + t), c);
  }
}

void Graphics::paint(int x, int y, int paint_colour, int border_colour) {
  require_graphics();
  ++generation_;
  const std::uint8_t paint_c = colour_bits(paint_colour);
  const std::uint8_t border_c = colour_bits(border_colour);
  if (!in_view(x, y)) return;
  const int w = info_.width;
  std::vector<std::uint8_t> done(fb_.size(), 0);
  auto idx = [w](int px, int py) { return static_cast<std::size_t>(py) * w + px; };
  auto open = [&](int px, int py) {
    return fb_[idx(px, py)] != border_c && done[idx(px, py)] == 0;
  };
  if (!open(x, y)) return;
  // Span fill: paint a whole run of a row, then look for open pixels directly above and
  // below the run (4-connected: diagonal neighbours are never seeds).
  std::vector<std::pair<int, int>> seeds{{x, y}};
  while (!seeds.empty()) {
    auto [sx, sy] = seeds.back();
    seeds.pop_back();
    if (!open(sx, sy)) continue;
    int left = sx, right = sx;
    while (left > view_x1_ && open(left - 1, sy)) --left;
    while (right < view_x2_ && open(right + 1, sy)) ++right;
    for (int px = left; px <= right; ++px) {
      fb_[idx(px, sy)] = paint_c;
      done[idx(px, sy)] = 1;
    }
    for (int ny : {sy - 1, sy + 1}) {
      if (ny < view_y1_ || ny > view_y2_) continue;
      bool in_run = false;
      for (int px = left; px <= right; ++px) {
        const bool o = open(px, ny);
        if (o && !in_run) seeds.emplace_back(px, ny);
        in_run = o;
      }
    }
  }
}

void Graphics::set_view(int x1, int y1, int x2, int y2) {
  require_graphics();
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  view_x1_ = std::max(x1, 0);
  view_y1_ = std::max(y1, 0);
  view_x2_ = std::min(x2, info_.width - 1);
  view_y2_ = std::min(y2, info_.height - 1);
  // An empty window (off the screen) keeps x1 > x2 or y1 > y2, so nothing is in view.
}

void Graphics::reset_view() {
  view_x1_ = 0;
  view_y1_ = 0;
  view_x2_ = info_.width - 1;
  view_y2_ = info_.height - 1;
}

const PcFont& Graphics::text_font() {
  return font_ != nullptr ? *font_ : PcFont::shared_default();
}

void Graphics::draw_text(int row, int col, std::string_view text, int colour) {
  require_graphics();
  ++generation_;
  const PcFont& font = text_font();
  const std::uint8_t c = colour_bits(colour);
  const int cell_h = info_.cell_height;
  const i64 y0 = (static_cast<i64>(row) - 1) * cell_h;
  if (y0 + cell_h <= 0 || y0 >= info_.height) return;
  i64 x0 = (static_cast<i64>(col) - 1) * 8;
  for (unsigned char ch : text) {
    if (x0 >= info_.width) break;
    if (x0 + 8 > 0) {
      const auto rows = font.glyph(ch);
      for (int gy = 0; gy < cell_h; ++gy) {
        // Sample the font's rows down (or up) to the cell height.
        const std::uint8_t bits = rows[static_cast<std::size_t>(gy * font.height() / cell_h)];
        for (int gx = 0; gx < 8; ++gx)
          if ((bits >> (7 - gx)) & 1) plot(static_cast<int>(x0 + gx), static_cast<int>(y0 + gy), c);
      }
    }
    x0 += 8;
  }
}

void Graphics::set_palette(int index, Rgb6 colour) {
  if (index < 0 || index >= std::max(info_.colours, 1) || mode_ == 0)
    throw DosError(ErrorCode::IllegalFunctionCall, "palette index");
  auto clamp = [](std::uint8_t v) { return std::min<std::uint8_t>(v, 63); };
  palette_[static_cast<std::size_t>(index)] =
      Rgb6{clamp(colour.r), clamp(colour.g), clamp(colour.b)};
  ++generation_;
}

void Graphics::set_palette_block(int first, std::span<const Rgb6> colours) {
  require_graphics();
  for (std::size_t i = 0; i < colours.size(); ++i) {
    const i64 index = static_cast<i64>(first) + static_cast<i64>(i);
    if (index >= 0 && index < info_.colours) set_palette(static_cast<int>(index), colours[i]);
  }
  ++generation_;
}

Rgb6 Graphics::palette(int index) const {
  if (index < 0 || index >= info_.colours)
    throw DosError(ErrorCode::IllegalFunctionCall, "palette index");
  return palette_[static_cast<std::size_t>(index)];
}

}  // namespace kp
