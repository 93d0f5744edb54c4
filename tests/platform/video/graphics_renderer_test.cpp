// The graphics framebuffer on the terminal: scaling to half-block cells, colours in
// truecolour and in the sixteen ANSI colours, and sending only what changed.
#include "platform/video/graphics_renderer.h"

#include <gtest/gtest.h>

#include <string>

namespace kp {
namespace {

class FakeTerminal final : public TerminalOutput {
 public:
  void present(VideoState&) override {}
  void write_raw(std::string_view bytes) override { bytes_ += bytes; }
  TermSize size() const override { return size_; }
  std::string take() { return std::exchange(bytes_, {}); }
  TermSize size_{24, 80};

 private:
  std::string bytes_;
};

constexpr std::string_view kHalf = "\xE2\x96\x80";

std::size_t count(const std::string& s, std::string_view what) {
  std::size_t n = 0;
  for (auto p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
  return n;
}

class RendererTest : public ::testing::Test {
 protected:
  void SetUp() override { g.set_mode(GraphicsMode::Vga640x480); }
  const GraphicsRenderer::TermCell& cell(const GraphicsRenderer& r, int row, int col) {
    return r.last_frame()[static_cast<std::size_t>((row - 1) * r.last_size().cols + (col - 1))];
  }
  Graphics g;
  FakeTerminal term;
};

TEST_F(RendererTest, UnchangedFrameSendsNothing) {
  GraphicsRenderer r(g, term, ColourMode::TrueColour);
  g.filled_circle(320, 240, 100, 14);
  EXPECT_GT(r.present(), 0u);
  term.take();
  EXPECT_EQ(r.present_if_changed(), 0u);
  EXPECT_EQ(r.present(), 0u) << "a resampled identical frame differs in no cell";
  g.pset(320, 240, 14);  // drawn again in the same colour: nothing to send
  EXPECT_EQ(r.present_if_changed(), 0u);
  EXPECT_TRUE(term.take().empty());
}

TEST_F(RendererTest, BackInTextTheFrameIsErasedOnce) {
  GraphicsRenderer r(g, term, ColourMode::TrueColour);
  g.filled_box(0, 0, 639, 479, 4);
  r.present();
  term.take();
  g.set_mode(GraphicsMode::Text);
  r.present();
  EXPECT_EQ(term.take(), "\x1b[0m\x1b[2J");
  EXPECT_EQ(r.present(), 0u);  // the text screen draws itself from here
  EXPECT_TRUE(term.take().empty());
}

TEST_F(RendererTest, FirstFrameUsesTheWholeTerminal) {
  g.filled_box(0, 0, 639, 479, 1);
  GraphicsRenderer r(g, term, ColourMode::Ansi16);
  const std::size_t n = r.present();
  const std::string bytes = term.take();
  EXPECT_EQ(n, bytes.size());
  ASSERT_EQ(r.last_frame().size(), 24u * 80u);
  for (const auto& c : r.last_frame()) {
    EXPECT_EQ(c.upper, 4u) << "PC blue is ANSI 4";
    EXPECT_EQ(c.lower, 4u);
  }
  // One colour everywhere: one colour change, then spaces.
  EXPECT_EQ(count(bytes, "\x1b[44m"), 1u);
  EXPECT_EQ(count(bytes, " "), 24u * 80u);
  EXPECT_EQ(bytes.find("\x1b[1;1H"), bytes.find("\x1b[?25l") + 6) << "starts at the top left";
  EXPECT_EQ(bytes.substr(bytes.size() - 4), "\x1b[0m");
}

TEST_F(RendererTest, UpperAndLowerPixelsAreForegroundAndBackground) {
  term.size_ = TermSize{1, 2};
  g.filled_box(0, 0, 319, 239, 4);     // red over
  g.filled_box(0, 240, 319, 479, 2);   // green, left cell
  g.filled_box(320, 0, 639, 479, 14);  // yellow both halves, right cell
  GraphicsRenderer r(g, term, ColourMode::Ansi16);
  r.present();
  const std::string bytes = term.take();
  EXPECT_EQ(cell(r, 1, 1).upper, 1u);  // PC red 4 is ANSI 1
  EXPECT_EQ(cell(r, 1, 1).lower, 2u);
  EXPECT_EQ(cell(r, 1, 2).upper, 11u);  // PC yellow 14 is ANSI bright 3
  EXPECT_NE(bytes.find("\x1b[31;42m" + std::string(kHalf)), std::string::npos) << bytes;
  EXPECT_NE(bytes.find("\x1b[103m "), std::string::npos) << bytes;

  GraphicsRenderer tc(g, term, ColourMode::TrueColour);
  tc.present();
  const std::string tbytes = term.take();
  EXPECT_EQ(cell(tc, 1, 1).upper, 0xAA0000u);
  EXPECT_NE(tbytes.find("\x1b[38;2;170;0;0;48;2;0;170;0m" + std::string(kHalf)), std::string::npos)
      << tbytes;
  EXPECT_NE(tbytes.find("\x1b[48;2;255;255;85m "), std::string::npos) << tbytes;

  // On a 256-colour terminal the cube's nearest colours, which colour themes leave alone:
  // red (170,0,0) is 124 (175,0,0), green 34 (0,175,0), yellow (255,255,85) 227.
  GraphicsRenderer c256(g, term, ColourMode::Colour256);
  c256.present();
  const std::string cbytes = term.take();
  EXPECT_EQ(cell(c256, 1, 1).upper, 124u);
  EXPECT_EQ(cell(c256, 1, 1).lower, 34u);
  EXPECT_NE(cbytes.find("\x1b[38;5;124;48;5;34m" + std::string(kHalf)), std::string::npos)
      << cbytes;
  EXPECT_NE(cbytes.find("\x1b[48;5;227m "), std::string::npos) << cbytes;
}

TEST_F(RendererTest, OnePixelChangeSendsOneCell) {
  GraphicsRenderer r(g, term, ColourMode::TrueColour);
  r.present();
  term.take();
  g.pset(100, 110, 12);  // column 100/8 + 1 = 13; pixel row 110*48/480 = 11: row 6, lower
  const std::size_t n = r.present_if_changed();
  const std::string bytes = term.take();
  EXPECT_EQ(n, bytes.size());
  EXPECT_EQ(bytes, "\x1b[6;13H\x1b[38;2;0;0;0;48;2;255;85;85m" + std::string(kHalf) + "\x1b[0m");
  EXPECT_EQ(cell(r, 6, 13).lower, 0xFF5555u);
  EXPECT_EQ(cell(r, 6, 13).upper, 0u);
}

TEST_F(RendererTest, ThinLinesStayVisibleWhenScaledDown) {
  g.line(0, 0, 639, 0, 15);
  g.line(3, 0, 3, 479, 10);
  GraphicsRenderer r(g, term, ColourMode::Ansi16);
  r.present();
  for (int col = 2; col <= 80; ++col) EXPECT_EQ(cell(r, 1, col).upper, 15u) << col;
  for (int row = 2; row <= 24; ++row) {
    EXPECT_EQ(cell(r, row, 1).upper, 10u) << row;
    EXPECT_EQ(cell(r, row, 1).lower, 10u) << row;
    EXPECT_EQ(cell(r, row, 2).upper, 0u) << row;
  }
}

TEST_F(RendererTest, PicturesShowTheAverageColour) {
  g.set_mode(GraphicsMode::Vga320x200);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) g.pset(x, y, (x + y) % 2 ? 15 : 0);
  term.size_ = TermSize{50, 160};  // 2x2 pixels a terminal pixel
  GraphicsRenderer r(g, term, ColourMode::TrueColour);
  r.present();
  EXPECT_EQ(cell(r, 10, 10).upper, 0x808080u);
  r.set_colour_mode(ColourMode::Ansi16);
  r.present();
  EXPECT_EQ(cell(r, 10, 10).upper, 7u) << "nearest of the sixteen colours: light grey";
}

TEST_F(RendererTest, LargerTerminalThanTheModeRepeatsPixels) {
  g.set_mode(GraphicsMode::Vga320x200);
  g.pset(319, 199, 40);
  term.size_ = TermSize{150, 400};
  GraphicsRenderer r(g, term, ColourMode::TrueColour);
  r.present();
  EXPECT_EQ(cell(r, 150, 400).lower, 0xFF0000u);
  EXPECT_EQ(cell(r, 1, 1).upper, 0u);
}

TEST_F(RendererTest, ResizeModeChangeAndForcedRedrawSendEverything) {
  GraphicsRenderer r(g, term, ColourMode::Ansi16);
  r.present();
  const std::size_t full = term.take().size();
  EXPECT_EQ(r.present_if_changed(), 0u);

  r.force_full_redraw();
  EXPECT_EQ(r.present_if_changed(), full);
  term.take();

  term.size_ = TermSize{30, 100};
  EXPECT_GT(r.present_if_changed(), full);
  EXPECT_EQ(r.last_frame().size(), 3000u);
  term.take();

  g.set_mode(GraphicsMode::Vga640x480);  // same (blank) picture, but the mode was set
  EXPECT_GT(r.present_if_changed(), 0u);
  term.take();

  g.set_mode(GraphicsMode::Text);
  EXPECT_EQ(r.present_if_changed(), 8u);  // the frame erased, once
  EXPECT_EQ(r.present(), 0u);
  g.set_mode(GraphicsMode::Vga640x480);
  EXPECT_GT(r.present_if_changed(), 0u) << "the text screen was shown in between";
}

TEST_F(RendererTest, PaletteChangeRedrawsTheCellsOfThatColour) {
  g.filled_box(0, 0, 7, 19, 3);  // exactly terminal cell (1, 1)
  GraphicsRenderer r(g, term, ColourMode::TrueColour);
  r.present();
  term.take();
  g.set_palette(3, Rgb6{63, 0, 0});
  r.present_if_changed();
  const std::string bytes = term.take();
  EXPECT_EQ(bytes, "\x1b[1;1H\x1b[48;2;255;0;0m \x1b[0m");
}

}  // namespace
}  // namespace kp
