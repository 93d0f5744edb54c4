// The machine's video memory: the 80x25 text cells, the cursor, the border and the
// video mode, plus a copy of what the terminal shows. On a PC this memory is global, so
// a program started next sees what the previous one left; here it is a small file of the
// machine directory that every process maps (or a block of process memory when headless).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

namespace kp {

inline constexpr int kRows = 25;
inline constexpr int kCols = 80;

// One character cell: a code page 437 code and a PC attribute byte
// (bits 0-3 foreground, 4-6 background, 7 blink).
struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

inline constexpr std::uint8_t make_attr(int fg, int bg) {
  // Foreground 16-31 are the blinking forms of 0-15.
  return static_cast<std::uint8_t>((fg & 15) | ((bg & 7) << 4) | ((fg & 16) ? 0x80 : 0));
}

inline constexpr std::uint32_t kVideoMagic = 0x4b505631;  // "KPV1"

// The shown-cursor visibility codes kept in VideoState::shown_cursor_visible.
inline constexpr std::uint8_t kShownCursorUnknown = 0;
inline constexpr std::uint8_t kShownCursorVisible = 1;
inline constexpr std::uint8_t kShownCursorHidden = 2;

// The shared layout. Plain data only: it lives in a file mapped by several processes.
struct VideoState {
  std::uint32_t magic = kVideoMagic;
  std::uint32_t size = sizeof(VideoState);
  Cell cells[kRows][kCols];
  // 0 where the cell's content is unknown (a foreign program used the terminal since);
  // such a cell reads as a space and is never drawn until written again.
  std::uint8_t known[kRows][kCols];
  // What the terminal shows, as last drawn by any process; shown_known 0 = unknown.
  Cell shown[kRows][kCols];
  std::uint8_t shown_known[kRows][kCols];
  std::uint8_t cursor_row = 1;  // 1-based
  std::uint8_t cursor_col = 1;  // 1-based; 81 means "at the end of the row, wrap pending"
  std::uint8_t cursor_visible = 1;
  std::uint8_t border = 0;
  std::uint8_t mode = 0;  // 0 = 80x25 text; otherwise a graphics mode (see graphics.h)
  // Cursor position and visibility as last drawn on the terminal (0 = unknown).
  std::uint8_t shown_cursor_row = 0;
  std::uint8_t shown_cursor_col = 0;
  std::uint8_t shown_cursor_visible = 0;
  // Terminal size the shown copy was drawn for; a different size means redraw everything.
  std::uint16_t shown_term_rows = 0;
  std::uint16_t shown_term_cols = 0;
  // Process id of the last program of the system that drew on the terminal.
  std::int32_t owner_pid = 0;
  // Bumped by every process that marks the terminal unknown.
  std::uint32_t unknown_generation = 0;
  // The colour attribute the terminal is set to, as the last present left it
  // (shown_attr_known 0 = unknown: the next present sends a full SGR sequence first).
  std::uint8_t shown_attr_known = 0;
  std::uint8_t shown_attr = 0;
  // Whether the program that waits for input now uses the mouse (its reporting should be
  // on), set with waiting_pid.
  std::uint8_t waiting_mouse = 0;
  // The process that waits for a key or a click now, with the terminal up to date and
  // nothing typed ahead in its hands (0 = none), and a count of such waits: what tells an
  // observer that the machine has settled.
  std::int32_t waiting_pid = 0;
  std::uint32_t wait_count = 0;
  // The terminal the shown copy was drawn on: its device and the session it is the
  // controlling terminal of (-1 none). A program that finds another terminal draws all.
  std::uint64_t shown_tty = 0;
  std::int32_t shown_tty_session = 0;
};

class VideoMemory {
 public:
  // Maps (creating and initialising when missing or of the wrong layout) the shared file.
  static std::unique_ptr<VideoMemory> map_file(const std::filesystem::path& file);
  // Private memory, for the headless platform and tests.
  static std::unique_ptr<VideoMemory> in_process();

  ~VideoMemory();
  VideoMemory(const VideoMemory&) = delete;
  VideoMemory& operator=(const VideoMemory&) = delete;

  VideoState& state() { return *state_; }
  const VideoState& state() const { return *state_; }

  // After a foreign program used the terminal: neither the cells nor the terminal's
  // contents are known any more.
  void mark_unknown();
  // The terminal was cleared or resized: what it shows is unknown, the cells stay.
  void mark_shown_unknown();

 private:
  VideoMemory(VideoState* state, std::size_t mapped_bytes);
  VideoState* state_ = nullptr;
  std::size_t mapped_bytes_ = 0;  // 0 for process memory
};

// Fills a fresh layout: blank screen in white on black, cursor at 1,1, all known,
// terminal contents unknown.
void reset_video_state(VideoState& vs);

}  // namespace kp
