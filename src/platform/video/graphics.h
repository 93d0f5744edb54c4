// The graphics screen of the virtual PC: a framebuffer in one of the four graphics modes
// the programs use (640x200 two colours, 640x350 and 640x480 sixteen colours, 320x200
// with 256 colours), its palette, and the drawing operations of the screen savers and the
// start picture: pixel, line, box, filled box, circle, flood fill, a clipping window and
// text in font cells.
//
// Coordinates are pixels, x to the right and y downwards from (0, 0) at the top left.
// They are always screen-absolute: the clipping window only limits where drawing lands,
// it does not move the origin. Anything outside the window (or the screen) is clipped;
// no coordinate, however far off, is an error.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace kp {

class PcFont;
class VideoMemory;

// The mode numbers are those of the BASIC SCREEN statement; 0 is the 80x25 text screen.
// The number is what VideoState::mode holds while the mode is on.
enum class GraphicsMode : std::uint8_t {
  Text = 0,
  Mono640x200 = 2,  // two colours
  Ega640x350 = 9,   // sixteen colours
  Vga640x480 = 12,  // sixteen colours
  Vga320x200 = 13,  // 256 colours
};

struct ModeInfo {
  int width = 0;
  int height = 0;
  int colours = 0;
  // The text grid of the mode: rows x columns of cells cell_height pixels high, 8 wide.
  int text_rows = 0;
  int text_cols = 0;
  int cell_height = 0;
};

// Facts of a mode; for Text all sizes are 0. A number that is not a mode: nullptr.
const ModeInfo* mode_info(int mode);

// A palette entry as the VGA colour registers hold it: red, green, blue 0 to 63 each.
struct Rgb6 {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  bool operator==(const Rgb6&) const = default;
};

// A colour of 8 bits per channel, for the terminal and for pictures.
struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  bool operator==(const Rgb&) const = default;
};

// 6-bit register value to 8 bits (0 -> 0, 21 -> 85, 42 -> 170, 63 -> 255).
constexpr Rgb to_rgb(Rgb6 c) {
  auto up = [](std::uint8_t v) { return static_cast<std::uint8_t>((v << 2) | (v >> 4)); };
  return Rgb{up(c.r), up(c.g), up(c.b)};
}

// The sixteen PC colours in PC order (0 black, 1 blue, ... 6 brown, ... 15 bright white).
const std::array<Rgb6, 16>& pc_palette16();
// The 256 colours the VGA holds after a mode set: the sixteen PC colours, sixteen greys,
// nine rings of 24 hues (three brightnesses by three saturations), eight blacks.
const std::array<Rgb6, 256>& vga_default_palette();

class Graphics {
 public:
  // `video` may be null; when given, set_mode() records the mode number in it and marks
  // what the terminal shows as unknown (a mode change repaints the whole terminal).
  explicit Graphics(VideoMemory* video = nullptr);

  // Switches to a mode (a GraphicsMode number): the screen is cleared to colour 0, the
  // clipping window reset to the whole screen and the palette reset to the mode's
  // default. Mode 0 returns to text and frees the framebuffer; the text cells are left
  // as they are (clearing them is the caller's step). Other numbers: DosError
  // IllegalFunctionCall, and the mode stays.
  void set_mode(int mode);
  void set_mode(GraphicsMode mode) { set_mode(static_cast<int>(mode)); }
  int mode() const { return mode_; }
  bool in_graphics() const { return mode_ != 0; }
  // Back to the text screen when a graphics mode is on; nothing otherwise.
  void ensure_text_mode() {
    if (in_graphics()) set_mode(0);
  }
  int width() const { return info_.width; }
  int height() const { return info_.height; }
  int colours() const { return info_.colours; }
  const ModeInfo& info() const { return info_; }

  // All drawing below needs a graphics mode (in text: DosError IllegalFunctionCall).
  // Colour numbers keep only the bits the mode has (colour modulo the colour count), as
  // the display memory does: in the two-colour mode 15 is white and 14 is black.

  // Clears the clipping window (the whole screen when none is set) to colour 0.
  void cls();
  void pset(int x, int y, int colour);
  // The colour of a pixel; -1 off the screen (a pixel outside the window still reads).
  int point(int x, int y) const;
  // A straight line including both end points.
  void line(int x1, int y1, int x2, int y2, int colour);
  // The outline of the rectangle with opposite corners (x1, y1) and (x2, y2), either order.
  void box(int x1, int y1, int x2, int y2, int colour);
  void filled_box(int x1, int y1, int x2, int y2, int colour);
  // A circle round in pixels (no aspect correction for non-square modes: see ellipse) of
  // the given radius about (cx, cy); radius 0 is one pixel, a negative radius draws nothing.
  void circle(int cx, int cy, int radius, int colour);
  void filled_circle(int cx, int cy, int radius, int colour);
  // The outline of an ellipse with half-axes rx and ry about (cx, cy), for a shape that
  // must look round in a mode whose pixels are not square: one pixel per column on the
  // flat arcs, one per row on the steep ones, so it has no gaps. Half-axes below 1 draw
  // nothing; pixels outside the clipping window are left out.
  void ellipse(int cx, int cy, int rx, int ry, int colour);
  // Paints the area around (x, y) bounded by pixels of border_colour, 4-connected (the
  // paint does not pass a diagonal gap between two border pixels), stopping at the
  // clipping window. Nothing happens when (x, y) is outside the window or already in the
  // border colour.
  void paint(int x, int y, int paint_colour, int border_colour);

  // The clipping window, corners in either order, limited to the screen; drawing outside
  // it is dropped. A window wholly off the screen clips everything away.
  void set_view(int x1, int y1, int x2, int y2);
  void reset_view();

  // Text in the mode's text grid (row 1-based from the top, column 1-based from the left),
  // one glyph per code page 437 byte, foreground pixels only (the background shows
  // through). The glyphs come from `font` when set, otherwise from the default PC font
  // (loaded at first use; missing: DosError FileNotFound). A font taller than the mode's
  // cells is sampled down to the cell height. Text past the right edge is clipped.
  void draw_text(int row, int col, std::string_view text, int colour);
  void set_font(const PcFont* font) { font_ = font; }

  // Palette: an entry of the current mode's palette (0-1, 0-15 or 0-255) as 6-bit RGB;
  // components are clamped to 63. An index out of range: DosError IllegalFunctionCall.
  void set_palette(int index, Rgb6 colour);
  // Sets entries first, first+1, ... from `colours` (as a block load of the colour
  // registers); entries past the mode's last are ignored.
  void set_palette_block(int first, std::span<const Rgb6> colours);
  Rgb6 palette(int index) const;
  Rgb colour_rgb(int index) const { return to_rgb(palette(index)); }
  // The palette of the mode, colours() entries.
  std::span<const Rgb6> palette_entries() const {
    return std::span<const Rgb6>(palette_).first(static_cast<std::size_t>(info_.colours));
  }

  // Display memory: width x height colour numbers, row after row (320 bytes a row in the
  // 256-colour mode, as the VGA's). Writing through pixels() must be followed by touch().
  std::span<const std::uint8_t> pixels() const { return fb_; }
  std::span<std::uint8_t> pixels() { return fb_; }
  void touch() { ++generation_; }
  // Changes with every drawing operation, palette change and mode set, so that a
  // renderer can tell an unchanged screen without comparing it.
  std::uint64_t generation() const { return generation_; }
  // Changes with every set_mode(): what the terminal showed before is gone.
  std::uint64_t mode_serial() const { return mode_serial_; }

 private:
  void require_graphics() const;
  std::uint8_t colour_bits(int colour) const;
  bool in_view(int x, int y) const {
    return x >= view_x1_ && x <= view_x2_ && y >= view_y1_ && y <= view_y2_;
  }
  void plot(int x, int y, std::uint8_t c) {
    if (in_view(x, y)) fb_[static_cast<std::size_t>(y) * info_.width + x] = c;
  }
  void hspan(int x1, int x2, int y, std::uint8_t c);
  const PcFont& text_font();

  VideoMemory* video_ = nullptr;
  int mode_ = 0;
  ModeInfo info_{};
  std::vector<std::uint8_t> fb_;
  std::array<Rgb6, 256> palette_{};
  int view_x1_ = 0, view_y1_ = 0, view_x2_ = -1, view_y2_ = -1;
  const PcFont* font_ = nullptr;
  std::uint64_t generation_ = 0;
  std::uint64_t mode_serial_ = 0;
};

}  // namespace kp
