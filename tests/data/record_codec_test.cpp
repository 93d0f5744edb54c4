// Record fields: texts, 16-bit integers, single reals, trimming, code page 437 upper case,
// numbers written as text and the file names a record may carry.
#include "data/record_codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/core/errors.h"

namespace kp {
namespace {

using namespace std::string_literals;

TEST(RecordReaderTest, ReadsFieldsInOrderLittleEndian) {
  const std::string bytes = "AB \x34\x12\xFF\xFF\x00\x00\x80\x3F"s;
  RecordReader in(bytes);
  EXPECT_EQ(in.text(3), "AB ");
  EXPECT_EQ(in.int16(), 0x1234);
  EXPECT_EQ(in.int16(), -1);
  EXPECT_EQ(in.real32(), 1.0f);
  EXPECT_EQ(in.offset(), 11u);
}

TEST(RecordReaderTest, ShortRecordReadsAsZeroPadded) {
  const std::string bytes = "X\x01"s;
  RecordReader in(bytes);
  EXPECT_EQ(in.text(1), "X");
  EXPECT_EQ(in.int16(), 1);  // high byte missing
  EXPECT_EQ(in.text(3), "\0\0\0"s);
  EXPECT_EQ(in.real32(), 0.0f);
}

TEST(RecordWriterTest, WritesPaddedCutTextsAndLittleEndianNumbers) {
  RecordWriter out;
  out.text("ABCDE", 3);
  out.text("Z", 3);
  out.int16(-2);
  out.int16(258);
  out.real32(5.0f);
  out.zeros(2);
  EXPECT_EQ(out.bytes(), "ABCZ  \xFE\xFF\x02\x01\x00\x00\xA0\x40\x00\x00"s);
}

TEST(RecordWriterTest, RealsRoundTripBitForBit) {
  for (float v : {0.0f, -0.0f, 3.0f, 1e30f, std::numeric_limits<float>::quiet_NaN()}) {
    RecordWriter out;
    out.real32(v);
    const float back = RecordReader(out.bytes()).real32();
    EXPECT_EQ(std::signbit(back), std::signbit(v));
    if (std::isnan(v)) {
      EXPECT_TRUE(std::isnan(back));
    } else {
      EXPECT_EQ(back, v);
    }
  }
}

TEST(TrimTest, RemovesSpacesAndNulPadding) {
  struct Case {
    std::string in, right, left, both;
  };
  const Case cases[] = {
      {"  A B  ", "  A B", "A B  ", "A B"},
      {"\0\0\0"s, "", "", ""},
      {"KP\0\0 \0"s, "KP", "KP\0\0 \0"s, "KP"},
      {"", "", "", ""},
      {"\tX", "\tX", "\tX", "\tX"},  // only blanks and NULs are padding
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trim_right(c.in), c.right) << c.in;
    EXPECT_EQ(trim_left(c.in), c.left) << c.in;
    EXPECT_EQ(trim(c.in), c.both) << c.in;
  }
  EXPECT_EQ(pad_text("AB", 4), "AB  ");
  EXPECT_EQ(pad_text("ABCDEF", 4), "ABCD");
}

TEST(UpperCp437Test, MapsAsciiAndAccentedSmallLetters) {
  struct Case {
    unsigned char in, out;
  };
  const Case cases[] = {
      {'a', 'A'},   {'z', 'Z'},   {'A', 'A'},   {'{', '{'},   {'@', '@'},   {0x81, 0x9A},
      {0x82, 0x90}, {0x83, 'A'},  {0x84, 0x8E}, {0x85, 'A'},  {0x86, 0x8F}, {0x87, 0x80},
      {0x88, 'E'},  {0x89, 'E'},  {0x8A, 'E'},  {0x8B, 'I'},  {0x8C, 'I'},  {0x8D, 'I'},
      {0x8E, 0x8E}, {0x91, 0x92}, {0x93, 'O'},  {0x94, 0x99}, {0x95, 'O'},  {0x96, 'U'},
      {0x97, 'U'},  {0x98, 'Y'},  {0xA0, 'A'},  {0xA1, 'I'},  {0xA2, 'O'},  {0xA3, 'U'},
      {0xA4, 0xA5}, {0xA5, 0xA5}, {0xE1, 0xE1}, {0xC4, 0xC4}, {0x00, 0x00}, {0xFF, 0xFF},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(static_cast<unsigned char>(upper_cp437(static_cast<char>(c.in))), c.out)
        << std::hex << int{c.in};
  }
  EXPECT_EQ(upper_cp437("kp2.cfg \x81"s), "KP2.CFG \x9A"s);
}

TEST(UpperCp437Test, CapitalsAndSymbolsAreFixedPoints) {
  // Upper-casing twice changes nothing: every result is its own upper case.
  for (int c = 0; c < 256; ++c) {
    const char once = upper_cp437(static_cast<char>(c));
    EXPECT_EQ(upper_cp437(once), once) << c;
  }
}

TEST(TextNumberTest, ReadsLeadingNumber) {
  struct Case {
    std::string text;
    std::int64_t value;
  };
  const Case cases[] = {
      {"1", 1},
      {" 2", 2},
      {" 17" + std::string(47, ' '), 17},
      {"-3", -3},
      {"+4", 4},
      {"12abc", 12},
      {"abc", 0},
      {"", 0},
      {"\0\0\0"s, 0},
      {"   ", 0},
      {"99999999999999999999999", std::numeric_limits<std::int64_t>::max()},
  };
  for (const Case& c : cases) EXPECT_EQ(text_number(c.text), c.value) << c.text;
}

TEST(DosFileInTest, JoinsDirectoryAndName) {
  EXPECT_EQ(dos_file_in("C:\\KIVOPANE", "KP.CFG"), "C:\\KIVOPANE\\KP.CFG");
  EXPECT_EQ(dos_file_in("C:\\", "KP.CFG"), "C:\\KP.CFG");
  EXPECT_EQ(dos_file_in("C:", "KP.CFG"), "C:KP.CFG");
  EXPECT_EQ(dos_file_in("", "KP.CFG"), "KP.CFG");
}

TEST(CheckedFileNameTest, AcceptsPlainNamesOnly) {
  EXPECT_EQ(checked_file_name("KP.CFG"), "KP.CFG");
  EXPECT_EQ(checked_file_name("kp12.cfg    "), "kp12.cfg");
  for (std::string bad : {"", "   ", ".", "..", "..\\X.CFG", "C:X.CFG", "\\AUTOEXEC.BAT",
                          "SUB\\X.CFG", "A/B", "TOOLONGNAME.CFG", "X.CFGX", "*.CFG"}) {
    try {
      checked_file_name(bad);
      ADD_FAILURE() << "accepted " << bad;
    } catch (const DosError& e) {
      EXPECT_EQ(e.code(), ErrorCode::BadFileName) << bad;
    }
  }
}

}  // namespace
}  // namespace kp
