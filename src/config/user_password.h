// Passwords of USER.DAT: how a typed one is compared with a stored one, and how one is
// typed on a screen. A password is never written to the screen: each typed character
// shows as a mask character (in the colour the screen asks for, which may hide even
// that), so neither the screen's cells, the terminal's scroll-back nor a copy of the
// terminal's text holds it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kp {

class Screen;
class Keyboard;

inline constexpr char kPasswordMask = '*';
// Shown in place of a password that is set.
inline constexpr char kPasswordSetText[] = "********";

// True when the typed text is the stored password with its padding removed, letter case
// counting. A stored password that is blank (a record never written, padding only)
// matches nothing, and neither does an empty typed text: nobody logs on by Enter alone.
bool password_matches(std::string_view stored, std::string_view typed);

// Reads a password at (row, col): printable characters are taken up to max_len, each
// shown as the mask in `echo_attr`; Backspace drops the last, Esc drops them all, Enter
// ends. Other keys are ignored; a live hotkey leaves as it does any question.
std::string read_password(Screen& screen, Keyboard& keyboard, int row, int col, int max_len,
                          std::uint8_t echo_attr);

}  // namespace kp
