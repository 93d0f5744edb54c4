// libFuzzer target for the start picture's decoder: arbitrary bytes as a PCX file, decoded
// into a 320x200 framebuffer that has guard bytes on both sides.
//
// Besides "no crash, no sanitizer report" it checks what must hold for any input:
//  - the guard bytes around the framebuffer are never touched;
//  - no more pixels are written than the framebuffer holds or the picture has;
//  - the palette's registers are all within 0 to 63.
//
// Built and run by bench/fuzz_data.sh pcx (not part of ctest).
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "logo/pcx.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kGuard = 64;
  constexpr std::uint8_t kGuardByte = 0xA5;
  const std::span<const std::uint8_t> file(data, size);
  const auto header = kp::parse_pcx_header(file);
  if (!header) return 0;
  std::vector<std::uint8_t> memory(kGuard + 320 * 200 + kGuard, kGuardByte);
  const std::span<std::uint8_t> frame(memory.data() + kGuard, 320 * 200);
  const std::size_t written = kp::decode_pcx_pixels(*header, file, frame, 320);
  for (std::size_t i = 0; i < kGuard; ++i)
    if (memory[i] != kGuardByte || memory[memory.size() - 1 - i] != kGuardByte) std::abort();
  if (written > frame.size()) std::abort();
  const std::int64_t w = header->width(), h = header->height();
  if (w > 0 && h > 0 && static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) < written)
    std::abort();
  if (const auto palette = kp::pcx_palette(file))
    for (const kp::Rgb6& c : *palette)
      if (c.r > 63 || c.g > 63 || c.b > 63) std::abort();
  return 0;
}
