// Code page 437 to Unicode and back, and the UTF-8 forms sent to the terminal.
#include "platform/core/cp437.h"

#include <gtest/gtest.h>

#include <set>

namespace kp {
namespace {

TEST(Cp437Test, GlyphsOfTheControlCodesAndTheHouse) {
  const std::u32string glyphs = U"☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼";
  // Each character is one element of a u32string, so this counts glyphs, and it must hold before
  // the loop indexes up to glyphs[30].
  ASSERT_EQ(glyphs.size(), 31u);
  for (int code = 1; code <= 31; ++code)
    EXPECT_EQ(cp437_to_unicode(static_cast<std::uint8_t>(code)), glyphs[code - 1]) << code;
  EXPECT_EQ(cp437_to_unicode(127), U'⌂');
  // Zero shares the space with code 32, which is why the tests that map back start at 1.
  EXPECT_EQ(cp437_to_unicode(0), U' ');
}

TEST(Cp437Test, UpperHalf) {
  const struct {
    int code;
    char32_t cp;
  } cases[] = {
      {0x80, U'Ç'}, {0x81, U'ü'}, {0x9E, U'₧'}, {0x9F, U'ƒ'},      {0xA9, U'⌐'}, {0xB0, U'░'},
      {0xB3, U'│'}, {0xBA, U'║'}, {0xBB, U'╗'}, {0xC4, U'─'},      {0xC9, U'╔'}, {0xCD, U'═'},
      {0xD9, U'┘'}, {0xDA, U'┌'}, {0xDB, U'█'}, {0xDF, U'▀'},      {0xE1, U'ß'}, {0xE6, U'µ'},
      {0xF9, U'∙'}, {0xFA, U'·'}, {0xFE, U'■'}, {0xFF, U'\u00A0'},
  };
  for (const auto& c : cases)
    EXPECT_EQ(cp437_to_unicode(static_cast<std::uint8_t>(c.code)), c.cp) << std::hex << c.code;
}

TEST(Cp437Test, Utf8Forms) {
  const struct {
    int code;
    std::string_view utf8;
  } cases[] = {
      {'A', "A"},
      {0, " "},
      {0x01, "\xE2\x98\xBA"},  // ☺
      {0x10, "\xE2\x96\xBA"},  // ►
      {0x1E, "\xE2\x96\xB2"},  // ▲
      {0x7F, "\xE2\x8C\x82"},  // ⌂
      {0x82, "\xC3\xA9"},      // é
      {0xC4, "\xE2\x94\x80"},  // ─
      {0xFF, "\xC2\xA0"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(cp437_utf8(static_cast<std::uint8_t>(c.code)), c.utf8) << c.code;
}

TEST(Cp437Test, EveryCodeButZeroHasItsOwnCharacterAndMapsBack) {
  std::set<char32_t> seen;
  for (int code = 1; code < 256; ++code) {
    const char32_t cp = cp437_to_unicode(static_cast<std::uint8_t>(code));
    // The set's insert reports false for a character already seen, so two codes sharing one glyph
    // fail here by number.
    EXPECT_TRUE(seen.insert(cp).second) << "code " << code << " repeats a character";
    EXPECT_EQ(unicode_to_cp437(cp), code) << code;
  }
}

// The look-up is wider than the reverse of the glyph table: carriage return gives 13 and 0x7F
// gives itself, though those codes display as ♪ and ⌂. Look-alikes share a code, so ß and β both
// give 0xE1. A character without a code is nullopt, not a substitute.
TEST(Cp437Test, TypedCharacters) {
  const struct {
    char32_t cp;
    std::optional<std::uint8_t> code;
  } cases[] = {
      {U'a', 'a'},  {U'\r', 13},          {0x7F, 0x7F},          {U'é', 0x82},
      {U'Ñ', 0xA5}, {U'ß', 0xE1},         {U'β', 0xE1},          {U'μ', 0xE6},
      {U'£', 0x9C}, {U'€', std::nullopt}, {U'中', std::nullopt}, {0x1F600, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(unicode_to_cp437(c.cp), c.code) << std::hex << static_cast<std::uint32_t>(c.cp);
}

// A sequence cut short becomes one question mark and decoding resumes at the byte that broke it,
// so the b survives in "a?b"; stray bytes become one mark each. That literal is split because b is
// a hex digit and would join the \x98 escape.
TEST(Cp437Test, Utf8TextToCodePage) {
  const struct {
    std::string_view in;
    std::string_view out;
  } cases[] = {
      {"Caf\xC3\xA9 \xE2\x98\xBA", "Caf\x82 \x01"},
      {"\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97", "\xC9\xCD\xBB"},  // ╔═╗
      {"x\xE2\x82\xAC", "x?"},                                   // € has no code
      {"\xC3", "?"},                                             // truncated at the end
      {"a\xE2\x98"
       "b",
       "a?b"},               // truncated in the middle
      {"\xFF\x80z", "??z"},  // invalid bytes
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_to_cp437(c.in), c.out) << c.in;
}

TEST(Cp437Test, CodePageTextRoundTripsThroughUtf8) {
  std::string all;
  for (int code = 1; code < 256; ++code) all += static_cast<char>(code);
  EXPECT_EQ(utf8_to_cp437(cp437_to_utf8(all)), all);
}

// 0xD800 is a surrogate and 0x110000 is one past the last code point; each is appended as U+FFFD,
// bytes EF BF BD. 0x1F600 is valid and takes four bytes.
TEST(Cp437Test, AppendUtf8ReplacesInvalidCodePoints) {
  std::string s;
  append_utf8(s, 0xD800);
  append_utf8(s, 0x110000);
  append_utf8(s, 0x1F600);
  EXPECT_EQ(s, "\xEF\xBF\xBD\xEF\xBF\xBD\xF0\x9F\x98\x80");
}

}  // namespace
}  // namespace kp
