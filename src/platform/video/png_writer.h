// Pictures of the screen as PNG files: any RGB or palette image, the graphics
// framebuffer at its own resolution, and the 80x25 text screen drawn at 640x400 with the
// 8x16 PC font in the sixteen PC colours (blinking cells shown steady).
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "platform/core/video_memory.h"
#include "platform/video/graphics.h"

namespace kp {

class PcFont;

// Three bytes (red, green, blue) per pixel, row after row.
struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
};

// One palette number per pixel, row after row; palette of 1 to 256 entries.
struct IndexedImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
  std::vector<Rgb> palette;
};

class PngWriter {
 public:
  // PNG file contents. An image whose sizes do not match its data (or with no pixels, or a
  // palette number past the palette): DosError IllegalFunctionCall.
  static std::vector<std::uint8_t> encode(const RgbImage& image);
  static std::vector<std::uint8_t> encode(const IndexedImage& image);
  // Writes the file whole (through a temporary file renamed into place, so a failed write
  // leaves an older picture intact). Missing directory: DosError PathNotFound; not
  // allowed: PermissionDenied; a failed write: DeviceIoError.
  static void write_file(const std::filesystem::path& path, const RgbImage& image);
  static void write_file(const std::filesystem::path& path, const IndexedImage& image);
  static void write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& png);
};

// The framebuffer with its palette at the mode's resolution (in text mode:
// DosError IllegalFunctionCall).
IndexedImage graphics_image(const Graphics& graphics);
void export_graphics_png(const Graphics& graphics, const std::filesystem::path& path);

// The text screen, one font cell per character: 640x400 with the 8x16 PC font. Each cell in
// its attribute's foreground and background PC colours, blinking ones steady; cells whose
// content is unknown show as blank (colour 7 on 0).
IndexedImage text_image(const VideoState& video, const PcFont& font);
void export_text_png(const VideoState& video, const std::filesystem::path& path,
                     const PcFont& font);

}  // namespace kp
