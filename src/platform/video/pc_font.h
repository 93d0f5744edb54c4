// The PC's character shapes for pictures of the screen and for text in graphics modes:
// an 8-pixel wide bitmap font read from a PSF1 console font (gzip-compressed or not),
// indexed by code page 437 code. The font file's own glyph order need not be code page
// 437: each code is looked up through the font's Unicode table.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace kp {

class PcFont {
 public:
  static constexpr const char* kDefaultPath = "/usr/share/consolefonts/default8x16.psf.gz";

  // Reads a PSF1 font file. Missing or unreadable: DosError FileNotFound (with the path);
  // not a PSF1 font or cut short: DosError DeviceIoError.
  static PcFont load(const std::filesystem::path& path = kDefaultPath);
  // The same from the (uncompressed) bytes of a PSF1 file.
  static PcFont from_psf(std::span<const std::uint8_t> bytes);
  // The default font, read once per process (errors as load()).
  static const PcFont& shared_default();

  int width() const { return 8; }
  int height() const { return height_; }
  // The rows of the glyph for a code page 437 code, top row first, bit 7 the leftmost
  // pixel. A code whose character the font lacks shows as a blank glyph.
  std::span<const std::uint8_t> glyph(std::uint8_t code) const;
  // Whether pixel (x, y) of a code's glyph is set; x 0-7, y 0 to height-1 (0-based).
  bool pixel(std::uint8_t code, int x, int y) const {
    return (glyph(code)[static_cast<std::size_t>(y)] >> (7 - x)) & 1;
  }

 private:
  PcFont() = default;

  int height_ = 0;
  std::vector<std::uint8_t> glyphs_;  // one extra blank glyph at the end
  std::array<int, 256> index_{};      // cp437 code -> glyph number in glyphs_
};

}  // namespace kp
