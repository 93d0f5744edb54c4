// The start picture of the distribution, KPS1.DAT: a 320x200 256-colour PCX picture of
// our own making, drawn here from code (a sky of graded colours, a setting sun behind a
// four-paned window, hills, and the name in block letters), so the repository holds its
// generator rather than an opaque image.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/video/graphics.h"

namespace kp {

struct StartPicture {
  std::vector<std::uint8_t> pixels;  // 320 x 200 colour numbers, row after row
  std::array<Rgb, 256> palette{};
};

StartPicture draw_start_picture();
// The picture as the PCX file KPS1.DAT.
std::string start_picture_file();

}  // namespace kp
