// The graphics screen of a running machine as its terminal shows it, kept in a file of
// the machine directory: the process that presents a graphics frame also copies it here
// (only when it changed), so a picture of the screen can be taken from another terminal
// without disturbing the machine. The text screen needs no copy: it is the video memory.
//
// One writer at a time (the process that owns the terminal); readers never block it. A
// sequence number that is odd while a frame is being copied lets a reader tell a torn
// copy and read again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "platform/video/graphics.h"
#include "platform/video/png_writer.h"

namespace kp {

inline constexpr std::uint32_t kGraphicsMirrorMagic = 0x4b504731;  // "KPG1"
inline constexpr int kMirrorMaxPixels = 640 * 480;

// The shared layout. Plain data only.
struct GraphicsMirrorState {
  std::uint32_t magic = kGraphicsMirrorMagic;
  std::uint32_t size = sizeof(GraphicsMirrorState);
  std::uint32_t sequence = 0;  // odd while a frame is being written
  std::uint32_t mode = 0;      // the graphics mode of the frame; 0 none
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t colours = 0;
  Rgb6 palette[256];
  std::uint8_t pixels[kMirrorMaxPixels];
};

class GraphicsMirror {
 public:
  // For the presenting process: maps the file (created or reset when missing or of
  // another layout). Null when it cannot (the machine then has no pictures of graphics).
  static std::unique_ptr<GraphicsMirror> open_for_writing(const std::filesystem::path& file);
  // For a reader: maps the file read-only, changing nothing. Null when there is none.
  static std::unique_ptr<GraphicsMirror> open_for_reading(const std::filesystem::path& file);

  ~GraphicsMirror();
  GraphicsMirror(const GraphicsMirror&) = delete;
  GraphicsMirror& operator=(const GraphicsMirror&) = delete;

  // Copies the frame when the framebuffer changed since the last copy (a graphics mode
  // only).
  void publish(const Graphics& graphics);
  // Back in text mode: the frame published last is no picture of the screen any more
  // (a graphics mode set later shows no old frame before its own first one).
  void withdraw();
  // The last frame, when it is of `mode`; nothing when there is none of that mode or no
  // whole copy could be read.
  std::optional<IndexedImage> frame(int mode) const;

 private:
  GraphicsMirror(GraphicsMirrorState* state, bool writable);
  GraphicsMirrorState* state_ = nullptr;
  bool writable_ = false;
  std::uint64_t generation_ = 0;
  std::uint64_t mode_serial_ = 0;
  bool published_ = false;
};

}  // namespace kp
