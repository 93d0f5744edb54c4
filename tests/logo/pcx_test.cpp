// The start picture's decoder and program: header checks, palette, run-length decoding
// into the 320x200 framebuffer on files our encoder wrote, files an independent encoder
// (ImageMagick) wrote, and damaged ones; the program's marker, refusal and key wait.
#include "logo/pcx.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "data/settings.h"
#include "logo/picture_display.h"
#include "logo/start_picture.h"
#include "platform/core/clock.h"
#include "platform/core/key_code.h"
#include "platform/core/video_memory.h"
#include "platform/dos/host_dos.h"
#include "platform/terminal/input_source.h"
#include "platform/terminal/keyboard.h"
#include "platform/video/graphics.h"
#include "platform/video/screen.h"
#include "test_support.h"
#include "tests/screen_text.h"

namespace kp {
namespace {
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

// A header of an 8-bit picture with the given corners, and the rest of a file.
Bytes header(int xmin, int ymin, int xmax, int ymax, std::uint8_t maker = 10,
             std::uint8_t version = 5, int bytes_per_line = -1) {
  Bytes h(128, 0);
  h[0] = maker;
  h[1] = version;
  h[2] = 1;
  h[3] = 8;
  auto put = [&](int at, int v) {
    h[at] = static_cast<std::uint8_t>(v & 0xFF);
    h[at + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
  };
  put(4, xmin);
  put(6, ymin);
  put(8, xmax);
  put(10, ymax);
  h[65] = 1;
  put(66, bytes_per_line >= 0 ? bytes_per_line : xmax - xmin + 1);
  return h;
}
Bytes file_of(Bytes head, const Bytes& data, std::uint8_t palette_byte = 0) {
  head.insert(head.end(), data.begin(), data.end());
  head.insert(head.end(), 768, palette_byte);
  return head;
}

std::vector<std::uint8_t> decode(const Bytes& file, std::size_t* written = nullptr) {
  std::vector<std::uint8_t> frame(320 * 200, 0xEE);
  const auto h = parse_pcx_header(file);
  EXPECT_TRUE(h.has_value());
  const std::size_t n = decode_pcx_pixels(*h, file, frame, 320);
  if (written) *written = n;
  return frame;
}

TEST(PcxDecode, RunsAndSinglesGoLineByLineWithinThePicture) {
  // 3x2: a run of three 7s, then 1 2 as singles and a run byte holding a value with the
  // top bits set (0xC1 0xC5 = one pixel of colour 0xC5).
  const Bytes file = file_of(header(0, 0, 2, 1), {0xC3, 7, 1, 2, 0xC1, 0xC5});
  std::size_t n = 0;
  const auto frame = decode(file, &n);
  EXPECT_EQ(n, 6u);
  EXPECT_EQ((Bytes{frame[0], frame[1], frame[2]}), (Bytes{7, 7, 7}));
  EXPECT_EQ((Bytes{frame[320], frame[321], frame[322]}), (Bytes{1, 2, 0xC5}));
  EXPECT_EQ(frame[3], 0xEE);  // nothing past the picture's width
}

TEST(PcxDecode, DamagedDataNeverWritesOutsideThePicture) {
  struct Case {
    const char* what;
    Bytes file;
    std::size_t written;
  } cases[] = {
      {"a run past the picture", file_of(header(0, 0, 1, 0), {0xFF, 9}), 2},
      {"a run byte without its value", file_of(header(0, 0, 3, 0), {5, 0xC4}), 1},
      {"data that ends early", file_of(header(0, 0, 99, 99), {0xC2, 1}), 2},
      {"corners the wrong way round", file_of(header(10, 10, 0, 0), {0xC2, 1}), 0},
      {"absurd sizes cut to the frame", file_of(header(0, 0, 65535, 65535, 10, 5, 0), {0xFF, 3}),
       63},
      {"no data before the palette", file_of(header(0, 0, 319, 199), {}), 0},
      {"a line length shorter than the width",
       file_of(header(0, 0, 3, 1, 10, 5, 1), {1, 2, 3, 4, 5}), 5},
  };
  for (const auto& c : cases) {
    std::size_t n = 0;
    decode(c.file, &n);
    EXPECT_EQ(n, c.written) << c.what;
  }
  // Shorter than a header: no header at all; shorter than the palette: no palette.
  EXPECT_FALSE(parse_pcx_header(Bytes(127, 10)).has_value());
  EXPECT_FALSE(pcx_palette(Bytes(767, 0)).has_value());
}

TEST(PcxDecode, PaletteIsDividedByFourAndHeaderChecksNeedOneMatch) {
  Bytes file = file_of(header(0, 0, 0, 0), {1});
  file[file.size() - 768 + 3] = 255;
  file[file.size() - 768 + 4] = 128;
  file[file.size() - 768 + 5] = 3;
  const auto pal = pcx_palette(file);
  ASSERT_TRUE(pal);
  EXPECT_EQ((*pal)[1], (Rgb6{63, 32, 0}));
  EXPECT_TRUE(parse_pcx_header(header(0, 0, 1, 1, 10, 3))->recognised());
  EXPECT_TRUE(parse_pcx_header(header(0, 0, 1, 1, 0, 5))->recognised());
  EXPECT_FALSE(parse_pcx_header(header(0, 0, 1, 1, 0, 3))->recognised());
  EXPECT_TRUE(parse_pcx_header(header(0, 0, 319, 199))->fits_mode13());
  EXPECT_FALSE(parse_pcx_header(header(0, 0, 320, 199))->fits_mode13());
}

TEST(PcxDecode, OurEncoderRoundTripsTheStartPicture) {
  const StartPicture p = draw_start_picture();
  const Bytes file = bytes_of(start_picture_file());
  std::size_t n = 0;
  const auto frame = decode(file, &n);
  EXPECT_EQ(n, 320u * 200u);
  EXPECT_EQ(frame, p.pixels);
  const auto pal = pcx_palette(file);
  EXPECT_EQ((*pal)[2], (Rgb6{static_cast<std::uint8_t>(p.palette[2].r / 4),
                             static_cast<std::uint8_t>(p.palette[2].g / 4),
                             static_cast<std::uint8_t>(p.palette[2].b / 4)}));
  // A picture of many colours: the generator is no flat fill.
  std::vector<bool> used(256);
  for (auto v : frame) used[v] = true;
  EXPECT_GT(std::count(used.begin(), used.end(), true), 100);
}

// ImageMagick writes an 8-bit PCX of a picture whose pixels we know from its own text
// dump; the decoder must give the same colours at the same places.
TEST(PcxDecode, FilesOfAnIndependentEncoderDecodeToTheirPixels) {
  if (std::system("convert -version 2>/dev/null | grep -q ImageMagick") != 0)
    GTEST_SKIP() << "ImageMagick's convert is missing (Debian package imagemagick)";
  test::TempDir tmp;
  for (const char* size : {"320x200", "7x5"}) {
    const fs::path pcx = tmp / (std::string(size) + ".pcx");
    const fs::path txt = tmp / (std::string(size) + ".txt");
    const std::string make =
        std::string("convert -size ") + size +
        " plasma:fractal -seed 7 -colors 200 -type Palette PCX:" + pcx.string() + " && convert " +
        pcx.string() + " -depth 8 txt:" + txt.string();
    ASSERT_EQ(std::system(make.c_str()), 0) << make;
    const Bytes file = bytes_of(test::slurp(pcx));
    const auto h = parse_pcx_header(file);
    ASSERT_TRUE(h);
    ASSERT_EQ(h->bits_per_pixel, 8);
    const auto frame = decode(file);
    const auto pal = pcx_palette(file);
    std::ifstream in(txt);
    std::string line;
    std::getline(in, line);  // the header line
    int checked = 0;
    while (std::getline(in, line)) {
      int x = 0, y = 0, r = 0, g = 0, b = 0;
      if (std::sscanf(line.c_str(), "%d,%d: (%d,%d,%d", &x, &y, &r, &g, &b) != 5) continue;
      const Rgb6 got = (*pal)[frame[static_cast<std::size_t>(y * 320 + x)]];
      ASSERT_EQ(got, (Rgb6{static_cast<std::uint8_t>(r / 4), static_cast<std::uint8_t>(g / 4),
                           static_cast<std::uint8_t>(b / 4)}))
          << size << " at " << x << "," << y;
      ++checked;
    }
    EXPECT_GT(checked, 0) << size;
  }
}

// The picture program on headless devices over drive C:.
class PictureProgramTest : public ::testing::Test {
 protected:
  void put(const std::string& name, const Bytes& b) {
    std::ofstream(tmp_ / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  }
  PictureOutcome show() { return show_start_picture(*dos_, screen_, graphics_, keyboard_); }

  test::TempDir tmp_;
  FakeClock clock_;
  std::unique_ptr<Dos> dos_ = make_test_dos(tmp_.path(), clock_);
  std::unique_ptr<VideoMemory> video_ = VideoMemory::in_process();
  Screen screen_{*video_, nullptr};
  ScriptedInputSource script_{clock_};
  Keyboard keyboard_{script_, clock_};
  Graphics graphics_{video_.get()};
};

TEST_F(PictureProgramTest, ShowsOnceWaitsForAKeyAndSetsTheMarker) {
  put("KPS1.DAT", bytes_of(start_picture_file()));
  int mode_seen = -1;
  std::uint8_t corner = 0;
  keyboard_.set_before_wait([&] {
    mode_seen = graphics_.mode();
    if (graphics_.in_graphics()) corner = graphics_.pixels()[0];
  });
  script_.push_key("x");
  EXPECT_EQ(show(), PictureOutcome::Shown);
  EXPECT_EQ(mode_seen, 13);
  EXPECT_EQ(corner, draw_start_picture().pixels[0]);
  EXPECT_FALSE(graphics_.in_graphics());
  EXPECT_EQ(read_kp1_dat(*dos_), 1);
  // Marked: the next run ends at once, leaving the mode and the screen alone.
  screen_.print("kept");
  EXPECT_EQ(show(), PictureOutcome::AlreadyShown);
  EXPECT_EQ(test::ScreenText(video_->state()).row(1), "kept");
  // Without the marker it shows again (a version byte of 3 is still a picture).
  Bytes file = bytes_of(start_picture_file());
  file[1] = 3;
  put("KPS1.DAT", file);
  dos_->kill("KP1.DAT");
  script_.push_key("x");
  EXPECT_EQ(show(), PictureOutcome::Shown);
}

TEST_F(PictureProgramTest, RefusesTooBigAndEndsOnAClearScreenForBadFiles) {
  put("KPS1.DAT", file_of(header(0, 0, 320, 199), {1}));
  EXPECT_EQ(show(), PictureOutcome::TooBig);
  EXPECT_EQ(test::ScreenText(video_->state()).row(1), kTooBigText);
  EXPECT_EQ(read_kp1_dat(*dos_), 0);
  EXPECT_FALSE(graphics_.in_graphics());

  put("KPS1.DAT", Bytes(100, 10));  // shorter than a header
  EXPECT_EQ(show(), PictureOutcome::Failed);
  dos_->kill("KPS1.DAT");
  EXPECT_EQ(show(), PictureOutcome::Failed);
  EXPECT_FALSE(fs::exists(tmp_ / "KPS1.DAT"));  // a missing picture is not created
  put("KPS1.DAT", Bytes(200, 0));               // neither maker nor version
  EXPECT_EQ(show(), PictureOutcome::NotAPicture);
  EXPECT_EQ(read_kp1_dat(*dos_), 0);
}

}  // namespace
}  // namespace kp
