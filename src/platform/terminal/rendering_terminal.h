// A terminal driven through the ANSI renderer: the one present() path shared by the real
// terminal (bytes to a file descriptor) and the headless recording terminal (bytes kept
// in memory). Subclasses only say where bytes go and how large the terminal is.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/terminal_output.h"
#include "platform/terminal/ansi_renderer.h"

namespace kp {

class RenderingTerminal : public TerminalOutput {
 public:
  explicit RenderingTerminal(ColourMode colour) : renderer_(colour) {}

  // Sends what changed, as one write. The first present of a process (and the first
  // after forget_cursor or write_raw) re-sends the cursor position and visibility and
  // starts from unknown colours: another program may have moved or shown the cursor, or
  // set colours, since the video memory recorded them. Otherwise the colours the last
  // present left carry over, so a small change sends only what differs.
  void present(VideoState& vs) final;
  // Sends bytes as they are, after setting back a scroll region the renderer kept set.
  // They may move the cursor, so its position and visibility are re-sent at the next
  // present. Bytes that set a scroll region are followed by forget_cursor().
  void write_raw(std::string_view bytes) final;
  TermSize size() const final { return query_size(); }

  ColourMode colour_mode() const { return renderer_.colour_mode(); }
  // A change of colour mode redraws everything at the next present.
  void set_colour_mode(ColourMode colour);
  void set_glyph_set(GlyphSet glyphs) { renderer_.set_glyph_set(glyphs); }
  void set_erase_chars(bool on) { renderer_.set_erase_chars(on); }
  void set_column_moves(bool on) { renderer_.set_column_moves(on); }
  void set_scroll_moves(ScrollMoves moves) { renderer_.set_scroll_moves(moves); }

  // The terminal's cursor, colours and scroll region may not be what the video memory
  // and the renderer say (another program used the terminal): re-send them at the next
  // present.
  void forget_cursor() {
    cursor_trusted_ = false;
    region_trusted_ = false;
  }
  // The bytes that set the scroll region back to the one a program handed the terminal
  // expects where the screen kept another set (empty otherwise); for a hand-over's first
  // bytes.
  std::string restore_scroll_region();
  // What the terminal shows is lost: clear it and redraw every known cell next time.
  void force_redraw() { redraw_ = true; }

  const AnsiRenderer& renderer() const { return renderer_; }

 protected:
  virtual void emit(std::string_view bytes) = 0;
  virtual TermSize query_size() const = 0;
  // Called at the start of every present, before the size is taken.
  virtual void before_present() {}

 private:
  AnsiRenderer renderer_;
  std::string frame_;
  bool cursor_trusted_ = false;
  bool region_trusted_ = false;
  bool redraw_ = false;
};

}  // namespace kp
