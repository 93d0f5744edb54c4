// How colours reach the terminal, and the fixed colours of the 256-colour set that the
// text and graphics renderers both map onto.
#pragma once

#include <cstdint>

namespace kp {

enum class ColourMode {
  Ansi16,      // the 16 ANSI colours (the terminal's palette decides the shades)
  Colour256,   // the nearest of the 256-colour set's cube and greys (16-255, which colour
               // themes leave alone)
  TrueColour,  // 24-bit colour with the exact VGA palette
};

struct Rgb8 {
  int r = 0, g = 0, b = 0;
};

// The fixed colours 16-255 of the 256-colour set: 16 + 36r + 6g + b is the cube of the
// levels 0, 95, 135, 175, 215, 255 in each channel, 232-255 the greys 8, 18, ..., 238.
constexpr Rgb8 colour256_rgb(int index) {
  if (index >= 232) {
    const int v = 8 + 10 * (index - 232);
    return {v, v, v};
  }
  const int levels[6] = {0, 95, 135, 175, 215, 255};
  const int i = index - 16;
  return {levels[i / 36], levels[i / 6 % 6], levels[i % 6]};
}

// The nearest colour of 16-255 to a colour: the least sum of the squared differences of
// the three channels, the lower index on a tie.
constexpr std::uint8_t nearest_colour256(Rgb8 want) {
  int best = 16;
  int best_distance = -1;
  for (int index = 16; index < 256; ++index) {
    const Rgb8 c = colour256_rgb(index);
    const int distance = (c.r - want.r) * (c.r - want.r) + (c.g - want.g) * (c.g - want.g) +
                         (c.b - want.b) * (c.b - want.b);
    if (best_distance < 0 || distance < best_distance) {
      best = index;
      best_distance = distance;
    }
  }
  return static_cast<std::uint8_t>(best);
}

}  // namespace kp
