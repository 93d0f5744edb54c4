// The cold start and warm restart on the headless devices: files read and written, the
// activity log, the screen before the menu, the log-on and link rules, leaving the shell,
// and damaged files that must not keep the menu from showing.
#include "shell/startup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include <functional>
#include <limits>
#include <map>

#include <optional>

#include "data/record_codec.h"
#include "data/settings.h"
#include "editor/group_edits.h"
#include "launch/boot_switch.h"
#include "log/activity_log.h"
#include "platform/core/key_code.h"
#include "platform/core/machine_settings.h"
#include "platform/dos/dos_environment.h"
#include "shell/dispatch.h"
#include "shell_fixture.h"
#include "tests/step_dos.h"
#include "ui/message.h"

namespace kp {
namespace {

using test::le16;
using test::pad;
using test::setup1_bytes;
using test::user_record;

// Ends a run whose menu would otherwise be shown again.
struct StopShell {};

class StartupTest : public test::ShellTest {
 protected:
  int run_shell() { return Shell(devices, logon, menu).run(); }
  // Runs until the menu is shown `times` times, then stops.
  void run_until_menu(std::size_t times) {
    menu.during = [this, times](Devices&, ShellState&) {
      if (menu.shown.size() >= times) throw StopShell{};
    };
    EXPECT_THROW(run_shell(), StopShell);
  }
  // USER.DAT with a header and these users: name, own group, level.
  void users(std::vector<std::tuple<std::string, std::string, float>> list) {
    std::string bytes = user_record(static_cast<int>(list.size()) + 1, "", "", "", 0);
    for (const auto& [name, group, level] : list) bytes += user_record(0, "pw", name, group, level);
    put("USER.DAT", bytes);
  }
  // A group file: header with title and count, then items.
  static std::string group_bytes(std::string_view title, int count, int items) {
    auto record = [](std::string_view desc, std::string_view program, int count) {
      return pad(desc, 28) + pad("C:\\", 54) + pad(program, 20) + le16(0) + le16(count) +
             pad("", 8);
    };
    std::string bytes = record(title, "", count);
    for (int i = 1; i <= items; ++i) bytes += record("Item " + std::to_string(i), "X.EXE", 0);
    return bytes;
  }
  const ShellState& last_shown() { return menu.shown.back(); }

  test::ScriptedLogon logon;
  test::ScriptedMenu menu;
};

TEST_F(StartupTest, WithoutKpBatTheInstallerRunsInItsPlace) {
  put("SETUP2.DAT", test::setup2_bytes("KP", "C", kDir));
  EXPECT_THROW(run_shell(), test::Exec);
  EXPECT_EQ(dos->execs, std::vector<std::string>{"install.exe"});
  EXPECT_TRUE(menu.shown.empty());
  EXPECT_EQ(logon.calls, 0);
}

TEST_F(StartupTest, FreshStartLogsOnShowsTheMenuAndLeavesForGood) {
  install();
  put("KP.CFG", group_bytes("Main Menu", 3, 2));
  EXPECT_EQ(run_shell(), 0);
  ASSERT_EQ(menu.shown.size(), 1u);
  EXPECT_EQ(logon.calls, 1);
  const ShellState& s = last_shown();
  EXPECT_EQ(s.program_dir, "C:\\KIVOPANE");
  EXPECT_EQ(s.current_group_file, "KP.CFG");
  EXPECT_EQ(s.access_level, 1);
  EXPECT_EQ(s.user_identity, "1not defined");
  EXPECT_EQ(s.version_text, "6.0");
  EXPECT_EQ(s.date_text, "07-12-94");
  EXPECT_EQ(s.exit_line, "A> EXIT");
  ASSERT_EQ(s.group.items.size(), 2u);
  EXPECT_EQ(s.group.items[1].description, pad("Item 2", 28));
  // Leaving: KP.DOS for the batch loop, the flags at 0, the prompt command.
  EXPECT_EQ(get("KP.DOS"), le16(0));
  EXPECT_EQ(get("KP.DAT"), le16(0));
  EXPECT_EQ(get("KP1.DAT"), le16(0));
  EXPECT_EQ(dos->runs, std::vector<std::string>{kRestorePromptCommand});
  EXPECT_EQ(get("SETUP7.DAT"), pad("KP.CFG", 12) + le16(0));
  // The exit leaves an orderly entry, so the next log-on reports no improper exit.
  EXPECT_EQ(log_entries(), (std::vector<std::string>{"Kivo Pane LOGON", "NOT DEFINED EXIT"}));
  // The screen is left clear in white on black.
  EXPECT_EQ(screen.char_at(1, 1), ' ');
  EXPECT_EQ(screen.attr_at(1, 1), 0x0F);
}

TEST_F(StartupTest, KpDatAtMenuTimeIsZero) {
  install();
  put("KP.DAT", le16(1));
  menu.during = [this](Devices&, ShellState&) { EXPECT_EQ(get("KP.DAT"), le16(0)); };
  run_shell();
  EXPECT_EQ(menu.shown.size(), 1u);
}

TEST_F(StartupTest, ReturningFromAProgramSkipsTheLogOn) {
  install();
  put("KP.DAT", le16(1));
  run_shell();
  EXPECT_EQ(logon.calls, 0);
  ASSERT_FALSE(log_entries().empty());
  EXPECT_EQ(log_entries().front(), " Return to Kivo Pane ");
}

TEST_F(StartupTest, TheReturnIsLoggedOnceTheMenuIsShownOrLeft) {
  for (const bool left_early : {false, true}) {
    install();
    put("KP.DAT", le16(1));
    std::filesystem::remove(dir / "ACTIVITY.DAT");
    std::filesystem::remove(dir / "ACTIVITY.LOG");
    menu.left_before_shown = left_early;
    std::vector<std::string> log_at_menu;
    menu.during = [&](Devices&, ShellState&) { log_at_menu = log_entries(); };
    run_shell();
    // Logged while the menu showed, or when it was left before it was shown.
    EXPECT_EQ(log_at_menu.empty(), left_early);
    ASSERT_FALSE(log_entries().empty());
    EXPECT_EQ(log_entries().front(), " Return to Kivo Pane ") << left_early;
    EXPECT_EQ(get("KP.DAT"), le16(0));
  }
}

TEST_F(StartupTest, ReturningUserKeepsTheCurrentGroupNotHisOwn) {
  install();
  users({{"BOB", "KP2.CFG", 2.0f}});
  put("SETUP1.DAT", setup1_bytes("A", 0, 0, "KP3", "2"));
  put("SETUP7.DAT", pad("KP2.CFG", 12) + le16(1));  // inside a sub-group
  put("KP.DAT", le16(1));
  run_until_menu(1);
  EXPECT_EQ(last_shown().current_group_file, "KP3.CFG");
  EXPECT_EQ(last_shown().exit_line, "A> Previous Menu");
  EXPECT_EQ(last_shown().user_identity, "2BOB" + std::string(23, ' '));
}

TEST_F(StartupTest, LoggedOnUserStartsInHisOwnGroup) {
  install();
  users({{"BOB", "KP2.CFG", 2.0f}});
  logon.set_user_number = "2";
  run_shell();
  const ShellState& s = last_shown();
  EXPECT_EQ(s.access_level, 2);
  // The level digit and the first 26 characters of the user text, untrimmed.
  EXPECT_EQ(s.user_identity, "2BOB" + std::string(23, ' '));
  EXPECT_EQ(s.user_group_file, "KP2.CFG");
  EXPECT_EQ(s.current_group_file, "KP2.CFG");
  EXPECT_EQ(s.exit_line, "A> EXIT");  // his own group is his main menu
  // No LOGON entry of the shell's own: the user's log-on wrote it.
  EXPECT_TRUE(log_entries().empty() || log_entries().front() != "Kivo Pane LOGON");
}

TEST_F(StartupTest, UserNumberSelectsARecordOnlyWhenItNamesAUser) {
  const struct {
    const char* number;
    int level;
    const char* identity;
  } cases[] = {
      {"2", 3, "3ALICE"},
      {"0", 1, "1not defined"},
      {"", 1, "1not defined"},
      {"1", 1, "1not defined"},  // the header is nobody
      {"3", 1, "1not defined"},  // past the record count: a deleted user
      {"abc", 1, "1not defined"},
      {"-4", 1, "1not defined"},
      {"99999999999999999999", 1, "1not defined"},
  };
  for (const auto& c : cases) {
    install();
    users({{"ALICE", "", 3.0f}});
    put("USER.DAT", get("USER.DAT") + user_record(0, "x", "DELETED", "", 1.0f));
    put("SETUP1.DAT", setup1_bytes("A", 0, 0, "KP", c.number));
    menu.shown.clear();
    run_shell();
    ASSERT_EQ(menu.shown.size(), 1u) << c.number;
    EXPECT_EQ(last_shown().access_level, c.level) << c.number;
    EXPECT_EQ(trim_right(last_shown().user_identity), c.identity) << c.number;
  }
}

TEST_F(StartupTest, FunctionKeysFollowTheAccessLevel) {
  const int hotkeys[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 30, 31};
  for (int level = 1; level <= 5; ++level) {
    install();
    users({{"U", "", static_cast<float>(level)}});
    put("SETUP1.DAT", setup1_bytes("A", 0, 0, "KP", "2"));
    menu.shown.clear();
    menu.during = [&](Devices&, ShellState& state) {
      const FunctionKeys want = function_keys_for_level(level);
      EXPECT_EQ(state.function_keys, want);
      for (int f = 0; f < 12; ++f)
        EXPECT_EQ(keyboard.hotkey_enabled(hotkeys[f]), want.test(static_cast<std::size_t>(f)))
            << "level " << level << " F" << f + 1;
      throw StopShell{};
    };
    EXPECT_THROW(run_shell(), StopShell);
  }
}

TEST_F(StartupTest, AUserWhoseRecordHoldsNoLevelGetsTheFewestRights) {
  for (float level : {7.5f, std::numeric_limits<float>::quiet_NaN(), 0.0f}) {
    install();
    users({{"ODD", "", level}});
    put("SETUP1.DAT", setup1_bytes("A", 0, 0, "KP", "2"));
    menu.shown.clear();
    run_until_menu(1);
    ASSERT_EQ(menu.shown.size(), 1u) << level;
    EXPECT_EQ(last_shown().access_level, 5) << level;
    EXPECT_TRUE(last_shown().function_keys.none()) << level;
  }
}

TEST_F(StartupTest, LogOnIsCalledAgainWhileItAsks) {
  install();
  logon.answers = {true, true, false};
  std::vector<bool> hotkeys_during;
  logon.during = [&](Devices&) { hotkeys_during.push_back(keyboard.hotkey_enabled(1)); };
  run_shell();
  EXPECT_EQ(logon.calls, 3);
  EXPECT_EQ(hotkeys_during, (std::vector<bool>{false, false, false}));
}

TEST_F(StartupTest, PauseMarkerShowsThePromptOverWhatTheProgramLeft) {
  const std::vector<KeyCode> keys = {"x", kKeyEnter, kKeyUp, kKeyF12, kKeyEsc};
  for (const KeyCode& key : keys) {
    install();
    put("KP.HAK", le16(0));
    put("KP.DAT", le16(1));
    // What the previous program left: known to nobody but the terminal.
    screen.locate(10, 5);
    screen.print("program output");
    screen.flush();
    video->mark_unknown();
    terminal.clear();
    script.push_key(key);
    std::string seen_row25, terminal_at_wait;
    bool row10_untouched = false;
    keyboard.set_before_wait([&] {
      screen.flush();
      if (!seen_row25.empty()) return;
      seen_row25 = row_text(25, 29, 51);
      terminal_at_wait = terminal.bytes();
      row10_untouched = video->state().known[9][4] == 0;
      EXPECT_EQ(screen.attr_at(25, 29), 0x0F);
    });
    menu.shown.clear();
    run_shell();
    EXPECT_EQ(seen_row25, kWaitPromptText);
    EXPECT_TRUE(row10_untouched);
    // Nothing but the prompt was drawn: no clear, no other text.
    EXPECT_EQ(terminal_at_wait.find("\x1b[2J"), std::string::npos);
    EXPECT_NE(terminal_at_wait.find(kWaitPromptText), std::string::npos);
    EXPECT_EQ(terminal_at_wait.find("program output"), std::string::npos);
    EXPECT_TRUE(script.exhausted()) << "the key ends the wait";
    EXPECT_EQ(menu.shown.size(), 1u);
    std::filesystem::remove(dir / "KP.HAK");
  }
}

// A boot is no return from a program: a pause marker left by an item before a reset is
// stale, so the machine does not open on a lone pause prompt.
TEST_F(StartupTest, PauseMarkerFoundAtABootIsDroppedWithoutAPrompt) {
  install();
  put("KP.HAK", le16(0));
  put("KP.DAT", le16(0));
  bool prompted = false;
  keyboard.set_before_wait([&] { prompted = prompted || row_text(25, 29, 51) == kWaitPromptText; });
  run_shell();
  EXPECT_FALSE(prompted);
  EXPECT_FALSE(has("KP.HAK"));
  EXPECT_EQ(menu.shown.size(), 1u);
}

TEST_F(StartupTest, LeftoverKpDosIsRemovedAtStart) {
  install();
  put("KP.DOS", le16(0));
  menu.during = [this](Devices&, ShellState&) { EXPECT_FALSE(has("KP.DOS")); };
  run_shell();
}

// A change of a file killed on the way leaves the file whole and its temporary files
// behind: the menu editor's and the sort's, and the copy on its way to the file's place.
// The next start removes them, and nothing else; TMP.CFG stays when a setting names it
// as a group.
TEST_F(StartupTest, WhatAnInterruptedChangeLeftIsRemovedAtTheNextStart) {
  install();
  const std::vector<std::string> leftovers{".kpcopy-4000000-0", ".kpcopy-4000000-7",
                                           GroupStore::kTempFile, "TMP.CFG"};
  const std::vector<std::string> others{"KP.CFG", "KPEDIT.BAK", "MY.TMP", ".kpcopy", "TMP.CFX"};
  for (const std::string& name : leftovers) put(name, "left over");
  for (const std::string& name : others) put(name, "kept");
  run_until_menu(1);
  for (const std::string& name : leftovers) EXPECT_FALSE(has(name)) << name;
  for (const std::string& name : others) EXPECT_EQ(get(name), "kept") << name;

  put("TMP.CFG", "a group");
  put("SETUP1.DAT", setup1_bytes("A", 0, 1, "tmp", ""));
  menu.shown.clear();
  run_until_menu(1);
  EXPECT_EQ(get("TMP.CFG"), "a group");
}

// F8 hands over to a program on a mapped drive that cannot be started: the hand-over has
// made that drive and folder current. The restart after "Program Not Found" reads the
// settings from the program directory and goes back there, drive included; no file of the
// shell appears in the user's folder, and the next menu is the program directory's.
TEST_F(StartupTest, AFailedHandOverFromAMappedDriveLeavesNoFileThere) {
  install();
  put("SETUP2.DAT", test::setup2_bytes("MINE", "C", kDir));
  const std::filesystem::path work = base / "drive_d" / "WORK";
  std::filesystem::create_directories(work);
  MachineSettings settings = MachineSettings::defaults({});
  settings.drives = {{'C', root.string()}, {'D', (base / "drive_d").string()}};
  settings.printer = {PrinterDestination::Kind::None, ""};
  test::RecordingDos with_d(std::make_unique<HostDos>(
      std::move(settings), KernelMemory::in_process(), clock, default_dos_environment()));
  with_d.chdir(kDir);
  Devices devices_d{screen, keyboard, mouse, with_d, with_d, graphics};
  script.push_key("x");  // ends the Program Not Found prompt
  menu.during = [&](Devices& d, ShellState&) {
    if (menu.shown.size() > 1) throw StopShell{};
    write_kp_dat(d.dos, kDir, 1);
    hand_over_from_shell(d, "D:", "D:\\WORK", "D:\\WORK\\GONE.EXE");
  };
  EXPECT_THROW(Shell(devices_d, logon, menu).run(), StopShell);
  ASSERT_EQ(menu.shown.size(), 2u);
  EXPECT_EQ(menu.shown[1].program_dir, "C:\\KIVOPANE");
  EXPECT_EQ(menu.shown[1].main_group_file, "MINE.CFG");
  EXPECT_EQ(with_d.current_drive(), 'C');
  EXPECT_TRUE(std::filesystem::is_empty(work));
}

TEST_F(StartupTest, ProgramDirectoryStartingWithADigitFallsBackToDriveC) {
  put("KP.BAT", "");
  put("SETUP2.DAT", test::setup2_bytes("KP", "D", "1:\\ELSEWHERE"));
  run_shell();
  EXPECT_EQ(last_shown().program_dir, "C:\\KIVOPANE");
  EXPECT_EQ(last_shown().boot_drive, 'C');
  EXPECT_EQ(dos->current_drive(), 'C');
}

TEST_F(StartupTest, LinkFileSkipsTheLogOn) {
  install();
  put("KPLINK.DAT", "\"3" + pad("ALICE", 19) + "\"\r\n");
  run_until_menu(1);
  EXPECT_EQ(logon.calls, 0);
  EXPECT_FALSE(has("KPLINK.DAT"));
  EXPECT_TRUE(last_shown().link);
  // No users: the shell grants level 1 anyway, so the link's level is taken.
  EXPECT_EQ(last_shown().access_level, 3);
  EXPECT_EQ(last_shown().user_identity, "3ALICE");
}

TEST_F(StartupTest, LinkFileCannotRaiseAUsersLevel) {
  install();
  users({{"ALICE", "", 4.0f}});
  put("KPLINK.DAT", "\"1" + pad("ALICE", 19) + "\"\r\n");
  run_until_menu(1);
  EXPECT_EQ(last_shown().access_level, 4);
  EXPECT_EQ(last_shown().user_identity, "4ALICE");
  EXPECT_EQ(last_shown().exit_line, "A> EXIT to Screen Saver");
}

TEST_F(StartupTest, RefusedLinkFileLeavesTheNormalLogOn) {
  install();
  users({{"ALICE", "", 2.0f}});
  put("KPLINK.DAT", "\"1" + pad("MALLORY", 19) + "\"\r\n");
  run_until_menu(1);
  EXPECT_EQ(logon.calls, 1);
  EXPECT_FALSE(has("KPLINK.DAT"));
  EXPECT_FALSE(last_shown().link);
}

TEST_F(StartupTest, EnvironmentTextFromTheBootDrivesAutoexec) {
  install();
  put_root("AUTOEXEC.BAT", "REM Work PC\r\n@ECHO OFF\r\n");
  run_shell();
  EXPECT_EQ(last_shown().environment_text, "Work PC");
}

TEST_F(StartupTest, UnmappedBootDriveGivesAnEmptyEnvironmentText) {
  put("KP.BAT", "");
  put("SETUP2.DAT", test::setup2_bytes("KP", "Q", kDir));
  put_root("AUTOEXEC.BAT", "REM Work PC\r\n");
  run_shell();
  EXPECT_EQ(last_shown().environment_text, "");
  EXPECT_EQ(menu.shown.size(), 1u);
}

TEST_F(StartupTest, FrameAndClearScreenBeforeTheMenu) {
  install();
  put("SETUP.DAT", le16(1) + le16(2) + le16(4) + std::string(24, '\0') + le16(0) + le16(0) +
                       le16(0) + le16(1) + std::string(20, ' '));
  screen.locate(10, 10);
  screen.print("stale");
  run_until_menu(1);
  const std::uint8_t attr = make_attr(4, 1);  // colour table entry 3 on background 1
  EXPECT_EQ(screen.char_at(1, 2), 223);
  EXPECT_EQ(screen.char_at(1, 79), 223);
  EXPECT_EQ(screen.char_at(25, 40), 220);
  EXPECT_EQ(screen.char_at(1, 1), 219);
  EXPECT_EQ(screen.char_at(13, 80), 219);
  EXPECT_EQ(screen.char_at(25, 80), 219);
  EXPECT_EQ(screen.attr_at(1, 2), attr);
  EXPECT_EQ(screen.attr_at(25, 1), attr);
  EXPECT_EQ(screen.char_at(10, 10), ' ');
  EXPECT_EQ(last_shown().screen_intact_char, ' ');
}

TEST_F(StartupTest, KeyBarStillOnScreenIsNotClearedAtTheWarmRestart) {
  install();
  menu.during = [&](Devices&, ShellState&) {
    if (menu.shown.size() == 1) {
      screen.put(25, 8, 'A', 0x07);  // the main screen's key bar
      screen.put(10, 10, 'b', 0x07);
      throw jump_to(Next::WarmRestart);
    }
    throw StopShell{};
  };
  EXPECT_THROW(run_shell(), StopShell);
  EXPECT_EQ(menu.shown[0].screen_intact_char, ' ');  // the cold start cleared the screen
  EXPECT_EQ(menu.shown[1].screen_intact_char, 'A');
  EXPECT_EQ(screen.char_at(10, 10), 'b');
}

TEST_F(StartupTest, HotkeyJumpAndProgramNotFoundComeBackToTheMenu) {
  install();
  script.push_key("x");  // ends the Program Not Found prompt
  std::string message;
  keyboard.set_before_wait([&] {
    screen.flush();
    message = row_text(12, 31, 48);
    EXPECT_EQ(screen.attr_at(12, 31), make_attr(12, 0));
  });
  menu.during = [&](Devices&, ShellState&) {
    write_kp_dat(*dos, kDir, 1);  // as every chosen action does first
    switch (menu.shown.size()) {
      case 1:
        throw jump_to(Next::WarmRestart);
      case 2:
        throw SiteError(Site::StartChosenProgram, DosError(ErrorCode::FileNotFound));
      case 3:
        throw DosError(ErrorCode::IllegalFunctionCall);  // anything else: warm restart
      default:
        return;
    }
  };
  EXPECT_EQ(run_shell(), 0);
  EXPECT_EQ(menu.shown.size(), 4u);
  EXPECT_EQ(message, kProgramNotFoundText);
  EXPECT_EQ(logon.calls, 1);
}

TEST_F(StartupTest, ProgramNotFoundScreensHaveTheirTwoColourings) {
  struct Case {
    Site site;
    std::uint8_t attr;
  };
  // A program that cannot be started: red on the background; a directory that cannot be
  // entered: yellow on red.
  for (const Case& c : {Case{Site::StartChosenProgram, make_attr(12, 0)},
                        Case{Site::EnterItemDirectory, make_attr(14, 4)}}) {
    install();
    script.push_key("x");  // ends the prompt
    std::uint8_t attr = 0;
    std::string message;
    keyboard.set_before_wait([&] {
      screen.flush();
      message = row_text(12, 31, 48);
      attr = static_cast<std::uint8_t>(screen.attr_at(12, 31));
    });
    menu.shown.clear();
    menu.during = [&](Devices&, ShellState&) {
      write_kp_dat(*dos, kDir, 1);
      if (menu.shown.size() == 1) throw SiteError(c.site, DosError(ErrorCode::PathNotFound));
    };
    EXPECT_EQ(run_shell(), 0);
    EXPECT_EQ(message, kProgramNotFoundText) << static_cast<int>(c.site);
    EXPECT_EQ(attr, c.attr) << static_cast<int>(c.site);
    EXPECT_EQ(menu.shown.size(), 2u) << "the menu comes back";
  }
}

TEST_F(StartupTest, RestartsFailingBeforeTheMenuGiveUpWithAMessage) {
  install();
  logon.during = [](Devices&) { throw DosError(ErrorCode::DiskNotReady); };
  script.push_key("x");
  std::string message;
  keyboard.set_before_wait([&] {
    screen.flush();
    message = row_text(12, 1, 23);
  });
  EXPECT_EQ(run_shell(), 1);
  EXPECT_EQ(logon.calls, Shell::kMaxFailedStarts);
  EXPECT_EQ(message, "Kivo Pane cannot start:");
  EXPECT_TRUE(has("KP.DOS"));  // the batch loop ends
  EXPECT_TRUE(menu.shown.empty());
}

TEST_F(StartupTest, MouseSettingFollowsTheDriverButKeepsTheUsersSwitchOff) {
  const struct {
    bool present;
    int stored;
    bool whole;  // the file holds the whole 60-byte record
    int want;
    bool reporting;  // mouse reporting on while the menu runs
  } cases[] = {{true, 0, true, 1, true},   {true, 1, true, 1, true},   {true, 1, false, 1, true},
               {true, 2, true, 2, false},  {false, 1, true, 0, false}, {false, 2, true, 0, false},
               {false, 0, false, 0, false}};
  bool reporting = false;
  mouse.set_reporting([&](bool on) { reporting = on; });
  for (const auto& c : cases) {
    install();
    const std::string stored = std::string(34, '\0') + le16(c.stored) + le16(0) +
                               std::string(20, ' ') + (c.whole ? le16(0) : "");
    put("SETUP.DAT", stored);
    const auto old_time = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    std::filesystem::last_write_time(dir / "SETUP.DAT", old_time);
    mouse.set_present(c.present);
    menu.shown.clear();
    std::optional<bool> reporting_at_menu;
    menu.during = [&](Devices&, ShellState&) { reporting_at_menu = reporting; };
    run_shell();
    EXPECT_EQ(read_setup_dat(*dos, kDir).mouse, c.want) << c.present << " " << c.stored;
    EXPECT_EQ(last_shown().mouse_present, c.present);
    EXPECT_EQ(reporting_at_menu, c.reporting) << c.present << " " << c.stored;
    // Written back only where the flag changed or the record was short of its end.
    const bool rewritten = c.stored != c.want || !c.whole;
    EXPECT_EQ(std::filesystem::last_write_time(dir / "SETUP.DAT") != old_time, rewritten)
        << c.present << " " << c.stored << " " << c.whole;
    EXPECT_EQ(get("SETUP.DAT").size(), 60u);
  }
  menu.during = nullptr;
}

// Damaged files: the shell starts, shows its menu and leaves cleanly.
TEST_F(StartupTest, DamagedFilesStillShowTheMenu) {
  const struct {
    const char* what;
    const char* file;
    std::string bytes;
  } cases[] = {
      {"truncated setup.dat", "SETUP.DAT", std::string(3, '\x07')},
      {"overlong setup1.dat", "SETUP1.DAT", std::string(500, '\xFF')},
      {"setup1.dat group is a path", "SETUP1.DAT", setup1_bytes("A", 0, 0, "..\\..\\X", "")},
      {"setup6.dat garbage", "SETUP6.DAT", "\xFF\xFF\xFF\xFF\xFF\xFF"},
      {"setup7.dat path", "SETUP7.DAT", pad("..\\..\\ETC", 12) + le16(0)},
      {"extopts.dat huge", "EXTOPTS.DAT", std::string(10000, '\x01')},
      {"group count negative", "KP.CFG", group_bytes("T", -5, 2)},
      {"group count huge", "KP.CFG", group_bytes("T", 32767, 2)},
      {"group file truncated", "KP.CFG", group_bytes("T", 9, 8).substr(0, 300)},
      {"USER.DAT garbage", "USER.DAT", std::string(1000, '\x9A')},
      {"ACTIVITY.DAT count is text", "ACTIVITY.DAT",
       "12:00:0001-01-2000" + pad("lots of text", 50)},
      {"setup2.dat garbage", "SETUP2.DAT", std::string(50, '\x01')},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    install();
    put("SETUP1.DAT", setup1_bytes("A", 0, 0, "KP", "2"));
    put(c.file, c.bytes);
    menu.shown.clear();
    logon.calls = 0;
    EXPECT_EQ(run_shell(), 0) << c.what;
    EXPECT_EQ(menu.shown.size(), 1u) << c.what;
    EXPECT_TRUE(has("KP.DOS")) << c.what;
    // Nothing was written beside the program directory.
    for (const auto& entry : std::filesystem::directory_iterator(root))
      EXPECT_EQ(entry.path().filename(), "KIVOPANE") << c.what;
  }
}

TEST_F(StartupTest, ProgramDirectoryThatDoesNotExistStillShowsTheMenu) {
  put("KP.BAT", "");
  put("SETUP2.DAT", test::setup2_bytes("KP", "C", "C:\\NOWHERE"));
  // Each restart (an action ends in one) keeps to it: setup2.dat is read where the shell
  // started while the program directory holds none.
  menu.during = [this](Devices&, ShellState&) {
    if (menu.shown.size() >= 3) throw StopShell{};
    throw jump_to(Next::WarmRestart);
  };
  EXPECT_THROW(run_shell(), StopShell);
  ASSERT_EQ(menu.shown.size(), 3u);
  for (const ShellState& shown : menu.shown) EXPECT_EQ(shown.program_dir, "C:\\NOWHERE");
  EXPECT_FALSE(std::filesystem::exists(root / "NOWHERE"));
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    EXPECT_TRUE(entry.path().filename() == "KP.BAT" || entry.path().filename() == "SETUP2.DAT")
        << entry.path();
}

TEST_F(StartupTest, ActivityCountHoldingTextStartsTheCountAgain) {
  install();
  put("KP.DAT", le16(1));
  put("ACTIVITY.DAT", "12:00:0001-01-2000" + pad("garbage", 50));
  run_shell();
  EXPECT_EQ(log_entries().front(), " Return to Kivo Pane ");
}

TEST_F(StartupTest, RestrictedLevelsGoToTheSaverRestartInsteadOfLeaving) {
  install();
  users({{"KID", "", 5.0f}});
  put("SETUP1.DAT", setup1_bytes("A", 0, 0, "KP", "2"));
  put("SETUP3.DAT", pad("KP2", 80) + le16(1));
  put("KP.HAK", le16(0));
  script.push_key("x");  // the pause prompt of the first start
  run_until_menu(2);
  EXPECT_FALSE(has("KP.DOS"));
  EXPECT_FALSE(has("KP.HAK"));
  EXPECT_EQ(logon.calls, 2);  // the saver restart leads to the log-on
  EXPECT_EQ(read_setup3_dat(*dos, kDir).depth, 0);
  const auto entries = log_entries();
  EXPECT_NE(std::find(entries.begin(), entries.end(), "KID EXIT"), entries.end());
}

TEST_F(StartupTest, SaverTimeoutRestartsIntoTheLogOn) {
  install();
  put("SETUP1.DAT", setup1_bytes("A", 5, 0, "KP", ""));
  menu.choices = {MenuChoice{1, -1, false}};
  run_until_menu(2);
  EXPECT_EQ(logon.calls, 2);
  const auto entries = log_entries();
  EXPECT_NE(std::find(entries.begin(), entries.end(), " Kivo Pane Screen Saver Timeout"),
            entries.end());
}

// The log-on step shows the saver first when a saver time-out is set, and not on a return
// from a program or without a time-out.
TEST_F(StartupTest, FilesOpenedByOneStart) {
  install();
  int opens = 0;
  dos->on_open = [&](std::string_view, OpenMode) { ++opens; };
  run_until_menu(1);
  // setup2.dat and setup.dat once (rewritten on the same handle), kp.dat twice (the
  // warm restart keeps what the cold start read), setup6/setup1/setup7 reads, the setup7 write, the
  // group file, extopts.dat, kp.dat = 0, and the two activity files of the LOGON entry.
  EXPECT_LE(opens, 20);
}

// What a start or a choice asks of the files, by file name (upper case) and changes of
// directory.
struct FilesAsked {
  std::map<std::string, int> by_name;
  int chdirs = 0;
  void operator()(std::string_view what, std::string_view path) {
    if (what == "chdir") {
      ++chdirs;
      return;
    }
    const std::size_t slash = path.find_last_of("\\:");
    ++by_name[upper_cp437(path.substr(slash == std::string_view::npos ? 0 : slash + 1))];
  }
};

// Every turn of the batch loop is a return from a program: it asks for each file once,
// looked for or opened, never both, but for setup2.dat (looked for first: a read never
// creates it) and kp.dat (read, then 0 once the menu shows); started where the batch loop
// leaves it, in the program directory, it changes no directory. A log-on start writes
// setup7.dat twice (the main group, then the user's own) and reads it no more.
TEST_F(StartupTest, AStartAsksForEachFileOnce) {
  install();
  put("KP.DAT", le16(1));
  FilesAsked asked;
  dos->on_file = std::ref(asked);
  run_until_menu(1);
  dos->on_file = nullptr;
  EXPECT_EQ(asked.chdirs, 0);
  for (const auto& [name, n] : asked.by_name)
    EXPECT_LE(n, name == "SETUP2.DAT" || name == "KP.DAT" ? 2 : 1) << name;
  EXPECT_EQ(asked.by_name["ACTIVITY.DAT"], 1);  // the return was logged

  put("KP.DAT", le16(0));
  users({{"BOB", "KP2.CFG", 2.0f}});
  logon.set_user_number = "2";
  menu.shown.clear();
  FilesAsked logged_on;
  dos->on_file = std::ref(logged_on);
  run_until_menu(1);
  dos->on_file = nullptr;
  EXPECT_EQ(logged_on.by_name["SETUP7.DAT"], 2);
  EXPECT_EQ(last_shown().current_group_file, "KP2.CFG");
}

// Enter on a program item after a return: kp.dat = 1 written once, the program looked
// for once, and the pause marker not looked for again, the start having found it there
// (and shown its prompt) or not; it is gone either way when the program starts.
TEST_F(StartupTest, EnterOnAProgramAsksForEachFileOnce) {
  install();
  put("KP.CFG", group_bytes("Main Menu", 2, 1));  // item 1: C:\X.EXE
  put_root("X.EXE", "x");
  for (const bool marker : {false, true}) {
    put("KP.DAT", le16(1));
    if (marker) {
      put("KP.HAK", le16(0));
      script.push_key("x");
    }
    menu.choices = {MenuChoice{3, 3, false}};
    FilesAsked asked;
    menu.during = [&](Devices&, ShellState&) { dos->on_file = std::ref(asked); };
    dos->execs.clear();
    EXPECT_THROW(run_shell(), test::Exec);
    dos->on_file = nullptr;
    EXPECT_EQ(dos->execs, std::vector<std::string>{"C:\\X.EXE"}) << marker;
    EXPECT_FALSE(has("KP.HAK")) << marker;
    EXPECT_EQ(get("KP.DAT"), le16(1));
    EXPECT_EQ(asked.by_name.count("KP.HAK"), marker ? 1u : 0u) << marker;  // the removal
    for (const auto& [name, n] : asked.by_name) EXPECT_LE(n, 1) << name << " " << marker;
    EXPECT_TRUE(script.exhausted());
  }
}

// Enter on a program item killed at any of its steps: once the item's entry is in the
// log, kp.dat says the next start is a return; the next start shows the menu with a log
// whose every line is whole and a count naming its last entry.
TEST_F(StartupTest, EnterKilledAtAnyStepLeavesTheNextStartSound) {
  install();
  put("KP.CFG", group_bytes("Main Menu", 2, 1));
  put_root("X.EXE", "x");
  bool handed_over = false;
  for (int stop = 0; !handed_over; ++stop) {
    ASSERT_LT(stop, 20);
    put("KP.DAT", le16(1));
    std::filesystem::remove(dir / "ACTIVITY.LOG");
    std::filesystem::remove(dir / "ACTIVITY.DAT");
    test::StepDos stepped(make_test_dos(root, clock));
    stepped.chdir(kDir);
    Devices killed{screen, keyboard, mouse, stepped, stepped, graphics};
    menu.choices = {MenuChoice{3, 3, false}};
    menu.during = [&](Devices&, ShellState&) {
      stepped.steps = 0;
      stepped.stop_after = stop;
    };
    try {
      Shell(killed, logon, menu).run();
    } catch (const test::Stopped&) {
      handed_over = stepped.steps < stop;  // the exec, not a step, stopped it
    }
    const std::vector<std::string> entries = log_entries();
    const bool item_logged =
        std::find(entries.begin(), entries.end(), " Kivo Pane Item 1") != entries.end();
    if (item_logged) {
      EXPECT_EQ(get("KP.DAT"), le16(1)) << "stopped at " << stop;
    }
    // The next start, whole.
    menu.during = nullptr;
    menu.shown.clear();
    run_until_menu(1);
    const std::string text = get("ACTIVITY.LOG");
    EXPECT_TRUE(text.starts_with(std::string(17, ' ') + "ACTIVITY LOG CREATED:"))
        << "stopped at " << stop;
    EXPECT_TRUE(text.ends_with("\r\n")) << "stopped at " << stop;
    const std::int64_t last = ActivityLog::last_record(*dos, kDir);
    EXPECT_EQ(trim_right(ActivityLog::read_record(*dos, kDir, last).text),
              trim_right(log_entries().back()))
        << "stopped at " << stop;
  }
}

// What the start found of the pause marker holds only while nothing else has run: after
// an action and its warm restart a marker made meanwhile is looked for, and an item
// without a pause removes it.
TEST_F(StartupTest, APauseMarkerMadeAfterTheStartIsStillRemoved) {
  install();
  put("KP.DAT", le16(1));
  put("KP.CFG", group_bytes("Main Menu", 2, 1));
  put_root("X.EXE", "x");
  menu.during = [&](Devices&, ShellState&) {
    if (menu.shown.size() > 1) return;
    put("KP.DAT", le16(1));  // as a function key's action does
    put("KP.HAK", le16(0));
    throw jump_to(Next::WarmRestart);
  };
  menu.choices = {MenuChoice{3, 3, false}};
  EXPECT_THROW(run_shell(), test::Exec);
  EXPECT_EQ(menu.shown.size(), 2u);
  EXPECT_FALSE(has("KP.HAK"));
}

TEST_F(StartupTest, OnlyTheColdStartsOwnRestartKeepsWhatTheColdStartRead) {
  // The cold start's warm restart takes setup.dat and kp.dat as the cold start left
  // them; a warm restart after an action reads them again, changed by another program.
  install();
  std::vector<std::string> opened;
  dos->on_open = [&](std::string_view path, OpenMode) { opened.emplace_back(path); };
  const auto count = [&](std::string_view name) {
    return std::count_if(opened.begin(), opened.end(), [&](const std::string& p) {
      return p.size() >= name.size() && p.compare(p.size() - name.size(), name.size(), name) == 0;
    });
  };
  menu.during = [&](Devices&, ShellState&) {
    if (menu.shown.size() == 1) {
      EXPECT_EQ(count("SETUP.DAT"), 1);   // read and rewritten on one handle by the cold start
      EXPECT_EQ(count("KP.DAT"), 2);      // read by the cold start, 0 before the menu
      EXPECT_EQ(count("SETUP2.DAT"), 1);  // in the same directory for both
      opened.clear();
      SetupDat changed = read_setup_dat(*dos, kDir);
      changed.background = 4;
      write_setup_dat(*dos, kDir, changed);
      write_kp_dat(*dos, kDir, 1);
      throw jump_to(Next::WarmRestart);
    }
    EXPECT_EQ(count("SETUP.DAT"), 3);  // the change above, then read again
    EXPECT_EQ(count("SETUP2.DAT"), 1);
    throw StopShell{};
  };
  EXPECT_THROW(run_shell(), StopShell);
  ASSERT_EQ(menu.shown.size(), 2u);
  EXPECT_NE(menu.shown[0].background, 4);
  EXPECT_EQ(menu.shown[1].background, 4);
}

TEST(ErrorTableTest, ResumePoints) {
  const struct {
    Site site;
    ErrorCode code;
    Resume want;
  } cases[] = {
      {Site::Anywhere, ErrorCode::DeviceIoError, Resume::PrinterRecovery},
      {Site::StartChosenProgram, ErrorCode::DeviceIoError, Resume::PrinterRecovery},
      {Site::StartChosenProgram, ErrorCode::FileNotFound, Resume::ProgramNotFound},
      {Site::EnterItemDirectory, ErrorCode::PathNotFound, Resume::DirectoryNotFound},
      {Site::OpenLinkFile, ErrorCode::PermissionDenied, Resume::AfterLinkTakeOver},
      {Site::OpenLinkFile, ErrorCode::DeviceIoError, Resume::AfterLinkTakeOver},
      {Site::OpenAutoexec, ErrorCode::DiskNotReady, Resume::EmptyEnvironment},
      {Site::ReadGroupRecord, ErrorCode::BadRecordNumber, Resume::BlankRecord},
      {Site::ReadUserRecord, ErrorCode::InputPastEnd, Resume::BlankRecord},
      {Site::Anywhere, ErrorCode::DiskFull, Resume::WarmRestart},
      {Site::Anywhere, ErrorCode::IllegalFunctionCall, Resume::WarmRestart},
  };
  for (const auto& c : cases)
    EXPECT_EQ(resume_point(c.site, c.code), c.want)
        << static_cast<int>(c.site) << " " << static_cast<int>(c.code);
}

}  // namespace
}  // namespace kp
