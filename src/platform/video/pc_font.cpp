// PSF1 console font reader, glyphs indexed by code page 437 code.
#include "platform/video/pc_font.h"

#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>

#include "platform/core/cp437.h"
#include "platform/core/errors.h"

namespace kp {
namespace {

constexpr std::uint8_t kPsf1Magic0 = 0x36;
constexpr std::uint8_t kPsf1Magic1 = 0x04;
constexpr std::uint8_t kMode512 = 0x01;     // 512 glyphs instead of 256
constexpr std::uint8_t kModeHasTab = 0x02;  // a Unicode table follows the glyphs
constexpr std::uint8_t kModeHasSeq = 0x04;  // the table also holds combining sequences
constexpr std::uint16_t kSeparator = 0xFFFF;
constexpr std::uint16_t kSequenceStart = 0xFFFE;
// A PSF1 file is at most 4 + 512 * 255 bytes of glyphs plus its table.
constexpr std::size_t kMaxFontBytes = 1 << 20;

[[noreturn]] void bad_font(const std::string& why) {
  throw DosError(ErrorCode::DeviceIoError, "PC font: " + why);
}

}  // namespace

PcFont PcFont::load(const std::filesystem::path& path) {
  // gzread reads a plain file as it is, so an uncompressed .psf loads the same way.
  gzFile f = gzopen(path.c_str(), "rb");
  if (f == nullptr)
    throw DosError(ErrorCode::FileNotFound,
                   "PC font " + path.string() + ": " + std::strerror(errno != 0 ? errno : ENOENT));
  std::vector<std::uint8_t> bytes;
  std::uint8_t buf[16384];
  int n = 0;
  while ((n = gzread(f, buf, sizeof buf)) > 0) {
    bytes.insert(bytes.end(), buf, buf + n);
    if (bytes.size() > kMaxFontBytes) break;
  }
  const bool failed = n < 0;
  gzclose(f);
  if (failed) bad_font(path.string() + ": cannot be read (damaged or not a font)");
  if (bytes.size() > kMaxFontBytes) bad_font(path.string() + ": too large for a PSF1 font");
  return from_psf(bytes);
}

PcFont PcFont::from_psf(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 4 || bytes[0] != kPsf1Magic0 || bytes[1] != kPsf1Magic1)
    bad_font("not a PSF1 font");
  const std::uint8_t mode = bytes[2];
  const int height = bytes[3];
  if (height == 0) bad_font("glyph height 0");
  const std::size_t count = (mode & kMode512) ? 512 : 256;
  const std::size_t glyph_bytes = count * static_cast<std::size_t>(height);
  if (bytes.size() < 4 + glyph_bytes) bad_font("file ends inside the glyphs");

  PcFont font;
  font.height_ = height;
  font.glyphs_.assign(bytes.begin() + 4,
                      bytes.begin() + 4 + static_cast<std::ptrdiff_t>(glyph_bytes));
  font.glyphs_.resize(glyph_bytes + static_cast<std::size_t>(height), 0);  // the blank glyph
  const int blank = static_cast<int>(count);

  if ((mode & (kModeHasTab | kModeHasSeq)) == 0) {
    // No table: the glyphs are taken to be in code page 437 order.
    for (int c = 0; c < 256; ++c) font.index_[static_cast<std::size_t>(c)] = c;
    return font;
  }

  // The table lists, glyph after glyph, the code points each glyph shows, each list ended
  // by FFFF; FFFE starts combining sequences, which a single code point never needs.
  std::map<char32_t, int> by_code_point;
  std::size_t pos = 4 + glyph_bytes;
  for (int glyph = 0; glyph < static_cast<int>(count) && pos + 1 < bytes.size(); ++glyph) {
    bool in_sequence = false;
    while (pos + 1 < bytes.size()) {
      const auto u = static_cast<std::uint16_t>(bytes[pos] | (bytes[pos + 1] << 8));
      pos += 2;
      if (u == kSeparator) break;
      if (u == kSequenceStart) in_sequence = true;
      if (!in_sequence) by_code_point.emplace(u, glyph);  // the first glyph listed wins
    }
  }
  for (int c = 0; c < 256; ++c) {
    const char32_t u = cp437_to_unicode(static_cast<std::uint8_t>(c));
    auto it = by_code_point.find(u);
    if (it == by_code_point.end() && c == 0) it = by_code_point.find(U' ');
    font.index_[static_cast<std::size_t>(c)] = it != by_code_point.end() ? it->second : blank;
  }
  return font;
}

const PcFont& PcFont::shared_default() {
  static const PcFont font = load();
  return font;
}

std::span<const std::uint8_t> PcFont::glyph(std::uint8_t code) const {
  const auto h = static_cast<std::size_t>(height_);
  return std::span<const std::uint8_t>(glyphs_).subspan(static_cast<std::size_t>(index_[code]) * h,
                                                        h);
}

}  // namespace kp
