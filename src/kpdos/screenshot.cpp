// A picture of a running machine's screen from its video memory and graphics copy.
#include "kpdos/screenshot.h"

#include <sys/mman.h>

#include <cstring>
#include <memory>

#include "platform/core/errors.h"
#include "platform/core/kernel_state.h"
#include "platform/core/machine_names.h"
#include "platform/core/process.h"
#include "platform/core/video_memory.h"
#include "platform/video/graphics_mirror.h"
#include "platform/video/pc_font.h"
#include "platform/video/png_writer.h"

namespace kp {

namespace {

// A copy of the video memory, read without mapping it for writing.
std::unique_ptr<VideoState> read_video(const std::filesystem::path& file) {
  const std::size_t bytes = sizeof(VideoState);
  const void* p = map_machine_file_read_only(file, bytes);
  if (p == nullptr) return nullptr;
  auto copy = std::make_unique<VideoState>();
  // The picture is drawn from this private copy, so the mapping can be released at once and later
  // changes by the running machine don't reach the drawing.
  std::memcpy(static_cast<void*>(copy.get()), p, bytes);
  munmap(const_cast<void*>(p), bytes);
  // The magic and the recorded size must both match this program's VideoState; otherwise the bytes
  // can't be read as its fields, and the caller gets null just as when the file can't be mapped.
  if (copy->magic != kVideoMagic || copy->size != bytes) return nullptr;
  return copy;
}

}  // namespace

// Checks run from the general to the particular, settings file, root lock, video memory, then
// frame, so the user is told the first thing that stands in the way.
ScreenshotResult take_screenshot(const std::filesystem::path& machine_dir,
                                 const std::filesystem::path& png) {
  std::error_code ec;
  const MachinePaths machine{std::filesystem::absolute(machine_dir, ec)};
  if (!std::filesystem::is_regular_file(machine.settings(), ec))
    throw ScreenshotError("there is no machine in " + machine.dir.string());
  // The shared files alone don't prove a live machine; the root process holds this lock for its
  // life, so a free lock means nothing is running.
  if (!RootLock::held_by_other(machine.root_lock()))
    throw ScreenshotError("the machine in " + machine.dir.string() +
                          " is not running: start it with kpdos, then take the picture from "
                          "another terminal");
  const std::unique_ptr<VideoState> video = read_video(machine.video());
  if (!video)
    throw ScreenshotError("the machine in " + machine.dir.string() +
                          " has not shown its screen yet");
  IndexedImage image;
  // Taken once from the copy, so the branch, the frame asked for and the mode returned agree even
  // if the machine switches modes meanwhile.
  const int mode = video->mode;
  if (mode == 0) {
    try {
      image = text_image(*video, PcFont::shared_default());
    } catch (const DosError& e) {
      throw ScreenshotError(std::string("cannot draw the text screen: ") + e.what() +
                            " (Debian's console-data package has the PC font)");
    }
  } else {
    // A mirror that can't be opened and one without a frame for this mode both end as an empty
    // optional, hence one message for both.
    const auto mirror = GraphicsMirror::open_for_reading(machine.graphics());
    auto frame = mirror ? mirror->frame(mode) : std::nullopt;
    if (!frame)
      throw ScreenshotError("the machine is in graphics mode " + std::to_string(mode) +
                            " but has not shown a frame of it yet; try again in a moment");
    image = std::move(*frame);
  }
  try {
    PngWriter::write_file(png, image);
  } catch (const DosError& e) {
    throw ScreenshotError("cannot write " + png.string() + ": " + e.what());
  }
  return ScreenshotResult{image.width, image.height, mode};
}

}  // namespace kp
