// The byte forms of the shell's record files: fixed-width code page 437 texts (left-aligned,
// space-padded, no length byte), 16-bit little-endian signed integers and IEEE single
// reals, read and written field after field in record order. Also the text helpers every
// reader of those fields needs: trimming, the DOS upper case of code page 437 (accented
// letters included), the numeric value of a number written as text, and the path of a
// file in the program directory.
//
// Pure functions: no file is touched here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kp {

// Fields read in order from a record. A record shorter than its layout (a truncated file)
// reads as if padded with zero bytes, so a missing field is 0 or NUL text, never a fault.
class RecordReader {
 public:
  explicit RecordReader(std::string_view bytes) : bytes_(bytes) {}
  // The reader keeps a view of the bytes: a temporary string would be gone at once.
  explicit RecordReader(std::string&&) = delete;

  std::string text(std::size_t width);  // as stored, padding included
  std::int16_t int16();
  float real32();
  void skip(std::size_t width) { pos_ += width; }
  std::size_t offset() const { return pos_; }

 private:
  std::uint8_t byte_at(std::size_t pos) const;
  std::string_view bytes_;
  std::size_t pos_ = 0;
};

// Fields appended in order to a record; the texts left-aligned, space-padded and cut to
// their width.
class RecordWriter {
 public:
  void text(std::string_view value, std::size_t width);
  void int16(std::int16_t value);
  void real32(float value);
  void zeros(std::size_t width) { bytes_.append(width, '\0'); }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// The text left-aligned in exactly `width` characters: cut, or padded with spaces.
std::string pad_text(std::string_view text, std::size_t width);

// Padding removed: spaces, and the NUL characters of a record that was never written (a
// missing settings file reads as NUL text, which means "blank" to every reader).
std::string trim_right(std::string_view text);
std::string trim_left(std::string_view text);
std::string trim(std::string_view text);

// The PC's upper case for code page 437 (the country table of code page 437): a-z and the
// accented small letters; a small letter without a capital of its own in the code page
// becomes its plain capital (0x83 a circumflex -> 'A').
extern const std::array<std::uint8_t, 128> kCp437UpperHigh;  // codes 0x80-0xFF
char upper_cp437(char c);
std::string upper_cp437(std::string_view text);

// The value of a number written as text, as the shell's numeric conversion reads it:
// leading blanks skipped, an optional sign, then decimal digits up to the first other
// character; no digits gives 0. Saturates at the limits of int64 instead of overflowing.
std::int64_t text_number(std::string_view text);

// The highest record number of a DOS random-access file (a 32-bit signed count).
inline constexpr std::int64_t kMaxRecordNumber = 2147483647;

// "<dir>\<name>"; no separator doubled when dir already ends in "\" or ":"; just the
// name when dir is empty (the current directory).
std::string dos_file_in(std::string_view dir, std::string_view name);

// The plain 8.3 file name that a name read from a record stands for (trailing blanks
// removed), or DosError BadFileName when it names anything else: a drive, a directory,
// "..", or a character no DOS name may hold. Names coming from files pass through here
// before a file is opened, so no record can make the shell open a file outside the
// directory it was meant for.
std::string checked_file_name(std::string_view name);

}  // namespace kp
