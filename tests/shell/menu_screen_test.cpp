// The main menu screen on the headless PC: its cells (character and colour) for a sample
// group, paging, the bar, letters, Enter, Esc, T, W, the key-bar toggle, mouse clicks and
// the saver time-out on the fake clock.
#include "shell/menu_screen.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "data/menu_group.h"
#include "data/record_codec.h"
#include "platform/core/clock.h"
#include "platform/pc.h"
#include "platform/peripherals/mouse.h"
#include "platform/terminal/input_source.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/recording_terminal.h"
#include "platform/video/screen.h"
#include "shell/dispatch.h"
#include "shell/shell_state.h"
#include "test_support.h"

namespace kp {
namespace {

// Pure parts: pages, lines, clock and date texts, the key bar.

TEST(MenuPageCount, FifteenItemsAPage) {
  // The count is items divided by 15, rounded up, with a floor of one page for an empty group: 15
  // items fit on one page, 16 need two, and 200 need 14 because 13 pages hold just 195.
  const struct {
    int items, pages;
  } cases[] = {{0, 1}, {1, 1}, {15, 1}, {16, 2}, {30, 2}, {31, 3}, {200, 14}};
  for (const auto& c : cases) EXPECT_EQ(menu_page_count(c.items), c.pages) << c.items;
}

// Each item gets the same program name, blank descriptions included, so in the page tests it is
// the description alone that decides whether a line ends the page.
MenuGroup group_of(std::vector<std::string> descriptions, std::string title = "Tools") {
  MenuGroup group;
  group.title = pad_text(title, MenuRecord::kDescriptionWidth);
  for (const std::string& d : descriptions) {
    MenuRecord r = blank_menu_record();
    r.description = pad_text(d, MenuRecord::kDescriptionWidth);
    r.program = pad_text("EDIT.EXE", MenuRecord::kProgramWidth);
    group.items.push_back(r);
  }
  // The count is one more than the number of items, so a group without items has a count of 1, not
  // 0.
  group.record_count = static_cast<std::int16_t>(group.items.size() + 1);
  return group;
}

// Names count from 1, so "Item 16" is the first item of the second page and a wrong page offset
// shows up in the text itself.
MenuGroup numbered_group(int items) {
  std::vector<std::string> d;
  for (int i = 1; i <= items; ++i) d.push_back("Item " + std::to_string(i));
  return group_of(d);
}

// Index 2 of the page's lines is the exit line and items start at index 3, so last_line is 4 for
// two items. The same indexes come back as line numbers from the running menu, where index n is
// drawn on screen row n + 6.
TEST(BuildMenuPage, NormalLinesAreLetteredAndUpperCase) {
  const MenuPage page = build_menu_page(group_of({"Editor", "Games"}), 1, false, "A> EXIT");
  EXPECT_EQ(page.lines[2], "A> EXIT");
  EXPECT_EQ(page.lines[3], "B> " + pad_text("EDITOR", 28));
  EXPECT_EQ(page.lines[4], "C> " + pad_text("GAMES", 28));
  EXPECT_EQ(page.lines[5], "");
  EXPECT_EQ(page.last_line, 4);
}

// The description is padded to 28 before the letter is added, which puts every letter in the same
// columns. Unlike the normal layout, the text keeps its case here; capitals appear when the menu
// is drawn.
TEST(BuildMenuPage, MirroredLinesEndAtTheSameColumn) {
  const MenuPage page = build_menu_page(group_of({"Editor", "Games"}), 1, true, "x");
  EXPECT_EQ(page.lines[3], pad_text("Editor", 28) + " <B");
  EXPECT_EQ(page.lines[4], pad_text("Games", 28) + " <C");
}

// last_line is 2 plus the number of items accepted. In the normal layout a heading in second place
// leaves one item, hence 3. Mirrored, leading blanks are on the side away from the letter and do
// not end the page, so all three items count, giving 5.
TEST(BuildMenuPage, StopsAtTheFirstItemThatEndsThePage) {
  const struct {
    const char* name;
    MenuGroup group;
    bool mirrored;
    int last_line;
  } cases[] = {
      {"two leading spaces", group_of({"One", "  heading", "Three"}), false, 3},
      {"a blank item", group_of({"One", "", "Three"}), false, 3},
      {"two leading spaces, mirrored", group_of({"One", "  heading", "Three"}), true, 5},
      {"no items", group_of({}), false, 2},
  };
  for (const auto& c : cases) {
    const MenuPage page = build_menu_page(c.group, 1, c.mirrored, "A> EXIT");
    EXPECT_EQ(page.last_line, c.last_line) << c.name;
  }
  // A record never written (NUL text) ends the page in both layouts.
  MenuGroup zeros = group_of({"One", "Two"});
  // The text is 28 NUL characters rather than blanks, so a check for spaces alone would take the
  // record for a real item.
  zeros.items[1].description = std::string(28, '\0');
  EXPECT_EQ(build_menu_page(zeros, 1, true, "x").last_line, 3);
}

// Letters and line indexes start again on each page: item 16 is B at index 3, just as item 1 is on
// page 1.
TEST(BuildMenuPage, SecondPageStartsAtItemSixteen) {
  const MenuPage page = build_menu_page(numbered_group(16), 2, false, "A> EXIT");
  EXPECT_EQ(page.lines[3], "B> " + pad_text("ITEM 16", 28));
  EXPECT_EQ(page.last_line, 3);
}

// The side that matters is the one carrying the letter: leading blanks in the normal layout,
// trailing blanks in the mirrored one. "  x <B" is therefore a real line when mirrored although it
// starts with two blanks.
TEST(IgnoredLine, EmptyOrPaddedOnTheLetterSide) {
  EXPECT_TRUE(is_ignored_line("", false));
  EXPECT_TRUE(is_ignored_line("  x", false));
  EXPECT_FALSE(is_ignored_line("B> X", false));
  EXPECT_TRUE(is_ignored_line("x  ", true));
  EXPECT_FALSE(is_ignored_line("  x <B", true));
}

// Hour 0 and hour 12 both read 12, and hours from 13 on lose 12, so 13:05:09 becomes 1:05:09 pm. A
// one-digit hour gets a leading blank and the text ends in one, so it is 12 characters wide at any
// hour and a new text covers the old one completely.
TEST(ClockText, TwelveHourClock) {
  const struct {
    const char* time;
    const char* text;
  } cases[] = {
      {"00:00:00", "12:00:00 am "}, {"09:59:59", " 9:59:59 am "}, {"11:07:30", "11:07:30 am "},
      {"12:30:05", "12:30:05 pm "}, {"13:05:09", " 1:05:09 pm "}, {"23:59:59", "11:59:59 pm "},
  };
  for (const auto& c : cases) EXPECT_EQ(clock_text(c.time), c.text) << c.time;
}

// The input is month, day, four-digit year. Format 0 keeps the order, format 1 swaps day and
// month, and both keep just the last two digits of the year.
TEST(DateText, BothFormats) {
  EXPECT_EQ(date_text("07-12-1994", 0), "07-12-94");
  EXPECT_EQ(date_text("07-12-1994", 1), "12-07-94");
  EXPECT_EQ(date_text("01-02-2031", 0), "01-02-31");
}

TEST(KeyBarText, SummaryMouseAndUser) {
  // The level argument picks the key summary; the first character of the identity is dropped and
  // has no say in it. Here level 1 gives F1-12 although the identity starts with 3.
  EXPECT_EQ(key_bar_text(1, 'P', true, "3ALICE"),
            "keys: A-P T W Esc F1-12 MOUSE PGDN PGUP \x1b\xd9 \x18 \x19  User: ALICE");
  EXPECT_EQ(key_bar_text(5, 'C', false, "5BOB"),
            "keys: A-C T W Esc  [EXIT N/A] PGDN PGUP \x1b\xd9 \x18 \x19  User: BOB");
  const struct {
    int level;
    const char* summary;
  } cases[] = {{1, " F1-12 "},
               {2, " F1-6 F8 F10-11 "},
               {3, " F1-6 F8 "},
               {4, " F3-6 [EXIT N/A] "},
               {5, "  [EXIT N/A] "}};
  for (const auto& c : cases)
    EXPECT_NE(key_bar_text(c.level, 'B', false, "1X").find(std::string("Esc") + c.summary),
              std::string::npos)
        << c.level;
  // The user's first 20 characters, and the whole bar cut to 76.
  const std::string long_name = "1" + std::string(26, 'N');
  // At level 2 with the mouse, 63 characters come before the name; 20 more make 83, so the bar is
  // cut to 76. On the next line the shorter level 1 bar without the mouse has 48 before the name
  // and ends at 68, so all 20 characters survive.
  EXPECT_EQ(key_bar_text(2, 'P', true, long_name).size(), 76u);
  EXPECT_EQ(key_bar_text(1, 'P', false, long_name).substr(48), std::string(20, 'N'));
}

TEST(FunctionKeyBox, EntriesByLevel) {
  const auto keys = [](int level) {
    std::vector<int> out;
    for (const auto& e : function_key_box_entries(level)) out.push_back(e.key);
    return out;
  };
  EXPECT_EQ(keys(1), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  EXPECT_EQ(keys(2), (std::vector<int>{1, 2, 3, 4, 5, 6, 8, 10, 11, 12}));
  EXPECT_EQ(keys(3), (std::vector<int>{1, 2, 3, 4, 5, 6, 8}));
  EXPECT_EQ(keys(4), (std::vector<int>{3, 4, 5, 6}));
  EXPECT_TRUE(keys(5).empty());
  // The list is closed up where a level lacks a key: without F7, index 6 holds F8. A position in
  // the box is therefore not a key number.
  EXPECT_EQ(function_key_box_entries(2)[6].text, "F8-RUN/VIEW");
}

// The screen on the headless PC. Colour table entries used as backgrounds are distinct
// colours 0-7 so every cell's attribute tells which entries drew it.
class MenuScreenTest : public ::testing::Test {
 protected:
  // These attributes are the expected results of looking entries up in the colour table set by the
  // constructor. Changing an entry there means changing the matching constant here.
  static constexpr std::uint8_t kLine = make_attr(15, 1);     // entry 15 on entry 2
  static constexpr std::uint8_t kBar = make_attr(0, 6);       // entry 0 on entry 11
  static constexpr std::uint8_t kFrame = make_attr(10, 1);    // entry 10 on entry 2
  static constexpr std::uint8_t kKeyBox = make_attr(14, 3);   // entry 14 on entry 6
  static constexpr std::uint8_t kSideBox = make_attr(15, 7);  // entry 15 on entry 7
  static constexpr std::uint8_t kShadow = make_attr(0, 0);
  static constexpr int kBackground = 4;

  MenuScreenTest() {
    std::filesystem::create_directories(root / "drive_c" / "KIVOPANE");
    state.program_dir = "C:\\KIVOPANE";
    // Entries 2, 6, 7 and 11 hold 1, 3, 7 and 6, so each background differs from its entry number
    // or from its neighbours. kBar, for example, is background 6 because entry 11 holds 6, not
    // because the code uses colour 6 directly.
    state.colours = {0, 9, 1, 3, 4, 5, 3, 7, 8, 12, 10, 6, 12, 13, 14, 15};
    state.background = kBackground;
    state.access_level = 1;
    state.function_keys = function_keys_for_level(1);
    state.user_identity = "1ALICE";
    state.key_bar = 1;
    state.group = group_of({"Editor", "Games", "Letters"});
    // Built last because the text depends on the state: level 5 and the mirrored layout both
    // change it. A test that alters either must clear the line, so that run() builds it again, or
    // rebuild it itself.
    state.exit_line = build_exit_line(state);
  }
  // The body runs before the members are destroyed, so the tree goes while the PC object still
  // exists. With the error_code overload a failed removal does not throw out of the destructor.
  ~MenuScreenTest() override {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }

  // Runs the menu on what the script holds, with Esc after the rest (a second later by
  // default, so every click has been looked at before it) so that no run waits for ever.
  // What a run that ended early left in the script is taken away afterwards.
  MenuChoice run(std::int64_t esc_delay_ms = 1000) {
    if (state.exit_line.empty()) state.exit_line = build_exit_line(state);
    pc->script().push_key(kKeyEsc, esc_delay_ms);
    const MenuChoice choice = menu.run(devices, state);
    // Without this, an Esc left over from a run that ended on Enter or a letter would end the next
    // run at once, and the tests that loop over cases on one fixture would report the wrong
    // choice.
    drain();
    return choice;
  }
  void drain() {
    while (!pc->script().exhausted()) pc->keyboard().wait(100);
    pc->mouse().state();
  }
  // Adds keys without an Esc after them. A test that calls menu.run() directly must end its script
  // with something that chooses, or set a saver time-out, because run() is what supplies the
  // closing Esc.
  void keys(std::initializer_list<KeyCode> codes) {
    for (const KeyCode& code : codes) pc->script().push_key(code);
  }
  // A click some passes of the key loop after the entry before it.
  void click(int row, int col) {
    // The 200 ms before the press keeps clicks apart, so two in a row are seen as two. Several
    // clicks still finish before the Esc, whose delay of a second counts from the last of them.
    pc->script().push(MouseEvent{1, MouseAction::Press, row, col}, 200);
    pc->script().push(MouseEvent{1, MouseAction::Release, row, col});
  }

  std::string text(int row, int col, std::size_t length) {
    std::string out;
    for (std::size_t i = 0; i < length; ++i)
      out += static_cast<char>(pc->screen().char_at(row, col + static_cast<int>(i)));
    return out;
  }
  int attr(int row, int col) { return pc->screen().attr_at(row, col); }
  void expect_cell(int row, int col, int ch, int colour) {
    EXPECT_EQ(pc->screen().char_at(row, col), ch) << "row " << row << " col " << col;
    EXPECT_EQ(attr(row, col), colour) << "row " << row << " col " << col;
  }
  // Every cell of a text in one colour.
  void expect_text(int row, int col, std::string_view expected, int colour) {
    // The length comes from the expected text, so trailing blanks in it are checked too, both as
    // characters and for their colour.
    EXPECT_EQ(text(row, col, expected.size()), expected) << "row " << row;
    for (std::size_t i = 0; i < expected.size(); ++i)
      EXPECT_EQ(attr(row, col + static_cast<int>(i)), colour)
          << "row " << row << " col " << col + i;
  }
  // The row the bar is on: the line row drawn in the bar colour.
  int bar_row() {
    // Column 25 is where the line text starts, and kBar differs from the other colours used there.
    // The search runs from the exit line to row 23, the fifteenth item; a result of 0 means that
    // no row is in the bar colour.
    for (int row = kExitLineRow; row <= 23; ++row)
      if (attr(row, 25) == kBar) return row;
    return 0;
  }

  // Members are built in this order: the PC needs the root path, and the devices and the menu need
  // the PC, so they must stay below it. The process id and test name in the path keep tests run in
  // parallel off each other's drive.
  std::filesystem::path root = std::filesystem::path(::testing::TempDir()) /
                               ("kp_menu_" + std::to_string(::getpid()) + "_" +
                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::unique_ptr<HeadlessPc> pc = Pc::headless(root / "drive_c");
  Devices devices{pc->screen(), pc->keyboard(), pc->mouse(),
                  pc->dos(),    pc->programs(), pc->graphics()};
  ShellState state;
  std::vector<int> keys_run;
  // The callback only notes the key number, so a mouse test can compare the whole sequence of
  // actions, in order, after the run.
  MenuScreen menu{pc->clock(), [this](int key) { keys_run.push_back(key); }};
};

TEST_F(MenuScreenTest, TitleBoxAndMenuWindowOfASampleGroup) {
  run();
  // Title box: frame corners, shadow, centred title, product line.
  expect_cell(2, 20, 201, kFrame);
  expect_cell(2, 61, 187, kFrame);
  expect_cell(5, 20, 200, kFrame);
  expect_cell(5, 61, 188, kFrame);
  expect_cell(3, 62, ' ', kShadow);
  expect_cell(6, 21, ' ', kShadow);
  expect_text(4, 38, "TOOLS", kLine);  // (80 - 5) / 2 + 1
  expect_text(3, 33, "Kivo Pane ", make_attr(14, 1));
  expect_text(3, 43, "6.0", kFrame);
  // Menu window.
  expect_cell(7, 20, 201, kFrame);
  expect_cell(7, 61, 187, kFrame);
  expect_cell(24, 20, 200, kFrame);
  expect_cell(24, 61, 188, kFrame);
  expect_cell(8, 62, ' ', kShadow);
  expect_text(8, 25, "A> EXIT", kLine);
  // The bar covers the full padded line, 3 characters of letter and 28 of description, so the 9
  // characters shown are followed by 22 blanks in the bar colour.
  expect_text(9, 25, "B> EDITOR" + std::string(22, ' '), kBar);
  expect_text(10, 25, "C> GAMES", kLine);
  expect_text(11, 25, "D> LETTERS", kLine);
  expect_cell(12, 25, ' ', kLine);
  expect_text(8, 50, "1 of 1", kFrame);
  // Scroll bar: page and line arrows, track, thumb on row 11 with one page. The arrows
  // are plain colour 15 on plain colour 11 (shown as its dark form, 3) whatever the
  // colour table holds (its entry 11 is 6 here), as the track is plain 7 on the background.
  const std::uint8_t arrows = make_attr(15, 3);
  const std::uint8_t track = make_attr(7, kBackground);
  expect_cell(9, 58, 30, arrows);
  expect_cell(10, 58, 24, arrows);
  expect_cell(21, 58, 25, arrows);
  expect_cell(22, 58, 31, arrows);
  expect_cell(11, 58, 219, track);
  for (int row = 12; row <= 20; ++row) expect_cell(row, 58, 176, track);
}

TEST_F(MenuScreenTest, AGroupWhoseCountIsRefusedSaysSoInTheWindow) {
  state.group = MenuGroup{};
  state.group.title = "TOOLS";
  state.group.count_refused = true;
  run();
  expect_text(8, 25, "A> EXIT", kLine);
  expect_text(9, 25, "Too many items: group not read", make_attr(12, 1));  // entry 12 on 2
  // A group that is merely empty shows no notice.
  state.group.count_refused = false;
  // The second run draws over the first, so this also shows that the notice is wiped from row 9
  // and not merely left out.
  run();
  expect_cell(9, 25, ' ', kLine);
}

TEST_F(MenuScreenTest, FunctionKeyBoxClockEnvironmentAndKeyBar) {
  state.environment_text = "DOS 6.22";
  state.mouse_setting = 1;
  run(5500);  // the clock has run for five seconds
  // Function-key box, level 1: twelve entries, frame rows 8-21, shadow at column 78.
  expect_cell(8, 63, 218, kKeyBox);
  expect_cell(8, 77, 191, kKeyBox);
  expect_cell(21, 63, 192, kKeyBox);
  expect_text(9, 65, "F1-CONFIG", kKeyBox);
  expect_text(20, 65, "F12-LOADGRP", kKeyBox);
  expect_cell(9, 78, ' ', kShadow);
  expect_cell(22, 78, ' ', kShadow);
  // Clock box with the time and date of the DOS clock.
  expect_cell(18, 3, 223, kSideBox);
  expect_cell(19, 3, 219, kSideBox);
  expect_cell(19, 17, 219, kSideBox);
  expect_cell(19, 18, ' ', kShadow);
  expect_cell(21, 4, ' ', kShadow);
  // The expected text is read after the run, so a box that kept the time at which the menu was
  // first drawn would fail.
  expect_text(19, 4, clock_text(pc->dos().time()), kSideBox);
  expect_text(20, 6, date_text(pc->dos().date(), 0), kSideBox);
  // Environment box.
  expect_cell(12, 3, 223, kSideBox);
  expect_text(14, 5, "Environment", kSideBox);
  expect_text(13, 6, "DOS 6.22", kSideBox);  // (11 - 8) / 2 + 5
  // Key bar: centred, entry 14 on the background.
  const std::string bar = key_bar_text(1, 'D', true, "1ALICE");
  expect_text(25, (80 - static_cast<int>(bar.size())) / 2 + 1, bar, make_attr(14, kBackground));
}

TEST_F(MenuScreenTest, HiddenKeyBoxClockAndKeyBar) {
  // The two settings work in opposite senses: a key_box of 1 hides the box, while a key_bar of 0
  // hides the bar.
  state.key_box = 1;
  state.key_bar = 0;
  state.ext_opts.clock_hidden = 1;
  run();
  EXPECT_EQ(pc->screen().char_at(8, 63), ' ');
  EXPECT_EQ(pc->screen().char_at(18, 3), ' ');
  EXPECT_EQ(pc->screen().char_at(19, 4), ' ');
  EXPECT_EQ(text(25, 1, 80), std::string(80, ' '));
}

TEST_F(MenuScreenTest, DayMonthDate) {
  state.ext_opts.date_format = 1;
  run();
  EXPECT_EQ(text(20, 6, 8), date_text(pc->dos().date(), 1));
}

TEST_F(MenuScreenTest, IntactScreenKeepsTheSideBoxesButTheClockRuns) {
  // The mark fills the area of both side boxes, so any cell the menu draws there can be told from
  // one it leaves alone. After the run the frames must still be x while the time text has replaced
  // its own cells.
  for (int row = 12; row <= 21; ++row)
    for (int col = 3; col <= 18; ++col) pc->screen().put(row, col, 'x', 7);
  state.screen_intact_char = 'A';
  state.environment_text = "NET";
  run(5500);
  EXPECT_EQ(pc->screen().char_at(18, 3), 'x');
  EXPECT_EQ(pc->screen().char_at(12, 3), 'x');
  EXPECT_EQ(text(14, 5, 11), std::string(11, 'x'));
  EXPECT_EQ(text(19, 4, 12), clock_text(pc->dos().time()));
}

TEST_F(MenuScreenTest, RestrictedLevelHasNoKeyBoxAndNoExit) {
  state.access_level = 5;
  state.function_keys = function_keys_for_level(5);
  // Clearing the line makes run() build it again for level 5, where it leads to the screen saver;
  // the line from the constructor belongs to level 1.
  state.exit_line.clear();
  run();
  EXPECT_EQ(pc->screen().char_at(8, 63), ' ');
  EXPECT_NE(text(25, 1, 80).find("Esc  [EXIT N/A] PGDN"), std::string::npos);
  EXPECT_EQ(text(8, 25, 23), "A> EXIT TO SCREEN SAVER");
}

TEST_F(MenuScreenTest, MirroredLayout) {
  state.ext_opts.mirrored = 1;
  state.group = group_of({"Editor", "Games"}, "ABC");
  state.exit_line = build_exit_line(state);
  run();
  // The title is reversed letter by letter, as is the exit text below, and centred as usual: (80 -
  // 3) / 2 + 1 = 39. Item descriptions are not reversed.
  expect_text(4, 39, "CBA", kLine);
  // Lines end at column 55, the letter last; the page text moves into the title box.
  expect_text(8, 49, "TIXE <A", kLine);
  expect_text(9, 25, pad_text("EDITOR", 28) + " <B", kBar);
  expect_text(10, 25, "GAMES", kLine);
  expect_text(10, 53, " <C", kLine);
  expect_text(3, 51, "1 of 1", kFrame);
  // Column 50 is where the page text starts in the normal layout. Here it holds the second letter
  // of TIXE, which shows that the page text has left this row.
  EXPECT_EQ(pc->screen().char_at(8, 50), 'I');
}

// Paging through 16 items: page 1 B-P, page 2 B only; the thumb on row 11, then 20.
TEST_F(MenuScreenTest, SixteenItemsPaging) {
  state.group = numbered_group(16);
  const struct {
    std::vector<KeyCode> keys;
    int page;
  } cases[] = {
      {{}, 1},         {{kKeyPgDn}, 2},           {{kKeyPgDn, kKeyPgDn}, 1},
      {{kKeyPgUp}, 2}, {{kKeyPgUp, kKeyPgUp}, 1},
  };
  // Each run starts on page 1 again, so the keys of a case are counted from there. Both directions
  // wrap: with two pages, one PgUp or one PgDn leads to page 2, and a second one back to page 1.
  for (const auto& c : cases) {
    for (const KeyCode& k : c.keys) pc->script().push_key(k);
    run();
    SCOPED_TRACE("page " + std::to_string(c.page) + " after " + std::to_string(c.keys.size()));
    const std::uint8_t track = make_attr(7, kBackground);
    if (c.page == 1) {
      expect_text(9, 25, "B> ITEM 1 ", kBar);
      expect_text(23, 25, "P> ITEM 15", kLine);
      expect_cell(11, 58, 219, track);
      expect_cell(20, 58, 176, track);
      expect_text(8, 50, "1 of 2", kFrame);
      EXPECT_NE(text(25, 1, 80).find("keys: A-P "), std::string::npos);
    } else {
      expect_text(9, 25, "B> ITEM 16", kBar);
      // Page 1 had an item on this row, so blanks here show that a shorter page clears what the
      // longer one left behind.
      expect_text(10, 25, "   ", kLine);
      expect_cell(11, 58, 176, track);
      expect_cell(20, 58, 219, track);
      expect_text(8, 50, "2 of 2", kFrame);
      EXPECT_NE(text(25, 1, 80).find("keys: A-B "), std::string::npos);
    }
    expect_text(8, 25, "A> EXIT", kLine);
  }
}

TEST_F(MenuScreenTest, PagingKeysWithNumLock) {
  state.group = numbered_group(16);
  // With NumLock on, the key arrives as the digit 3, and the scan code is what marks it as PgDn.
  // Testing the character alone would miss it.
  pc->script().push(KeyEvent{"3", shift::kNumLock, scan::kPgDn});
  run();
  EXPECT_EQ(text(8, 50, 6), "2 of 2");
  pc->script().push(KeyEvent{"9", shift::kNumLock, scan::kPgUp});  // from page 1 to the last
  run();
  EXPECT_EQ(text(8, 50, 6), "2 of 2");
  // Without NumLock the digits are plain keys.
  pc->script().push(KeyEvent{"3", 0, 4});
  run();
  EXPECT_EQ(text(8, 50, 6), "1 of 2");
}

TEST_F(MenuScreenTest, ChoicesGiveTheLineAndTheActionCode) {
  state.group = numbered_group(16);
  const struct {
    const char* name;
    std::vector<KeyCode> keys;
    int line, action;
  } cases[] = {
      {"Enter on the first item", {kKeyEnter}, 3, 3},
      {"Enter two rows down", {kKeyDown, kKeyDown, kKeyEnter}, 5, 5},
      {"Enter on the exit line", {kKeyUp, kKeyEnter}, 2, 2},
      {"Esc", {}, 2, 2},
      {"letter a", {"a"}, 2, 2},
      {"letter P", {"P"}, 17, 17},
      {"letter d", {"d"}, 5, 5},
      {"Enter on page 2", {kKeyPgDn, kKeyEnter}, 18, 3},
      {"letter b on page 2", {kKeyPgDn, "b"}, 18, 3},
      {"letter A on page 2", {kKeyPgDn, "A"}, 2, 2},
      {"Q and q ignored", {"Q", "q"}, 2, 2},
      {"c on page 2 ignored", {kKeyPgDn, "c"}, 2, 2},
  };
  for (const auto& c : cases) {
    for (const KeyCode& k : c.keys) pc->script().push_key(k);
    // An ignored key falls through to the Esc that run() adds, so the ignored cases expect 2 and
    // 2, the same as Esc itself.
    const MenuChoice choice = run();
    EXPECT_EQ(choice.line, c.line) << c.name;
    EXPECT_EQ(choice.action, c.action) << c.name;
    EXPECT_FALSE(choice.companion_request) << c.name;
  }
}

// Work that nothing on the screen waits for is done once, when the whole menu is on the
// terminal and before the first key is read, even one typed ahead.
TEST_F(MenuScreenTest, WorkLeftForTheShownMenuIsDoneBeforeTheFirstKey) {
  keys({"c"});
  int done = 0;
  const MenuChoice choice = menu.run(devices, state, [&] {
    ++done;
    EXPECT_NE(pc->terminal().bytes().find("LETTERS"), std::string::npos);
    EXPECT_FALSE(pc->script().exhausted());  // the key is still to be read
  });
  EXPECT_EQ(done, 1);
  EXPECT_EQ(choice.line, 4);
}

TEST_F(MenuScreenTest, ALetterIsHighlightedForAFifthOfASecond) {
  keys({"c"});
  const std::int64_t before = pc->fake_clock().monotonic_ms();
  const MenuChoice choice = menu.run(devices, state);
  EXPECT_EQ(choice.line, 4);
  EXPECT_GE(pc->fake_clock().monotonic_ms() - before, 200);
  EXPECT_EQ(bar_row(), 10);
}

TEST_F(MenuScreenTest, BarWrapsAtBothEnds) {
  const struct {
    const char* name;
    std::vector<KeyCode> keys;
    int row;
  } cases[] = {
      {"starts on the first item", {}, 9},
      {"up to the exit line", {kKeyUp}, 8},
      {"up from the exit line to the last item", {kKeyUp, kKeyUp}, 11},
      {"down to the last item", {kKeyDown, kKeyDown}, 11},
      {"down from the last item to the exit line", {kKeyDown, kKeyDown, kKeyDown}, 8},
  };
  for (const auto& c : cases) {
    for (const KeyCode& k : c.keys) pc->script().push_key(k);
    run();
    EXPECT_EQ(bar_row(), c.row) << c.name;
  }
}

TEST_F(MenuScreenTest, EmptyGroupKeepsTheBarInTheWindow) {
  state.group = group_of({});
  keys({kKeyDown, kKeyDown, kKeyUp, "b"});
  EXPECT_EQ(run().action, 2);  // b is an empty line: ignored
  EXPECT_NE(text(25, 1, 80).find("keys: A-A "), std::string::npos);
  keys({kKeyDown, kKeyEnter});
  EXPECT_EQ(run().line, 2);
}

TEST_F(MenuScreenTest, AnIgnoredLineRedrawsThePage) {
  state.group = group_of({"One", "  heading", "Three"});
  keys({kKeyDown});  // the heading ends the page: the only item is the last
  run();
  EXPECT_EQ(bar_row(), 8);
  EXPECT_EQ(text(10, 25, 3), "   ");
  // C is the heading's letter, so it chooses nothing, and Enter then takes the first item, where
  // the bar still is.
  keys({"c", kKeyEnter});
  EXPECT_EQ(run().line, 3);
}

TEST_F(MenuScreenTest, MovingTheBarRewritesOnlyItsTwoRows) {
  std::vector<std::vector<Cell>> frames;
  // The hook takes a copy of the screen before each wait for a key, so frame 0 is the menu before
  // Down is read and frame 1 the result of it.
  pc->keyboard().set_before_wait([&] {
    std::vector<Cell> cells;
    for (int row = 1; row <= kRows; ++row)
      for (int col = 1; col <= kCols; ++col) cells.push_back(pc->screen().cell(row, col));
    frames.push_back(cells);
  });
  keys({kKeyDown});
  run();
  ASSERT_GE(frames.size(), 2u);
  std::set<int> rows;
  // The cells were stored row by row, so the index divided by the column count, plus 1, is the
  // row: with 80 columns, cell 640 is the first of row 9.
  for (std::size_t i = 0; i < frames[0].size(); ++i)
    if (!(frames[0][i] == frames[1][i])) rows.insert(static_cast<int>(i) / kCols + 1);
  EXPECT_EQ(rows, (std::set<int>{9, 10}));
}

TEST_F(MenuScreenTest, FunctionKeysStayLiveWhileTheMenuWaits) {
  // The handler leaves by throwing, so the exception must pass through the menu's wait loop to
  // reach the test. The 30-second delay makes F2 arrive while the menu is already waiting.
  pc->keyboard().on_hotkey(2, [] { throw HotkeyJump{7}; });
  pc->keyboard().enable_hotkey(2);
  pc->script().push_key(kKeyF2, 30'000);
  try {
    run();
    ADD_FAILURE() << "F2 did not leave the menu";
  } catch (const HotkeyJump& jump) {
    EXPECT_EQ(jump.target, 7);
  }
  // The jump skipped the drain at the end of run(), so the Esc is still in the script and would
  // end the next run before its own keys were read.
  drain();
  // A key that is not live arrives as a key and does nothing.
  pc->keyboard().disable_hotkey(2);
  keys({kKeyF2, kKeyF7, kKeyDown});
  EXPECT_EQ(run().line, 2);
  EXPECT_EQ(bar_row(), 10);
}

TEST_F(MenuScreenTest, TLoadsTheMainMenu) {
  keys({"t"});
  const MenuChoice choice = run();
  EXPECT_EQ(choice.action, kActionLoadMainMenu);
  EXPECT_EQ(choice.line, kNoLine);
}

TEST_F(MenuScreenTest, WAsksForTheCompanionOnlyWhenItsDirectoryIsSet) {
  keys({"w"});
  EXPECT_FALSE(run().companion_request);  // no setup9.dat: W does nothing
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the next run. The same menu object then finds it, so its earlier absence must not be
  // remembered.
  std::ofstream(root / "drive_c" / "KIVOPANE" / "SETUP9.DAT", std::ios::binary)
      << pad_text("C:\\KIVOWIN", 30);
  keys({"W"});
  EXPECT_TRUE(run().companion_request);
}

TEST_F(MenuScreenTest, KeyBarToggles) {
  const std::string bar = key_bar_text(1, 'D', false, "1ALICE");
  const int col = (80 - static_cast<int>(bar.size())) / 2 + 1;
  keys({"?"});
  run();
  // Switched off from the keyboard, the bar leaves a strip of character 220 over exactly the cells
  // it occupied, unlike a bar that was off from the start, whose row stays blank.
  for (std::size_t i = 0; i < bar.size(); ++i)
    expect_cell(25, col + static_cast<int>(i), 220, make_attr(3, kBackground));
  EXPECT_EQ(state.key_bar, 0);
  keys({"/"});
  run();  // the setting was kept in memory: the bar is off at the start of this run
  expect_text(25, col, bar, make_attr(14, kBackground));
  EXPECT_EQ(state.key_bar, 1);
}

TEST_F(MenuScreenTest, SaverTimeOut) {
  state.saver_timeout_min = 2;
  const std::int64_t before = pc->fake_clock().monotonic_ms();
  const MenuChoice choice = menu.run(devices, state);
  EXPECT_EQ(choice.action, kActionSaverTimeout);
  // Two minutes are 120 s, and the run ends one second past them. No Esc is in the script, so the
  // time-out is the only way out of this run.
  EXPECT_EQ(pc->fake_clock().monotonic_ms() - before, 121000);
  // A key before the time is up.
  pc->script().push_key(kKeyEsc, 119000);
  EXPECT_EQ(menu.run(devices, state).action, 2);
}

TEST_F(MenuScreenTest, SaverTimeOutCountsFromTheLastKey) {
  state.saver_timeout_min = 2;
  pc->script().push_key(kKeyDown, 100'000);
  const std::int64_t before = pc->fake_clock().monotonic_ms();
  EXPECT_EQ(menu.run(devices, state).action, kActionSaverTimeout);
  // Down at 100 s starts the count again, so the run ends at 100 + 121 = 221 s and not at 121 s.
  EXPECT_EQ(pc->fake_clock().monotonic_ms() - before, 221000);
}

TEST_F(MenuScreenTest, SaverTimeOutAcrossTheHour) {
  // Starting at 10:58:30, the time-out falls at 11:00:31, after minutes and hour have both rolled
  // over. A count based on the minute figure alone would go wrong here.
  pc->fake_clock().set_now(test::local_moment(2000, 1, 1, 10, 58, 30));
  ASSERT_EQ(pc->dos().time(), "10:58:30");
  state.saver_timeout_min = 2;
  const std::int64_t before = pc->fake_clock().monotonic_ms();
  EXPECT_EQ(menu.run(devices, state).action, kActionSaverTimeout);
  EXPECT_EQ(pc->fake_clock().monotonic_ms() - before, 121000);
}

TEST_F(MenuScreenTest, NoTimeOutWithoutASaverTimeout) {
  state.saver_timeout_min = 0;
  // The Esc comes after 70 minutes, long enough to pass a full hour, and a timeout of 0 must still
  // not end the run first.
  pc->script().push_key(kKeyEsc, 70 * 60 * 1000);
  EXPECT_EQ(menu.run(devices, state).action, 2);
}

class MenuMouseTest : public MenuScreenTest {
 protected:
  MenuMouseTest() { state.mouse_setting = 1; }
};

TEST_F(MenuMouseTest, ScrollArrowsPageAndMoveTheBar) {
  state.group = numbered_group(16);
  // The arrows are drawn in column 58 but also answer in 57 and 59. Turning the page puts the bar
  // back on the first item, row 9, while the line arrows move it one row and stay on the page.
  const struct {
    const char* name;
    std::vector<std::pair<int, int>> clicks;
    int page, bar;
  } cases[] = {
      {"next page arrow", {{22, 58}}, 2, 9},
      {"previous page arrow from page 1", {{9, 57}}, 2, 9},
      {"next page twice", {{22, 59}, {22, 58}}, 1, 9},
      {"bar down", {{21, 58}}, 1, 10},
      {"bar up", {{10, 58}}, 1, 8},
      {"top frame row: previous page", {{7, 30}}, 2, 9},
  };
  for (const auto& c : cases) {
    for (const auto& [row, col] : c.clicks) click(row, col);
    const MenuChoice choice = run();
    EXPECT_EQ(choice.action, 2) << c.name;
    EXPECT_EQ(text(8, 50, 6), std::to_string(c.page) + " of 2") << c.name;
    EXPECT_EQ(bar_row(), c.bar) << c.name;
  }
}

TEST_F(MenuMouseTest, ClickingALineChoosesIt) {
  // The line is the row minus 6, so row 10 gives 4. The whole width inside the window counts, not
  // just the text columns: 21 and 60 are both accepted.
  const struct {
    const char* name;
    int row, col, line;
  } cases[] = {
      {"an item", 10, 30, 4},
      {"the exit line", 8, 21, 2},
      {"the last item at the window's right edge", 11, 60, 5},
      {"past the last item: ignored", 15, 30, 2},
      {"the bottom frame: ignored", 24, 40, 2},
      {"left of the window: nothing", 10, 19, 2},
      {"the title box: nothing", 4, 30, 2},
  };
  for (const auto& c : cases) {
    click(c.row, c.col);
    const MenuChoice choice = run();
    EXPECT_EQ(choice.line, c.line) << c.name;
    if (c.line != 2) {
      EXPECT_EQ(bar_row(), c.row) << c.name;  // the chosen line is left in the bar
    }
  }
}

TEST_F(MenuMouseTest, FunctionKeyBoxRunsTheKeysAction) {
  // The menu goes on after each of these clicks, so one run collects both actions; the click on
  // the frame adds nothing.
  click(10, 66);  // F2-SETUP
  click(20, 75);  // F12-LOADGRP
  click(21, 66);  // the box's bottom frame
  run();
  EXPECT_EQ(keys_run, (std::vector<int>{2, 12}));
}

TEST_F(MenuMouseTest, FunctionKeyBoxFollowsTheLevel) {
  state.access_level = 4;
  state.function_keys = function_keys_for_level(4);
  // The row selects the entry, not the key: at level 4 the list starts with F3, so row 9 means F3
  // and row 12 means F6.
  click(9, 65);   // F3-INFO
  click(12, 70);  // F6-SCRN SAV
  click(13, 66);  // below the four entries
  run();
  EXPECT_EQ(keys_run, (std::vector<int>{3, 6}));
}

TEST_F(MenuMouseTest, FunctionKeyBoxRunsOnlyLiveKeys) {
  // Bit n - 1 stands for key Fn. The box still lists F2, so F3 stays on row 11; the click on row
  // 10 finds the entry but runs nothing.
  state.function_keys.reset(1);  // F2 not bound at this start
  click(10, 66);
  click(11, 66);
  run();
  EXPECT_EQ(keys_run, (std::vector<int>{3}));
}

TEST_F(MenuMouseTest, HiddenFunctionKeyBoxTakesNoClicks) {
  state.key_box = 1;
  click(10, 66);
  run();
  EXPECT_TRUE(keys_run.empty());
}

TEST_F(MenuMouseTest, KeyBarNamesTheMouse) {
  run();
  EXPECT_NE(text(25, 1, 80).find(" MOUSE PGDN"), std::string::npos);
}

TEST_F(MenuScreenTest, WithoutTheMouseClicksDoNothing) {
  click(10, 30);
  EXPECT_EQ(run().line, 2);
  EXPECT_EQ(text(25, 1, 80).find("MOUSE"), std::string::npos);
}

}  // namespace
}  // namespace kp
