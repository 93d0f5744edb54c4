// The fixed messages of the shell and the wait prompt that follows them: "Hit Any Key To
// Continue" at a row, column 29, then a wait for any key (extended keys included). The
// error messages stand on a cleared screen in their error colours. The waits for Enter
// or for any key after a screen's own prompt ("Press Enter to EXIT") are here too.
#pragma once

#include <cstdint>
#include <string_view>

#include "ui/prompt.h"

namespace kp {

class Screen;
class Keyboard;

inline constexpr char kWaitPromptText[] = "Hit Any Key To Continue";
inline constexpr int kWaitPromptCol = 29;

inline constexpr char kProgramNotFoundText[] = "Program Not Found!";
inline constexpr char kFilesNotFoundText[] = "File(s) Not Found";
inline constexpr char kPrinterErrorText[] =
    "PRINTER ERROR! CORRECT PROBLEM & RE-PRINT! - Press Enter";

// The error colours: light red on the background, and yellow on light red (light red as
// a background shows as its dark form).
inline constexpr int kErrorColour = 12;
inline constexpr int kErrorHotColour = 14;

// Waits for Enter; every other key is taken and does nothing.
void wait_for_enter(Keyboard& keyboard);
// Waits for one key, any key: an extended key is taken whole, and a wait that ends without
// a key (the window was resized) goes on waiting.
void wait_for_any_key(Keyboard& keyboard);
// A prompt that a wait follows: `text` at (row, col) in `attr`, the cursor after it.
void put_prompt(Screen& screen, int row, int col, std::string_view text, std::uint8_t attr);

// Shows the prompt in the screen's current colours at `row` (a row outside 1-25 is taken
// as 25) and waits for a key. Only the prompt's cells are written before the screen is
// brought up to date, so what a previous program left stays around it. The cursor is
// left after the prompt.
void wait_prompt(Screen& screen, Keyboard& keyboard, int row = 25);

// A message on a cleared screen: the screen cleared in `ink`, the text at (row, col),
// then the wait prompt on row 25 in the same colours.
void show_message(Screen& screen, Keyboard& keyboard, std::string_view text, int row, int col,
                  Ink ink);

}  // namespace kp
