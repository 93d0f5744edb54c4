// The wait prompt: "Hit Any Key To Continue" at a given row, column 29, then a wait for
// any key, extended keys included. Only the prompt's own cells are written before the
// screen is brought up to date, so what a previous program left on the terminal stays
// as it was around the prompt.
#pragma once

namespace kp {

class Screen;
class Keyboard;

inline constexpr char kWaitPromptText[] = "Hit Any Key To Continue";
inline constexpr int kWaitPromptCol = 29;

// Shows the prompt in the screen's current colours at `row` (a row outside 1-25 is taken
// as 25) and waits for a key. The cursor is left after the prompt.
void wait_prompt(Screen& screen, Keyboard& keyboard, int row = 25);

}  // namespace kp
