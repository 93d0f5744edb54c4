// The menu bar of the editing screens, by its cells on the headless screen.
#include "ui/menu_bar.h"

#include <gtest/gtest.h>

#include "platform/core/key_code.h"
#include "ui/draw.h"
#include "ui/ui_fixture.h"

namespace kp::test {
namespace {

// Runs a six-entry menu bar on scripted keys and clicks, then checks the returned choice, the
// highlight the bar keeps and the cells it drew. The input is queued before the run and has to
// hold something that ends it: Enter, Esc, a hot letter, a click on an entry or a passed key. The
// highlight and the key bar's state live in the bar and outlast a run, so tests that run it twice
// set or allow for them. The capital in a name marks its hot letter, which need not be the first.
constexpr MenuBarEntry kSetup[] = {
    {"Add", "Add Menu Item                                   "},
    {"Copy", "Copy Menu Item, Group, or Multi-Line Command    "},
    {"Del", "Delete Menu Item                                "},
    {"cReate", "Create New Group or New Multi-Line Command      "},
    {"deLete", "A second entry on L and D                       "},
    {"eXit", "Return to Kivo Pane                             "},
};

class MenuBarTest : public UiTest {
 protected:
  MenuBarTest() { mouse.reset(); }

  // Without an argument no key is passed through, and the run ends with an entry chosen.
  MenuBarChoice run(std::span<const KeyCode> pass = {}) {
    return bar.run(screen, keyboard, &mouse, pass);
  }

  MenuBar bar{palette, "SETUP", kSetup, MenuBarOptions{true, true, true}};
};

// An entry's column is the one before it plus that name's length plus 2: 3 + 3 + 2 = 8 for Copy, 8
// + 4 + 2 = 14 for Del, 14 + 3 + 2 = 19 for cReate.
TEST_F(MenuBarTest, LayoutOfTheBoxesEntriesTitleAndKeyBar) {
  script.push_key(kKeyEnter);
  run();
  const ScreenText s = shown();
  const int rules = make_attr(4, 1);  // entry 2 on the background
  EXPECT_TRUE(s.has(1, 1, "\xda" + std::string(78, '\xc4') + "\xbf", rules));
  EXPECT_TRUE(s.has(4, 1, "\xc0", rules));
  EXPECT_TRUE(s.has(4, 80, "\xd9", rules));
  EXPECT_TRUE(s.has(6, 1, "\xda", rules));
  EXPECT_TRUE(s.has(15, 80, "\xb3", rules));
  EXPECT_TRUE(s.has(25, 1, "\xc0", rules));
  // Entries from column 3, two spaces apart; the first highlighted in 0 on entry 11.
  EXPECT_EQ(bar.entry_cols(), (std::vector<int>{3, 8, 14, 19, 27, 35}));
  // The highlight covers the whole name, hot letter included; the other entries show that letter
  // in 14 and the rest in 15.
  EXPECT_TRUE(s.has(3, 3, "Add", make_attr(0, 3)));
  EXPECT_TRUE(s.has(3, 8, "C", make_attr(14, 1)));
  EXPECT_TRUE(s.has(3, 9, "opy", make_attr(15, 1)));
  EXPECT_TRUE(s.has(3, 19, "c", make_attr(15, 1)));
  EXPECT_TRUE(s.has(3, 20, "R", make_attr(14, 1)));
  EXPECT_TRUE(s.has(2, 3, std::string(kSetup[0].description), make_attr(15, 1)));
  // Row 25: the key bar from column 22 at least, the title ending at column 78.
  const std::string keys = MenuBar::key_bar_text(true, true);
  EXPECT_EQ(keys, "keys: Esc hotkeys F1 F2 F11 MOUSE PGDN PGUP \x1b\xd9 \x1b \x1a");
  // The text is 50 characters long: (80 - 50) / 2 + 2 = 17 is raised to 22, so it ends at column
  // 71, clear of the title at 74.
  EXPECT_TRUE(
      s.has(25, MenuBar::key_bar_col(static_cast<int>(keys.size())), keys, make_attr(14, 1)));
  EXPECT_TRUE(s.has(25, 74, "SETUP", make_attr(15, 1)));
}

TEST(MenuBarText, KeyBarTextAndColumn) {
  // The first flag adds the hotkeys and the paging keys, the second MOUSE. With neither, 16
  // characters remain, the length in the first column check below.
  EXPECT_EQ(MenuBar::key_bar_text(false, false), "keys: Esc \x1b\xd9 \x1b \x1a");
  EXPECT_EQ(MenuBar::key_bar_text(false, true), "keys: Esc MOUSE \x1b\xd9 \x1b \x1a");
  // (80 - 16) / 2 + 2 = 34; (80 - 45) / 2 = 17.5 -> 18, + 2 = 20 -> at least 22;
  // (80 - 23) / 2 = 28.5 -> 28 (halves to even), + 2 = 30.
  EXPECT_EQ(MenuBar::key_bar_col(16), 34);
  EXPECT_EQ(MenuBar::key_bar_col(45), 22);
  EXPECT_EQ(MenuBar::key_bar_col(23), 30);
  EXPECT_EQ(MenuBar::key_bar_col(21), 32);  // 29.5 -> 30
}

TEST_F(MenuBarTest, KeysChooseEntries) {
  const struct {
    const char* name;
    std::vector<KeyCode> keys;
    int entry;
  } cases[] = {
      {"Enter on the first", {kKeyEnter}, 0},
      {"Right then Enter", {kKeyRight, kKeyEnter}, 1},
      {"Left wraps to the last", {kKeyLeft, kKeyEnter}, 5},
      {"Right wraps to the first", {kKeyLeft, kKeyRight, kKeyEnter}, 0},
      {"hot letter", {"c"}, 1},
      {"hot letter upper case", {"R"}, 3},
      {"shared letter: the first wins", {"d"}, 2},
      {"L of deLete", {"l"}, 4},
      {"Esc: the last", {kKeyEsc}, 5},
      {"no such letter, then x", {"q", "7", kKeyUp, "x"}, 5},
  };
  for (const auto& c : cases) {
    // A run leaves the highlight on the entry it chose, so without this the arrow cases would
    // start from the previous case's result.
    bar.set_highlight(0);
    for (const KeyCode& k : c.keys) script.push_key(k);
    EXPECT_EQ(run().entry, c.entry) << c.name;
    EXPECT_EQ(bar.highlight(), c.entry) << c.name;
    EXPECT_EQ(shown().attr(3, bar.entry_cols()[static_cast<std::size_t>(c.entry)]), make_attr(0, 3))
        << c.name;
  }
}

TEST_F(MenuBarTest, MovingTheHighlightShowsItsDescription) {
  script.push_key(kKeyRight);
  script.push_key(kKeyRight);
  script.push_key(kKeyEnter);
  run();
  const ScreenText s = shown();
  // The description is compared with its trailing blanks, which must wipe the longer one of Copy
  // shown a step earlier.
  EXPECT_TRUE(s.has(2, 3, std::string(kSetup[2].description)));
  EXPECT_TRUE(s.has(3, 3, "A", make_attr(14, 1)));  // no longer highlighted
  EXPECT_TRUE(s.has(3, 14, "Del", make_attr(0, 3)));
}

TEST_F(MenuBarTest, ClickOnAnEntryChoosesIt) {
  // cReate covers columns 19 to 24. Should the click miss, the later Enter still ends the run,
  // with entry 0 instead of 3.
  click(3, 21, 200);  // on cReate
  script.push_key(kKeyEnter, 3000);
  EXPECT_EQ(run().entry, 3);
  while (!script.exhausted()) keyboard.wait(100);  // the Enter left for a missed click
  click(3, 26, 200);                               // the gap after cReate: nothing
  click(2, 10, 100);
  // Esc gives the last entry, 5, which neither click could be mistaken for: the gap lies between
  // entries 3 and 4.
  script.push_key(kKeyEsc, 3000);
  EXPECT_EQ(run().entry, 5);
}

TEST_F(MenuBarTest, KeyBarToggleAndPassedKeys) {
  const std::string keys = MenuBar::key_bar_text(true, true);
  const int col = MenuBar::key_bar_col(static_cast<int>(keys.size()));
  const KeyCode pass[] = {kKeyPgDn, kKeyPgUp};
  script.push_key("?");
  script.push_key(kKeyPgDn);
  const MenuBarChoice choice = run(pass);
  // A passed key ends the run with no entry chosen; the caller finds the key itself in the result.
  EXPECT_EQ(choice.entry, -1);
  EXPECT_EQ(choice.key, kKeyPgDn);
  EXPECT_FALSE(bar.key_bar_shown());
  // Hiding the key bar puts the rule back over exactly the cells the text took.
  EXPECT_TRUE(shown().has(25, col, std::string(keys.size(), '\xc4'), make_attr(4, 1)));
  // The setting off from the start: the rule, and the key bar back on /.
  MenuBar off(palette, "SETUP-ADD", kSetup, MenuBarOptions{false, false, false});
  script.push_key("/");
  script.push_key(kKeyEsc);
  // The bar also runs without a mouse.
  off.run(screen, keyboard, nullptr);
  const std::string short_keys = MenuBar::key_bar_text(false, false);
  EXPECT_TRUE(shown().has(25, MenuBar::key_bar_col(static_cast<int>(short_keys.size())), short_keys,
                          make_attr(14, 1)));
  // Nine characters ending at column 78 start at 78 - 9 + 1 = 70.
  EXPECT_TRUE(shown().has(25, 70, "SETUP-ADD", make_attr(15, 1)));
}

TEST_F(MenuBarTest, QuestionsInThePromptArea) {
  script.push_keys("C:\\DOS\r");
  const Question q = bar.question("Path: ", 54);
  EXPECT_EQ(ask_line(screen, keyboard, q), "C:\\DOS");
  EXPECT_TRUE(shown().has(2, 3, "Path: ", make_attr(15, 1)));
  EXPECT_TRUE(shown().has(3, 3, "C:\\DOS", make_attr(15, 1)));
  bar.clear_prompt_area(screen);
  bar.clear_work_area(screen);
  // Clearing covers columns 2 to 79, which leaves columns 1 and 80 to the box sides.
  EXPECT_TRUE(shown().has(2, 2, std::string(78, ' '), make_attr(15, 1)));
  EXPECT_TRUE(shown().has(24, 2, std::string(78, ' '), make_attr(15, 1)));
}

TEST_F(MenuBarTest, AtMostTwentyTwoEntries) {
  std::vector<MenuBarEntry> many(30, MenuBarEntry{"X", "x"});
  MenuBar big(palette, "T", many, MenuBarOptions{});
  // The limit is a count, not the width: at 3 columns an entry, the 23rd would start at 3 + 22 * 3
  // = 69 and still fit.
  EXPECT_EQ(big.entry_cols().size(), 22u);
  EXPECT_EQ(MenuBar::hot_letter("eXit"), 'X');
  // A name without a capital has no hot letter, which 0 stands for.
  EXPECT_EQ(MenuBar::hot_letter("none"), 0);
}

}  // namespace
}  // namespace kp::test
