// The VGA's sixteen text colours, 8 bits a channel, as the tests' own reference: the
// renderer's tests and the terminal mirror read what a terminal shows against it, apart
// from the table the renderer sends from.
#pragma once

#include <array>

namespace kp::test {

struct VgaRgb {
  int r, g, b;
};

inline constexpr std::array<VgaRgb, 16> kVgaColours = {{{0, 0, 0},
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
                                                        {255, 255, 255}}};

}  // namespace kp::test
