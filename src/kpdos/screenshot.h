// Pictures of a running machine's screen for users: what its terminal shows now, the
// text screen drawn with the PC font or the graphics mode's frame, as a PNG file. Taken
// from the machine directory's shared files, read-only, from any other terminal: the
// machine goes on undisturbed.
#pragma once

#include <filesystem>
#include <stdexcept>

namespace kp {

// Why no picture could be taken; the message is ready for the user.
class ScreenshotError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ScreenshotResult {
  int width = 0;
  int height = 0;
  int mode = 0;  // 0 text, else the graphics mode
};

// Writes the picture of the machine in `machine_dir` to `png`. ScreenshotError when there
// is no machine there, it is not running, or the picture cannot be made or written.
ScreenshotResult take_screenshot(const std::filesystem::path& machine_dir,
                                 const std::filesystem::path& png);

}  // namespace kp
