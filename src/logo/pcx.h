// The start picture's file format: a ZSoft PCX image with 8 bits per pixel and its
// 256-colour palette in the last 768 bytes of the file. The decoder reads the header
// fields the picture program uses, converts the palette to the 6-bit colour registers and
// unpacks the run-length data into a 320x200 framebuffer (mode 13h memory) line by line;
// the encoder writes such a file, for the start picture of the distribution.
//
// Nothing here trusts the file: every read stays inside the bytes given and every write
// inside the framebuffer, whatever the header or the runs say.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/video/graphics.h"

namespace kp {

inline constexpr std::size_t kPcxHeaderBytes = 128;
inline constexpr std::size_t kPcxPaletteBytes = 768;
inline constexpr int kMode13Width = 320;
inline constexpr int kMode13Height = 200;

struct PcxHeader {
  std::uint8_t manufacturer = 0;  // 10 for PCX
  std::uint8_t version = 0;       // 5 for the 256-colour form
  std::uint8_t bits_per_pixel = 0;
  std::int32_t xmin = 0, ymin = 0, xmax = 0, ymax = 0;  // 16-bit fields, unsigned
  std::uint8_t planes = 0;
  std::int32_t bytes_per_line = 0;
  // Size from the corners; 0 or less when the corners are the wrong way round.
  std::int32_t width() const { return xmax - xmin + 1; }
  std::int32_t height() const { return ymax - ymin + 1; }
  // The picture program goes on when either the maker byte or the version byte matches.
  bool recognised() const { return manufacturer == 10 || version == 5; }
  bool fits_mode13() const { return width() <= kMode13Width && height() <= kMode13Height; }
};

// The header from a file's first 128 bytes; nothing when fewer are given.
std::optional<PcxHeader> parse_pcx_header(std::span<const std::uint8_t> file);

// The 768-byte palette at the end of the file, each 8-bit value divided by 4 for the
// colour registers; nothing when the file is shorter than the palette.
std::optional<std::array<Rgb6, 256>> pcx_palette(std::span<const std::uint8_t> file);

// Unpacks the run-length data (from byte 128 up to the palette) into `frame`, a
// framebuffer `frame_width` pixels wide: scan line y of the picture goes to row y, its
// first min(width, frame_width) pixels kept, padding bytes of the line (bytes_per_line
// beyond the width) skipped. A byte with both top bits set is a run of (byte & 63) copies
// of the next byte; any other byte is one pixel. Stops when the picture is complete or
// the data runs out; a run reaching past the picture is cut. Returns the pixels written.
std::size_t decode_pcx_pixels(const PcxHeader& header, std::span<const std::uint8_t> file,
                              std::span<std::uint8_t> frame, int frame_width);

// An 8-bit PCX file (version 5, one plane, run-length encoded) of a width x height
// picture with its palette of 8-bit colours.
std::string encode_pcx(int width, int height, std::span<const std::uint8_t> pixels,
                       const std::array<Rgb, 256>& palette);

}  // namespace kp
