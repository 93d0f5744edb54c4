// The menu bar of the shell's editing screens (SETUP, CONFIG, BACKUP and their submenus):
// a title and up to 22 entries, each a short word whose only capital is its hot letter
// ("eXit", "cReate") and a description of up to 48 characters.
//
// The screen it owns: a single-line box over rows 1-4 and another over rows 6-25 in
// colour table entry 2; rows 2-3 the prompt area, rows 7-24 the work area (both cleared
// by 78 spaces from column 2). The entries stand on row 3 from column 3, two spaces
// apart, hot letters in entry 14 and the rest in entry 15; the highlighted entry in
// colour 0 on entry 11, with its description on row 2, column 3. Row 25 carries the key
// bar (entry 14; off, as many characters 196 in entry 2) and the title, right-aligned to
// end at column 78, in entry 15.
//
// Keys: Left and Right move the highlight with wrap-around; a hot letter in either case
// chooses its entry at once (of entries sharing a letter the first wins); Enter chooses
// the highlighted entry; Esc the last one (always the way out); ? or / toggles the key bar.
// A left click on an entry chooses it. Keys the caller names (paging) end the bar with the
// key, so the caller can act and show the bar again; hotkeys fire as in every wait.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/key_code.h"
#include "ui/key_bar.h"
#include "ui/palette.h"
#include "ui/prompt.h"

namespace kp {

class Screen;
class Keyboard;
class Mouse;

struct MenuBarEntry {
  std::string_view word;         // the hot letter is its only capital
  std::string_view description;  // up to 48 characters; a longer one runs to the row's end
};

struct MenuBarOptions {
  bool top_menu = false;       // the key bar names the screen's hotkeys and paging keys
  bool mouse_present = false;  // the key bar names the mouse; clicks are taken
  bool key_bar_shown = true;   // the key bar setting (setup6.dat)
  // Called before every wait for a key; the wait lasts at most the time it returns (ms,
  // -1 for no limit). The CONFIG bars keep the time and date on row 25 up to date with it.
  std::function<std::int64_t(Screen&)> while_waiting = {};
};

// What ended the bar: an entry (0-based), or one of the caller's keys (entry -1).
struct MenuBarChoice {
  int entry = -1;
  KeyCode key;
};

class MenuBar {
 public:
  static constexpr int kMaxEntries = 22;
  static constexpr std::size_t kDescriptionWidth = 48;
  static constexpr int kEntryRow = 3;
  static constexpr int kDescriptionRow = 2;
  static constexpr int kFirstCol = 3;
  static constexpr int kTitleEndCol = 78;
  static constexpr int kKeyBarRow = 25;
  static constexpr int kPromptRow = 2;
  static constexpr int kAnswerRow = 3;
  static constexpr int kWorkTop = 7;
  static constexpr int kWorkBottom = 24;
  // The last column an answer is shown in: the prompt area ends before the box's right
  // line.
  static constexpr int kLastAnswerCol = kCols - 1;
  // The cells an answer starting at `col` has on its row (at least 1): a longer answer
  // scrolls within them.
  static constexpr int answer_width(int col) {
    return col < kLastAnswerCol ? kLastAnswerCol - col + 1 : 1;
  }

  // More than 22 entries: the first 22 are taken.
  MenuBar(const Palette& palette, std::string_view title, std::span<const MenuBarEntry> entries,
          MenuBarOptions options);

  // The hot letter of an entry word in upper case (its first capital), 0 when it has none.
  static char hot_letter(std::string_view word);
  // The key bar's text.
  static std::string key_bar_text(bool top_menu, bool mouse_present);
  // The key bar's column: half the room it leaves, rounded halves to even, plus 2, at
  // least 22.
  static int key_bar_col(int length);

  // The column of each entry.
  const std::vector<int>& entry_cols() const { return cols_; }
  // The entry a hot letter (either case) chooses, -1 for none.
  int entry_of_letter(char letter) const;

  int highlight() const { return highlight_; }
  void set_highlight(int entry);
  bool key_bar_shown() const { return key_bar_.shown(); }

  // The two boxes, the title and the key bar, the entries and the highlighted entry's
  // description. The screen is not cleared: the work area keeps what stands there.
  void draw(Screen& screen) const;
  void draw_entries(Screen& screen) const;
  void clear_prompt_area(Screen& screen) const;
  void clear_work_area(Screen& screen) const;

  // A question in the prompt area: the prompt at row 2, column 3, the answer typed at
  // row 3, column 3, both in entry 15 on the background.
  Question question(std::string_view text, int max_len, bool visible = true) const;

  // Draws the bar and waits for a choice. `pass_keys` end the wait with that key.
  MenuBarChoice run(Screen& screen, Keyboard& keyboard, Mouse* mouse,
                    std::span<const KeyCode> pass_keys = {});

 private:
  int entry_at(int row, int col) const;
  void draw_entry(Screen& screen, int index) const;

  const Palette& palette_;
  std::string title_;
  std::vector<MenuBarEntry> entries_;
  std::vector<int> cols_;
  MenuBarOptions options_;
  KeyBar key_bar_;
  int highlight_ = 0;
};

}  // namespace kp
