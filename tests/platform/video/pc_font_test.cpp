// The PC font: PSF1 files, plain or gzip-compressed, glyphs found by code page 437 code
// through the font's Unicode table.
#include "platform/video/pc_font.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <zlib.h>

#include <fstream>

#include "platform/core/errors.h"
#include "test_support.h"

namespace kp {
namespace {
using test::error_of;

// A 256-glyph font of height 2: glyph k has rows {k, 0xAA}, and a Unicode table built
// from `table` (glyph number -> list of 16-bit entries, FFFF appended).
std::vector<std::uint8_t> psf_with_table(const std::vector<std::vector<std::uint16_t>>& table) {
  std::vector<std::uint8_t> psf = {0x36, 0x04, 0x02, 2};
  for (int k = 0; k < 256; ++k) psf.insert(psf.end(), {static_cast<std::uint8_t>(k), 0xAA});
  for (int k = 0; k < 256; ++k) {
    if (static_cast<std::size_t>(k) < table.size())
      for (std::uint16_t u : table[static_cast<std::size_t>(k)])
        psf.insert(psf.end(),
                   {static_cast<std::uint8_t>(u & 0xFF), static_cast<std::uint8_t>(u >> 8)});
    psf.insert(psf.end(), {0xFF, 0xFF});
  }
  return psf;
}

using test::TempDir;

TEST(PcFont, GlyphsAreFoundThroughTheUnicodeTable) {
  const PcFont font = PcFont::from_psf(psf_with_table({
      {0x2588},               // glyph 0: full block, code 0xDB
      {'A', 0x0391},          // glyph 1: A (and Greek capital alpha)
      {0xFFFE, 'B', 0x0301},  // glyph 2: only a combining sequence with B
      {'a'},                  // glyph 3
      {'A'},                  // glyph 4: A again; the first glyph listed wins
  }));
  EXPECT_EQ(font.height(), 2);
  struct Case {
    std::uint8_t code;
    std::uint8_t first_row;  // the glyph number, 0 for the blank glyph
    std::uint8_t second_row;
  };
  for (const Case& c : {Case{0xDB, 0, 0xAA}, Case{'A', 1, 0xAA}, Case{'a', 3, 0xAA},
                        Case{'B', 0, 0}, Case{'z', 0, 0}, Case{0, 0, 0}}) {
    const auto g = font.glyph(c.code);
    ASSERT_EQ(g.size(), 2u);
    EXPECT_EQ(g[0], c.first_row) << int{c.code};
    EXPECT_EQ(g[1], c.second_row) << int{c.code};
  }
  EXPECT_TRUE(font.pixel('A', 7, 0));  // row 0 of glyph 1 is 0x01
  EXPECT_FALSE(font.pixel('A', 6, 0));
  EXPECT_TRUE(font.pixel('A', 0, 1));
}

TEST(PcFont, FontWithoutTableIsInCodePageOrder) {
  std::vector<std::uint8_t> psf = {0x36, 0x04, 0x01, 1};  // 512 glyphs, no table
  for (int k = 0; k < 512; ++k) psf.push_back(static_cast<std::uint8_t>(k * 3));
  const PcFont font = PcFont::from_psf(psf);
  EXPECT_EQ(font.glyph(10)[0], 30);
  EXPECT_EQ(font.glyph(200)[0], static_cast<std::uint8_t>(600));
}

TEST(PcFont, DamagedFontsAreErrors) {
  std::vector<std::uint8_t> good = psf_with_table({{'A'}});
  std::vector<std::uint8_t> cut(good.begin(), good.begin() + 300);
  std::vector<std::uint8_t> zero_height = {0x36, 0x04, 0x00, 0};
  std::vector<std::uint8_t> psf2 = {0x72, 0xb5, 0x4a, 0x86, 0, 0, 0, 0};
  for (const auto& bytes : {cut, zero_height, psf2, std::vector<std::uint8_t>{}})
    EXPECT_EQ(error_of([&] { PcFont::from_psf(bytes); }), ErrorCode::DeviceIoError);
  // A table cut short still gives a font: characters listed past its end show blank.
  const auto late = psf_with_table({{}, {}, {}, {}, {}, {'A'}, {'C'}});
  const std::vector<std::uint8_t> short_table(late.begin(), late.begin() + 4 + 512 + 12 + 2);
  EXPECT_EQ(PcFont::from_psf(late).glyph('A')[0], 5);
  EXPECT_EQ(PcFont::from_psf(short_table).glyph('A')[0], 5);
  EXPECT_EQ(PcFont::from_psf(short_table).glyph('C')[1], 0);
}

TEST(PcFont, LoadsPlainAndCompressedFilesAndNamesAMissingOne) {
  TempDir dir;
  const auto psf = psf_with_table({{'Q'}});
  {
    std::ofstream(dir / "plain.psf", std::ios::binary)
        .write(reinterpret_cast<const char*>(psf.data()), static_cast<std::streamsize>(psf.size()));
    gzFile gz = gzopen((dir / "packed.psf.gz").c_str(), "wb");
    ASSERT_NE(gz, nullptr);
    gzwrite(gz, psf.data(), static_cast<unsigned>(psf.size()));
    gzclose(gz);
  }
  for (const char* name : {"plain.psf", "packed.psf.gz"}) {
    const PcFont font = PcFont::load(dir / name);
    EXPECT_EQ(font.glyph('Q')[1], 0xAA) << name;
  }
  try {
    PcFont::load(dir / "none.psf.gz");
    FAIL() << "a missing font loaded";
  } catch (const DosError& e) {
    EXPECT_EQ(e.code(), ErrorCode::FileNotFound);
    EXPECT_NE(std::string(e.what()).find("none.psf.gz"), std::string::npos) << e.what();
  }
  std::ofstream(dir / "text.psf") << "not a font at all";
  EXPECT_EQ(error_of([&] { PcFont::load(dir / "text.psf"); }), ErrorCode::DeviceIoError);
}

TEST(PcFont, DefaultFontHasThePcShapes) {
  const PcFont& font = PcFont::shared_default();
  ASSERT_EQ(font.height(), 16);
  auto rows_equal = [&](std::uint8_t code, std::uint8_t value, int from, int to) {
    for (int y = from; y < to; ++y)
      if (font.glyph(code)[static_cast<std::size_t>(y)] != value) return false;
    return true;
  };
  EXPECT_TRUE(rows_equal(0xDB, 0xFF, 0, 16)) << "full block";
  EXPECT_TRUE(rows_equal(0xDF, 0xFF, 0, 7)) << "upper half block";
  EXPECT_TRUE(rows_equal(0xDF, 0x00, 8, 16));
  EXPECT_TRUE(rows_equal(' ', 0, 0, 16));
  EXPECT_TRUE(rows_equal(0, 0, 0, 16));
  const std::uint8_t bar = font.glyph(0xB3)[0];  // the vertical box line runs the full height
  EXPECT_NE(bar, 0);
  EXPECT_TRUE(rows_equal(0xB3, bar, 0, 16));
  EXPECT_FALSE(rows_equal(1, 0, 0, 16)) << "code 1 is the smiley, not a blank control code";
  EXPECT_FALSE(rows_equal(0x7F, 0, 0, 16)) << "the house";
  const auto a = font.glyph('A'), b = font.glyph('B');
  EXPECT_FALSE(std::equal(a.begin(), a.end(), b.begin()));
}

}  // namespace
}  // namespace kp
