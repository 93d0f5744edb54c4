// The file picker on the headless devices: its sources, titles and frames, "EXIT" as the
// first row, pages of 14, keys and clicks, and "File(s) Not Found".
#include "browse/file_picker.h"

#include <gtest/gtest.h>

#include "data/menu_group.h"
#include "tests/browse/browse_fixture.h"

namespace kp {
namespace {

using test::BrowseTest;

class PickerTest : public BrowseTest {
 protected:
  PickResult pick(PickerKind kind, PickerFrame frame = PickerFrame::Boxed,
                  std::string_view archive = {}) {
    ScreenEnv e = env();
    keyboard.set_before_wait([&] { seen.push_back(shown().all()); });
    return pick_file(e, kind, frame, archive);
  }
  void group(const std::string& name, const std::string& title) {
    MenuRecord header;
    header.description = title;
    header.count = 1;
    GroupFile(*dos, kDir, name).write_record(1, header);
  }
  std::vector<std::string> seen;
};

// Every group of the program directory, whatever its name (a main group made under its
// own name), but the copy a cut-short sort leaves.
TEST_F(PickerTest, GroupsByFileNameShownByTitleWithExitFirst) {
  group("KP2.CFG", "Games");
  group("KP.CFG", "Main Menu");
  group("SALES1.CFG", "Sales");
  group("TMP.CFG", "Main Menu");
  keys({kKeyDown, kKeyDown, kKeyEnter});
  const PickResult r = pick(PickerKind::MainGroup);
  EXPECT_TRUE(r.chosen);
  EXPECT_EQ(r.name, "KP2.CFG");
  // The first wait: the box, the title, EXIT chosen, the groups by file name.
  keys({kKeyEnter});
  pick(PickerKind::MainGroup);
  const auto s = shown();
  EXPECT_TRUE(s.has(7, 30, "Select Main Menu Group"));  // (80 - 21) / 2 + 1 = 30.5
  EXPECT_TRUE(s.has(8, 26, "EXIT", palette.attr(Plain{0}, Entry::Highlight)));
  EXPECT_TRUE(s.has(9, 26, "Main Menu"));
  EXPECT_TRUE(s.has(10, 26, "Games"));
  EXPECT_TRUE(s.has(11, 26, "Sales"));
  EXPECT_EQ(s.text(12, 26, 56), std::string(31, ' '));
  EXPECT_EQ(s.ch(7, 23), 218);
  EXPECT_EQ(s.attr(12, 58), make_attr(8, 0));  // the shadow
}

TEST_F(PickerTest, ExitAndEscCancelAndNothingFoundSaysSo) {
  group("KP.CFG", "Main Menu");
  keys({kKeyEnter});
  EXPECT_FALSE(pick(PickerKind::MainGroup).chosen);
  keys({kKeyEsc});
  EXPECT_FALSE(pick(PickerKind::MainGroup).chosen);
  keys({kKeyEnter});
  EXPECT_FALSE(pick(PickerKind::BackupSet).chosen);
  EXPECT_TRUE(shown().has(12, 32, "File(s) Not Found"));
  EXPECT_TRUE(shown().has(13, 35, "Press Enter"));
}

TEST_F(PickerTest, PagesOfFourteenAndTheArchivePatternLast) {
  for (int i = 0; i < 15; ++i) file('C', "KIVOPANE/CMD" + std::to_string(10 + i) + ".BAT");
  // Page 1: EXIT and 13 names; PgDn: the 14th and 15th names; Up from there wraps back.
  keys({kKeyPgDn, kKeyEnter});
  const PickResult r = pick(PickerKind::MultiLineCommand, PickerFrame::Block);
  EXPECT_EQ(r.name, "CMD23.BAT");
  EXPECT_TRUE(shown().has(8, 26, "CMD23"));
  EXPECT_TRUE(shown().has(9, 26, "CMD24"));
  EXPECT_TRUE(shown().has(23, 28, "Select Multi-Line Command", make_attr(8, 7)));
  // Up from EXIT: the last name of the last page.
  keys({kKeyUp, kKeyEnter});
  EXPECT_EQ(pick(PickerKind::MultiLineCommand).name, "CMD24.BAT");

  dir('D', "ARC");
  file('D', "ARC/B.ZIP");
  file('D', "ARC/A.ZIP");
  keys({kKeyDown, kKeyDown, kKeyDown, kKeyEnter});
  EXPECT_EQ(pick(PickerKind::ZipArchive, PickerFrame::Boxed, "D:\\ARC").name, "*.ZIP");
}

TEST_F(PickerTest, ClicksChooseRowsAndTheKeyBarLabels) {
  for (const char* n : {"AUTOEXEC.001", "AUTOEXEC.002"}) file('C', std::string("KIVOPANE/") + n);
  mouse_on = true;
  mouse.reset();
  // (A click from before the picker is not for it: a key comes first.)
  keys({kKeyDown});
  click(10, 30);  // the second name
  EXPECT_EQ(pick(PickerKind::BootFile).name, "AUTOEXEC.002");
  // The key bar's labels: "keys: MOUSE Esc PGDN PGUP" from column 25; Esc at 37-39.
  keys({"x"});
  click(22, 38);
  EXPECT_FALSE(pick(PickerKind::BootFile).chosen);
  EXPECT_TRUE(shown().has(22, 37, "Esc PGDN PGUP"));
  // A click on the label PGDN pages down (and on PGUP up), as the labels read.
  for (int i = 0; i < 15; ++i) file('C', "KIVOPANE/CMD" + std::to_string(10 + i) + ".BAT");
  keys({"x"});
  click(22, 42);
  keys({kKeyEnter});
  EXPECT_EQ(pick(PickerKind::MultiLineCommand).name, "CMD23.BAT");
  keys({"x"});
  click(22, 47);
  keys({kKeyEnter});
  EXPECT_EQ(pick(PickerKind::MultiLineCommand).name, "CMD23.BAT");
}

}  // namespace
}  // namespace kp
