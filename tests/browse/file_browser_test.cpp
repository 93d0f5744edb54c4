// The browser's screens on the headless devices: drive selection, the tree, the file
// list, the mode-0 questions and the mode-4 backup set, read back cell by cell.
#include "browse/file_browser.h"

#include <gtest/gtest.h>

#include "browse/backup_set.h"
#include "browse/dir_tree.h"
#include "browse/file_list.h"
#include "platform/dos/program_search.h"
#include "tests/browse/browse_fixture.h"

namespace kp {
namespace {

using test::BrowseTest;
using test::slurp;

class BrowserTest : public BrowseTest {
 protected:
  BrowseResult run(BrowseMode mode, std::string_view title = "RUN/VIEW") {
    ScreenEnv e = env();
    BrowserHooks hooks;
    hooks.view = [this](ScreenEnv&, std::string_view path, std::string_view name) {
      viewed.emplace_back(std::string(path) + "|" + std::string(name));
      during_view = shown().row(5);
    };
    return run_browser(e, mode, title, hooks);
  }
  int attr(Colour fg, Colour bg) { return palette.attr(fg, bg); }
  int bar() { return attr(Plain{0}, Entry::Highlight); }

  std::vector<std::string> viewed;
  std::string during_view;
};

TEST_F(BrowserTest, RunViewGoesFromDriveToTreeToFileAndViewsWhatIsNoProgram) {
  file('D', "DOS/EDIT.COM");
  file('D', "DOS/README.TXT");
  file('D', "DOS/SETUP.BAT");
  dir('D', "DOS/SUB");
  dir('D', "GAMES");
  dos->chdir("D:\\DOS");
  dos->set_current_drive('D');
  // The drive list: C chosen first; Right to D; Enter.
  keys({kKeyRight, kKeyEnter});
  // The tree: DOS chosen; Enter opens it.
  keys({kKeyEnter});
  // The file list: EDIT.COM, README.TXT, SETUP.BAT; README.TXT is viewed, then taken
  // again from the first page: EDIT.COM.
  keys({kKeyDown, kKeyEnter, kKeyEnter});
  int checks = 0;
  keyboard.set_before_wait([&] {
    const auto s = shown();
    if (s.row(1).find("Select FLOPPY/HARD DRIVE") != std::string::npos && checks == 0) {
      ++checks;
      EXPECT_TRUE(s.has(2, 3, "A", attr(Entry::Hot, kBackground)));
      EXPECT_TRUE(s.has(2, 4, "bort", attr(Entry::Text, kBackground)));
      EXPECT_TRUE(s.has(2, 9, " C ", bar()));
      EXPECT_TRUE(s.has(2, 12, " D ", attr(Entry::Hot, kBackground)));
      EXPECT_TRUE(s.has(3, 6, "RE-SCAN", attr(Entry::Hot, kBackground)));
      EXPECT_TRUE(s.has(3, 71, "RUN/VIEW", attr(Entry::Text, kBackground)));
    }
    if (s.row(2).find("Menu Tree for Drive D") != std::string::npos && checks == 1) {
      ++checks;
      EXPECT_TRUE(s.has(2, 5, "Menu Tree for Drive D"));
      EXPECT_TRUE(s.has(4, 4, "Total Subdirectories: 3"));
      EXPECT_EQ(s.ch(5, 2), '\\');
      EXPECT_EQ(s.ch(5, 4), 195);  // DOS: GAMES follows
      EXPECT_TRUE(s.has(5, 6, "DOS", bar()));
      EXPECT_EQ(s.ch(6, 4), 179);  // the level-0 line goes on past SUB
      EXPECT_EQ(s.ch(6, 7), 192);  // SUB: the last child of DOS
      EXPECT_TRUE(s.has(6, 9, "SUB", attr(Entry::Text, kBackground)));
      EXPECT_EQ(s.ch(7, 4), 192);  // GAMES: the last
      EXPECT_EQ(s.ch(8, 4), 193);  // the drawing closed below
      // The keys of row 3: each name after its key, one blank between.
      EXPECT_EQ(s.text(3, 25, 60), "F8 DRIVE  F9 RE-SCAN  F10 EXIT (Esc)");
      EXPECT_TRUE(s.has(3, 28, "DRIVE", attr(Entry::Hot, kBackground)));
      EXPECT_TRUE(s.has(3, 35, "F9", attr(Entry::Text, kBackground)));
    }
    if (s.row(4).find("Total Files: 3") != std::string::npos && checks == 2) {
      ++checks;
      EXPECT_TRUE(s.has(2, 52, "D:\\DOS"));  // (50 - 6) / 2 + 30
      EXPECT_TRUE(s.has(5, 34, "EDIT.COM", bar()));
      EXPECT_TRUE(s.has(6, 34, "README.TXT", attr(Entry::Text, kBackground)));
      EXPECT_TRUE(s.has(7, 34, "SETUP.BAT", attr(Entry::Frame, kBackground)));
      EXPECT_TRUE(s.has(3, 26, "F8", attr(Entry::Text, kBackground)));
      EXPECT_TRUE(s.has(3, 9, "F7", attr(Entry::Text, kBackground)));
    }
    if (!viewed.empty() && checks == 3) {
      // Back from the viewer: the frame, both labels of row 2, the file list's keys and
      // the tree kept on the left; the first page again.
      ++checks;
      EXPECT_TRUE(s.has(2, 5, "Menu Tree for Drive D"));
      EXPECT_TRUE(s.has(2, 52, "D:\\DOS"));
      EXPECT_TRUE(s.has(3, 37, "F9"));
      EXPECT_TRUE(s.has(4, 4, "Total Subdirectories: 3"));
      EXPECT_TRUE(s.has(5, 6, "DOS", bar()));
      EXPECT_TRUE(s.has(5, 34, "EDIT.COM", bar()));
    }
  });
  const BrowseResult r = run(BrowseMode::RunView);
  EXPECT_EQ(checks, 4);
  EXPECT_EQ(r.path, "D:\\DOS");
  EXPECT_EQ(r.file_name, "EDIT.COM");
  EXPECT_FALSE(r.command_line);
  EXPECT_EQ(viewed, (std::vector<std::string>{"D:\\DOS\\README.TXT|README.TXT"}));
  // Leaving: the program directory current again, the screen cleared, the lists kept.
  EXPECT_EQ(dos->current_drive(), 'C');
  EXPECT_EQ(dos->current_dir('C'), "\\KIVOPANE");
  EXPECT_EQ(shown().all(true), "");
  EXPECT_EQ(slurp(program_file("DRIVES.KP")), " 2C D ");
  EXPECT_EQ(slurp(program_file("D.KP")).substr(13, 13), "0DOS         ");
}

TEST_F(BrowserTest, AddItemTakesABootFileFromTheRootWithItsQuestions) {
  file('D', "AUTOEXEC.ALT");
  file('D', "NOTES.TXT");
  // D chosen by its letter; the placeholder stands for the root; AUTOEXEC.ALT is a boot
  // file: no pause question.
  keys({"d", kKeyEnter, kKeyEnter, kKeyEnter});
  script.push_keys("Alt boot  \rpw\r");
  const BrowseResult r = run(BrowseMode::AddItem, "ADD");
  EXPECT_EQ(r.description, "Alt boot");
  EXPECT_EQ(r.path, "D:\\");
  EXPECT_EQ(r.file_name, "**.ALT");
  EXPECT_EQ(r.password, "PW");
  EXPECT_EQ(r.pause, 0);
  // A program asks for the pause; two leading spaces cancel the browser.
  file('D', "GO.EXE");
  keys({"d", kKeyEnter, kKeyEnter, kKeyDown, kKeyEnter});
  script.push_keys("Go\ry\r\r");
  const BrowseResult go = run(BrowseMode::AddItem, "ADD");
  EXPECT_EQ(go.file_name, "GO.EXE");
  EXPECT_EQ(go.pause, 1);
  EXPECT_EQ(go.password, "");
  keys({"d", kKeyEnter, kKeyEnter, kKeyDown, kKeyEnter});
  script.push_keys("  Go\r");
  EXPECT_TRUE(browse_cancelled(BrowseMode::AddItem, run(BrowseMode::AddItem, "ADD")));
}

TEST_F(BrowserTest, AnExecutableHostFileIsAProgramWhereHostProgramsAreAllowed) {
  file('D', "SHOWARGS.SH", "#!/bin/sh\necho \"$@\"\n");
  std::filesystem::permissions(folder('D') / "SHOWARGS.SH", std::filesystem::perms::owner_all);
  file('D', "NOTES.SH", "#!/bin/sh\n");  // a script without the execute permission
  struct Case {
    bool allowed;
    const char* name;
    bool taken;
  };
  const Case cases[] = {
      {true, "SHOWARGS.SH", true},
      {false, "SHOWARGS.SH", false},
      {true, "NOTES.SH", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.allowed ? " allowed" : " not allowed"));
    set_host_programs(HostPrograms{c.allowed, "/usr/bin:/bin"});
    std::string viewed;
    BrowserHooks hooks;
    hooks.view = [&](ScreenEnv&, std::string_view, std::string_view name) { viewed = name; };
    // D by its letter, the root, then the name: NOTES.SH first, SHOWARGS.SH second.
    keys({"d", kKeyEnter, kKeyEnter});
    if (std::string_view(c.name) == "SHOWARGS.SH") keys({kKeyDown});
    keys({kKeyEnter});
    if (c.taken)
      script.push_keys("Show args\rn\r\r");
    else
      keys({kKeyEsc});
    ScreenEnv e = env();
    const BrowseResult r = run_browser(e, BrowseMode::AddItem, "ADD", hooks);
    EXPECT_EQ(r.file_name, c.taken ? c.name : "");
    EXPECT_EQ(viewed, c.taken ? "" : c.name);
    EXPECT_TRUE(script.exhausted());
  }
  set_host_programs({});
}

TEST_F(BrowserTest, BackupSelectionTogglesAndWritesTheSetAfterABadName) {
  dir('D', "ALPHA");
  dir('D', "BETA");
  keys({kKeyRight, kKeyEnter});
  keys({kKeyEnter, kKeyDown, kKeyEnter, kKeyEnter, kKeyF7});
  script.push_keys("a.b\r\rnight\r");
  bool panel_seen = false;
  keyboard.set_before_wait([&] {
    const auto s = shown();
    if (s.row(5).find("Subdirectories to BACKUP:") != std::string::npos &&
        s.row(6).find("D:\\ALPHA") != std::string::npos &&
        s.row(7).find("D:\\BETA") == std::string::npos)
      panel_seen = s.has(6, 33, "D:\\ALPHA", attr(Entry::Highlight, kBackground)) &&
                   s.text(3, 14, 32) == "F7 BACKUP  F8 DRIVE";
  });
  const BrowseResult r = run(BrowseMode::Backup, "BACKUP");
  EXPECT_TRUE(panel_seen);
  EXPECT_EQ(r.path, "NIGHT.SET");
  // ALPHA and BETA added, BETA removed again.
  EXPECT_EQ(slurp(program_file("NIGHT.SET")), "D:\\ALPHA\\*.*\r\n");
  EXPECT_EQ(backup_set_line("D:\\"), "D:\\*.*");
  // F7 with nothing selected: cancelled.
  keys({kKeyRight, kKeyEnter, kKeyF7});
  EXPECT_TRUE(browse_cancelled(BrowseMode::Backup, run(BrowseMode::Backup, "BACKUP")));
}

TEST_F(BrowserTest, BackupSetNames) {
  struct Case {
    const char* typed;
    std::optional<std::string> file;
  };
  const Case cases[] = {
      {"", "KPBACKUP.SET"},
      {"  night ", "NIGHT.SET"},
      {"a.b", std::nullopt},
      {"two words", std::nullopt},
      {"toolongname", "TOOLONGN.SET"},
      {"prn", std::nullopt},
      {"a*", std::nullopt},
      {"DAY-1", "DAY-1.SET"},
      {"abcdefg hij", "ABCDEFG.SET"},
      {"abc.defghij", std::nullopt},
      {"weeklyset.set", "WEEKLYSE.SET"},
  };
  for (const Case& c : cases) EXPECT_EQ(backup_set_file_name(c.typed), c.file) << c.typed;
}

TEST_F(BrowserTest, MouseRightClickViewsAProgramAndTheCommandLineRunsTyped) {
  file('D', "TOOLS/RUN.EXE");
  mouse_on = true;
  mouse.reset();
  keys({kKeyRight, kKeyEnter, kKeyEnter});
  click(5, 36, 3);  // right click on RUN.EXE: viewed, not taken
  script.push_key(kKeyF7);
  script.push_keys("run /x\r");
  const BrowseResult r = run(BrowseMode::RunView);
  EXPECT_EQ(viewed, (std::vector<std::string>{"D:\\TOOLS\\RUN.EXE|RUN.EXE"}));
  EXPECT_EQ(r.path, "D:\\TOOLS");
  EXPECT_EQ(r.file_name, "run /x");
  EXPECT_TRUE(r.command_line);
}

// A directory four levels deep with 8.3 names all through: a path of 54 characters. Row 2
// shows its end after "..." inside the frame; F7's prompt shows its end too, and the typed
// command scrolls on row 4 without reaching row 5; the result keeps the whole path.
TEST_F(BrowserTest, ALongPathShowsItsEndOnRowTwoAndAtTheCommandLine) {
  const std::string deep = "AAAAAAAA.AAA/BBBBBBBB.BBB/CCCCCCCC.CCC/DDDDDDDD.DDD";
  const std::string path = "D:\\AAAAAAAA.AAA\\BBBBBBBB.BBB\\CCCCCCCC.CCC\\DDDDDDDD.DDD";
  ASSERT_EQ(path.size(), 54u);
  file('D', deep + "/RUN.EXE");
  keys({kKeyRight, kKeyEnter, kKeyDown, kKeyDown, kKeyDown, kKeyEnter});
  std::string command(60, 'x');
  command += "end";
  std::vector<test::ScreenText> looks;
  std::vector<std::unique_ptr<VideoState>> kept;
  std::string before_f7, row5_before;
  keyboard.set_before_wait([&] {
    const std::size_t left = script.pending();
    // Before F7, then with the command typed and before its Enter.
    if (left == command.size() + 2 || left == 1) {
      kept.push_back(std::make_unique<VideoState>(video->state()));
      looks.emplace_back(*kept.back());
    }
  });
  script.push_key(kKeyF7);
  script.push_keys(command + "\r");
  const BrowseResult r = run(BrowseMode::RunView);
  ASSERT_EQ(looks.size(), 2u);
  const test::ScreenText& list = looks[0];
  const std::string row2_path = "..." + path.substr(path.size() - 47);
  EXPECT_TRUE(list.has(2, 30, row2_path)) << list.row(2);
  EXPECT_EQ(list.ch(2, 80), 179);
  EXPECT_TRUE(list.has(2, 5, "Menu Tree for Drive D"));
  const test::ScreenText& typed = looks[1];
  const std::string prompt = "..." + path.substr(path.size() - 24) + ">";
  EXPECT_TRUE(typed.has(4, 33, prompt)) << typed.row(4);
  const std::size_t room = 80 - (33 + prompt.size()) + 1;
  EXPECT_TRUE(typed.has(4, 33 + static_cast<int>(prompt.size()),
                        command.substr(command.size() - (room - 1)) + " "))
      << typed.row(4);
  EXPECT_EQ(typed.text(5, 1, 80), list.text(5, 1, 80));  // the tree's row is untouched
  EXPECT_EQ(r.path, path);
  EXPECT_EQ(r.file_name, command);
  EXPECT_TRUE(r.command_line);
}

TEST_F(BrowserTest, EmptyDirectoryEndsTheBrowserAndTreeKeysReturn) {
  dir('D', "EMPTY");
  // F8 from the tree goes back to the drives; Esc there leaves.
  keys({kKeyRight, kKeyEnter, kKeyF8, kKeyRight, kKeyEnter, kKeyEnter, kKeyEnter});
  bool message = false;
  keyboard.set_before_wait([&] {
    if (shown().has(14, 49, "NO FILES FOUND", attr(Entry::Warning, kBackground))) message = true;
  });
  EXPECT_TRUE(browse_cancelled(BrowseMode::RunView, run(BrowseMode::RunView)));
  EXPECT_TRUE(message);
  // With a mouse the message asks for a click; a key ends it too, so a keyboard is not
  // held there.
  mouse_on = true;
  mouse.reset();
  for (const KeyCode& key : {kKeyEnter, kKeyEsc}) {
    message = false;
    keyboard.set_before_wait([&] {
      if (shown().has(15, 41, "Click Mouse Button to Continue")) message = true;
    });
    keys({kKeyRight, kKeyEnter, kKeyEnter});
    script.push_key(key, 2000);  // after a look for the mouse
    EXPECT_TRUE(browse_cancelled(BrowseMode::RunView, run(BrowseMode::RunView)));
    EXPECT_TRUE(message) << shown().all(true);
    EXPECT_TRUE(script.exhausted());
  }
}

TEST_F(BrowserTest, DrivesComeFromTheDrivesFileUntilReScan) {
  file('D', "X.TXT");
  std::ofstream(program_file("DRIVES.KP"), std::ios::binary) << " 1C ";
  std::ofstream(program_file("DRIVEMAP.KP"), std::ios::binary) << "CD\r\n";
  bool only_c = false;
  keys({kKeyF9, kKeyEsc});
  int seen = 0;
  keyboard.set_before_wait([&] {
    const std::string row = shown().row(2);
    if (seen++ == 0) only_c = row.find(" D ") == std::string::npos;
  });
  run(BrowseMode::RunView);
  EXPECT_TRUE(only_c);
  EXPECT_EQ(slurp(program_file("DRIVES.KP")), " 2C D ");
  EXPECT_EQ(slurp(program_file("DRIVEMAP.KP")), "CD\r\n");
}

TEST_F(BrowserTest, ADriveAddedToTheMapIsListedWithoutReScan) {
  // The list was made while only C: was mapped (or by the installer, which keeps no map).
  for (const char* map : {static_cast<const char*>("C\r\n"), static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(map ? "made for C alone" : "no map kept");
    file('D', "X.TXT");
    std::ofstream(program_file("DRIVES.KP"), std::ios::binary) << " 1C ";
    std::filesystem::remove(program_file("DRIVEMAP.KP"));
    if (map) std::ofstream(program_file("DRIVEMAP.KP"), std::ios::binary) << map;
    std::string row;
    keys({kKeyEsc});
    keyboard.set_before_wait([&] { row = shown().row(2); });
    run(BrowseMode::RunView);
    EXPECT_NE(row.find(" D "), std::string::npos) << row;
    EXPECT_EQ(slurp(program_file("DRIVES.KP")), " 2C D ");
    EXPECT_EQ(slurp(program_file("DRIVEMAP.KP")), "CD\r\n");
  }
}

TEST_F(BrowserTest, TreePagesWrapAndAClickOpensAnEntry) {
  for (int i = 0; i < 25; ++i) dir('D', "DIR" + std::to_string(10 + i));
  file('D', "DIR33/PICK.EXE");
  // PgDn: entries 21-25 at rows 5-9 and the closing character below; PgDn again wraps to
  // page 1, PgUp back to page 2.
  keys({kKeyRight, kKeyEnter, kKeyPgDn, kKeyPgDn, kKeyPgUp, kKeyEsc});
  std::vector<std::string> rows;
  keyboard.set_before_wait(
      [&] { rows.push_back(shown().text(5, 1, 30) + "|" + shown().text(10, 1, 6)); });
  run(BrowseMode::RunView);
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_NE(rows[3].find("DIR30"), std::string::npos) << rows[3];  // page 2
  EXPECT_EQ(rows[3].substr(31, 6),
            std::string(1, static_cast<char>(179)) + "  " + static_cast<char>(193) + "  ");
  EXPECT_NE(rows[4].find("DIR10"), std::string::npos) << rows[4];  // page 1
  EXPECT_EQ(rows[4][1], '\\');                                     // the root
  EXPECT_NE(rows[5].find("DIR30"), std::string::npos) << rows[5];  // page 2 again
  // A click on row 8 of page 2 (entry 24, DIR33) opens it; Enter takes PICK.EXE.
  keyboard.set_before_wait({});
  mouse_on = true;
  mouse.reset();
  keys({kKeyRight, kKeyEnter, kKeyPgDn});
  click(8, 10);
  keys({kKeyEnter});
  const BrowseResult r = run(BrowseMode::RunView);
  EXPECT_EQ(r.path, "D:\\DIR33");
  EXPECT_EQ(r.file_name, "PICK.EXE");
}

TEST_F(BrowserTest, AFloppyWithoutItsDiskIsTestedAgainAndLeavesTheBrowser) {
  map_drives({'A', 'C', 'D'});
  std::ofstream(program_file("DRIVES.KP"), std::ios::binary) << " 2A C ";
  std::ofstream(program_file("DRIVEMAP.KP"), std::ios::binary) << "ACD\r\n";
  keys({kKeyEnter});
  EXPECT_TRUE(browse_cancelled(BrowseMode::RunView, run(BrowseMode::RunView)));
}

TEST_F(BrowserTest, ADirectoryThatVanishesDuringTheScanIsPassedOver) {
  dir('D', "AAA");
  dir('D', "GONE/CHILD");
  dir('D', "KEPT/CHILD");
  bool removed = false;
  const DirTree tree = scan_drive(*dos, 'D', [&](std::string_view path) {
    if (!removed && path == "D:\\AAA") {
      std::filesystem::remove_all(folder('D') / "GONE");
      removed = true;
    }
  });
  std::vector<std::string> got;
  for (const TreeEntry& e : tree.entries) got.push_back(std::to_string(e.level) + e.name);
  EXPECT_EQ(got, (std::vector<std::string>{"0AAA", "0GONE", "0KEPT", "1CHILD"}));
}

TEST(FileCursorTest, PagesWrapAndColumnsSkipEmptyPlaces) {
  // Exactly 60 files: an empty second page, reached with PgDn.
  FileCursor sixty(60);
  EXPECT_EQ(sixty.pages(), 2);
  sixty.page_down();
  EXPECT_EQ(sixty.page(), 2);
  EXPECT_EQ(sixty.index(), -1);
  sixty.page_down();
  EXPECT_EQ(sixty.page(), 1);
  // 25 files: Right from row 1 goes to column 2 (file 21), from row 6 wraps to column 1.
  FileCursor c(25);
  c.right();
  EXPECT_EQ(c.index(), 20);
  c.right();
  EXPECT_EQ(c.index(), 0);
  for (int i = 0; i < 5; ++i) c.down();
  c.right();
  EXPECT_EQ(c.index(), 5);
  c.left();
  EXPECT_EQ(c.index(), 5);
  // Up from the first name goes to the last page's last name; Down from it back.
  FileCursor d(65);
  d.up();
  EXPECT_EQ(d.page(), 2);
  EXPECT_EQ(d.index(), 64);
  d.down();
  EXPECT_EQ(d.index(), 0);
}

TEST(FileListRulesTest, ColoursAndTaking) {
  struct Case {
    const char* name;
    Entry colour;
    TakeKind run_view;
    TakeKind add;
  };
  const Case cases[] = {
      {"EDIT.COM", Entry::Hot, TakeKind::Program, TakeKind::Program},
      {"GO.EXE", Entry::Hot, TakeKind::Program, TakeKind::Program},
      {"KP.BAT", Entry::Frame, TakeKind::Program, TakeKind::Program},
      {"CONFIG.SYS", Entry::Highlight, TakeKind::View, TakeKind::BootFile},
      {"AUTOEXEC.BAT", Entry::Highlight, TakeKind::Program, TakeKind::Program},
      {"README.TXT", Entry::Text, TakeKind::View, TakeKind::View},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(file_colour(c.name), c.colour) << c.name;
    EXPECT_EQ(take_kind(BrowseMode::RunView, c.name), c.run_view) << c.name;
    EXPECT_EQ(take_kind(BrowseMode::AddItem, c.name), c.add) << c.name;
    // An executable host file is a program whatever its name says.
    EXPECT_EQ(take_kind(BrowseMode::RunView, c.name, true), TakeKind::Program) << c.name;
    EXPECT_EQ(take_kind(BrowseMode::AddItem, c.name, true), TakeKind::Program) << c.name;
  }
  EXPECT_EQ(item_file_name("CONFIG.WIN"), "**.WIN");
  EXPECT_EQ(item_file_name("AUTOEXEC.WIN"), "**.WIN");
  EXPECT_EQ(item_file_name("GO.EXE"), "GO.EXE");
}

}  // namespace
}  // namespace kp
