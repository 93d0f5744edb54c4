#include "platform/terminal/rendering_terminal.h"

namespace kp {

void RenderingTerminal::present(VideoState& vs) {
  before_present();
  if (redraw_) {
    force_full_redraw(vs);
    redraw_ = false;
    cursor_trusted_ = true;
  }
  if (!region_trusted_) {
    renderer_.forget_scroll_region();
    region_trusted_ = true;
  }
  if (!cursor_trusted_) {
    vs.shown_cursor_row = 0;
    vs.shown_cursor_col = 0;
    vs.shown_cursor_visible = kShownCursorUnknown;
    // Whatever set the cursor may have set colours too.
    vs.shown_attr_known = 0;
    cursor_trusted_ = true;
  }
  frame_.clear();
  renderer_.render(vs, query_size(), frame_);
  if (!frame_.empty()) emit(frame_);
}

void RenderingTerminal::write_raw(std::string_view bytes) {
  if (bytes.empty()) return;
  // The bytes may expect the scroll region a program is handed (a hand-over's cursor
  // move, the text that follows it): a region kept set since the last present goes
  // first, in the same write.
  std::string restored;
  if (renderer_.restore_scroll_region(query_size(), restored)) {
    restored += bytes;
    emit(restored);
  } else {
    emit(bytes);
  }
  cursor_trusted_ = false;
}

std::string RenderingTerminal::restore_scroll_region() {
  std::string bytes;
  if (renderer_.restore_scroll_region(query_size(), bytes)) cursor_trusted_ = false;
  return bytes;
}

void RenderingTerminal::set_colour_mode(ColourMode colour) {
  if (colour == renderer_.colour_mode()) return;
  renderer_.set_colour_mode(colour);
  redraw_ = true;
}

}  // namespace kp
