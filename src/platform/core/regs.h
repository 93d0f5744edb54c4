// Registers passed to and from the interrupt services (mouse driver 33h, memory size
// 12h, expanded memory 67h, extended memory 2Fh), as 16-bit words.
#pragma once

#include <cstdint>

namespace kp {

struct Regs {
  std::uint16_t ax = 0;
  std::uint16_t bx = 0;
  std::uint16_t cx = 0;
  std::uint16_t dx = 0;
};

}  // namespace kp
