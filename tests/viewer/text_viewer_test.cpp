// The viewer's screen, read cell by cell: the frame and title, the figures after each
// action, tabs and long lines, the files that open at their end, the key bar and its
// toggle, the mouse's bars and targets (a held button repeating), printing from the
// viewer with a failing printer, the hotkeys put back on leaving, and files that cannot
// be read.
#include "viewer/text_viewer.h"

#include <gtest/gtest.h>

#include <sstream>

#include "platform/core/key_code.h"
#include "platform/dos/dos.h"
#include "ui/hotkey_scope.h"
#include "viewer_fixture.h"

namespace kp {
namespace {

class TextViewerTest : public test::ViewerTest {
 protected:
  // Views the file, after the scripted input and a final Esc; the screen is read by
  // `look` just before the viewer leaves.
  void view(const std::string& path, const std::string& name,
            const std::function<void()>& look = {}) {
    if (look) {
      // The last key before Esc runs the look while the viewer still shows its screen.
      script().push_key(kKeyF12);
      pc->keyboard().on_hotkey(31, [&look] { look(); });
      pc->keyboard().enable_hotkey(31);
    }
    script().push_key("\x1b");
    view_text_file(env, path, name);
    pc->keyboard().disable_hotkey(31);
  }
  std::string figure(int col, int width) { return shown().text(1, col, col + width - 1); }
  // Line:, Page: and Col: as shown.
  std::string line_figure() {
    std::string text = figure(75, 5);
    while (!text.empty() && text.back() == '\xc4') text.pop_back();
    return text;
  }
  std::string page_figure() { return figure(66, 4); }
  std::string col_figure() { return figure(56, 5); }
};

TEST_F(TextViewerTest, FrameTitleAndFirstPage) {
  const std::string path = file("NOTES.TXT", "\tTabbed\r\n" + numbered(29));
  view(path, "NOTES.TXT", [&] {
    const auto s = shown();
    EXPECT_EQ(s.ch(1, 1), 218);
    EXPECT_EQ(s.ch(1, 2), 196);
    EXPECT_EQ(s.ch(1, 80), 191);
    EXPECT_EQ(s.ch(12, 1), 179);
    EXPECT_EQ(s.ch(12, 80), 179);
    EXPECT_EQ(s.ch(25, 1), 192);
    EXPECT_EQ(s.ch(25, 80), 217);
    EXPECT_EQ(s.attr(1, 1), entry_attr(2));
    EXPECT_TRUE(s.has(1, 3, "Pages:", entry_attr(10)));
    EXPECT_TRUE(s.has(1, 9, " 2 ", entry_attr(15)));
    EXPECT_TRUE(s.has(1, 14, "Lines:", entry_attr(10)));
    EXPECT_TRUE(s.has(1, 20, " 30", entry_attr(15)));
    EXPECT_TRUE(s.has(1, 31, "File: ", entry_attr(10)));
    EXPECT_TRUE(s.has(1, 37, "NOTES.TXT", entry_attr(15)));
    EXPECT_TRUE(s.has(1, 52, "Col:", entry_attr(14)));
    EXPECT_TRUE(s.has(1, 56, " 1   ", entry_attr(15)));
    EXPECT_TRUE(s.has(1, 61, "Page:", entry_attr(14)));
    EXPECT_TRUE(s.has(1, 66, " 1  ", entry_attr(15)));
    EXPECT_TRUE(s.has(1, 70, "Line:", entry_attr(14)));
    EXPECT_TRUE(s.has(1, 75, " 1", entry_attr(15)));
    EXPECT_EQ(s.text(1, 77, 79), "\xc4\xc4\xc4");
    EXPECT_TRUE(s.has(2, 2, "        Tabbed", entry_attr(15)));
    EXPECT_TRUE(s.has(24, 2, "LINE 22 ", entry_attr(15)));
    // The key bar, 62 characters from column 10.
    EXPECT_TRUE(s.has(25, 10,
                      "keys: F10 Esc P=Print C=Compr-Print PGUP PGDN HOME END \x1b \x1a \x18 \x19",
                      entry_attr(14)));
    EXPECT_EQ(s.ch(25, 72), 196);
  });
  // Leaving clears the screen to the background.
  EXPECT_EQ(shown().row(1), "");
  EXPECT_EQ(shown().attr(12, 40) >> 4, test::kViewerBackground);
}

TEST_F(TextViewerTest, ScrollKeysKeepTopInRange) {
  struct Case {
    const char* what;
    int lines;
    std::vector<KeyCode> keys;
    std::string line;  // Line: figure
    std::string page;
  };
  const std::vector<Case> cases = {
      {"empty file", 0, {kKeyDown, kKeyPgDn, kKeyEnd, kKeyUp, kKeyPgUp}, " 1", " 1  "},
      {"23 lines", 23, {kKeyDown, kKeyPgDn, kKeyEnd}, " 1", " 1  "},
      {"24 lines", 24, {kKeyDown, kKeyDown}, " 2", " 1  "},
      {"30 lines page down", 30, {kKeyPgDn}, " 8", " 1  "},
      {"30 lines page down twice", 30, {kKeyPgDn, kKeyPgDn}, " 8", " 1  "},
      {"30 lines up from 8", 30, {kKeyEnd, kKeyUp, kKeyUp}, " 6", " 1  "},
      {"100 lines end", 100, {kKeyEnd}, " 78", " 4  "},
      {"100 lines end, page up", 100, {kKeyEnd, kKeyPgUp}, " 55", " 3  "},
      {"100 lines end, home", 100, {kKeyEnd, kKeyHome}, " 1", " 1  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const KeyCode& k : c.keys) script().push_key(k);
    view(file("T.TXT", numbered(c.lines)), "T.TXT", [&] {
      EXPECT_EQ(line_figure(), c.line);
      EXPECT_EQ(page_figure(), c.page);
      EXPECT_EQ(figure(9, 3), c.lines < 23 ? " 1 " : c.lines < 46 ? " 2 " : " 5 ");
    });
  }
}

TEST_F(TextViewerTest, EmptyFileShowsNoText) {
  view(file("E.TXT", ""), "E.TXT", [&] {
    EXPECT_TRUE(shown().has(1, 20, " 0\xc4"));
    for (int row = 2; row <= 24; ++row) EXPECT_EQ(shown().text(row, 2, 79), std::string(78, ' '));
  });
}

TEST_F(TextViewerTest, TenThousandLinesAtMostAreShown) {
  script().push_key(kKeyEnd);
  view(file("BIG.TXT", numbered(10050)), "BIG.TXT", [&] {
    EXPECT_TRUE(shown().has(1, 20, " 10000"));
    EXPECT_EQ(line_figure(), " 9978");
    EXPECT_TRUE(shown().has(24, 2, "LINE 10000 "));
  });
}

TEST_F(TextViewerTest, ColumnOffsetBringsCharacter132ToTheRightEdge) {
  std::string long_line;
  for (int i = 0; i < 200; ++i) long_line += static_cast<char>('A' + i % 26);
  for (int i = 0; i < 60; ++i) script().push_key(kKeyRight);
  const std::string path = file("L.TXT", long_line + "\r\n");
  view(path, "L.TXT", [&] {
    EXPECT_EQ(col_figure(), " 55  ");
    EXPECT_EQ(shown().text(2, 2, 79), long_line.substr(54, 78));
  });
  script().push_key(kKeyRight);
  script().push_key(kKeyRight);
  script().push_key(kKeyLeft);
  view(path, "L.TXT", [&] {
    EXPECT_EQ(col_figure(), " 2   ");
    EXPECT_EQ(shown().text(2, 2, 79), long_line.substr(1, 78));
  });
  script().push_key(kKeyLeft);
  view(path, "L.TXT", [&] { EXPECT_EQ(col_figure(), " 1   "); });
}

TEST_F(TextViewerTest, ActivityLogAndLatestNewsOpenAtTheirEnd) {
  struct Case {
    const char* name;
    int lines;
    std::string line;
  };
  for (const Case& c : {Case{"ACTIVITY.LOG", 100, " 78"}, Case{"ACTIVITY.LOG", 10, " 1"},
                        Case{"LATEST.NFO", 23, " 1"}, Case{"LATEST.NFO", 40, " 18"},
                        Case{"OTHER.LOG", 100, " 1"}}) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.lines));
    view(file(c.name, numbered(c.lines)), c.name, [&] { EXPECT_EQ(line_figure(), c.line); });
  }
}

TEST_F(TextViewerTest, KeyBarToggleIsHandedBack) {
  const std::string path = file("K.TXT", numbered(3));
  script().push_keys("?");
  view(path, "K.TXT", [&] {
    EXPECT_TRUE(
        shown().has(25, 10, std::string(62, '\xc4'), make_attr(3, test::kViewerBackground)));
  });
  EXPECT_EQ(key_bar, 0);
  // Off from the start: the rule in entry 2; / brings the bar back.
  script().push_keys("/");
  bool looked = false;
  view(path, "K.TXT", [&] {
    looked = true;
    EXPECT_EQ(shown().ch(25, 10), 'k');
  });
  EXPECT_TRUE(looked);
  EXPECT_EQ(key_bar, 1);
}

TEST_F(TextViewerTest, KeyBarOffShowsTheRuleInEntry2) {
  key_bar = 0;
  view(file("K.TXT", "x\r\n"), "K.TXT",
       [&] { EXPECT_TRUE(shown().has(25, 10, std::string(62, '\xc4'), entry_attr(2))); });
}

TEST_F(TextViewerTest, MouseBarsAndTargets) {
  use_mouse();
  const std::string path = file("M.TXT", numbered(100));
  view(path, "M.TXT", [&] {
    const auto s = shown();
    const int arrow = make_attr(15, 11);
    EXPECT_EQ(s.ch(3, 80), 30);
    EXPECT_EQ(s.ch(4, 80), 24);
    EXPECT_EQ(s.ch(22, 80), 25);
    EXPECT_EQ(s.ch(23, 80), 31);
    EXPECT_EQ(s.attr(3, 80), arrow);
    EXPECT_EQ(s.ch(25, 11), 17);
    EXPECT_EQ(s.ch(25, 12), 27);
    EXPECT_EQ(s.ch(25, 65), 26);
    EXPECT_EQ(s.ch(25, 66), 16);
    EXPECT_EQ(s.attr(25, 66), arrow);
    EXPECT_TRUE(s.has(25, 69, "PRINT", make_attr(15, 2)));
    EXPECT_TRUE(s.has(25, 76, "EXIT", make_attr(15, 4)));
    // The thumbs at their first places, the tracks shaded, no key bar.
    const int track = make_attr(7, test::kViewerBackground);
    EXPECT_EQ(s.ch(5, 80), 219);
    EXPECT_EQ(s.attr(5, 80), track);
    EXPECT_EQ(s.ch(6, 80), 176);
    EXPECT_EQ(s.ch(25, 13), 219);
    EXPECT_EQ(s.ch(25, 14), 176);
    EXPECT_EQ(s.attr(25, 64), track);
  });

  struct Case {
    const char* what;
    std::vector<std::pair<int, int>> clicks;
    std::string line;
    std::string col;
    int vthumb_row;
    int hthumb_col;
  };
  const std::vector<Case> cases = {
      {"page down", {{23, 80}}, " 24", " 1   ", 10, 13},  // 23*16/77 = 4.78
      {"line down, line up, line down", {{22, 80}, {4, 80}, {22, 80}}, " 2", " 1   ", 5, 13},
      {"track bottom", {{21, 80}}, " 78", " 1   ", 21, 13},
      {"track middle", {{13, 80}}, " 39", " 1   ", 13, 13},  // 8*77/16 = 38.5, to even
      {"end then home", {{25, 2}, {1, 3}}, " 1", " 1   ", 5, 13},
      {"end", {{25, 4}}, " 78", " 1   ", 21, 13},
      {"last column, left", {{25, 66}, {25, 12}}, " 1", " 54  ", 5, 63},
      {"right, first column", {{25, 65}, {25, 65}, {25, 11}}, " 1", " 1   ", 5, 13},
      {"horizontal track end", {{25, 64}}, " 1", " 55  ", 5, 64},
      {"horizontal track start", {{25, 13}}, " 1", " 1   ", 5, 13},
      {"clicks elsewhere", {{10, 40}, {25, 5}, {25, 67}, {2, 79}}, " 1", " 1   ", 5, 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& [row, col] : c.clicks) click(row, col);
    // ? and / are no toggle with the mouse on.
    script().push_keys("?/");
    view(path, "M.TXT", [&] {
      EXPECT_EQ(line_figure(), c.line);
      EXPECT_EQ(col_figure(), c.col);
      EXPECT_EQ(shown().ch(c.vthumb_row, 80), 219);
      EXPECT_EQ(shown().ch(25, c.hthumb_col), 219);
    });
    EXPECT_EQ(key_bar, 1);
  }
}

TEST_F(TextViewerTest, HeldButtonRepeatsEveryTenthOfASecond) {
  use_mouse();
  press(22, 80);
  release(22, 80, 350);
  view(file("M.TXT", numbered(100)), "M.TXT", [&] { EXPECT_EQ(line_figure(), " 5"); });
}

TEST_F(TextViewerTest, ExitTargetLeaves) {
  use_mouse();
  click(25, 77);
  view_text_file(env, file("M.TXT", numbered(100)), "M.TXT");
  EXPECT_TRUE(script().exhausted());
  EXPECT_EQ(shown().row(1), "");
}

TEST_F(TextViewerTest, PrintKeysAndTheMousePrintTarget) {
  const std::string path = file("P.TXT", "one\r\ntwo\r\n");
  script().push_keys("p");
  view(path, "P.TXT");
  const std::string once = printed();
  EXPECT_EQ(once.substr(0, 7), "  P.TXT");
  EXPECT_NE(once.find("\r\none\r\ntwo\r\n"), std::string::npos);
  // Compressed print on type 1 sends nothing; on type 3 its start sequence first.
  script().push_keys("C");
  view(path, "P.TXT");
  EXPECT_EQ(printed(), once);
  env.printer_type = 3;
  script().push_keys("c");
  view(path, "P.TXT");
  EXPECT_EQ(printed().substr(once.size(), 7), "\x1b&k2S\r\n");
  // The mouse's PRINT prints once for one press.
  std::filesystem::remove(tmp / "printer.txt");
  env.printer_type = 1;
  use_mouse();
  click(25, 70);
  view(path, "P.TXT");
  EXPECT_EQ(printed(), once);
}

TEST_F(TextViewerTest, PrinterErrorThenTheTextAgain) {
  Printer none(PrinterDestination{PrinterDestination::Kind::None, ""});
  devices.printer = &none;
  const std::string path = file("P.TXT", numbered(30));
  script().push_keys("P");
  int saw_error = 0;
  pc->keyboard().on_hotkey(30, [&] {
    if (shown().row(24).find("PRINTER ERROR! CORRECT PROBLEM & RE-PRINT! - Press Enter") !=
        std::string::npos)
      ++saw_error;
  });
  pc->keyboard().enable_hotkey(30);
  script().push_key(kKeyF11);   // looks at the prompt while it waits
  script().push_key(kKeyDown);  // no scrolling over the message
  script().push_key(kKeyF11);
  script().push_keys("\r");
  view(path, "P.TXT", [&] {
    EXPECT_TRUE(shown().has(24, 2, "LINE 23 ", entry_attr(15)));
    EXPECT_EQ(line_figure(), " 1");
  });
  EXPECT_EQ(saw_error, 2);
}

TEST_F(TextViewerTest, HotkeysAreBoundForTheViewerAndPutBack) {
  bool caller_f10 = false;
  pc->keyboard().on_hotkey(10, [&] { caller_f10 = true; });
  pc->keyboard().enable_hotkey(10);
  script().push_key(kKeyF10);  // leaves the viewer, not the caller's action
  view_text_file(env, file("H.TXT", numbered(40)), "H.TXT");
  EXPECT_FALSE(caller_f10);
  EXPECT_TRUE(pc->keyboard().hotkey_enabled(10));
  for (int n = 11; n <= 22; ++n) EXPECT_FALSE(pc->keyboard().hotkey_enabled(n)) << n;
  pc->keyboard().disable_hotkey(10);

  // The caller's other function keys stay live: F1 leaves the viewer by its jump, and
  // the viewer's keys are put back on the way out.
  pc->keyboard().on_hotkey(1, [] { throw HotkeyJump{7}; });
  pc->keyboard().enable_hotkey(1);
  script().push_key(key::extended(scan::kF1));
  try {
    view_text_file(env, file("H.TXT", numbered(40)), "H.TXT");
    ADD_FAILURE() << "no jump";
  } catch (const HotkeyJump& jump) {
    EXPECT_EQ(jump.target, 7);
  }
  for (int n = 10; n <= 22; ++n) EXPECT_FALSE(pc->keyboard().hotkey_enabled(n)) << n;
}

TEST_F(TextViewerTest, FilesThatCannotBeReadSaySo) {
  std::filesystem::create_directories(tmp / "drive_c" / "ADIR");
  for (const std::string path : {"C:\\GONE.TXT", "C:\\ADIR"}) {
    SCOPED_TRACE(path);
    bool looked = false;
    pc->keyboard().on_hotkey(30, [&] {
      looked = true;
      EXPECT_TRUE(shown().has(12, 32, "File(s) Not Found"));
    });
    pc->keyboard().enable_hotkey(30);
    script().push_key(kKeyF11);
    script().push_keys(" ");
    view_text_file(env, path, "GONE.TXT");
    EXPECT_TRUE(looked);
    EXPECT_TRUE(script().exhausted());
  }
}

TEST_F(TextViewerTest, BinaryBytesAreShownAsTheirGlyphs) {
  view(file("B.BIN", std::string("\x01\x00\xfe\x1a hidden", 10)), "B.BIN", [&] {
    EXPECT_EQ(shown().ch(2, 2), 1);
    EXPECT_EQ(shown().ch(2, 3), 0);
    EXPECT_EQ(shown().ch(2, 4), 0xfe);
    EXPECT_EQ(shown().ch(2, 5), ' ');
    EXPECT_TRUE(shown().has(1, 20, " 1\xc4"));
  });
}

TEST_F(TextViewerTest, AFileThatShrinksOrGrowsWhileShown) {
  // The viewer reads its lines from the file as it shows them: a file cut short shows
  // and prints what is left, a grown one no more lines than it had, and nothing breaks.
  struct Case {
    const char* what;
    std::string now;
    std::string top_row;         // row 2 at line 1 after the change
    std::string top_row_at_end;  // row 2 after End (line 78)
    std::string last_printed;    // the last line printed
  };
  const std::vector<Case> cases = {
      {"cut to one line", "LINE 1\r\n", "LINE 1  ", "        ", "LINE 1"},
      {"cut inside a line", numbered(80).substr(0, 697), "LINE 1  ", "LINE 78 ", "LINE"},
      {"emptied", "", "        ", "        ", ""},
      {"grown", numbered(200), "LINE 1  ", "LINE 78 ", "LINE 100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(tmp / "printer.txt");
    const std::string path = file("G.TXT", numbered(100));
    pc->keyboard().on_hotkey(30, [&] { file("G.TXT", c.now); });
    pc->keyboard().enable_hotkey(30);
    int looks = 0;
    pc->keyboard().on_hotkey(31, [&] {
      EXPECT_EQ(shown().text(2, 2, 9), ++looks == 1 ? c.top_row : c.top_row_at_end);
      EXPECT_TRUE(shown().has(1, 20, " 100\xc4"));
    });
    pc->keyboard().enable_hotkey(31);
    for (const KeyCode& key :
         {kKeyF11, kKeyDown, kKeyUp, kKeyF12, kKeyEnd, kKeyPgDn, kKeyF12, KeyCode("p")})
      script().push_key(key);
    script().push_key("\x1b");
    view_text_file(env, path, "G.TXT");
    EXPECT_EQ(looks, 2);
    std::string last;
    std::istringstream lines(printed());
    for (std::string line; std::getline(lines, line);)
      if (line.starts_with("LINE")) last = line.substr(0, line.size() - 1);  // its CR
    EXPECT_EQ(last, c.last_printed);
    pc->keyboard().disable_hotkey(30);
    pc->keyboard().disable_hotkey(31);
  }
}

}  // namespace
}  // namespace kp
