// Byte forms of record fields and the text helpers of their readers.
#include "data/record_codec.h"

#include <bit>
#include <limits>

#include "platform/core/dos_path.h"
#include "platform/core/errors.h"

namespace kp {

namespace {

// Shared by both trims. A tab is not padding and stays in the text.
bool is_padding(char c) {
  return c == ' ' || c == '\0';
}

}  // namespace

std::uint8_t RecordReader::byte_at(std::size_t pos) const {
  // The one bounds check behind all the field reads. The cast to unsigned keeps bytes from 0x80 up
  // from becoming negative when they are shifted and combined.
  return pos < bytes_.size() ? static_cast<std::uint8_t>(bytes_[pos]) : 0;
}

std::string RecordReader::text(std::size_t width) {
  std::string out(width, '\0');
  for (std::size_t i = 0; i < width; ++i) out[i] = static_cast<char>(byte_at(pos_ + i));
  // Moves on by the full width even past the end, so the offsets of later fields do not depend on
  // how much was there.
  pos_ += width;
  return out;
}

std::int16_t RecordReader::int16() {
  // Low byte first: FE FF becomes 0xFFFE, which the cast below turns into -2.
  const auto value = static_cast<std::uint16_t>(byte_at(pos_) | (byte_at(pos_ + 1) << 8));
  pos_ += 2;
  return static_cast<std::int16_t>(value);
}

float RecordReader::real32() {
  std::uint32_t bits = 0;
  // Runs from the last byte down because that one is the most significant: 00 00 80 3F builds
  // 0x3F800000, which is 1.0.
  for (int i = 3; i >= 0; --i) bits = (bits << 8) | byte_at(pos_ + static_cast<std::size_t>(i));
  pos_ += 4;
  return std::bit_cast<float>(bits);
}

void RecordWriter::text(std::string_view value, std::size_t width) {
  bytes_ += pad_text(value, width);
}

void RecordWriter::int16(std::int16_t value) {
  // Split as unsigned so that a negative value shifts in no sign bits: -2 is written as FE FF, the
  // form RecordReader::int16 reads back.
  const auto bits = static_cast<std::uint16_t>(value);
  bytes_ += static_cast<char>(bits & 0xFF);
  bytes_ += static_cast<char>(bits >> 8);
}

void RecordWriter::real32(float value) {
  auto bits = std::bit_cast<std::uint32_t>(value);
  // Lowest byte first, the mirror of RecordReader::real32.
  for (int i = 0; i < 4; ++i) {
    bytes_ += static_cast<char>(bits & 0xFF);
    bits >>= 8;
  }
}

std::string pad_text(std::string_view text, std::size_t width) {
  // substr does the cutting and resize the padding; a text longer than the width loses its tail
  // without notice.
  std::string out(text.substr(0, width));
  out.resize(width, ' ');
  return out;
}

std::string trim_right(std::string_view text) {
  // A text of padding alone runs down to 0 and gives an empty string, which is how a blank field
  // is recognised.
  std::size_t end = text.size();
  while (end > 0 && is_padding(text[end - 1])) --end;
  return std::string(text.substr(0, end));
}

std::string trim_left(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size() && is_padding(text[begin])) ++begin;
  return std::string(text.substr(begin));
}

std::string trim(std::string_view text) {
  return trim_left(trim_right(text));
}

// Upper case of codes 0x80-0xFF in code page 437, from the PC's country table: the
// small letters with a capital in the code page map to it (0x81 u diaeresis -> 0x9A),
// the others to their plain capital; everything else maps to itself.
const std::array<std::uint8_t, 128> kCp437UpperHigh = {
    // 0x80-0x8F
    0x80,
    0x9A,
    0x90,
    0x41,
    0x8E,
    0x41,
    0x8F,
    0x80,
    0x45,
    0x45,
    0x45,
    0x49,
    0x49,
    0x49,
    0x8E,
    0x8F,
    // 0x90-0x9F
    0x90,
    0x92,
    0x92,
    0x4F,
    0x99,
    0x4F,
    0x55,
    0x55,
    0x59,
    0x99,
    0x9A,
    0x9B,
    0x9C,
    0x9D,
    0x9E,
    0x9F,
    // 0xA0-0xAF
    0x41,
    0x49,
    0x4F,
    0x55,
    0xA5,
    0xA5,
    0xA6,
    0xA7,
    0xA8,
    0xA9,
    0xAA,
    0xAB,
    0xAC,
    0xAD,
    0xAE,
    0xAF,
    // 0xB0-0xFF: box drawing, blocks, Greek and mathematical signs are left alone.
    0xB0,
    0xB1,
    0xB2,
    0xB3,
    0xB4,
    0xB5,
    0xB6,
    0xB7,
    0xB8,
    0xB9,
    0xBA,
    0xBB,
    0xBC,
    0xBD,
    0xBE,
    0xBF,
    0xC0,
    0xC1,
    0xC2,
    0xC3,
    0xC4,
    0xC5,
    0xC6,
    0xC7,
    0xC8,
    0xC9,
    0xCA,
    0xCB,
    0xCC,
    0xCD,
    0xCE,
    0xCF,
    0xD0,
    0xD1,
    0xD2,
    0xD3,
    0xD4,
    0xD5,
    0xD6,
    0xD7,
    0xD8,
    0xD9,
    0xDA,
    0xDB,
    0xDC,
    0xDD,
    0xDE,
    0xDF,
    0xE0,
    0xE1,
    0xE2,
    0xE3,
    0xE4,
    0xE5,
    0xE6,
    0xE7,
    0xE8,
    0xE9,
    0xEA,
    0xEB,
    0xEC,
    0xED,
    0xEE,
    0xEF,
    0xF0,
    0xF1,
    0xF2,
    0xF3,
    0xF4,
    0xF5,
    0xF6,
    0xF7,
    0xF8,
    0xF9,
    0xFA,
    0xFB,
    0xFC,
    0xFD,
    0xFE,
    0xFF,
};

char upper_cp437(char c) {
  // Plain char may be signed, so without this cast an accented letter would miss the 0x80 test and
  // never reach the table.
  const auto code = static_cast<std::uint8_t>(c);
  if (code >= 'a' && code <= 'z') return static_cast<char>(code - ('a' - 'A'));
  if (code >= 0x80) return static_cast<char>(kCp437UpperHigh[code - 0x80]);
  return c;
}

std::string upper_cp437(std::string_view text) {
  std::string out(text);
  // One byte in, one byte out: the length and the field positions of the text are kept.
  for (char& c : out) c = upper_cp437(c);
  return out;
}

std::int64_t text_number(std::string_view text) {
  // Only spaces and tabs are skipped. A leading NUL ends the number at once, so a field never
  // written gives 0.
  std::size_t pos = 0;
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) {
    negative = text[pos] == '-';
    ++pos;
  }
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  std::int64_t value = 0;
  for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
    const int digit = text[pos] - '0';
    // Tested before multiplying, since signed overflow is undefined. With value at
    // 922337203685477580 a next digit of 7 still fits, as (kMax - 7) / 10 is that same value,
    // while 8 saturates.
    if (value > (kMax - digit) / 10) {
      value = kMax;
      break;
    }
    value = value * 10 + digit;
  }
  // The value is never above kMax, so negating it cannot overflow; a negative number saturates at
  // -kMax.
  return negative ? -value : value;
}

std::string dos_file_in(std::string_view dir, std::string_view name) {
  return join_dos_path(dir, name);
}

std::string checked_file_name(std::string_view name) {
  // Only trailing padding goes; a leading blank stays in the name and is left to the 8.3 check.
  std::string plain = trim_right(name);
  // A field of spaces or NULs is empty by now and is refused here, before it could be joined into
  // a path that names just the directory.
  if (plain.empty() || plain == "." || plain == ".." || !is_valid_83(plain)) {
    throw DosError(ErrorCode::BadFileName, "not a plain file name: " + plain);
  }
  // Callers must use this result rather than the name they passed in, which may still carry its
  // record padding.
  return plain;
}

}  // namespace kp
