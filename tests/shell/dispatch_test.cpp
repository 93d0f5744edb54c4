// The exit line, the exit entry, the ways out of the shell, and the wait prompt.
#include "shell/dispatch.h"

#include <gtest/gtest.h>

#include "data/menu_group.h"
#include "data/settings.h"
#include "launch/handoff.h"
#include "platform/core/key_code.h"
#include "shell/hotkeys.h"
#include "shell/menu_screen.h"
#include "shell/shell_state.h"
#include "shell/startup.h"
#include "shell_fixture.h"
#include "ui/message.h"

namespace kp {
namespace {

using test::le16;

TEST(ExitLineTest, ByGroupLevelAndLayout) {
  const struct {
    const char* current;
    const char* main;
    const char* user;
    int level;
    bool mirrored;
    std::string want;
  } cases[] = {
      {"KP.CFG", "KP.CFG", "", 1, false, "A> EXIT"},
      {"KP2.CFG", "KP.CFG", "", 1, false, "A> Previous Menu"},
      {"KP2.CFG", "KP.CFG", "kp2.cfg", 1, false, "A> EXIT"},  // the user's own group
      {"KP.CFG", "KP.CFG", "", 4, false, "A> EXIT to Screen Saver"},
      {"KP2.CFG", "KP.CFG", "", 5, false, "A> Previous Menu"},
      {"KP.CFG", "KP.CFG", "", 3, true, std::string(24, ' ') + "TIXE <A"},
      {"KP2.CFG", "KP.CFG", "", 2, true, std::string(15, ' ') + "uneM suoiverP <A"},
      {"KP.CFG", "KP.CFG", "", 5, true, std::string(8, ' ') + "revaS neercS ot TIXE <A"},
  };
  for (const auto& c : cases) {
    ShellState state;
    state.current_group_file = c.current;
    state.main_group_file = c.main;
    state.user_group_file = c.user;
    state.access_level = c.level;
    state.ext_opts.mirrored = c.mirrored ? 1 : 0;
    const std::string line = build_exit_line(state);
    EXPECT_EQ(line, c.want) << c.current << " level " << c.level;
    EXPECT_EQ(is_exit_line(line),
              c.want.find("Prev") == std::string::npos && c.want.find("verP") == std::string::npos);
  }
}

TEST(ExitEntryTest, IdentityCharacters2To28UpperCase) {
  ShellState state;
  EXPECT_EQ(exit_entry(state), "NOT DEFINED EXIT");
  state.user_identity = "3alice";
  EXPECT_EQ(exit_entry(state), "ALICE EXIT");
  state.user_identity = "1" + std::string(40, 'n');
  EXPECT_EQ(exit_entry(state), std::string(27, 'N') + " EXIT");
}

class LeaveTest : public test::ShellTest {
 protected:
  ShellState state;
};

TEST_F(LeaveTest, ExitChosenByItsLetterIsLoggedOnce) {
  install();
  state.exit_line = "A> EXIT";
  state.user_identity = "2bob";
  state.access_level = 2;
  EXPECT_EQ(dispatch(devices, state, MenuChoice{2, 3, false}), Next::End);
  EXPECT_EQ(log_entries(), std::vector<std::string>{"BOB EXIT"});
  EXPECT_TRUE(has("KP.DOS"));
}

TEST_F(LeaveTest, ExitChosenByEscIsLoggedByTheLeaving) {
  install();
  state.exit_line = std::string(24, ' ') + "TIXE <A";
  EXPECT_EQ(dispatch(devices, state, MenuChoice{}), Next::End);
  EXPECT_EQ(log_entries(), std::vector<std::string>{"NOT DEFINED EXIT"});
}

TEST_F(LeaveTest, PreviousMenuPopsTheGroupStack) {
  install();
  put("SETUP3.DAT", test::pad("KP      KP1", 80) + le16(2));
  state.exit_line = "A> Previous Menu";
  EXPECT_EQ(dispatch(devices, state, MenuChoice{}), Next::WarmRestart);
  EXPECT_EQ(read_setup1_dat(*dos, kDir).current_group, "KP1.CFG");
  EXPECT_EQ(read_setup3_dat(*dos, kDir).depth, 1);
  state.exit_line = std::string(15, ' ') + "uneM suoiverP <A";
  EXPECT_EQ(dispatch(devices, state, MenuChoice{}), Next::WarmRestart);
  EXPECT_EQ(read_setup1_dat(*dos, kDir).current_group, "KP.CFG");
  EXPECT_EQ(read_setup3_dat(*dos, kDir).depth, 1);
  EXPECT_EQ(state.current_group_file, "KP.CFG");
  // An empty or damaged stack gives the main group.
  for (int depth : {0, -7, 500}) {
    put("SETUP3.DAT", std::string(80, ' ') + le16(depth));
    state.exit_line = "A> Previous Menu";
    dispatch(devices, state, MenuChoice{});
    EXPECT_EQ(state.current_group_file, "KP.CFG") << depth;
  }
  EXPECT_FALSE(has("KP.DOS"));
}

TEST_F(LeaveTest, ItemsAreNotLeaving) {
  install();
  state.exit_line = "A> EXIT";
  EXPECT_EQ(dispatch(devices, state, MenuChoice{3, 3, false}), Next::WarmRestart);
  EXPECT_FALSE(has("KP.DOS"));
  EXPECT_EQ(get("KP.DAT"), le16(1));
}

TEST_F(LeaveTest, LogOnAskingAgainMeansWarmRestart) {
  install();
  state.logon_again = true;
  EXPECT_EQ(leave(devices, state, false), Next::WarmRestart);
  EXPECT_TRUE(state.skip_logon);
  EXPECT_FALSE(has("KP.DOS"));
}

// Without KP.DOS the batch loop would start the shell again at once: the shell says why it
// stays and goes back to its menu.
TEST_F(LeaveTest, ExitMarkerThatCannotBeWrittenIsShownAndTheMenuComesBack) {
  for (ErrorCode code : {ErrorCode::DiskFull, ErrorCode::PathNotFound}) {
    install();
    dos->on_open = [code](std::string_view path, OpenMode) {
      if (path.ends_with("KP.DOS")) throw DosError(code);
    };
    state.exit_line = "A> EXIT";
    state.background = 1;
    state.colours[12] = 4;  // the warning entry, not colour 12
    script.push_key("x");
    EXPECT_EQ(dispatch(devices, state, MenuChoice{}), Next::WarmRestart);
    EXPECT_FALSE(has("KP.DOS"));
    EXPECT_EQ(row_text(11, 30, 51), kCannotExitText);
    EXPECT_EQ(screen.attr_at(11, 30), make_attr(4, 1));
    const std::string reason =
        std::string("KP.DOS cannot be written in C:\\KIVOPANE: ") + error_text(code);
    const int col = static_cast<int>((80 - reason.size()) / 2) + 1;
    EXPECT_EQ(row_text(13, col, col + static_cast<int>(reason.size()) - 1), reason);
    EXPECT_EQ(row_text(25, 29, 51), kWaitPromptText);
    EXPECT_EQ(script.pending(), 0u) << "the key ended the wait";
    // Still the shell's: no log-on at the warm restart, kp.dat as the dispatch left it.
    EXPECT_TRUE(state.skip_logon);
    EXPECT_EQ(get("KP.DAT"), le16(1));
    dos->on_open = nullptr;
  }
}

TEST_F(LeaveTest, PauseMarkerIsRemovedWhenLeaving) {
  install();
  put("KP.HAK", le16(0));
  state.exit_line = "A> EXIT";
  dispatch(devices, state, MenuChoice{});
  EXPECT_FALSE(has("KP.HAK"));
}

TEST_F(LeaveTest, SaverTimeoutWithoutTimeoutSetIsNotASaverRestart) {
  install();
  state.exit_line = "A> EXIT";
  state.saver_timeout_min = 0;
  EXPECT_EQ(dispatch(devices, state, MenuChoice{1, -1, false}), Next::WarmRestart);
}

TEST_F(LeaveTest, WaitPromptAtRowOrRow25) {
  const struct {
    int row;
    int want_row;
  } cases[] = {{12, 12}, {25, 25}, {0, 25}, {26, 25}, {-3, 25}};
  for (const auto& c : cases) {
    screen.color(15, 0);
    screen.cls();
    script.push_key(kKeyF1);
    wait_prompt(screen, keyboard, c.row);
    std::string text;
    for (int col = 29; col < 29 + 23; ++col)
      text += static_cast<char>(screen.char_at(c.want_row, col));
    EXPECT_EQ(text, kWaitPromptText) << c.row;
    EXPECT_EQ(screen.char_at(c.want_row, 28), ' ');
    EXPECT_TRUE(script.exhausted());
  }
}

// Items of every kind chosen from a loaded group.
class ActivationTest : public test::ShellTest {
 protected:
  void SetUp() override {
    install();
    state.exit_line = "A> EXIT";
    state.user_identity = "2BOB";
    state.access_level = 2;
    for (int i = 0; i < 16; ++i) state.colours[static_cast<std::size_t>(i)] = i;
    state.background = 1;
  }
  // Item k of the group (line k + 2 on page 1).
  void add(std::string_view description, std::string_view path, std::string_view program,
           int pause = 0, std::string_view password = "") {
    MenuRecord r = blank_menu_record();
    r.description = description;
    r.path = path;
    r.program = program;
    r.pause = static_cast<std::int16_t>(pause);
    r.password = password;
    state.group.items.push_back(r);
  }
  MenuChoice item(int k) { return MenuChoice{k + 2, k + 2, false}; }
  // Runs the dispatch; the command handed over in the shell's place, or "".
  std::string choose(const MenuChoice& choice, Next* next = nullptr) {
    try {
      const Next n = dispatch(devices, state, choice);
      if (next) *next = n;
    } catch (const test::Exec& e) {
      return e.command;
    }
    return {};
  }
  ShellState state;
};

TEST_F(ActivationTest, ProgramItemIsHandedOverWithItsPauseMarker) {
  std::filesystem::create_directories(root / "DOS");
  std::ofstream(root / "DOS" / "EDIT.COM") << "x";
  add("  Editor  ", "C:\\DOS", "EDIT.COM", 1);
  add("Lister", "C:\\DOS", "EDIT.COM", 0);
  EXPECT_EQ(choose(item(1)), "C:\\DOS\\EDIT.COM");
  EXPECT_EQ(dos->current_dir('C'), "\\DOS");
  EXPECT_TRUE(has("KP.HAK"));
  EXPECT_EQ(get("KP.DAT"), le16(1));
  EXPECT_EQ(choose(item(2)), "C:\\DOS\\EDIT.COM");
  EXPECT_FALSE(has("KP.HAK"));
  EXPECT_EQ(log_entries(), (std::vector<std::string>{" Editor", " Lister"}));
  state.user_identity = kUndefinedIdentity;
  choose(item(2));
  EXPECT_EQ(log_entries().back(), " Kivo Pane Lister");
}

// The program field is kept as typed. A host program gets the item's line as it was
// written, arguments and all; a DOS program or batch file gets it in upper case, as DOS
// reads a command line; the kinds and group names are found without regard to case.
TEST_F(ActivationTest, ItemCommandLinesKeepTheirCaseForHostProgramsOnly) {
  const std::filesystem::path bin = base / "hostbin";
  std::filesystem::create_directories(bin);
  for (const std::filesystem::path& file : {root / "KIVOPANE" / "SHOWARGS.SH", bin / "factor"}) {
    std::ofstream(file) << "#!/bin/sh\n";
    std::filesystem::permissions(file, std::filesystem::perms::owner_all);
  }
  std::filesystem::create_directories(root / "DOS");
  std::ofstream(root / "DOS" / "EDIT.COM") << "x";
  put("RUN.BAT", "@echo off\r\n");
  set_host_programs(HostPrograms{true, bin.string()});
  struct NoHostPrograms {
    ~NoHostPrograms() { set_host_programs({}); }
  } afterwards;
  const struct {
    const char* path;
    const char* program;
    const char* handed_over;
  } cases[] = {
      {"C:\\KIVOPANE", "showargs.sh Hi \"A b\"", "C:\\KIVOPANE\\showargs.sh Hi \"A b\""},
      {"C:\\KIVOPANE", "ShowArgs.sh -x", "C:\\KIVOPANE\\ShowArgs.sh -x"},
      {"C:\\", "factor 12 Ab", "C:\\factor 12 Ab"},
      {"C:\\DOS", "edit.com notes.txt", "C:\\DOS\\EDIT.COM NOTES.TXT"},
      {"C:\\DOS", "Edit Notes", "C:\\DOS\\EDIT NOTES"},
      {"C:\\KIVOPANE", "run.bat Mixed", "C:\\KIVOPANE\\RUN.BAT MIXED"},
  };
  for (const auto& c : cases) {
    state.group.items.clear();
    add("Item", c.path, c.program);
    EXPECT_EQ(choose(item(1)), c.handed_over) << c.program;
  }
  // A batch item runs as a child, in upper case; a sub-group typed in lower case opens
  // its group file.
  state.group.items.clear();
  add("Batch", "C:\\KIVOPANE", "run.bat");
  add("Sub", "C:\\KIVOPANE", "kp2.cfg");
  EXPECT_EQ(choose(item(1)), "");
  EXPECT_EQ(dos->runs, std::vector<std::string>{"C:\\KIVOPANE\\RUN.BAT"});
  EXPECT_EQ(choose(item(2)), "");
  EXPECT_EQ(state.current_group_file, "KP2.CFG");
}

TEST_F(ActivationTest, BatchItemRunsAsAChild) {
  put("RUN.BAT", "@echo off\r\n");
  add("Batch", "C:\\KIVOPANE", "RUN.BAT");
  Next next = Next::End;
  EXPECT_EQ(choose(item(1), &next), "");
  EXPECT_EQ(next, Next::WarmRestart);
  EXPECT_EQ(dos->runs, std::vector<std::string>{"C:\\KIVOPANE\\RUN.BAT"});
}

// The shell stays loaded for a batch item, so its pause is asked for at once over what
// the batch left, and no pause marker is left for the next start to find.
TEST_F(ActivationTest, BatchItemWithPauseWaitsBeforeTheMenuComesBack) {
  put("RUN.BAT", "@echo off\r\n");
  add("Paused", "C:\\KIVOPANE", "RUN.BAT", 1);
  add("Unpaused", "C:\\KIVOPANE", "RUN.BAT", 0);
  script.push_key("x");
  Next next = Next::End;
  EXPECT_EQ(choose(item(1), &next), "");
  EXPECT_EQ(next, Next::WarmRestart);
  EXPECT_EQ(row_text(25, 29, 51), kWaitPromptText);
  EXPECT_EQ(screen.attr_at(25, 29), make_attr(15, 0));
  EXPECT_TRUE(script.exhausted()) << "the key ended the wait";
  EXPECT_FALSE(has("KP.HAK"));
  screen.cls();
  script.push_key("y");
  EXPECT_EQ(choose(item(2), &next), "");
  EXPECT_EQ(row_text(25, 29, 51), std::string(23, ' '));
  EXPECT_EQ(script.pending(), 1u) << "no wait without a pause";
  EXPECT_FALSE(has("KP.HAK"));
}

TEST_F(ActivationTest, BadItemsEndInTheirProgramNotFoundSites) {
  const struct {
    const char* path;
    std::string program;
    Site site;
  } cases[] = {
      {"C:\\KIVOPANE", "MISSING.EXE", Site::StartChosenProgram},
      {"C:\\KIVOPANE", "README.TXT", Site::StartChosenProgram},  // a file, but no program
      {"C:\\KIVOPANE", "", Site::StartChosenProgram},
      {"C:\\KIVOPANE", std::string(20, '\0'), Site::StartChosenProgram},  // NUL text
      {"", "X.EXE", Site::EnterItemDirectory},
      {"Q:\\APPS", "X.EXE", Site::EnterItemDirectory},  // no drive Q:
      {"C:\\NOWHERE", "X.BAT", Site::EnterItemDirectory},
      {"C:\\KIVOPANE", "GONE.BAT", Site::StartChosenProgram},
      {"C:\\KIVOPANE", "..\\X.CFG", Site::StartChosenProgram},  // no group outside
  };
  put("README.TXT", "text");
  for (const auto& c : cases) {
    state.group.items.clear();
    add("Bad", c.path, c.program);
    try {
      dispatch(devices, state, item(1));
      ADD_FAILURE() << c.path << " " << c.program;
    } catch (const SiteError& e) {
      EXPECT_EQ(e.site(), c.site) << c.path << " " << c.program;
    } catch (const test::Exec& e) {
      ADD_FAILURE() << "handed over " << e.command;
    }
  }
  EXPECT_TRUE(dos->runs.empty());
  // A line past the group's items does nothing.
  EXPECT_EQ(choose(item(5)), "");
}

TEST_F(ActivationTest, ParameterItemWritesKpCliBat) {
  std::filesystem::create_directories(root / "DOS");
  std::ofstream(root / "DOS" / "EDIT.COM") << "x";
  add("Edit", "C:\\DOS", "EDIT.COM @");
  script.push_keys("readme\r");
  EXPECT_EQ(choose(item(1)), "KPCLI");
  const std::string line = "C:\\DOS\\EDIT.COM" + std::string(42 - 15, ' ') + "README";
  EXPECT_EQ(get("KPCLI.BAT"), "@ECHO OFF\r\nCLS\r\n" + line + "\r\nPAUSE\r\n");
  EXPECT_EQ(log_entries().back(), " " + line);
  // An answer of 200 characters is kept within DOS's command line.
  script.push_keys(std::string(200, 'a') + "\r");
  EXPECT_EQ(choose(item(1)), "KPCLI");
  const auto lines = read_lines(*dos, kDir, "KPCLI.BAT");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[2].size(), kMaxCommandLine);
}

// A parameter item of a host tool: KPCLI.BAT holds the user's DOS text, the item's
// command padded and the answer, in the case they were written and typed (the tool
// tells "-l" from "-L"); the interpreter finds the tool again from it.
TEST_F(ActivationTest, HostToolParameterItemKeepsTheTextAsTyped) {
  const std::filesystem::path bin = base / "hostbin";
  std::filesystem::create_directories(bin);
  std::ofstream(bin / "factor") << "#!/bin/sh\n";
  std::filesystem::permissions(bin / "factor", std::filesystem::perms::owner_all);
  set_host_programs(HostPrograms{true, bin.string()});
  struct NoHostPrograms {
    ~NoHostPrograms() { set_host_programs({}); }
  } afterwards;
  add("Factor", "C:\\", "Factor @");
  script.push_keys("12 Abc\r");
  EXPECT_EQ(choose(item(1)), "KPCLI");
  const std::string line = "C:\\Factor" + std::string(42 - 9, ' ') + "12 Abc";
  EXPECT_EQ(get("KPCLI.BAT"), "@ECHO OFF\r\nCLS\r\n" + line + "\r\nPAUSE\r\n");
  EXPECT_EQ(log_entries().back(), " " + line);
}

TEST_F(ActivationTest, ItemPasswordIsTypedInvisibly) {
  std::filesystem::create_directories(root / "DOS");
  std::ofstream(root / "DOS" / "EDIT.COM") << "x";
  add("Secret", "C:\\DOS", "EDIT.COM", 0, "abc");
  script.push_keys("ABC  \r");
  EXPECT_EQ(choose(item(1)), "C:\\DOS\\EDIT.COM");
  script.push_keys("wrong\r");
  int invisible_checks = 0;
  keyboard.set_before_wait([this, &invisible_checks] {
    screen.flush();
    if (screen.char_at(6, 30) == 'E') {
      EXPECT_EQ(row_text(6, 30, 44), "ENTER PASSWORD:");
      EXPECT_EQ(screen.attr_at(6, 30), make_attr(12, 1));
    }
    if (screen.char_at(6, 46) == 'w') {
      EXPECT_EQ(screen.attr_at(6, 46), make_attr(0, 0)) << "typed characters stay invisible";
      ++invisible_checks;
    }
  });
  Next next = Next::End;
  EXPECT_EQ(choose(item(1), &next), "");
  EXPECT_EQ(next, Next::WarmRestart);
  EXPECT_TRUE(state.skip_logon);
  EXPECT_GT(invisible_checks, 0);
  EXPECT_EQ(screen.char_at(6, 30), 219);  // the prompt overwritten
}

TEST_F(ActivationTest, SubGroupsNestTenDeepAndComeBack) {
  state.current_group_file = "KP.CFG";
  for (int depth = 1; depth <= 11; ++depth) {
    state.group.items.clear();
    add("Sub", "", "KP" + std::to_string(depth) + ".CFG");
    EXPECT_EQ(dispatch(devices, state, item(1)), Next::WarmRestart);
    EXPECT_EQ(state.current_group_file, "KP" + std::to_string(depth) + ".CFG");
  }
  const Setup3Dat stack = read_setup3_dat(*dos, kDir);
  EXPECT_EQ(stack.depth, 10);
  EXPECT_EQ(stack.stack.substr(0, 16), "KP      KP1     ");
  EXPECT_EQ(read_setup7_dat(*dos, kDir).in_subgroup, 1);
  state.exit_line = "A> Previous Menu";
  dispatch(devices, state, MenuChoice{});
  EXPECT_EQ(state.current_group_file, "KP9.CFG");  // the eleventh push was not recorded
  // T: the main group, the stack emptied.
  EXPECT_EQ(dispatch(devices, state, MenuChoice{kNoLine, kActionLoadMainMenu, false}),
            Next::WarmRestart);
  EXPECT_EQ(read_setup1_dat(*dos, kDir).current_group, "KP.CFG");
  EXPECT_EQ(read_setup3_dat(*dos, kDir).depth, 0);
  EXPECT_EQ(log_entries().back(), " Load Main Menu");
}

TEST_F(ActivationTest, CompanionHandOffWritesAndCopiesTheLink) {
  // No companion directory: nothing happens.
  EXPECT_EQ(choose(MenuChoice{kNoLine, 0, true}), "");
  EXPECT_TRUE(dos->runs.empty());
  std::filesystem::create_directories(root / "WIN");
  std::ofstream(root / "WIN" / "KIVOWIN.EXE") << "x";
  put("SETUP9.DAT", test::pad("C:\\WIN", 30));
  EXPECT_EQ(choose(MenuChoice{kNoLine, 0, true}), "KIVOWIN");
  EXPECT_EQ(get("KPLINK.DOS"), "\"3" + test::pad("BOB", 19) + "\"\r\n");
  ASSERT_EQ(dos->runs.size(), 1u);
  EXPECT_EQ(dos->runs[0], "copy C:\\KIVOPANE\\KPLINK.DOS C:\\WIN");
  EXPECT_EQ(log_entries().back(), " Run KIVO PANE for Windows");
}

TEST_F(ActivationTest, FunctionKeyActions) {
  // F9 with dir /w, and with nothing typed.
  script.push_keys("dir /w\r");
  try {
    run_function_key(devices, state, 9);
    ADD_FAILURE();
  } catch (const test::Exec& e) {
    EXPECT_EQ(e.command, "KPCLI");
  }
  EXPECT_EQ(get("KPCLI.BAT"), "@ECHO OFF\r\nCLS\r\ndir /w\r\nPAUSE\r\n");
  EXPECT_EQ(log_entries().back(), " CLI> dir /w");
  script.push_keys("   \r");
  EXPECT_EQ(run_function_key(devices, state, 9), Next::WarmRestart);
  EXPECT_EQ(screen.char_at(6, 20), 219);
  // F4 without a calculator anywhere: Program Not Found.
  EXPECT_THROW(run_function_key(devices, state, 4), SiteError);
  EXPECT_EQ(log_entries().back(), " Kivo Pane Calculator");
  // F6: the saver restart.
  EXPECT_EQ(run_function_key(devices, state, 6), Next::ColdStart);
  EXPECT_EQ(get("KP.DAT"), le16(0));
  // F7: the interpreter as a child, then back.
  EXPECT_EQ(run_function_key(devices, state, 7), Next::WarmRestart);
  EXPECT_EQ(log_entries().back(), " DOS Shell");
  EXPECT_EQ(dos->runs.size(), 1u);
  // F3 waits for a key over the information screen.
  script.push_keys("x");
  EXPECT_EQ(run_function_key(devices, state, 3), Next::WarmRestart);
  EXPECT_NE(row_text(5, 1, 80).find(kInfoTitle), std::string::npos);
  // F1 opens the configuration screen; Esc leaves it for the warm restart.
  script.push_key(kKeyEsc);
  EXPECT_EQ(run_function_key(devices, state, 1), Next::WarmRestart);
  EXPECT_EQ(log_entries().back(), " Kivo Pane Config");
  // F2: SETUP until its eXit, then the warm restart.
  script.push_keys("x");
  EXPECT_EQ(run_function_key(devices, state, 2), Next::WarmRestart);
  EXPECT_EQ(log_entries().back(), " Kivo Pane Setup");
  // F10: the BACKUP screen until its eXit.
  script.push_keys("x");
  EXPECT_EQ(run_function_key(devices, state, 10), Next::WarmRestart);
  EXPECT_EQ(log_entries().back(), " Kivo Pane Backup/Restore");
  // F8 left at its drive list, F12 with no group to pick: the menu again.
  script.push_key(kKeyEsc);
  EXPECT_EQ(run_function_key(devices, state, 8), Next::WarmRestart);
  EXPECT_EQ(log_entries().back(), " Kivo Pane Run/View");
  script.push_keys("\r");
  EXPECT_EQ(run_function_key(devices, state, 12), Next::WarmRestart);
  EXPECT_EQ(get("KP.DAT"), le16(1));
}

TEST_F(ActivationTest, RunViewCommandLineRunsWhatThePromptWouldInTheDirectoryShown) {
  // F8, C: at the drive list, DOCS in the tree, then F7 in its file list: built-in
  // commands and redirections run as typed through KPCLI.BAT, in C:\DOCS.
  std::filesystem::create_directories(root / "DOCS");
  std::ofstream(root / "DOCS" / "A.TXT") << "x";
  for (const std::string line : {"DIR", "ECHO hi > C:\\X.TXT", "CD"}) {
    SCOPED_TRACE(line);
    dos->chdir("C:\\KIVOPANE");
    script.push_keys("\r\r");
    script.push_key(kKeyF7);
    script.push_keys(line + "\r");
    try {
      run_function_key(devices, state, 8);
      ADD_FAILURE() << "no hand-over";
    } catch (const test::Exec& e) {
      EXPECT_EQ(e.command, "C:\\KIVOPANE\\KPCLI");
    }
    EXPECT_EQ(get("KPCLI.BAT"), "@ECHO OFF\r\nCLS\r\n" + line + "\r\nPAUSE\r\n");
    EXPECT_EQ(dos->current_dir('C'), "\\DOCS");
  }
}

TEST_F(ActivationTest, LoadGroupPushesTheChosenGroupAndEscPopsTheStack) {
  MenuRecord header = blank_menu_record();
  header.description = "Games";
  header.count = 1;
  GroupFile(*dos, kDir, "KP2.CFG").write_record(1, header);
  state.current_group_file = "KP1.CFG";
  put("SETUP3.DAT", test::pad("KP", 80) + le16(1));
  // EXIT, KP.CFG (made by the install), KP2.CFG: the third row.
  header.description = "Main";
  GroupFile(*dos, kDir, "KP.CFG").write_record(1, header);
  script.push_key(kKeyDown);
  script.push_key(kKeyDown);
  script.push_key(kKeyEnter);
  EXPECT_EQ(run_function_key(devices, state, 12), Next::WarmRestart);
  EXPECT_EQ(state.current_group_file, "KP2.CFG");
  EXPECT_EQ(read_setup1_dat(*dos, kDir).current_group, "KP2.CFG");
  EXPECT_EQ(read_setup3_dat(*dos, kDir).depth, 2);
  EXPECT_EQ(log_entries().back(), " Load Group");
  // Esc in the picker: back to the group before.
  script.push_key(kKeyEsc);
  EXPECT_EQ(run_function_key(devices, state, 12), Next::WarmRestart);
  EXPECT_EQ(state.current_group_file, "KP1.CFG");
  EXPECT_EQ(read_setup3_dat(*dos, kDir).depth, 1);
}

// The pause marker belongs to the item that asked for it: a function key that hands
// over (the command line, the calculator ...) must not bring the pause prompt back.
TEST_F(ActivationTest, FunctionKeyHandOverLeavesNoPauseMarkerOfAnEarlierItem) {
  for (int f : {9, 4}) {
    put("KP.HAK", le16(0));
    script.push_keys("dir\r");
    EXPECT_ANY_THROW(run_function_key(devices, state, f)) << f;  // handed over, or not found
    EXPECT_FALSE(has("KP.HAK")) << f;
  }
}

TEST_F(ActivationTest, BootFilesItemSwitchesAndAbortsToTheMainGroup) {
  add("Windows", "C:\\BOOT", "**.WIN");
  std::filesystem::create_directories(root / "BOOT");
  for (const char* name : {"AUTOEXEC.WIN", "CONFIG.WIN"})
    std::ofstream(root / "BOOT" / name) << "x";
  state.current_group_file = "KP2.CFG";
  script.push_keys("\r");
  Next next = Next::End;
  EXPECT_EQ(choose(item(1), &next), "");
  EXPECT_EQ(next, Next::WarmRestart);
  EXPECT_EQ(state.current_group_file, "KP.CFG");
  ASSERT_EQ(dos->runs.size(), 6u);
  EXPECT_EQ(dos->runs[3], "copy C:\\BOOT\\autoexec.WIN C:\\autoexec.bat");
  EXPECT_EQ(get("KP.DAT"), le16(1));
}

}  // namespace
}  // namespace kp
