#include "platform/core/cp437.h"

#include <algorithm>
#include <utility>

namespace kp {
namespace {

// The table must have all 256 entries: a short initialiser list would leave zeros.
constexpr bool table_is_complete() {
  for (char32_t cp : kCp437ToUnicode)
    if (cp == 0) return false;
  for (int c = 0x20; c < 0x7F; ++c)
    if (kCp437ToUnicode[c] != static_cast<char32_t>(c)) return false;
  return true;
}
static_assert(table_is_complete(), "code page 437 table is incomplete or misaligned");

struct Utf8Glyph {
  char bytes[4] = {};
  std::uint8_t length = 0;
};

constexpr Utf8Glyph encode(char32_t cp) {
  Utf8Glyph g;
  if (cp < 0x80) {
    g.bytes[0] = static_cast<char>(cp);
    g.length = 1;
  } else if (cp < 0x800) {
    g.bytes[0] = static_cast<char>(0xC0 | (cp >> 6));
    g.bytes[1] = static_cast<char>(0x80 | (cp & 0x3F));
    g.length = 2;
  } else if (cp < 0x10000) {
    g.bytes[0] = static_cast<char>(0xE0 | (cp >> 12));
    g.bytes[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    g.bytes[2] = static_cast<char>(0x80 | (cp & 0x3F));
    g.length = 3;
  } else {
    g.bytes[0] = static_cast<char>(0xF0 | (cp >> 18));
    g.bytes[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    g.bytes[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    g.bytes[3] = static_cast<char>(0x80 | (cp & 0x3F));
    g.length = 4;
  }
  return g;
}

constexpr std::array<Utf8Glyph, 256> make_utf8_table() {
  std::array<Utf8Glyph, 256> t{};
  for (int c = 0; c < 256; ++c) t[c] = encode(kCp437ToUnicode[c]);
  return t;
}
constexpr std::array<Utf8Glyph, 256> kUtf8 = make_utf8_table();

using Pair = std::pair<char32_t, std::uint8_t>;

// Look-alikes typed on keyboards that have the letter the PC shows with another glyph.
constexpr std::array<Pair, 8> kLookAlikes = {{
    {U'β', 0xE1},  // Greek beta: the PC's sharp s serves for both
    {U'μ', 0xE6},  // Greek mu: micro sign
    {U'Ω', 0xEA},  // ohm sign
    {U'∑', 0xE4},  // n-ary summation
    {U'ϕ', 0xED},  // phi symbol
    {U'∈', 0xEE},  // element of
    {U'ð', 0xEB},  // eth: delta
    {U'∅', 0xED},  // empty set: phi
}};

// Every non-ASCII glyph of the code page (1-31, 127-255), plus the look-alikes, sorted by
// code point for a binary search.
constexpr std::size_t kReverseSize = 31 + 129 + kLookAlikes.size();

constexpr std::array<Pair, kReverseSize> make_reverse() {
  std::array<Pair, kReverseSize> t{};
  std::size_t n = 0;
  for (int c = 1; c < 256; ++c) {
    if (c >= 0x20 && c < 0x7F) continue;
    t[n++] = {kCp437ToUnicode[c], static_cast<std::uint8_t>(c)};
  }
  for (const Pair& p : kLookAlikes) t[n++] = p;
  std::sort(t.begin(), t.end());
  return t;
}
constexpr std::array<Pair, kReverseSize> kReverse = make_reverse();

}  // namespace

void append_utf8(std::string& out, char32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  const Utf8Glyph g = encode(cp);
  out.append(g.bytes, g.length);
}

std::string_view cp437_utf8(std::uint8_t code) {
  const Utf8Glyph& g = kUtf8[code];
  return std::string_view(g.bytes, g.length);
}

std::optional<std::uint8_t> unicode_to_cp437(char32_t cp) {
  if (cp < 0x80) return static_cast<std::uint8_t>(cp);
  auto it = std::lower_bound(kReverse.begin(), kReverse.end(), cp,
                             [](const Pair& p, char32_t v) { return p.first < v; });
  if (it == kReverse.end() || it->first != cp) return std::nullopt;
  return it->second;
}

std::string utf8_to_cp437(std::string_view utf8, std::uint8_t fallback) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    int extra = 0;
    char32_t cp = 0;
    if (lead < 0x80) {
      cp = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      extra = 1;
      cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2;
      cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3;
      cp = lead & 0x07;
    } else {
      out += static_cast<char>(fallback);  // stray continuation or invalid lead byte
      ++i;
      continue;
    }
    int taken = 0;
    while (taken < extra && i + 1 + static_cast<std::size_t>(taken) < utf8.size()) {
      const auto b = static_cast<unsigned char>(utf8[i + 1 + static_cast<std::size_t>(taken)]);
      if ((b & 0xC0) != 0x80) break;
      cp = (cp << 6) | (b & 0x3F);
      ++taken;
    }
    const bool ok = taken == extra;
    if (!ok) {
      // A truncated sequence: one fallback for the bytes that belonged to it.
      out += static_cast<char>(fallback);
      i += 1 + static_cast<std::size_t>(taken);
      continue;
    }
    i += 1 + static_cast<std::size_t>(extra);
    const auto code = unicode_to_cp437(cp);
    out += static_cast<char>(code ? *code : fallback);
  }
  return out;
}

std::string cp437_to_utf8(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size() * 2);
  for (unsigned char c : cp437) out += cp437_utf8(c);
  return out;
}

}  // namespace kp
