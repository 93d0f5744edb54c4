// Drawing the start picture.
#include "logo/start_picture.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "logo/pcx.h"

namespace kp {

namespace {

// Draws a fixed 320x200 scene in memory, one colour number per pixel plus a 256-entry palette, and
// packs it as a PCX file. start_picture_file() calls draw_start_picture(), which fills the palette
// ranges and then paints through a Canvas from back to front: sky, sun, hills, window frame,
// lettering. Later shapes overwrite earlier ones, so the order of the painting steps decides what
// hides what. The range constants tie palette and pixels together: shapes compute their colour
// numbers from the same first and count values that placed the colours.
constexpr int kW = kMode13Width;
constexpr int kH = kMode13Height;

// Palette regions.
constexpr int kSkyFirst = 16, kSkyCount = 96;     // top of the sky to the horizon
// The ranges must not overlap each other or colours 1 to 3: the sky takes 16 to 111, the sun 128
// to 159, the hills 176 to 207.
constexpr int kSunFirst = 128, kSunCount = 32;    // sun, centre outwards
constexpr int kHillFirst = 176, kHillCount = 32;  // hills, far to near
constexpr std::uint8_t kFrameColour = 1, kLetterColour = 2, kShadowColour = 3;
constexpr int kHorizon = 150;

// Blends each channel separately; t = 0 gives a and t = 1 gives b. The bytes widen to int before
// the subtraction, so a falling channel works: 130 to 70 at t = 0.5 gives 100.
Rgb mix(Rgb a, Rgb b, double t) {
  auto m = [t](std::uint8_t x, std::uint8_t y) {
    return static_cast<std::uint8_t>(std::lround(x + (y - x) * t));
  };
  return Rgb{m(a.r, b.r), m(a.g, b.g), m(a.b, b.b)};
}

// Block letters, 5 wide and 7 high, one string per row ('#' set).
struct Glyph {
  char ch;
  std::array<std::string_view, 7> rows;
};
// text() reads 5 characters from each row unchecked, so a new glyph needs seven full rows, and the
// array size must grow with it.
constexpr std::array<Glyph, 11> kGlyphs{{
    {'K', {"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"}},
    {'I', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "#####"}},
    {'V', {"#...#", "#...#", "#...#", "#...#", ".#.#.", ".#.#.", "..#.."}},
    {'O', {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'P', {"####.", "#...#", "#...#", "####.", "#....", "#....", "#...."}},
    {'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'N', {"#...#", "##..#", "#.#.#", "#.#.#", "#..##", "#...#", "#...#"}},
    {'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
    {'6', {".###.", "#....", "#....", "####.", "#...#", "#...#", ".###."}},
    {'.', {".....", ".....", ".....", ".....", ".....", "..##.", "..##."}},
    {'0', {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."}},
}};

// Paints into a picture it does not own: that picture must outlive it, and its pixel vector must
// already hold kW * kH entries.
class Canvas {
 public:
  explicit Canvas(StartPicture& p) : p_(p) {}
  // Points outside the picture are dropped, so rect() and text() may overhang an edge.
  void set(int x, int y, std::uint8_t c) {
    if (x >= 0 && x < kW && y >= 0 && y < kH) p_.pixels[static_cast<std::size_t>(y * kW + x)] = c;
  }
  // Both corners are included; a second corner left of or above the first paints nothing.
  void rect(int x1, int y1, int x2, int y2, std::uint8_t c) {
    for (int y = y1; y <= y2; ++y)
      for (int x = x1; x <= x2; ++x) set(x, y, c);
  }
  // Text in block letters `scale` pixels a dot, starting at (x, y).
  void text(int x, int y, std::string_view s, int scale, std::uint8_t c) {
    for (char ch : s) {
      for (const Glyph& g : kGlyphs) {
        if (g.ch != ch) continue;
        for (int r = 0; r < 7; ++r)
          for (int col = 0; col < 5; ++col)
            if (g.rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(col)] == '#')
              rect(x + col * scale, y + r * scale, x + col * scale + scale - 1,
                   y + r * scale + scale - 1, c);
      }
      // Also reached for a character without a glyph, which is how the space in the name becomes a
      // gap.
      x += 6 * scale;
    }
  }
  // The gap after the last character is not counted: 9 characters at scale 4 give 9 * 24 - 4 =
  // 212, which centres the name at x = 54.
  static int text_width(std::string_view s, int scale) {
    return static_cast<int>(s.size()) * 6 * scale - scale;
  }

 private:
  StartPicture& p_;
};

}  // namespace

StartPicture draw_start_picture() {
  StartPicture p;
  p.pixels.assign(static_cast<std::size_t>(kW * kH), 0);
  auto& pal = p.palette;
  pal[kFrameColour] = {40, 26, 18};
  pal[kLetterColour] = {255, 236, 170};
  pal[kShadowColour] = {30, 14, 40};
  const Rgb night{12, 18, 64}, dusk{150, 60, 130}, glow{255, 150, 70};
  // Dividing by the count less one makes the first entry exactly night and the last exactly glow;
  // the blend passes through dusk at t = 0.6.
  for (int i = 0; i < kSkyCount; ++i) {
    const double t = i / double(kSkyCount - 1);
    pal[kSkyFirst + i] = t < 0.6 ? mix(night, dusk, t / 0.6) : mix(dusk, glow, (t - 0.6) / 0.4);
  }
  for (int i = 0; i < kSunCount; ++i)
    pal[kSunFirst + i] = mix(Rgb{255, 250, 200}, Rgb{255, 120, 40}, i / double(kSunCount - 1));
  for (int i = 0; i < kHillCount; ++i)
    pal[kHillFirst + i] = mix(Rgb{90, 50, 110}, Rgb{20, 40, 30}, i / double(kHillCount - 1));

  Canvas c(p);
  // Sky, graded from the top to the horizon and in its last colour below it, behind the
  // hills.
  for (int y = 0; y < kH; ++y)
    c.rect(
        0, y, kW - 1, y,
        static_cast<std::uint8_t>(kSkyFirst + std::min(kSkyCount - 1, y * kSkyCount / kHorizon)));
  // The sun, half set.
  const int sx = 160, sy = kHorizon, radius = 56;
  for (int y = sy - radius; y < kHorizon; ++y)
    for (int x = sx - radius; x <= sx + radius; ++x) {
      // The colour follows the distance from the centre: d = 28 gives 28 * 32 / 56 = 16, colour
      // 144. At d = 56 the result would be 32, one past the range, hence the cap at 31.
      const double d = std::hypot(x - sx, y - sy);
      if (d <= radius)
        c.set(x, y,
              static_cast<std::uint8_t>(kSunFirst +
                                        std::min(kSunCount - 1, int(d * kSunCount / radius))));
    }
  // Three rows of hills, each a sum of two waves, nearer ones darker.
  for (int layer = 0; layer < 3; ++layer) {
    // Each layer starts 16 rows lower than the one before and is painted over it. The waves are
    // subtracted because y grows downwards, and they move the edge by at most 15 rows.
    const double base = kHorizon - 6 + layer * 16;
    for (int x = 0; x < kW; ++x) {
      const double top = base - 10 * std::sin(x / (23.0 + 9 * layer) + layer * 1.7) -
                         5 * std::sin(x / (7.0 + layer) + layer);
      // Every column is filled down to the bottom edge, one shade further for each 6 rows: layer 1
      // starts at colour 186 and reaches 188 twelve rows lower.
      for (int y = std::max(0, int(top)); y < kH; ++y)
        c.set(x, y,
              static_cast<std::uint8_t>(kHillFirst +
                                        std::min(kHillCount - 1, layer * 10 + (y - int(top)) / 6)));
    }
  }
  // The window over the sunset: a frame with a cross of glazing bars.
  const int left = 96, right = 223, top = 46, bottom = 146;
  c.rect(left, top, right, top + 3, kFrameColour);
  c.rect(left, bottom - 3, right, bottom, kFrameColour);
  c.rect(left, top, left + 3, bottom, kFrameColour);
  c.rect(right - 3, top, right, bottom, kFrameColour);
  c.rect((left + right) / 2 - 1, top, (left + right) / 2 + 1, bottom, kFrameColour);
  c.rect(left, (top + bottom) / 2 - 1, right, (top + bottom) / 2 + 1, kFrameColour);
  // The name and the version, with a shadow.
  constexpr std::string_view kName = "KIVO PANE";
  const int name_x = (kW - Canvas::text_width(kName, 4)) / 2;
  c.text(name_x + 2, 10, kName, 4, kShadowColour);
  c.text(name_x, 8, kName, 4, kLetterColour);
  constexpr std::string_view kVersion = "6.0";
  const int ver_x = (kW - Canvas::text_width(kVersion, 2)) / 2;
  c.text(ver_x + 1, 181, kVersion, 2, kShadowColour);
  c.text(ver_x, 180, kVersion, 2, kLetterColour);
  return p;
}

std::string start_picture_file() {
  const StartPicture p = draw_start_picture();
  return encode_pcx(kW, kH, p.pixels, p.palette);
}

}  // namespace kp
