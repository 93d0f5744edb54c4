// The columns the browser and the picker centre texts at: half the room a text leaves
// plus an offset, the whole sum rounded to the nearest column with halves to even (the
// rounding applies to the sum, so an odd offset moves a half to the other neighbour).
#pragma once

namespace kp {

// round_half_even(room / 2 + offset).
constexpr int half_even_col(int room, int offset) {
  const int twice = room + 2 * offset;
  if (twice % 2 == 0) return twice / 2;
  const int below = (twice - 1) / 2;
  return below % 2 == 0 ? below : below + 1;
}

// "(80 - length) / 2 + 1" and "(50 - length) / 2 + 30".
constexpr int screen_centred_col(int length) {
  return half_even_col(80 - length, 1);
}
constexpr int panel_centred_col(int length) {
  return half_even_col(50 - length, 30);
}

static_assert(screen_centred_col(25) == 28);  // 28.5
static_assert(screen_centred_col(23) == 30);  // 29.5
static_assert(panel_centred_col(7) == 52);    // 51.5

}  // namespace kp
