// Shows the graphics framebuffer on the terminal, filling the whole terminal: each cell
// is two pixels, the upper half block (U+2580) in the upper pixel's colour over a
// background of the lower pixel's colour (a space when both are the same). The mode is
// scaled to cols x rows*2 pixels; where several framebuffer pixels fall on one terminal
// pixel, the 256-colour mode (pictures) shows their average colour and the two- and
// sixteen-colour modes (line drawings) the most frequent colour other than 0, so that
// one-pixel lines stay visible. Colours are exact in truecolour, the nearest of the
// 256-colour set's cube and greys where the terminal has those, otherwise the nearest of
// the sixteen PC colours in ANSI order.
//
// Only cells that differ from the last frame sent are drawn. The frame is redrawn in full
// after a mode change, a change of terminal size, or force_full_redraw() (for instance
// after a foreign program used the terminal).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/colour_mode.h"
#include "platform/core/terminal_output.h"
#include "platform/video/graphics.h"

namespace kp {

class GraphicsRenderer {
 public:
  GraphicsRenderer(const Graphics& graphics, TerminalOutput& out, ColourMode colours);

  // Sends the cells that changed since the last frame; returns the number of bytes sent.
  // In text mode nothing is sent (the text screen draws itself), except that the first
  // present after a frame erases the terminal.
  std::size_t present();
  // The same, but costs nothing when neither the framebuffer, the mode nor the terminal
  // size changed since the last frame: the call for a loop that presents at its own pace.
  std::size_t present_if_changed();
  // The next present() redraws every cell.
  void force_full_redraw();
  void set_colour_mode(ColourMode colours);

  // One terminal cell of the last frame: colours of its upper and lower pixel, each
  // 0xRRGGBB in truecolour, a colour number 16-255 of the 256-colour set, or an ANSI
  // colour number 0-15 with 16 colours.
  struct TermCell {
    std::uint32_t upper = 0;
    std::uint32_t lower = 0;
    bool operator==(const TermCell&) const = default;
  };
  // The last frame, row after row of the terminal's columns (0-based index).
  const std::vector<TermCell>& last_frame() const { return frame_; }
  TermSize last_size() const { return size_; }

 private:
  void sample(TermSize size, std::vector<TermCell>& cells) const;
  std::uint32_t encode(Rgb c) const;
  void append_colours(std::string& out, const TermCell& cell, bool same);

  const Graphics& graphics_;
  TerminalOutput& out_;
  ColourMode colours_ = ColourMode::Ansi16;
  std::vector<TermCell> frame_;
  TermSize size_{0, 0};
  bool valid_ = false;
  std::uint64_t generation_ = 0;
  std::uint64_t mode_serial_ = 0;
  // SGR state of the frame being written: colours last sent, -1 = unknown.
  std::int64_t sent_fg_ = -1;
  std::int64_t sent_bg_ = -1;
};

}  // namespace kp
