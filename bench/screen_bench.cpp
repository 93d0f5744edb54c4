// Bytes and time the terminal renderer needs for a full redraw of a busy screen and of a
// menu screen, for a menu's highlight bar moving one row, and for a present that changes
// nothing, in each colour mode. Prints a table; goals: highlight move <= 150 bytes, idle
// 0 bytes.
//
// Usage: screen_bench [VIDEO.MEM]: with a machine's video.mem (the screen a program left),
// also a full redraw of that screen.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "platform/core/video_memory.h"
#include "platform/terminal/recording_terminal.h"

namespace {

using kp::Cell;
using kp::ColourMode;
using kp::kCols;
using kp::kRows;
using kp::RecordingTerminal;
using kp::VideoState;

// Every cell a different character and attribute from its neighbours.
void fill_busy(VideoState& vs) {
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c) {
      const int i = r * kCols + c;
      vs.cells[r][c] =
          Cell{static_cast<std::uint8_t>(i % 256), static_cast<std::uint8_t>((i * 37 + r) % 256)};
      vs.known[r][c] = 1;
    }
}

// A menu: bright white on blue, items on rows 5-20 in columns 21-60.
constexpr int kMenuTop = 5;
constexpr int kMenuItems = 16;
constexpr int kMenuLeft = 21;
constexpr int kMenuWidth = 40;
constexpr std::uint8_t kNormal = kp::make_attr(15, 1);
constexpr std::uint8_t kHighlight = kp::make_attr(0, 3);

void paint_item(VideoState& vs, int item, std::uint8_t attr) {
  std::string text = std::string(1, static_cast<char>('A' + item)) + ". Menu item number " +
                     std::to_string(item + 1);
  text.resize(kMenuWidth, ' ');
  for (int k = 0; k < kMenuWidth; ++k)
    vs.cells[kMenuTop + item - 1][kMenuLeft + k - 1] =
        Cell{static_cast<std::uint8_t>(text[k]), attr};
}

void fill_menu(VideoState& vs) {
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c) {
      vs.cells[r][c] = Cell{' ', kNormal};
      vs.known[r][c] = 1;
    }
  for (int i = 0; i < kMenuItems; ++i) paint_item(vs, i, i == 0 ? kHighlight : kNormal);
}

struct Figures {
  double bytes_per_frame = 0;
  double us_per_frame = 0;
};

template <typename Step>
Figures measure(RecordingTerminal& term, VideoState& vs, int frames, Step step) {
  term.present(vs);
  const std::size_t bytes_before = term.total_bytes();
  const auto start = std::chrono::steady_clock::now();
  for (int f = 0; f < frames; ++f) {
    step(f);
    term.present(vs);
    term.clear();
  }
  const auto elapsed = std::chrono::steady_clock::now() - start;
  Figures out;
  out.bytes_per_frame = static_cast<double>(term.total_bytes() - bytes_before) / frames;
  out.us_per_frame =
      std::chrono::duration<double, std::micro>(elapsed).count() / static_cast<double>(frames);
  return out;
}

// The cells of a saved video memory, when the file holds one of this layout.
std::optional<VideoState> load_screen(const char* file) {
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  VideoState saved;
  if (bytes.size() < sizeof saved) return std::nullopt;
  std::memcpy(&saved, bytes.data(), sizeof saved);
  if (saved.magic != kp::kVideoMagic || saved.size != sizeof saved) return std::nullopt;
  return saved;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<VideoState> saved;
  if (argc > 1) {
    saved = load_screen(argv[1]);
    if (!saved) {
      std::fprintf(stderr, "screen_bench: %s holds no video memory of this layout\n", argv[1]);
      return 1;
    }
  }
  auto video = kp::VideoMemory::in_process();
  VideoState& vs = video->state();
  std::printf("%-24s %-12s %14s %14s\n", "case", "colours", "bytes/frame", "us/frame");
  for (ColourMode mode : {ColourMode::Ansi16, ColourMode::Colour256, ColourMode::TrueColour}) {
    const char* mode_name = mode == ColourMode::Ansi16      ? "16"
                            : mode == ColourMode::Colour256 ? "256"
                                                            : "truecolour";
    RecordingTerminal term(kp::TermSize{25, 80}, mode);

    kp::reset_video_state(vs);
    fill_busy(vs);
    const Figures full = measure(term, vs, 2000, [&](int) { term.force_redraw(); });
    std::printf("%-24s %-12s %14.0f %14.1f\n", "full redraw, busy", mode_name, full.bytes_per_frame,
                full.us_per_frame);

    kp::reset_video_state(vs);
    fill_menu(vs);
    const Figures menu = measure(term, vs, 2000, [&](int) { term.force_redraw(); });
    std::printf("%-24s %-12s %14.0f %14.1f\n", "full redraw, menu", mode_name, menu.bytes_per_frame,
                menu.us_per_frame);

    if (saved) {
      kp::reset_video_state(vs);
      std::memcpy(vs.cells, saved->cells, sizeof vs.cells);
      std::memcpy(vs.known, saved->known, sizeof vs.known);
      vs.cursor_row = saved->cursor_row;
      vs.cursor_col = saved->cursor_col;
      vs.cursor_visible = saved->cursor_visible;
      const Figures screen = measure(term, vs, 2000, [&](int) { term.force_redraw(); });
      std::printf("%-24s %-12s %14.0f %14.1f\n", "full redraw, saved", mode_name,
                  screen.bytes_per_frame, screen.us_per_frame);
    }

    kp::reset_video_state(vs);
    fill_menu(vs);
    int bar = 0;
    int step = 1;  // down to the last item, then back up: always one row
    const Figures move = measure(term, vs, 20000, [&](int) {
      if (bar + step < 0 || bar + step >= kMenuItems) step = -step;
      const int next = bar + step;
      paint_item(vs, bar, kNormal);
      paint_item(vs, next, kHighlight);
      bar = next;
    });
    std::printf("%-24s %-12s %14.0f %14.1f\n", "highlight bar one row", mode_name,
                move.bytes_per_frame, move.us_per_frame);

    const Figures idle = measure(term, vs, 100000, [](int) {});
    std::printf("%-24s %-12s %14.0f %14.2f\n", "idle present", mode_name, idle.bytes_per_frame,
                idle.us_per_frame);
  }
  return 0;
}
