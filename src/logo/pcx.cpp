// PCX header, palette, run-length decoding and encoding.
#include "logo/pcx.h"

#include <algorithm>

namespace kp {

namespace {

std::int32_t le16_at(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::int32_t>(b[at] | (b[at + 1] << 8));
}

void put_le16(std::string& out, int v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}

}  // namespace

std::optional<PcxHeader> parse_pcx_header(std::span<const std::uint8_t> file) {
  if (file.size() < kPcxHeaderBytes) return std::nullopt;
  PcxHeader h;
  h.manufacturer = file[0];
  h.version = file[1];
  h.bits_per_pixel = file[3];
  h.xmin = le16_at(file, 4);
  h.ymin = le16_at(file, 6);
  h.xmax = le16_at(file, 8);
  h.ymax = le16_at(file, 10);
  h.planes = file[65];
  h.bytes_per_line = le16_at(file, 66);
  return h;
}

std::optional<std::array<Rgb6, 256>> pcx_palette(std::span<const std::uint8_t> file) {
  if (file.size() < kPcxPaletteBytes) return std::nullopt;
  const auto pal = file.subspan(file.size() - kPcxPaletteBytes);
  std::array<Rgb6, 256> out{};
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = Rgb6{static_cast<std::uint8_t>(pal[3 * i] / 4),
                  static_cast<std::uint8_t>(pal[3 * i + 1] / 4),
                  static_cast<std::uint8_t>(pal[3 * i + 2] / 4)};
  return out;
}

std::size_t decode_pcx_pixels(const PcxHeader& header, std::span<const std::uint8_t> file,
                              std::span<std::uint8_t> frame, int frame_width) {
  const std::int64_t width = header.width();
  const std::int64_t height = header.height();
  if (width <= 0 || height <= 0 || frame_width <= 0) return 0;
  // The stored length of one scan line: the header's bytes per line for each plane, but
  // never less than the picture's width (a header that says less is not believed).
  const std::int64_t line_bytes =
      std::max<std::int64_t>(width, static_cast<std::int64_t>(header.bytes_per_line) *
                                        std::max<std::int64_t>(1, header.planes));
  const std::int64_t frame_rows = static_cast<std::int64_t>(frame.size()) / frame_width;
  const std::int64_t rows = std::min(height, frame_rows);
  const std::int64_t kept = std::min<std::int64_t>(width, frame_width);
  const std::int64_t total = rows * line_bytes;  // stored bytes of the rows that are shown

  // The pixel data lies between the header and the palette.
  std::size_t pos = kPcxHeaderBytes;
  const std::size_t end = file.size() >= kPcxHeaderBytes + kPcxPaletteBytes
                              ? file.size() - kPcxPaletteBytes
                              : std::min(file.size(), pos);
  std::int64_t at = 0;  // stored byte index within the picture
  std::size_t written = 0;
  while (at < total && pos < end) {
    const std::uint8_t b = file[pos++];
    std::int64_t run = 1;
    std::uint8_t value = b;
    if ((b & 0xC0) == 0xC0) {
      if (pos >= end) break;  // a run without its value: the data has ended
      run = b & 0x3F;
      value = file[pos++];
    }
    run = std::min(run, total - at);
    while (run > 0) {
      const std::int64_t row = at / line_bytes;
      const std::int64_t col = at % line_bytes;
      const std::int64_t in_line = std::min(run, line_bytes - col);
      if (col < kept) {
        const std::int64_t n = std::min(in_line, kept - col);
        std::fill_n(frame.begin() + row * frame_width + col, n, value);
        written += static_cast<std::size_t>(n);
      }
      at += in_line;
      run -= in_line;
    }
  }
  return written;
}

std::string encode_pcx(int width, int height, std::span<const std::uint8_t> pixels,
                       const std::array<Rgb, 256>& palette) {
  const int line_bytes = width + (width & 1);  // even, as the format wants
  std::string out;
  out += static_cast<char>(10);  // ZSoft
  out += static_cast<char>(5);   // version with a 256-colour palette
  out += static_cast<char>(1);   // run-length encoded
  out += static_cast<char>(8);   // bits per pixel
  put_le16(out, 0);
  put_le16(out, 0);
  put_le16(out, width - 1);
  put_le16(out, height - 1);
  put_le16(out, 72);
  put_le16(out, 72);
  out.append(48, '\0');         // the 16-colour palette, unused
  out += '\0';                  // reserved
  out += static_cast<char>(1);  // planes
  put_le16(out, line_bytes);
  put_le16(out, 1);  // colour palette
  out.resize(kPcxHeaderBytes, '\0');
  for (int y = 0; y < height; ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    int x = 0;
    while (x < line_bytes) {
      const auto at = [&](int i) -> std::uint8_t { return i < width ? pixels[row + i] : 0; };
      const std::uint8_t v = at(x);
      int run = 1;
      while (x + run < line_bytes && run < 63 && at(x + run) == v) ++run;
      if (run > 1 || (v & 0xC0) == 0xC0) out += static_cast<char>(0xC0 | run);
      out += static_cast<char>(v);
      x += run;
    }
  }
  out += static_cast<char>(12);  // the palette follows
  for (const Rgb& c : palette) {
    out += static_cast<char>(c.r);
    out += static_cast<char>(c.g);
    out += static_cast<char>(c.b);
  }
  return out;
}

}  // namespace kp
