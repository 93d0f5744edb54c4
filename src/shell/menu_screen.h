// The main menu screen: the current group as a lettered list in the menu window, paged 15
// items at a time, with the title box, the clock and environment boxes, the function-key
// box and the key bar around it. Its key loop moves the selection bar, pages, takes
// letters, Enter, Esc, T, W, the key-bar toggle and mouse clicks, keeps the clock going,
// and watches the saver time-out (counted on the DOS clock from the last key or click);
// it returns one choice to the dispatcher. Function keys F1-F12 are the keyboard's
// hotkeys and fire inside its wait; the screen only passes on clicks in the function-key
// box.
//
// Rows and columns are 1-based as the screen counts them. Screen lines are numbered 1 to
// 18: line 2 is the exit line (letter A) at row 8, lines 3-17 the items of the page
// (letters B-P) at rows 9-23; line n sits at row n + 6.
#pragma once

#include <array>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "shell/main_menu.h"

namespace kp {

class Clock;
struct MenuGroup;

// The action codes besides the line numbers are in shell/flow.h.

inline constexpr int kItemsPerPage = 15;
inline constexpr int kFirstItemLine = 3;
inline constexpr int kLastItemLine = 17;
inline constexpr int kLastScreenLine = 18;
// Rows of the menu window: the exit line and the first item.
inline constexpr int kExitLineRow = 8;
inline constexpr int kFirstItemRow = 9;

// One page of screen lines; lines[n] is line n (index 0 unused, line 1 and 18 stay
// empty). last_line is the last filled line: 2 when the page holds no item.
struct MenuPage {
  std::array<std::string, kLastScreenLine + 1> lines;
  int last_line = kExitLine;
};

// Pages a group of `items` items fills (at least 1).
int menu_page_count(int items);

// Page p (1-based) of a group. Items are taken in order until the first one whose
// description is empty or, in the normal layout, starts with two spaces. Normal layout:
// letter + "> " + the description's first 35 characters in upper case; mirrored: the last
// 35 characters of the description + " <" + letter. The exit line is line 2 as given.
MenuPage build_menu_page(const MenuGroup& group, int page, bool mirrored,
                         std::string_view exit_line);

// The letter of screen line n: 'A' for the exit line, 'B'-'P' for the items.
constexpr char line_letter(int line) {
  return static_cast<char>(63 + line);
}

// A chosen line that cannot be taken: empty, or (normal layout) starting with two spaces,
// or (mirrored) ending with two spaces.
bool is_ignored_line(std::string_view line, bool mirrored);

// The clock box's time from the DOS time "HH:MM:SS": 12-hour hour in 2 characters
// (hour 0 shows as 12), ":MM:SS", a space and "am " or "pm " (12 characters).
std::string clock_text(std::string_view time);
// The clock box's date from the DOS date "MM-DD-YYYY": "MM-DD-YY" (format 0) or
// "DD-MM-YY" (format 1).
std::string date_text(std::string_view date, int date_format);

// Row 25's key bar for an access level, the last letter of the page, the mouse setting and
// the user identity (level digit + name), cut to 76 characters.
std::string key_bar_text(int access_level, char last_letter, bool mouse_enabled,
                         std::string_view user_identity);

// The entries of the function-key box at an access level ("F1-CONFIG", ...), top to
// bottom; none at level 5.
struct FunctionKeyEntry {
  int key;  // 1-12
  std::string_view text;
};
std::span<const FunctionKeyEntry> function_key_box_entries(int access_level);

class MenuScreen final : public MainMenu {
 public:
  // Runs the action of a function key (1-12) clicked in the function-key box: the same
  // action its hotkey runs (which normally leaves the menu by HotkeyJump). Called only for
  // keys that work at the user's level.
  using FunctionKeyAction = std::function<void(int function_key)>;

  // `clock` times the 0.2 s highlight of a chosen line (the headless platform's fake
  // clock in tests).
  explicit MenuScreen(Clock& clock, FunctionKeyAction run_function_key = {});

  // Draws the screen and runs the key loop until a choice is made. The choice: the chosen
  // line (item lines + (page - 1) x 15) with its line on the page as action code; Esc the
  // exit line with action 2; T kNoLine with kActionLoadMainMenu; W (when setup9.dat names
  // the companion's directory) the companion-request flag; the saver time-out action -1.
  // ? and / flip state.key_bar (in memory only, setup6.dat is not written).
  MenuChoice run(Devices& devices, ShellState& state,
                 const std::function<void()>& once_shown) override;
  MenuChoice run(Devices& devices, ShellState& state) { return run(devices, state, {}); }

 private:
  Clock& clock_;
  FunctionKeyAction run_function_key_;
};

}  // namespace kp
