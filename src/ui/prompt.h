// Questions on the screen: a prompt text, then an answer typed through the keyboard's
// line input, echoed visibly or invisibly (a password), at most so many characters.
// Three forms: a line ("Enter alone cancels" where the question says so), yes/no (Y or y
// is yes, anything else no) and a number (Enter alone cancels). A live hotkey leaves any
// of them at once: its handler's HotkeyJump passes through unchanged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kp {

class Screen;
class Keyboard;

// Colours as a foreground and background number, the form line input echoes in.
struct Ink {
  int fg = 7;
  int bg = 0;
};

struct Question {
  int row = 1;
  int col = 1;
  std::string_view text = {};  // the prompt; may be empty
  Ink text_ink = {};
  Ink answer_ink = {};
  bool visible = true;  // false: the answer is echoed in its background colour
  int max_len = 255;    // 0-255; longer answers are not taken
  // Where the answer is typed; 0 = right after the prompt text on its row.
  int answer_row = 0;
  int answer_col = 0;
  // The cells the answer is shown in on its row (the room before a frame); a longer
  // answer scrolls within them. 0 = up to the row's end. The answer is never shown past
  // its row.
  int width = 0;
};

// The answer as typed (may be empty).
std::string ask_text(Screen& screen, Keyboard& keyboard, const Question& question);
// nullopt when Enter alone (an empty answer) cancels the question.
std::optional<std::string> ask_line(Screen& screen, Keyboard& keyboard, const Question& question);
// True for an answer starting with Y or y.
bool ask_yes_no(Screen& screen, Keyboard& keyboard, const Question& question);
// The number an answer starts with, read as DOS programs read numbers: blanks skipped, an
// optional sign, the digits up to the first other character (none: 0), kept within the
// range of a 32-bit number. nullopt for Enter alone.
std::optional<std::int32_t> ask_number(Screen& screen, Keyboard& keyboard,
                                       const Question& question);
std::int32_t answer_number(std::string_view answer);

}  // namespace kp
