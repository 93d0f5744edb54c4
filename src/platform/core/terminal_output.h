// The seam between the screen model and a real (or recorded) terminal.
#pragma once

#include <string_view>

#include "platform/core/video_memory.h"

namespace kp {

struct TermSize {
  int rows = 25;
  int cols = 80;
};

class TerminalOutput {
 public:
  virtual ~TerminalOutput() = default;
  // Brings the terminal up to date with the video memory: sends only the cells that
  // differ from what it shows (vs.shown), then places or hides the cursor; updates
  // vs.shown to match.
  virtual void present(VideoState& vs) = 0;
  // Sends bytes as they are (graphics frames, the bell).
  virtual void write_raw(std::string_view bytes) = 0;
  virtual TermSize size() const = 0;
};

}  // namespace kp
