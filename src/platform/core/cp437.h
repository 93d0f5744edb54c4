// Code page 437, the PC's character set, and its mapping to Unicode. Every byte of a
// screen cell is a glyph: codes 1-31 and 127 are the smileys, card suits, arrows and
// triangles the screens use as marks (not control codes), code 0 shows as a space, and
// 128-255 are the accented letters, box drawing, blocks and mathematical signs. The
// terminal is driven in UTF-8, so each code has its UTF-8 form ready; typed non-ASCII
// characters come back through the reverse map.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kp {

// The Unicode code point shown for each code page 437 code.
inline constexpr std::array<char32_t, 256> kCp437ToUnicode = {
    // 0x00-0x0F: 0 is shown as a space.
    U' ', U'☺', U'☻', U'♥', U'♦', U'♣', U'♠', U'•', U'◘', U'○', U'◙', U'♂', U'♀', U'♪', U'♫', U'☼',
    // 0x10-0x1F
    U'►', U'◄', U'↕', U'‼', U'¶', U'§', U'▬', U'↨', U'↑', U'↓', U'→', U'←', U'∟', U'↔', U'▲', U'▼',
    // 0x20-0x7E are ASCII; 0x7F is the house.
    U' ', U'!', U'"', U'#', U'$', U'%', U'&', U'\'', U'(', U')', U'*', U'+', U',', U'-', U'.', U'/',
    U'0', U'1', U'2', U'3', U'4', U'5', U'6', U'7', U'8', U'9', U':', U';', U'<', U'=', U'>', U'?',
    U'@', U'A', U'B', U'C', U'D', U'E', U'F', U'G', U'H', U'I', U'J', U'K', U'L', U'M', U'N', U'O',
    U'P', U'Q', U'R', U'S', U'T', U'U', U'V', U'W', U'X', U'Y', U'Z', U'[', U'\\', U']', U'^', U'_',
    U'`', U'a', U'b', U'c', U'd', U'e', U'f', U'g', U'h', U'i', U'j', U'k', U'l', U'm', U'n', U'o',
    U'p', U'q', U'r', U's', U't', U'u', U'v', U'w', U'x', U'y', U'z', U'{', U'|', U'}', U'~', U'⌂',
    // 0x80-0x9F: accented letters and currency.
    U'Ç', U'ü', U'é', U'â', U'ä', U'à', U'å', U'ç', U'ê', U'ë', U'è', U'ï', U'î', U'ì', U'Ä', U'Å',
    U'É', U'æ', U'Æ', U'ô', U'ö', U'ò', U'û', U'ù', U'ÿ', U'Ö', U'Ü', U'¢', U'£', U'¥', U'₧', U'ƒ',
    // 0xA0-0xAF
    U'á', U'í', U'ó', U'ú', U'ñ', U'Ñ', U'ª', U'º', U'¿', U'⌐', U'¬', U'½', U'¼', U'¡', U'«', U'»',
    // 0xB0-0xDF: shades, box drawing and blocks.
    U'░', U'▒', U'▓', U'│', U'┤', U'╡', U'╢', U'╖', U'╕', U'╣', U'║', U'╗', U'╝', U'╜', U'╛', U'┐',
    U'└', U'┴', U'┬', U'├', U'─', U'┼', U'╞', U'╟', U'╚', U'╔', U'╩', U'╦', U'╠', U'═', U'╬', U'╧',
    U'╨', U'╤', U'╥', U'╙', U'╘', U'╒', U'╓', U'╫', U'╪', U'┘', U'┌', U'█', U'▄', U'▌', U'▐', U'▀',
    // 0xE0-0xFF: Greek letters and mathematical signs; 0xFF is the no-break space.
    U'α', U'ß', U'Γ', U'π', U'Σ', U'σ', U'µ', U'τ', U'Φ', U'Θ', U'Ω', U'δ', U'∞', U'φ', U'ε', U'∩',
    U'≡', U'±', U'≥', U'≤', U'⌠', U'⌡', U'÷', U'≈', U'°', U'∙', U'·', U'√', U'ⁿ', U'²', U'■',
    U'\u00A0'};

// Appends the UTF-8 form of a code point (invalid ones as U+FFFD).
void append_utf8(std::string& out, char32_t cp);

// The UTF-8 bytes that show a code page 437 code on the terminal (1 to 3 bytes).
std::string_view cp437_utf8(std::uint8_t code);

inline constexpr char32_t cp437_to_unicode(std::uint8_t code) {
  return kCp437ToUnicode[code];
}

// The code page 437 code for a typed character: ASCII (with its control codes) maps to
// itself, other characters to the code showing them (or a close look-alike such as Greek
// beta for 0xE1); characters the PC cannot show give nothing.
std::optional<std::uint8_t> unicode_to_cp437(char32_t cp);

// Converts UTF-8 text to code page 437 bytes; characters without a code (and malformed
// bytes) become `fallback`.
std::string utf8_to_cp437(std::string_view utf8, std::uint8_t fallback = '?');

// Converts code page 437 bytes to UTF-8 as the terminal shows them.
std::string cp437_to_utf8(std::string_view cp437);

}  // namespace kp
