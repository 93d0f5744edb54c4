// The shared copy of the graphics frame: writing it after a present, reading it whole.
#include "platform/video/graphics_mirror.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/core/kernel_state.h"

namespace kp {

namespace {

// The sequence is a plain integer in the shared mapping, so each access goes through an atomic
// view of it. Odd means a write is under way, even means the frame is complete.
std::atomic_ref<std::uint32_t> sequence_of(GraphicsMirrorState& s) {
  return std::atomic_ref<std::uint32_t>(s.sequence);
}

}  // namespace

GraphicsMirror::GraphicsMirror(GraphicsMirrorState* state, bool writable)
    : state_(state), writable_(writable) {}

// Unmaps only: the file and the last frame in it stay, so a writer that wants the frame gone calls
// withdraw() first.
GraphicsMirror::~GraphicsMirror() {
  munmap(state_, sizeof(GraphicsMirrorState));
}

std::unique_ptr<GraphicsMirror> GraphicsMirror::open_for_writing(
    const std::filesystem::path& file) {
  const int fd = open_machine_file(file);
  if (fd < 0) return nullptr;
  struct stat st {};
  const std::size_t bytes = sizeof(GraphicsMirrorState);
  // A failed fstat or any other size counts as fresh, which resizes the file and resets the header
  // below.
  const bool fresh = fstat(fd, &st) != 0 || static_cast<std::size_t>(st.st_size) != bytes;
  if (fresh && ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
    ::close(fd);
    return nullptr;
  }
  // The mapping outlives the descriptor, which is closed whether or not mmap succeeded.
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  if (p == MAP_FAILED) return nullptr;
  auto* s = static_cast<GraphicsMirrorState*>(p);
  // A file with a matching header keeps its sequence and frame. Otherwise sequence 0 marks a
  // finished state and mode 0 matches no graphics mode.
  if (fresh || s->magic != kGraphicsMirrorMagic || s->size != bytes) {
    s->magic = kGraphicsMirrorMagic;
    s->size = static_cast<std::uint32_t>(bytes);
    s->sequence = 0;
    s->mode = 0;
  }
  return std::unique_ptr<GraphicsMirror>(new GraphicsMirror(s, true));
}

std::unique_ptr<GraphicsMirror> GraphicsMirror::open_for_reading(
    const std::filesystem::path& file) {
  const std::size_t bytes = sizeof(GraphicsMirrorState);
  // The cast only fits the shared member type; writable_ = false makes publish() and withdraw()
  // return before they store anything through it.
  void* p = const_cast<void*>(map_machine_file_read_only(file, bytes));
  if (p == nullptr) return nullptr;
  auto* s = static_cast<GraphicsMirrorState*>(p);
  if (s->magic != kGraphicsMirrorMagic || s->size != bytes) {
    // No object owns the mapping yet, so it has to be released by hand here.
    munmap(p, bytes);
    return nullptr;
  }
  return std::unique_ptr<GraphicsMirror>(new GraphicsMirror(s, false));
}

void GraphicsMirror::publish(const Graphics& graphics) {
  if (!writable_ || !graphics.in_graphics()) return;
  // Both counters must match the last published ones for the copy to be skipped.
  if (published_ && graphics.generation() == generation_ && graphics.mode_serial() == mode_serial_)
    return;
  const auto pixels = graphics.pixels();
  if (pixels.size() > sizeof state_->pixels) return;
  auto seq = sequence_of(*state_);
  // Setting the low bit gives an odd number from either state: 4 becomes 5 and ends at 6, while a
  // 5 left by an interrupted write stays 5 and also ends at 6.
  const std::uint32_t start = seq.load(std::memory_order_relaxed) | 1u;
  seq.store(start, std::memory_order_relaxed);
  // Keeps the stores below from becoming visible ahead of the odd sequence number.
  std::atomic_thread_fence(std::memory_order_release);
  state_->mode = static_cast<std::uint32_t>(graphics.mode());
  state_->width = static_cast<std::uint32_t>(graphics.width());
  state_->height = static_cast<std::uint32_t>(graphics.height());
  state_->colours = static_cast<std::uint32_t>(graphics.colours());
  const auto palette = graphics.palette_entries();
  std::copy(palette.begin(), palette.end(), state_->palette);
  std::memcpy(state_->pixels, pixels.data(), pixels.size());
  // The release store makes the whole frame visible before the even number that declares it
  // complete.
  seq.store(start + 1, std::memory_order_release);
  generation_ = graphics.generation();
  mode_serial_ = graphics.mode_serial();
  published_ = true;
}

void GraphicsMirror::withdraw() {
  if (!writable_ || !published_) return;
  auto seq = sequence_of(*state_);
  const std::uint32_t start = seq.load(std::memory_order_relaxed) | 1u;
  seq.store(start, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  // Clearing the mode is enough, since frame() compares it first; size, palette and pixels stay
  // behind. The sequence steps as in publish(), so a reader in mid-copy notices.
  state_->mode = 0;
  seq.store(start + 1, std::memory_order_release);
  published_ = false;
}

std::optional<IndexedImage> GraphicsMirror::frame(int mode) const {
  auto seq = sequence_of(*state_);
  // An odd sequence costs a 2 ms sleep, so a writer stuck in mid-write holds the caller for about
  // 100 ms before nullopt.
  for (int attempt = 0; attempt < 50; ++attempt) {
    const std::uint32_t before = seq.load(std::memory_order_acquire);
    if ((before & 1u) != 0) {
      ::usleep(2000);
      continue;
    }
    IndexedImage image;
    const GraphicsMirrorState& s = *state_;
    const std::uint32_t frame_mode = s.mode;
    const std::uint32_t w = s.width, h = s.height, colours = s.colours;
    // These values may be torn by a concurrent write, so they are bounded before they size the
    // copies below.
    if (frame_mode != static_cast<std::uint32_t>(mode) || w == 0 || h == 0 || colours == 0 ||
        colours > 256 || static_cast<std::uint64_t>(w) * h > kMirrorMaxPixels)
      return std::nullopt;
    image.width = static_cast<int>(w);
    image.height = static_cast<int>(h);
    image.pixels.assign(s.pixels, s.pixels + static_cast<std::size_t>(w) * h);
    for (std::uint32_t i = 0; i < colours; ++i) image.palette.push_back(to_rgb(s.palette[i]));
    std::atomic_thread_fence(std::memory_order_acquire);
    // An unchanged sequence proves that no write overlapped the copy; otherwise the image is
    // dropped and the next attempt starts at once. The fence above keeps the copying reads ahead
    // of this load.
    if (seq.load(std::memory_order_relaxed) == before) {
      // Pixels past the palette (a torn palette size) would make no picture.
      for (std::uint8_t& p : image.pixels) p = static_cast<std::uint8_t>(p % colours);
      return image;
    }
  }
  return std::nullopt;
}

}  // namespace kp
