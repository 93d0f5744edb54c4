// PNG pictures: encoded images decode back to the same pixels, and the pictures of the
// graphics and text screens show what the screens hold.
#include "platform/video/png_writer.h"

#include <gtest/gtest.h>
#include <png.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>

#include "platform/core/errors.h"
#include "platform/video/pc_font.h"
#include "test_support.h"

namespace kp {
namespace {
using test::error_of;

struct Decoded {
  int width = 0;
  int height = 0;
  bool colour_mapped = false;  // stored with a palette
  std::vector<std::uint8_t> rgb;
  Rgb at(int x, int y) const {
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
    return Rgb{rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};

Decoded decode(const std::vector<std::uint8_t>& png) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  EXPECT_TRUE(png_image_begin_read_from_memory(&image, png.data(), png.size())) << image.message;
  Decoded d;
  d.width = static_cast<int>(image.width);
  d.height = static_cast<int>(image.height);
  d.colour_mapped = (image.format & PNG_FORMAT_FLAG_COLORMAP) != 0;
  image.format = PNG_FORMAT_RGB;
  d.rgb.resize(PNG_IMAGE_SIZE(image));
  EXPECT_TRUE(png_image_finish_read(&image, nullptr, d.rgb.data(), 0, nullptr)) << image.message;
  return d;
}

std::vector<std::uint8_t> read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using test::TempDir;

TEST(PngWriter, RgbImageRoundTrips) {
  RgbImage img{7, 3, {}};
  for (int i = 0; i < 21; ++i)
    img.rgb.insert(img.rgb.end(),
                   {static_cast<std::uint8_t>(i * 12), static_cast<std::uint8_t>(255 - i),
                    static_cast<std::uint8_t>(i * i)});
  const Decoded d = decode(PngWriter::encode(img));
  EXPECT_EQ(d.width, 7);
  EXPECT_EQ(d.height, 3);
  EXPECT_EQ(d.rgb, img.rgb);
}

TEST(PngWriter, IndexedImageRoundTripsWithItsPalette) {
  IndexedImage img{4,
                   2,
                   {0, 1, 2, 3, 4, 4, 3, 0},
                   {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {1, 2, 3}, {250, 251, 252}}};
  const Decoded d = decode(PngWriter::encode(img));
  EXPECT_TRUE(d.colour_mapped);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ(d.at(x, y), img.palette[img.pixels[static_cast<std::size_t>(y * 4 + x)]])
          << x << "," << y;
}

TEST(PngWriter, ImagesThatDoNotAddUpAreRefused) {
  const std::vector<RgbImage> rgb = {
      {0, 0, {}}, {2, 2, std::vector<std::uint8_t>(11)}, {-1, 3, {}}};
  for (const auto& img : rgb)
    EXPECT_EQ(error_of([&] { PngWriter::encode(img); }), ErrorCode::IllegalFunctionCall);
  const std::vector<IndexedImage> indexed = {
      {2, 1, {0, 1}, {{0, 0, 0}}},         // pixel 1 past a one-entry palette
      {2, 1, {0, 0}, {}},                  // no palette
      {2, 1, {0}, {{0, 0, 0}}},            // too few pixels
      {1, 1, {0}, std::vector<Rgb>(257)},  // palette too long
  };
  for (const auto& img : indexed)
    EXPECT_EQ(error_of([&] { PngWriter::encode(img); }), ErrorCode::IllegalFunctionCall);
}

TEST(PngWriter, FileErrorsAreDosErrorsAndLeaveNoDebris) {
  TempDir dir;
  const IndexedImage img{1, 1, {0}, {{9, 9, 9}}};
  EXPECT_EQ(error_of([&] { PngWriter::write_file(dir.path() / "no" / "x.png", img); }),
            ErrorCode::PathNotFound);
  std::filesystem::create_directory(dir.path() / "taken");
  std::ofstream(dir.path() / "taken" / "keep") << "x";
  EXPECT_NE(error_of([&] { PngWriter::write_file(dir.path() / "taken", img); }), ErrorCode::None);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1)
      << "no temporary file is left behind";
  PngWriter::write_file(dir.path() / "ok.png", img);
  EXPECT_EQ(decode(read_file(dir.path() / "ok.png")).at(0, 0), (Rgb{9, 9, 9}));
}

TEST(PngWriter, GraphicsPictureHasTheModesPixelsAndPalette) {
  TempDir dir;
  Graphics g;
  g.set_mode(GraphicsMode::Vga320x200);
  g.set_palette(77, Rgb6{63, 32, 1});
  g.filled_box(10, 20, 30, 40, 77);
  g.line(0, 199, 319, 0, 40);
  export_graphics_png(g, dir.path() / "g.png");
  const Decoded d = decode(read_file(dir.path() / "g.png"));
  ASSERT_EQ(d.width, 320);
  ASSERT_EQ(d.height, 200);
  EXPECT_TRUE(d.colour_mapped);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x)
      ASSERT_EQ(d.at(x, y), g.colour_rgb(g.point(x, y))) << x << "," << y;
  EXPECT_EQ(d.at(20, 30), (Rgb{255, 130, 4}));

  g.set_mode(GraphicsMode::Mono640x200);
  g.pset(639, 199, 15);
  const Decoded mono = decode(PngWriter::encode(graphics_image(g)));
  EXPECT_EQ(mono.width, 640);
  EXPECT_EQ(mono.at(639, 199), (Rgb{255, 255, 255}));
  EXPECT_EQ(mono.at(0, 0), (Rgb{0, 0, 0}));

  g.set_mode(GraphicsMode::Text);
  EXPECT_EQ(error_of([&] { export_graphics_png(g, dir.path() / "t.png"); }),
            ErrorCode::IllegalFunctionCall);
}

TEST(PngWriter, TextPictureDrawsEachCellWithTheFontAndPcColours) {
  TempDir dir;
  const PcFont& font = PcFont::shared_default();
  auto vs = std::make_unique<VideoState>();
  reset_video_state(*vs);
  vs->cells[0][0] = Cell{'A', 0x1E};     // yellow on blue
  vs->cells[24][79] = Cell{0xB3, 0x9C};  // blinking light red on blue: shown steady
  vs->cells[1][0] = Cell{0xDB, 0x70};    // but unknown: blank
  vs->known[1][0] = 0;
  export_text_png(*vs, dir.path() / "t.png", font);
  const Decoded d = decode(read_file(dir.path() / "t.png"));
  ASSERT_EQ(d.width, 640);
  ASSERT_EQ(d.height, 400);
  const auto& pc = pc_palette16();
  auto check_cell = [&](int row, int col, std::uint8_t ch, int fg, int bg) {
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 8; ++x) {
        const Rgb want = to_rgb(pc[static_cast<std::size_t>(font.pixel(ch, x, y) ? fg : bg)]);
        ASSERT_EQ(d.at((col - 1) * 8 + x, (row - 1) * 16 + y), want)
            << "cell " << row << "," << col << " pixel " << x << "," << y;
      }
  };
  check_cell(1, 1, 'A', 14, 1);
  check_cell(25, 80, 0xB3, 12, 1);
  check_cell(2, 1, ' ', 7, 0);
  check_cell(12, 40, ' ', 7, 0);
}

}  // namespace
}  // namespace kp
