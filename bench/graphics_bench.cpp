// Graphics figures: time of the drawing primitives, and bytes and time of the terminal
// frames for a full redraw, a saver-like step (a ring of circles moved by a few pixels)
// and an idle present, in truecolour, in the 256-colour set and in sixteen colours.
#include <chrono>
#include <cstdio>
#include <string>

#include "platform/video/graphics.h"
#include "platform/video/graphics_renderer.h"

namespace {

// Stands in for a terminal so that only the renderer's output is measured: raw bytes are added up
// and dropped, and nothing reaches a real screen. The count is public because main sets it back to
// zero between phases.
class CountingTerminal final : public kp::TerminalOutput {
 public:
  explicit CountingTerminal(kp::TermSize size) : size_(size) {}
  void present(kp::VideoState&) override {}
  void write_raw(std::string_view bytes) override { bytes_ += bytes.size(); }
  kp::TermSize size() const override { return size_; }
  std::size_t bytes_ = 0;

 private:
  kp::TermSize size_;
};

// Passes the call index to f so the work can vary from call to call, then divides the whole
// elapsed time by n, which must not be zero. There is no warm-up call.
template <typename F>
double micros_per_call(int n, F&& f) {
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < n; ++i) f(i);
  const auto t1 = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::micro>(t1 - t0).count() / n;
}

// Drawing again at the same x and y in colour 0 erases the ring, so both shapes must depend on
// nothing but the arguments.
void draw_ring(kp::Graphics& g, int x, int y, int colour) {
  g.circle(x + 20, y + 5, 45, colour);
  g.line(x, y, x + 10, y + 12, colour);
}

}  // namespace

int main() {
  kp::Graphics g;
  g.set_mode(kp::GraphicsMode::Vga640x480);
  std::printf("%-34s %12s\n", "drawing (640x480)", "us/call");
  std::printf("%-34s %12.2f\n", "line 640 px", micros_per_call(2000, [&](int i) {
                g.line(0, i % 480, 639, 479 - i % 480, i & 15);
              }));
  std::printf("%-34s %12.2f\n", "circle r 45",
              micros_per_call(2000, [&](int i) { g.circle(320, 240, 45, i & 15); }));
  std::printf("%-34s %12.2f\n", "filled circle r 100",
              micros_per_call(2000, [&](int i) { g.filled_circle(320, 240, 100, i & 15); }));
  std::printf("%-34s %12.2f\n", "filled box full screen",
              micros_per_call(500, [&](int i) { g.filled_box(0, 0, 639, 479, i & 15); }));
  std::printf("%-34s %12.2f\n", "paint band 434x231 around window",
              micros_per_call(200, [&](int i) {
                // Clearing is part of the timed work: a fill left from the previous call would
                // otherwise cover the start point of the next one. The figure therefore includes
                // cls and both boxes.
                g.cls();
                g.box(130, 185, 461, 298, 1);
                g.box(78, 128, 512, 358, 1);
                g.paint(80, 130, 1 + (i & 1), 1);
              }));

  std::printf("\n%-10s %-9s %-12s %12s %12s\n", "terminal", "colours", "frame", "bytes", "us");
  for (kp::TermSize size : {kp::TermSize{24, 80}, kp::TermSize{60, 200}}) {
    for (kp::ColourMode mode :
         {kp::ColourMode::TrueColour, kp::ColourMode::Colour256, kp::ColourMode::Ansi16}) {
      char term[32];
      std::snprintf(term, sizeof term, "%dx%d", size.cols, size.rows);
      const char* colours = mode == kp::ColourMode::TrueColour  ? "24-bit"
                            : mode == kp::ColourMode::Colour256 ? "256"
                                                                : "16";
      // Full redraw of a busy screen: concentric filled circles in every colour.
      g.set_mode(kp::GraphicsMode::Vga640x480);
      // The largest disc comes first, so each smaller one leaves a band 6 pixels wide visible.
      // Growing radii would end with one plain disc.
      for (int r = 300; r > 0; r -= 6) g.filled_circle(320, 240, r, r / 6);
      CountingTerminal out(size);
      kp::GraphicsRenderer renderer(g, out, mode);
      double us = micros_per_call(20, [&](int) {
        renderer.force_full_redraw();
        renderer.present();
      });
      std::printf("%-10s %-9s %-12s %12zu %12.0f\n", term, colours, "full", out.bytes_ / 20, us);
      // A saver step: one ring erased, one drawn a pixel further on.
      g.cls();
      out.bytes_ = 0;
      // Sends the cleared screen now, so that wiping the discs is not charged to the first saver
      // step.
      renderer.present();
      out.bytes_ = 0;
      us = micros_per_call(200, [&](int i) {
        // Step i draws at 101 + i, which is where step i + 1 erases. The drawing colour runs from
        // 1 to 14, never the erasing 0.
        draw_ring(g, 100 + i, 100 + i, 0);
        draw_ring(g, 101 + i, 101 + i, 1 + i % 14);
        renderer.present_if_changed();
      });
      std::printf("%-10s %-9s %-12s %12zu %12.0f\n", term, colours, "saver step", out.bytes_ / 200,
                  us);
      out.bytes_ = 0;
      us = micros_per_call(1000, [&](int) { renderer.present_if_changed(); });
      // The division is in whole bytes, so a total below 1000 prints as 0.
      std::printf("%-10s %-9s %-12s %12zu %12.3f\n", term, colours, "idle", out.bytes_ / 1000, us);
    }
  }
  return 0;
}
