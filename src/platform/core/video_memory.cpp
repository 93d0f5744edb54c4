/*
 * Sets up, resets and releases the screen state, held either in a file mapped by several processes
 * or in private heap memory. Both factories pass the block and a byte count to the constructor,
 * and that count alone tells the destructor whether to unmap or delete. The mark functions clear
 * only knowledge flags and shown-cursor fields, so the cell bytes stay.
 */
#include "platform/core/video_memory.h"

#include "platform/core/kernel_state.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

namespace kp {

void reset_video_state(VideoState& vs) {
  // Zero also means unknown in the shown fields, so this alone makes the terminal's contents
  // unknown.
  std::memset(static_cast<void*>(&vs), 0, sizeof vs);
  vs.magic = kVideoMagic;
  vs.size = sizeof(VideoState);
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c) {
      vs.cells[r][c] = Cell{};
      vs.known[r][c] = 1;
    }
  vs.cursor_row = 1;
  vs.cursor_col = 1;
  vs.cursor_visible = 1;
}

VideoMemory::VideoMemory(VideoState* state, std::size_t mapped_bytes)
    : state_(state), mapped_bytes_(mapped_bytes) {}

VideoMemory::~VideoMemory() {
  if (mapped_bytes_ != 0)
    munmap(state_, mapped_bytes_);
  else
    delete state_;
}

std::unique_ptr<VideoMemory> VideoMemory::in_process() {
  auto* vs = new VideoState;
  reset_video_state(*vs);
  return std::unique_ptr<VideoMemory>(new VideoMemory(vs, 0));
}

std::unique_ptr<VideoMemory> VideoMemory::map_file(const std::filesystem::path& file) {
  struct stat st {};
  const int fd = open_machine_file(file, &st);
  if (fd < 0) throw std::runtime_error("cannot open video memory " + file.string());
  const std::size_t bytes = sizeof(VideoState);
  // A newly created file has size 0 and so counts as fresh; without resizing, touching pages past
  // its end would raise SIGBUS.
  const bool fresh = static_cast<std::size_t>(st.st_size) != bytes;
  if (fresh && ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
    ::close(fd);
    throw std::runtime_error("cannot size video memory " + file.string());
  }
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  if (p == MAP_FAILED) throw std::runtime_error("cannot map video memory " + file.string());
  auto* vs = static_cast<VideoState*>(p);
  // A matching size and header keep the screen an earlier process left.
  if (fresh || vs->magic != kVideoMagic || vs->size != bytes) reset_video_state(*vs);
  return std::unique_ptr<VideoMemory>(new VideoMemory(vs, bytes));
}

void VideoMemory::mark_unknown() {
  std::memset(state_->known, 0, sizeof state_->known);
  mark_shown_unknown();
}

void VideoMemory::mark_shown_unknown() {
  std::memset(state_->shown_known, 0, sizeof state_->shown_known);
  // Positions are 1-based, so 0 can't match a real one.
  state_->shown_cursor_row = 0;
  state_->shown_cursor_col = 0;
  state_->shown_attr_known = 0;
  state_->shown_cursor_visible = kShownCursorUnknown;
  ++state_->unknown_generation;
}

}  // namespace kp
