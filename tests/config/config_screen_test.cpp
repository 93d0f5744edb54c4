// The configuration screen on the headless platform: entry and hardware test, the CONFIG
// menu's actions and what they write, the clock of its menu bars, CONFIG-USER.
#include "config/config_screen.h"

#include <gtest/gtest.h>

#include "config/config_clock.h"
#include "config/config_fixture.h"

namespace kp::test {
namespace {

using ConfigScreenTest = ConfigTest;

// The fixture is shared by the three cases, so each pass sets up its own files and keys and starts
// a whole new run. The on_run hook plays the probe: it writes the answer that the screen then
// reads back.
TEST_F(ConfigScreenTest, EntryLogsProbesAndShowsTheAnswer) {
  const struct {
    const char* name;
    bool probe_there;
    int probe_answer;
    const char* coprocessor;
  } cases[] = {
      {"no probe program", false, 1, "not present"},
      {"the probe finds one", true, 1, "PASSED     "},
      {"the probe finds none", true, 0, "not present"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Recorded runs add up over the passes; without this the second case would still hold the runs
    // of the earlier one.
    dos->runs.clear();
    std::filesystem::remove(dir / "PROBE87.EXE");
    if (c.probe_there) put("PROBE87.EXE", "stub");
    put("X87.DAT", le16(7));  // a stale answer is never read
    dos->on_run = [&](std::string_view) {
      // The screen must have put 0 over the stale 7 before it starts the probe.
      EXPECT_EQ(le16_at(get("X87.DAT"), 0), 0);
      EXPECT_TRUE(shown().has(12, 32, "Testing Hardware", make_attr(31, 1)));
      put("X87.DAT", le16(c.probe_answer));
    };
    key(kKeyEsc);
    run_config();
    // Without PROBE87.EXE nothing is run and the hook never writes, so that case shows "not
    // present" although its probe_answer is 1.
    EXPECT_EQ(dos->runs, c.probe_there ? std::vector<std::string>{"C:\\KIVOPANE\\probe87.exe"}
                                       : std::vector<std::string>{});
    EXPECT_TRUE(shown().has(10, 27, c.coprocessor));
    EXPECT_EQ(le16_at(get("KP.DAT"), 0), 1);
    EXPECT_TRUE(shown().has(25, 73, "CONFIG"));
  }
  EXPECT_NE(get("ACTIVITY.LOG").find(" Kivo Pane Config"), std::string::npos);
}

TEST_F(ConfigScreenTest, MenuBarsShowTheMachinesTimeAndDate) {
  put("EXTOPTS.DAT", le16(1) + le16(0) + le16(0) + le16(0) + le16(0));
  key(kKeyEsc);
  run_config();
  const ScreenText s = shown();
  const std::string time = twelve_hour_time(dos->time());
  EXPECT_TRUE(s.has(25, 3, time, make_attr(15, 1)));
  EXPECT_TRUE(s.has(25, 16, config_date_text(dos->date(), 1), make_attr(15, 1)));
  // The date starts at column 16 and has 8 characters, so it ends at 23 and column 24 still shows
  // the line character.
  EXPECT_EQ(s.ch(25, 24), 0xC4);  // the short date leaves the rule

  // The clock goes on while the bar waits: after 2.5 seconds it shows the time then.
  const std::string start = dos->time();
  script.push_key(kKeyEsc, 2500);
  run_config();
  // Guards the next check: had the time not moved, a bar that was never redrawn would pass too.
  EXPECT_NE(dos->time(), start);
  EXPECT_TRUE(shown().has(25, 3, twelve_hour_time(dos->time())));
}

// Hours lose their leading zero, and both 00 and 12 read as 12, with am or pm telling them apart.
// Format 1 puts the day first and cuts the year to two digits.
TEST(ConfigClockText, TwelveHourTimeAndDateFormats) {
  EXPECT_EQ(twelve_hour_time("13:05:09"), "1:05:09 pm");
  EXPECT_EQ(twelve_hour_time("00:30:00"), "12:30:00 am");
  EXPECT_EQ(twelve_hour_time("12:00:01"), "12:00:01 pm");
  EXPECT_EQ(twelve_hour_time("09:59:59"), "9:59:59 am");
  EXPECT_EQ(config_date_text("12-31-1999", 0), "12-31-1999");
  EXPECT_EQ(config_date_text("12-31-1999", 1), "31-12-99");
}

TEST_F(ConfigScreenTest, VideoTypeSetsTheColourTable) {
  const std::array<std::int16_t, 16> mono = {0, 15, 7,  7,  7,  7,  7,  7,
                                             0, 15, 15, 15, 15, 15, 15, 15};
  std::array<std::int16_t, 16> in_order{};
  for (int i = 0; i < 16; ++i) in_order[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(i);
  const struct {
    const char* name;
    std::vector<KeyCode> keys;
    int video_type;
    std::array<std::int16_t, 16> colours;
  } cases[] = {
      {"type 2 is monochrome", {"v", "2"}, 2, mono},
      {"type 7 is monochrome", {"V", "7"}, 7, mono},
      {"type 5 in order", {"V", "5"}, 5, in_order},
      {"key code 6", {"V", "\x06"}, 6, in_order},
      {"other keys ignored", {"V", "9", "x", "3"}, 3, in_order},
      {"Enter cancels", {"V", kKeyEnter}, 5, kTestColours},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from type 5 with the mixed test colours. Choosing 5 therefore shows only in
    // the colour table, which becomes 0 to 15 in order, while Enter leaves the mixed one. Printer
    // type 2 differs from write_setup's default, so the check below proves it was kept.
    write_setup(5, 2, 0, 1);
    for (const KeyCode& k : c.keys) key(k);
    key(kKeyEsc);
    run_config();
    const SetupDat s = setup();
    EXPECT_EQ(s.video_type, c.video_type);
    EXPECT_EQ(s.colours, c.colours);
    EXPECT_EQ(s.printer_type, 2);
    EXPECT_EQ(s.spare_text, pad("SPARE TEXT", 20));
  }
}

TEST_F(ConfigScreenTest, ForegroundColours) {
  // Enter fifteen times gives every entry its own colour.
  keys("CF");
  // An empty answer takes the entry's own number, not the stored colour: entry 2 holds 4 in the
  // test table and ends as 2. Entry 0 is not asked for.
  for (int i = 1; i <= 15; ++i) key(kKeyEnter);
  keys(" ");  // Hit Any Key To Continue
  key(kKeyEsc);
  run_config();
  for (int i = 1; i <= 15; ++i) EXPECT_EQ(setup().colours[static_cast<std::size_t>(i)], i);
  EXPECT_TRUE(was_seen("Hit Any Key To Continue"));

  // An answer is taken by the number it starts with (a word is 0); outside 0-15 it is
  // asked again, with a notice.
  const struct {
    std::vector<std::string> answers;  // for entry 1
    int colour;
  } cases[] = {
      {{"16", "12"}, 12}, {{"abc"}, 0}, {{"9 lives"}, 9}, {{"-1", "x"}, 0}, {{" 7"}, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answers.front());
    // The set of seen rows outlives a run; a notice from an earlier case would otherwise count for
    // this one.
    seen.clear();
    write_setup(6);
    keys("CF");
    for (const std::string& a : c.answers) answer(a);
    // A refused answer does not use up its entry: after "16" and "12" for entry 1, these fourteen
    // answers still fall on entries 2 to 15.
    for (int i = 2; i <= 15; ++i) answer("5");
    keys(" ");
    key(kKeyEsc);
    run_config();
    EXPECT_EQ(setup().colours[1], c.colour);
    EXPECT_EQ(setup().colours[15], 5);
    EXPECT_EQ(setup().video_type, 6);
    // Cases with two answers are those whose first one is refused.
    EXPECT_EQ(was_seen("Colours go from 0 to 15."), c.answers.size() > 1);
  }
}

// Unlike the foreground questions, a bad answer here is not asked again: "16" and "abc" both leave
// the stored 1. A word is not taken as 0, though a typed "0" is.
TEST_F(ConfigScreenTest, BackgroundColourAndLeavingWithoutSaving) {
  const struct {
    const char* name;
    std::string answer;
    int background;
  } cases[] = {
      {"in range", "3", 3}, {"too large", "16", 1}, {"a word", "abc", 1}, {"zero", "0", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_setup(5);
    keys("CB");
    answer(c.answer);
    keys(" ");
    key(kKeyEsc);
    run_config();
    EXPECT_EQ(setup().background, c.background);
  }
  write_setup(5);
  const std::string before = get("SETUP.DAT");
  keys("CX");
  key(kKeyEsc);
  run_config();
  EXPECT_EQ(get("SETUP.DAT"), before);
}

TEST_F(ConfigScreenTest, ColoursNeedAColourVideoType) {
  for (int type : {1, 2}) {
    write_setup(type);
    const std::string before = get("SETUP.DAT");
    keys("C");
    key(kKeyEsc);  // CONFIG again at once, and leave
    run_config();
    EXPECT_EQ(get("SETUP.DAT"), before);
  }
  // Type 7 gets the monochrome table when it is chosen, yet the colour menu still opens for it.
  write_setup(7);
  keys("CB");
  answer("2");
  keys(" ");
  key(kKeyEsc);
  run_config();
  EXPECT_EQ(setup().background, 2);
}

TEST_F(ConfigScreenTest, PrinterMouseAndFloppyDrive) {
  // Each call is a complete CONFIG session, so a setting has to pass through the file to reach the
  // next call.
  const auto with_keys = [&](std::string_view text) {
    keys(text);
    key(kKeyEsc);
    run_config();
  };
  write_setup(5, 2);
  keys("P");
  key(kKeyEnter);
  key(kKeyEsc);
  run_config();
  EXPECT_EQ(setup().printer_type, 1);
  // The 7 is passed over and the 3 is taken.
  with_keys("P73");
  EXPECT_EQ(setup().printer_type, 3);

  // No mouse driver: nothing changes.
  write_setup(5, 1, 1);
  with_keys("M");
  EXPECT_EQ(setup().mouse, 1);
  // The mouse stays present for the rest of the test. M then turns 1 into 2, 2 into 1, and an
  // unset 0 into 2.
  mouse.set_present(true);
  with_keys("M");
  EXPECT_EQ(setup().mouse, 2);
  with_keys("M");
  EXPECT_EQ(setup().mouse, 1);
  write_setup(5, 1, 0);
  with_keys("M");
  EXPECT_EQ(setup().mouse, 2);

  // Only a capital B turns into A; A, an unknown letter and a small b all become B. The other
  // fields must survive, with their texts padded to the field width.
  for (const auto& [from, to] : {std::pair{"B", "A"}, {"A", "B"}, {"X", "B"}, {"b", "B"}}) {
    put("SETUP1.DAT", encode_setup1_dat(Setup1Dat{from, 5, 0, "KP2.CFG", "3", "RB.EXE"}));
    with_keys("F");
    EXPECT_EQ(setup1(), (Setup1Dat{to, 5, 0, "KP2.CFG", pad("3", 10), pad("RB.EXE", 12)})) << from;
  }
}

TEST_F(ConfigScreenTest, DateAndTimeGoThroughTheInterpreter) {
  std::vector<std::string> headings;
  dos->on_run = [&](std::string_view command) {
    // A probe run at entry would add a heading of its own and upset the comparison below.
    if (command.find("probe87") != std::string_view::npos) return;
    headings.push_back(shown().text(2, 31, 47));
    EXPECT_EQ(screen.cursor_row(), 14);
    EXPECT_EQ(screen.cursor_col(), 5);
  };
  keys("DT");
  key(kKeyEsc);
  run_config();
  EXPECT_EQ(dos->runs, (std::vector<std::string>{"date", "time"}));
  EXPECT_EQ(headings, (std::vector<std::string>{"Set Computer DATE", "Set Computer TIME"}));
}

TEST_F(ConfigScreenTest, LeavingMakesTheProgramDirectoryCurrent) {
  // The fixture has already made the program directory current, so the test moves away first;
  // otherwise the check would pass whatever the screen did.
  dos->chdir("C:\\");
  key(kKeyEsc);
  run_config();
  EXPECT_EQ(dos->current_dir('C'), "\\KIVOPANE");
}

TEST_F(ConfigScreenTest, UserMenuRunsTheDatabaseAndTogglesPasswords) {
  int database_runs = 0;
  inputs.user_database = [&](ScreenEnv&) { ++database_runs; };
  put("SETUP1.DAT", encode_setup1_dat(Setup1Dat{"A", 0, 0, "KP.CFG", "", ""}));
  // The first U opens the user menu, the second runs the database hook and S flips the password
  // switch; X and Esc then leave the two menus.
  keys("UUS");
  keys("X");
  key(kKeyEsc);
  run_config();
  EXPECT_EQ(database_runs, 1);
  // The switch goes from 0 to 1, and with 1 stored the screen reads "Disabled".
  EXPECT_EQ(setup1().logon_switch, 1);
  EXPECT_TRUE(shown().has(16, 27, "Disabled"));
}

}  // namespace
}  // namespace kp::test
