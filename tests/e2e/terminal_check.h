// The property every end-to-end flow checks: the terminal shows the PC. At a quiet point
// of the machine (a program waits for a key or a click with nothing pending, marked in
// the video memory by the keyboard), the terminal emulator fed with everything the
// machine wrote must hold the PC's text screen (or, in a graphics mode, the graphics
// renderer's drawing of the frame), its cursor, and mouse reporting exactly while the
// waiting program uses the mouse.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "e2e/pty_harness.h"
#include "platform/core/cp437.h"
#include "platform/terminal/ansi_renderer.h"
#include "platform/video/graphics.h"
#include "platform/video/graphics_mirror.h"
#include "platform/video/graphics_renderer.h"
#include "tests/e2e/terminal_mirror.h"
#include "tests/screen_text.h"

namespace kp::e2e {

// What a terminal shows for a PC character: the code page's character in UTF-8, or
// through the line-drawing set, or its ASCII look-alike, as the renderer may send it.
inline bool glyph_shows(std::uint8_t code, char32_t shown) {
  if (shown == cp437_to_unicode(code)) return true;
  if (code == 0 || code == ' ' || code == 255) return shown == U' ' || shown == 0xA0;
  // The line-drawing set's letters and the box characters a terminal shows for them.
  static constexpr std::pair<char, char32_t> kLineDrawing[] = {
      {'j', U'\u2518'}, {'k', U'\u2510'}, {'l', U'\u250c'}, {'m', U'\u2514'},
      {'n', U'\u253c'}, {'q', U'\u2500'}, {'t', U'\u251c'}, {'u', U'\u2524'},
      {'v', U'\u2534'}, {'w', U'\u252c'}, {'x', U'\u2502'}};
  const char letter = line_drawing_char(code);
  for (const auto& [set_letter, box] : kLineDrawing)
    if (letter == set_letter) return shown == box;
  return shown == static_cast<char32_t>(static_cast<unsigned char>(ascii_look_alike(code)));
}

namespace detail {

// Bytes a graphics renderer sends, kept.
class RecordedTerminal final : public TerminalOutput {
 public:
  explicit RecordedTerminal(TermSize size) : size_(size) {}
  void present(VideoState&) override {}
  void write_raw(std::string_view bytes) override { bytes_.append(bytes); }
  TermSize size() const override { return size_; }
  const std::string& bytes() const { return bytes_; }

 private:
  TermSize size_;
  std::string bytes_;
};

inline std::string describe(char32_t ch) {
  std::string s;
  if (ch >= 32 && ch < 127) {
    s = std::string("'") + static_cast<char>(ch) + "'";
  } else {
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(ch));
    s = buf;
  }
  return s;
}

// A cell in a fault's text: its character and colours.
inline std::string describe(char32_t ch, int fg, int bg) {
  return describe(ch) + " fg " + std::to_string(fg) + " bg " + std::to_string(bg);
}

}  // namespace detail

// Waits at most `timeout_ms` for the machine's next quiet point: a program of it waits
// for a key or a click, has nothing typed ahead unread, and everything it wrote before
// has reached the emulator. False when none came in time.
inline bool wait_quiet(PtyProcess& p, VideoReader& video, int timeout_ms) {
  const std::int64_t deadline = now_ms() + timeout_ms;
  while (true) {
    p.pump(0);
    const VideoState* vs = video.state();
    if (vs != nullptr) {
      const auto* v = reinterpret_cast<const volatile VideoState*>(vs);
      const std::int32_t pid = v->waiting_pid;
      // The waiting program is one of this terminal's (the machine's processes are of the
      // session the terminal's program leads), not one that outlived an earlier terminal.
      if (pid != 0 && p.unread_input() == 0 && ::getsid(pid) == p.pid()) {
        // What the program wrote before it began to wait reaches this side of the
        // pseudo-terminal a moment later (the kernel hands it over in the background,
        // later still on a busy machine): read until the terminal has been silent twice,
        // or for at most 40 ms where a saver's next frame follows at once.
        const std::int64_t settle_until = now_ms() + 40;
        for (int silent = 0; silent < 2 && now_ms() < settle_until;) {
          const std::size_t before = p.output().size();
          p.pump(5);
          silent = p.output().size() == before ? silent + 1 : 0;
        }
        // The wait the terminal has now caught up with (a saver may have gone on to its
        // next frame meanwhile).
        const std::int32_t settled_pid = v->waiting_pid;
        const std::uint32_t settled_count = v->wait_count;
        p.pump(0);
        if (settled_pid != 0 && v->waiting_pid == settled_pid && v->wait_count == settled_count &&
            p.unread_input() == 0)
          return true;
      }
    }
    if (now_ms() >= deadline) return false;
    p.pump(2);
  }
}

// What the terminal shows, held against the PC at a quiet point: the text cells (character,
// foreground, background; cells unknown to the PC are skipped) and the cursor's
// visibility and place, or in a graphics mode every cell against what the graphics
// renderer draws for the mode's frame (from the machine's graphics mirror file
// `graphics`); and mouse reporting on exactly when the waiting program uses the mouse.
// Returns the faults found, empty when it shows the PC; nothing when the machine woke
// during the comparison (it proves nothing then).
inline std::optional<std::string> terminal_faults(PtyProcess& p, VideoReader& video,
                                                  const fs::path& graphics) {
  const auto* v = reinterpret_cast<const volatile VideoState*>(video.state());
  VideoState pc;
  std::memcpy(static_cast<void*>(&pc), video.state(), sizeof pc);
  const std::uint32_t count = pc.wait_count;
  std::vector<std::string> faults;
  const auto fault = [&faults](std::string text) {
    if (faults.size() < 12) faults.push_back(std::move(text));
  };
  const TerminalMirror& term = p.mirror();
  const bool fits = term.rows() >= kRows && term.cols() >= kCols;
  if (fits && pc.mode == 0) {
    for (int r = 1; r <= kRows; ++r)
      for (int c = 1; c <= kCols; ++c) {
        if (pc.known[r - 1][c - 1] == 0) continue;
        const Cell want = pc.cells[r - 1][c - 1];
        const TerminalMirror::Cell got = term.cell(r, c);
        const int fg = want.attr & 0x0F;
        const int bg = (want.attr >> 4) & 0x07;
        const bool blank = want.ch == ' ' || want.ch == 0 || want.ch == 255;
        if (!glyph_shows(want.ch, got.ch) || got.bg != bg || (!blank && got.fg != fg))
          fault("cell " + std::to_string(r) + "," + std::to_string(c) + ": PC " +
                detail::describe(cp437_to_unicode(want.ch), fg, bg) + ", terminal " +
                detail::describe(got.ch, got.fg, got.bg));
      }
    const bool visible = pc.cursor_visible != 0;
    if (visible != term.cursor_visible())
      fault(std::string("cursor ") + (visible ? "shown" : "hidden") + " on the PC, " +
            (term.cursor_visible() ? "shown" : "hidden") + " on the terminal");
    if (visible) {
      const int want_col = std::min<int>(pc.cursor_col, kCols + 1);
      const bool col_ok =
          term.cursor_col() == want_col ||
          (want_col == kCols + 1 && term.cols() == kCols && term.cursor_col() == kCols);
      if (term.cursor_row() != pc.cursor_row || !col_ok)
        fault("cursor at " + std::to_string(pc.cursor_row) + "," + std::to_string(pc.cursor_col) +
              " on the PC, " + std::to_string(term.cursor_row()) + "," +
              std::to_string(term.cursor_col()) + " on the terminal");
    }
  } else if (pc.mode != 0 && !graphics.empty()) {
    // The graphics renderer's own drawing of the frame, on an emulator of the same size.
    const auto frames = GraphicsMirror::open_for_reading(graphics);
    const auto frame = frames ? frames->frame(pc.mode) : std::nullopt;
    if (!frame) {
      fault("graphics mode " + std::to_string(pc.mode) + " without a frame");
    } else {
      Graphics g(nullptr);
      g.set_mode(pc.mode);
      for (std::size_t i = 0; i < frame->palette.size(); ++i) {
        const Rgb c = frame->palette[i];
        g.set_palette(static_cast<int>(i),
                      Rgb6{static_cast<std::uint8_t>(c.r >> 2), static_cast<std::uint8_t>(c.g >> 2),
                           static_cast<std::uint8_t>(c.b >> 2)});
      }
      const std::size_t n = std::min(g.pixels().size(), frame->pixels.size());
      std::memcpy(g.pixels().data(), frame->pixels.data(), n);
      g.touch();
      detail::RecordedTerminal recorded(TermSize{term.rows(), term.cols()});
      GraphicsRenderer renderer(g, recorded, ColourMode::Ansi16);
      renderer.present();
      TerminalMirror want(term.rows(), term.cols());
      want.feed(recorded.bytes());
      for (int r = 1; r <= term.rows(); ++r)
        for (int c = 1; c <= term.cols(); ++c) {
          const TerminalMirror::Cell a = want.cell(r, c);
          const TerminalMirror::Cell b = term.cell(r, c);
          const bool blank = a.ch == U' ';
          if (a.ch != b.ch || a.bg != b.bg || (!blank && a.fg != b.fg))
            fault("graphics cell " + std::to_string(r) + "," + std::to_string(c) + ": frame " +
                  detail::describe(a.ch, a.fg, a.bg) + ", terminal " +
                  detail::describe(b.ch, b.fg, b.bg));
        }
    }
  }
  const bool mouse = pc.waiting_mouse != 0;
  if (mouse != term.mouse_reporting())
    fault(std::string("mouse reporting ") + (term.mouse_reporting() ? "on" : "off") +
          " while the waiting program " + (mouse ? "uses" : "does not use") + " the mouse");
  // A program that woke meanwhile may have changed its screen: that check proves nothing.
  if (v->wait_count != count || v->waiting_pid == 0) return std::nullopt;
  std::string text;
  if (faults.empty()) return text;
  text = "the terminal does not show the PC (" + std::to_string(term.rows()) + "x" +
         std::to_string(term.cols()) + ", mode " + std::to_string(pc.mode) + "):\n";
  for (const std::string& f : faults) text += "  " + f + "\n";
  return text + "PC screen:\n" + test::ScreenText(pc).all();
}

// Waits for the machine's next quiet point (at most `timeout_ms`) and checks there that
// the terminal shows the PC, as a test failure. Without a quiet point in time the check
// fails when `required`, and is left for the next wait otherwise.
inline void expect_terminal_shows_pc(PtyProcess& p, VideoReader& video, const fs::path& graphics,
                                     int timeout_ms = PtyProcess::kDefaultTimeoutMs,
                                     bool required = true) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (!wait_quiet(p, video, timeout_ms)) {
      if (required) ADD_FAILURE() << "no quiet point came: no program waits for a key";
      return;
    }
    const std::optional<std::string> faults = terminal_faults(p, video, graphics);
    if (!faults) continue;  // it woke meanwhile: look again at the next quiet point
    if (!faults->empty()) ADD_FAILURE() << *faults;
    return;
  }
}

// The check after every wait of `p` that succeeds, at the quiet point that follows it
// within kSettleMs (a wait that ends while a host program runs leaves the check for a
// later wait, and the test goes on at once as it would have).
inline void watch_terminal(PtyProcess& p, VideoReader& video, fs::path graphics) {
  static constexpr int kSettleMs = 300;
  p.set_after_wait([&p, &video, graphics] {
    expect_terminal_shows_pc(p, video, graphics, kSettleMs, /*required=*/false);
  });
}

}  // namespace kp::e2e
