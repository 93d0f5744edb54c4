// Key codes of the keyboard model: a text of length 0 (no key), 1 (an ordinary code page
// 437 character: Enter 13, Esc 27, Backspace 8, Tab 9, Ctrl+letter 1-26) or 2 (character 0
// followed by the PC's extended code of the key: F1 = 0 59, Up = 0 72, Alt+X = 0 45, ...).
// A key also carries the PC keyboard's shift flags and the scan code of the key pressed,
// which is what program-defined hotkeys are matched on.
#pragma once

#include <string>

namespace kp {

using KeyCode = std::string;

// Shift flags as the PC keyboard reports them. Terminals report neither which shift key
// was held nor the lock states, so keys from the terminal carry kLeftShift for a shifted
// key and never the lock flags.
namespace shift {
inline constexpr int kRightShift = 1;
inline constexpr int kLeftShift = 2;
inline constexpr int kCtrl = 4;
inline constexpr int kAlt = 8;
inline constexpr int kNumLock = 32;
inline constexpr int kCapsLock = 64;
}  // namespace shift

// One key press: its key code, the shift flags held, and the scan code of the physical
// key (F1 is 59 with or without Shift, F11 is 87; 0 for a character with no PC key).
struct KeyEvent {
  KeyCode code;
  int shift_state = 0;
  int scan = 0;
  bool operator==(const KeyEvent&) const = default;
};

namespace key {

// The two-character code of an extended key.
KeyCode extended(int code);
bool is_extended(const KeyCode& code);
// The extended code of a two-character key code; -1 for any other.
int extended_code(const KeyCode& code);

// The key code of an extended key (scan code 59-68, 71-83, 87, 88) with shift flags
// held, as the PC BIOS gives it: Alt before Ctrl before Shift (Shift+F1 = 0 84,
// Ctrl+Up = 0 141); a combination the PC has no code for gives the plain key's code.
KeyCode for_extended_key(int scan, int shift_state);

// The Alt form of an ordinary character (Alt+X = 0 45, Alt+1 = 0 120); "" when the PC
// has none.
KeyCode alt_form(unsigned char ch);

// The PC key that types an ordinary character on a US keyboard: its scan code and
// whether Shift is held for it ('A' -> 30 shifted, '!' -> 2 shifted, Enter -> 28).
// Scan 0 when no key types it.
struct CharKey {
  int scan = 0;
  bool shifted = false;
};
CharKey char_key(unsigned char ch);

// The whole key press that produces a key code: used where keys are scripted by code
// (headless input) and need the scan code and shift flags a keyboard would give.
KeyEvent event_for(const KeyCode& code);

// Whether a key pressed with `pressed` shift flags matches a hotkey defined with
// `defined` flags. Terminals report no lock states and no left/right shift, so the lock
// flags (NumLock 32, CapsLock 64) and the enhanced-keyboard flag 128 of a definition are
// ignored, and either shift flag matches either shift key.
bool shift_states_match(int defined, int pressed);

}  // namespace key

// Named keys (defined once, in key_code.cpp, where they are put in place before the program
// starts: no file that names them runs code of its own at the start for them).
extern const KeyCode kKeyEnter;
extern const KeyCode kKeyEsc;
extern const KeyCode kKeyBackspace;
extern const KeyCode kKeyTab;
extern const KeyCode kKeyF1;
extern const KeyCode kKeyF2;
extern const KeyCode kKeyF3;
extern const KeyCode kKeyF4;
extern const KeyCode kKeyF5;
extern const KeyCode kKeyF6;
extern const KeyCode kKeyF7;
extern const KeyCode kKeyF8;
extern const KeyCode kKeyF9;
extern const KeyCode kKeyF10;
extern const KeyCode kKeyF11;
extern const KeyCode kKeyF12;
extern const KeyCode kKeyHome;
extern const KeyCode kKeyUp;
extern const KeyCode kKeyPgUp;
extern const KeyCode kKeyLeft;
extern const KeyCode kKeyRight;
extern const KeyCode kKeyEnd;
extern const KeyCode kKeyDown;
extern const KeyCode kKeyPgDn;
extern const KeyCode kKeyIns;
extern const KeyCode kKeyDel;
extern const KeyCode kKeyShiftTab;

// Scan codes of the extended keys.
namespace scan {
inline constexpr int kEsc = 1;
inline constexpr int kBackspace = 14;
inline constexpr int kTab = 15;
inline constexpr int kEnter = 28;
inline constexpr int kSpace = 57;
inline constexpr int kF1 = 59;  // F1-F10 are 59-68
inline constexpr int kF10 = 68;
inline constexpr int kHome = 71;
inline constexpr int kUp = 72;
inline constexpr int kPgUp = 73;
inline constexpr int kLeft = 75;
inline constexpr int kRight = 77;
inline constexpr int kEnd = 79;
inline constexpr int kDown = 80;
inline constexpr int kPgDn = 81;
inline constexpr int kIns = 82;
inline constexpr int kDel = 83;
inline constexpr int kF11 = 87;
inline constexpr int kF12 = 88;
}  // namespace scan

}  // namespace kp
