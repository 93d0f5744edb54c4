// Tables of the PC keyboard: which key types each character, and the BIOS codes of the
// extended keys with Shift, Ctrl and Alt.
#include "platform/core/key_code.h"

#include <array>

namespace kp::key {
namespace {

// An extended key: its scan code and the BIOS code alone and with Shift, Ctrl, Alt.
struct ExtendedKey {
  int scan;
  int code;
  int shifted;
  int ctrl;
  int alt;
};

// No code occurs in two rows, so event_for can search this table backwards. Within a row codes may
// repeat: the cursor keys have no separate Shift code and give the plain one again.
constexpr std::array<ExtendedKey, 22> kExtendedKeys{{
    {59, 59, 84, 94, 104},  {60, 60, 85, 95, 105},    {61, 61, 86, 96, 106},
    {62, 62, 87, 97, 107},  {63, 63, 88, 98, 108},    {64, 64, 89, 99, 109},
    {65, 65, 90, 100, 110}, {66, 66, 91, 101, 111},   {67, 67, 92, 102, 112},
    {68, 68, 93, 103, 113}, {87, 133, 135, 137, 139}, {88, 134, 136, 138, 140},
    {71, 71, 71, 119, 151}, {72, 72, 72, 141, 152},   {73, 73, 73, 132, 153},
    {75, 75, 75, 115, 155}, {77, 77, 77, 116, 157},   {79, 79, 79, 117, 159},
    {80, 80, 80, 145, 160}, {81, 81, 81, 118, 161},   {82, 82, 82, 146, 162},
    {83, 83, 83, 147, 163},
}};

// The keys of the main block on a US keyboard: scan code, character alone and with Shift.
struct MainKey {
  int scan;
  char normal;
  char shifted;
};

// Keys that type the same with Shift (Esc, Backspace, Tab, Enter, Space) hold the character in
// both columns.
constexpr std::array<MainKey, 52> kMainKeys{{
    {1, 27, 27},     {2, '1', '!'},  {3, '2', '@'},  {4, '3', '#'},   {5, '4', '$'},
    {6, '5', '%'},   {7, '6', '^'},  {8, '7', '&'},  {9, '8', '*'},   {10, '9', '('},
    {11, '0', ')'},  {12, '-', '_'}, {13, '=', '+'}, {14, 8, 8},      {15, 9, 9},
    {16, 'q', 'Q'},  {17, 'w', 'W'}, {18, 'e', 'E'}, {19, 'r', 'R'},  {20, 't', 'T'},
    {21, 'y', 'Y'},  {22, 'u', 'U'}, {23, 'i', 'I'}, {24, 'o', 'O'},  {25, 'p', 'P'},
    {26, '[', '{'},  {27, ']', '}'}, {28, 13, 13},   {30, 'a', 'A'},  {31, 's', 'S'},
    {32, 'd', 'D'},  {33, 'f', 'F'}, {34, 'g', 'G'}, {35, 'h', 'H'},  {36, 'j', 'J'},
    {37, 'k', 'K'},  {38, 'l', 'L'}, {39, ';', ':'}, {40, '\'', '"'}, {41, '`', '~'},
    {43, '\\', '|'}, {44, 'z', 'Z'}, {45, 'x', 'X'}, {46, 'c', 'C'},  {47, 'v', 'V'},
    {48, 'b', 'B'},  {49, 'n', 'N'}, {50, 'm', 'M'}, {51, ',', '<'},  {52, '.', '>'},
    {53, '/', '?'},  {57, ' ', ' '},
}};

// The BIOS code of Alt with the key of a scan code; 0 when there is none.
int alt_code_of_scan(int scan) {
  // The digit row runs on from 120: scan 2 gives 120, scan 13 gives 131.
  if (scan >= 2 && scan <= 13) return 120 + (scan - 2);    // Alt+1 .. Alt+=
  if (scan == 15) return 165;                              // Alt+Tab
  if (scan == 1 || scan == 14 || scan == 28) return scan;  // Alt+Esc, Alt+Backspace, Alt+Enter
  // In these ranges the Alt code is the scan code itself. The gaps matter: Space (57) falls
  // outside them and gets 0.
  if ((scan >= 16 && scan <= 27) || (scan >= 30 && scan <= 41) || (scan >= 43 && scan <= 53))
    return scan;
  return 0;
}

const ExtendedKey* find_extended(int scan) {
  for (const ExtendedKey& k : kExtendedKeys)
    if (k.scan == scan) return &k;
  return nullptr;
}

// Brings both shift keys to one flag and drops all flags but Ctrl and Alt: 37 (right Shift, Ctrl,
// NumLock) becomes 6.
int normalized_shift(int s) {
  return ((s & (shift::kLeftShift | shift::kRightShift)) ? shift::kLeftShift : 0) |
         (s & (shift::kCtrl | shift::kAlt));
}

}  // namespace

KeyCode extended(int code) {
  // The braces list single characters, so the leading NUL is kept; a C string starting with NUL
  // would give an empty text.
  return KeyCode{'\0', static_cast<char>(code)};
}

bool is_extended(const KeyCode& code) {
  return code.size() == 2 && code[0] == '\0';
}

int extended_code(const KeyCode& code) {
  // Without the cast to unsigned char, codes above 127, such as F11's 133, would come out negative
  // where char is signed.
  return is_extended(code) ? static_cast<unsigned char>(code[1]) : -1;
}

KeyCode for_extended_key(int scan, int shift_state) {
  const ExtendedKey* k = find_extended(scan);
  // A scan code outside the table becomes the extended code unchanged, whatever flags are held.
  if (k == nullptr) return extended(scan);
  if (shift_state & shift::kAlt) return extended(k->alt);
  if (shift_state & shift::kCtrl) return extended(k->ctrl);
  if (shift_state & (shift::kLeftShift | shift::kRightShift)) return extended(k->shifted);
  return extended(k->code);
}

CharKey char_key(unsigned char ch) {
  for (const MainKey& k : kMainKeys) {
    // The plain column is tested first, so a character found in both columns, such as Enter, is
    // reported without Shift.
    if (static_cast<unsigned char>(k.normal) == ch) return {k.scan, false};
    if (static_cast<unsigned char>(k.shifted) == ch) return {k.scan, true};
  }
  return {};
}

// Goes by the key, not the character: 'x' and 'X' both lead to scan 45 and give 0 45. A character
// without a key has scan 0, which has no Alt code either.
KeyCode alt_form(unsigned char ch) {
  const int code = alt_code_of_scan(char_key(ch).scan);
  return code == 0 ? KeyCode{} : extended(code);
}

// Works backwards from a code to a key press. One-character codes are settled first, then extended
// codes by table, by the special cases, and last by the Alt codes of the main block. A code that
// several presses could give yields the simplest one.
KeyEvent event_for(const KeyCode& code) {
  if (code.empty()) return {};
  if (code.size() == 1) {
    const auto ch = static_cast<unsigned char>(code[0]);
    // These control characters are not Ctrl with a letter, and no entry of kMainKeys types them,
    // so each names its key directly.
    switch (ch) {
      case 10:  // Ctrl+Enter
        return {code, shift::kCtrl, scan::kEnter};
      case 29:
        return {code, shift::kCtrl, 27};  // Ctrl+]
      case 30:
        return {code, shift::kCtrl | shift::kLeftShift, 7};  // Ctrl+^
      case 31:
        return {code, shift::kCtrl | shift::kLeftShift, 12};  // Ctrl+_
      case 127:
        return {code, shift::kCtrl, scan::kBackspace};
      default:
        break;
    }
    const bool named = ch == 8 || ch == 9 || ch == 13 || ch == 27;
    // Code 3 becomes 'c', whose key has scan 46, so the result is Ctrl with scan 46.
    if (ch >= 1 && ch <= 26 && !named)
      return {code, shift::kCtrl, char_key(static_cast<unsigned char>('a' + ch - 1)).scan};
    // A character no key types keeps its code, with scan 0 and no flags.
    const CharKey k = char_key(ch);
    return {code, k.shifted ? shift::kLeftShift : 0, k.scan};
  }
  const int ext = extended_code(code);
  // A text longer than one character that is not an extended code is passed on without a key.
  if (ext < 0) return {code, 0, 0};
  for (const ExtendedKey& k : kExtendedKeys) {
    // The plain code must be tested before the shifted one: 0 71 matches both for Home and has to
    // read as Home without Shift.
    if (k.code == ext) return {code, 0, k.scan};
    if (k.shifted == ext) return {code, shift::kLeftShift, k.scan};
    if (k.ctrl == ext) return {code, shift::kCtrl, k.scan};
    if (k.alt == ext) return {code, shift::kAlt, k.scan};
  }
  // Codes that neither kExtendedKeys nor alt_code_of_scan yields.
  switch (ext) {
    case 3:
      return {code, shift::kCtrl, 3};  // Ctrl+2 (NUL)
    case 15:
      return {code, shift::kLeftShift, scan::kTab};
    case 148:
      return {code, shift::kCtrl, scan::kTab};
    default:
      break;
  }
  // Reverses alt_code_of_scan by trying each key: 45 finds scan 45 (Alt+X), 120 finds scan 2
  // (Alt+1).
  for (const MainKey& k : kMainKeys)
    if (alt_code_of_scan(k.scan) == ext) return {code, shift::kAlt, k.scan};
  // For an unknown code the number itself serves as scan code, the counterpart of what
  // for_extended_key does with an unlisted scan.
  return {code, 0, ext};
}

// Both sides are normalised, so a definition of 37 matches a press of 6. Ctrl and Alt must agree
// exactly: an extra one held prevents the match.
bool shift_states_match(int defined, int pressed) {
  return normalized_shift(defined) == normalized_shift(pressed);
}

}  // namespace kp::key

// GCC builds a short std::string at compile time: the keys are in place before any code
// of the program runs. Clang 14 with libstdc++ cannot; there they are made by this
// file's initialiser (no other file's initialiser reads them).
#if defined(__clang__)
#define KP_KEY_CONSTINIT
#else
// With constinit the build fails if one of these keys would need code at program start.
#define KP_KEY_CONSTINIT constinit
#endif

namespace kp {

KP_KEY_CONSTINIT const KeyCode kKeyEnter{"\r"};
KP_KEY_CONSTINIT const KeyCode kKeyEsc{"\x1b"};
KP_KEY_CONSTINIT const KeyCode kKeyBackspace{"\b"};
KP_KEY_CONSTINIT const KeyCode kKeyTab{"\t"};
// From here on the brace form is needed to keep the leading NUL in the text.
KP_KEY_CONSTINIT const KeyCode kKeyF1{'\0', 59};
KP_KEY_CONSTINIT const KeyCode kKeyF2{'\0', 60};
KP_KEY_CONSTINIT const KeyCode kKeyF3{'\0', 61};
KP_KEY_CONSTINIT const KeyCode kKeyF4{'\0', 62};
KP_KEY_CONSTINIT const KeyCode kKeyF5{'\0', 63};
KP_KEY_CONSTINIT const KeyCode kKeyF6{'\0', 64};
KP_KEY_CONSTINIT const KeyCode kKeyF7{'\0', 65};
KP_KEY_CONSTINIT const KeyCode kKeyF8{'\0', 66};
KP_KEY_CONSTINIT const KeyCode kKeyF9{'\0', 67};
KP_KEY_CONSTINIT const KeyCode kKeyF10{'\0', 68};
// The cast is needed because 133 does not fit a signed char, and braces refuse a narrowing
// conversion.
KP_KEY_CONSTINIT const KeyCode kKeyF11{'\0', static_cast<char>(133)};
KP_KEY_CONSTINIT const KeyCode kKeyF12{'\0', static_cast<char>(134)};
KP_KEY_CONSTINIT const KeyCode kKeyHome{'\0', 71};
KP_KEY_CONSTINIT const KeyCode kKeyUp{'\0', 72};
KP_KEY_CONSTINIT const KeyCode kKeyPgUp{'\0', 73};
KP_KEY_CONSTINIT const KeyCode kKeyLeft{'\0', 75};
KP_KEY_CONSTINIT const KeyCode kKeyRight{'\0', 77};
KP_KEY_CONSTINIT const KeyCode kKeyEnd{'\0', 79};
KP_KEY_CONSTINIT const KeyCode kKeyDown{'\0', 80};
KP_KEY_CONSTINIT const KeyCode kKeyPgDn{'\0', 81};
KP_KEY_CONSTINIT const KeyCode kKeyIns{'\0', 82};
KP_KEY_CONSTINIT const KeyCode kKeyDel{'\0', 83};
// Shift+Tab has an extended code of its own, while plain Tab is the ordinary character 9.
KP_KEY_CONSTINIT const KeyCode kKeyShiftTab{'\0', 15};

}  // namespace kp
