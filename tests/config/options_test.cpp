// CONFIG-OPTIONS, CONFIG-BOOT and CONFIG-MAIN on the headless platform: what each answer
// writes to the settings and group files, and the answers that are refused.
#include <gtest/gtest.h>

#include "config/config_fixture.h"
#include "config/config_session.h"
#include "data/file_commit.h"
#include "data/menu_group.h"
#include "tests/step_dos.h"

namespace kp::test {
namespace {

class OptionsTest : public ConfigTest {
 protected:
  // Keys from the CONFIG menu: the sub-menu's letter, then `then`; eXit and Esc leave.
  void in_menu(char menu, const std::function<void()>& then) {
    keys(std::string(1, menu));
    then();
    keys("X");
    key(kKeyEsc);
    run_config();
  }
  Setup8Dat setup8() { return decode_setup8_dat(get("SETUP8.DAT")); }
  Setup2Dat setup2() { return decode_setup2_dat(get("SETUP2.DAT")); }
};

TEST_F(OptionsTest, SaverTimeoutAnswers) {
  const struct {
    std::vector<std::string> answers;
    int stored;
  } cases[] = {
      {{"0"}, 0}, {{"99"}, 99}, {{"100"}, 1}, {{"-5"}, 1}, {{"abc", "7"}, 7}, {{""}, 42},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answers.front());
    put("SETUP1.DAT", encode_setup1_dat(Setup1Dat{"B", 42, 1, "KP.CFG", "2", "RB.EXE"}));
    in_menu('A', [&] {
      keys("O");
      for (const std::string& a : c.answers) answer(a);
    });
    EXPECT_EQ(setup1(), (Setup1Dat{"B", static_cast<std::int16_t>(c.stored), 1, "KP.CFG",
                                   pad("2", 10), pad("RB.EXE", 12)}));
  }
  EXPECT_TRUE(was_seen(kNotANumberText));
}

TEST_F(OptionsTest, AlarmTimeAnswers) {
  const struct {
    std::vector<std::string> answers;
    int stored;
  } cases[] = {
      {{"7", "5", "p"}, 1905},
      {{"7", "5", "x"}, 705},
      {{"7", "5", " P "}, 1905},
      {{"12", "30", "p"}, 1230},
      {{"12", "5", "a"}, 5},
      {{"12", "0", "a"}, 2400},  // midnight: 0 would read as no alarm time
      {{"12", "0", "p"}, 1200},
      {{"13"}, 800},
      {{"0"}, 800},
      {{"9", "60"}, 800},
      {{"x", "9", "15", "a"}, 915},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answers.front() + " " + c.answers.back());
    put("SETUP8.DAT", le16(1) + le16(800) + le16(1) + le16(1));
    in_menu('A', [&] {
      keys("T");
      for (const std::string& a : c.answers) answer(a);
    });
    EXPECT_EQ(setup8(), (Setup8Dat{1, static_cast<std::int16_t>(c.stored), 1, 1}));
  }
}

TEST_F(OptionsTest, SaverChoicesKeysAndFunctionBox) {
  put("SETUP8.DAT", le16(0) + le16(0) + le16(0) + le16(0));
  in_menu('A', [&] {
    keys("S");  // standard clock
    for (int i = 0; i < 4; ++i) key(kKeyRight);
    key(kKeyEnter);  // cK: slinkies, the clock style kept
  });
  EXPECT_EQ(setup8(), (Setup8Dat{0, 0, 1, 1}));
  in_menu('A', [&] { keys("LA"); });
  EXPECT_EQ(setup8(), (Setup8Dat{1, 0, 0, 0}));
  // K is Keys, never the slinkies.
  in_menu('A', [&] { keys("KF"); });
  EXPECT_EQ(decode_setup6_dat(get("SETUP6.DAT")), (Setup6Dat{1, 1}));
  EXPECT_EQ(setup8(), (Setup8Dat{1, 0, 0, 0}));
  EXPECT_EQ(key_bar, 1);
  in_menu('A', [&] { keys("K"); });
  EXPECT_EQ(key_bar, 0);
}

TEST_F(OptionsTest, DateLayoutAndClockToggles) {
  put("EXTOPTS.DAT", le16(0) + le16(1) + le16(0) + le16(7) + le16(9));
  in_menu('A', [&] {
    keys("D");
    keys("x");
    key(kKeyEnter);
    keys("M");
    key(kKeyEnter);
    keys("C");
    key(kKeyEnter);
  });
  EXPECT_EQ(decode_extopts_dat(get("EXTOPTS.DAT")), (ExtOptsDat{1, 0, 1, 7, 9}));
  EXPECT_TRUE(was_seen("Current Date Format: DD-MM-YY"));
  EXPECT_TRUE(was_seen("Current Main Menu Status: LEFT-Justified"));
  EXPECT_TRUE(was_seen("Current Main Menu Clock Status: OFF"));
}

TEST_F(OptionsTest, CompanionDirectory) {
  in_menu('A', [&] {
    keys("W");
    answer("   ");
  });
  EXPECT_EQ(decode_setup9_dat(get("SETUP9.DAT")).companion_dir, "");
  in_menu('A', [&] {
    keys("W");
    answer("D:\\KIVOWIN");
  });
  EXPECT_EQ(decode_setup9_dat(get("SETUP9.DAT")).companion_dir, "D:\\KIVOWIN");
  EXPECT_TRUE(shown().has(22, 27, "D:\\KIVOWIN"));
}

TEST_F(OptionsTest, BootOptions) {
  const struct {
    std::string keys_then_answer;
    std::string answer;
    std::string reboot;
  } cases[] = {
      {"A", "myreboot.exe", "MYREBOOT.EXE"},
      {"A", "  myreboot.exe", "  myreboot.e"},
      {"A", "averyveryverylongname.exe", "AVERYVERYVER"},
      {"M", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    put("SETUP1.DAT", encode_setup1_dat(Setup1Dat{"A", 3, 0, "KP.CFG", "2", "OLD.EXE"}));
    keys("B" + c.keys_then_answer);
    if (c.keys_then_answer == "A") answer(c.answer);
    key(kKeyEsc);
    run_config();
    EXPECT_EQ(setup1().reboot_program, pad(c.reboot, 12));
    EXPECT_EQ(setup1().saver_timeout_min, 3);
  }
  for (const auto& [typed, drive] :
       {std::pair{"c", "C"}, {"C", "C"}, {"C:", "A"}, {"B", "A"}, {"", "A"}}) {
    put("SETUP2.DAT", pad("KP", 8) + pad("A", 2) + pad(kDir, 40));
    keys("BD");
    answer(typed);
    key(kKeyEsc);
    run_config();
    EXPECT_EQ(setup2().boot_drive, drive) << typed;
    EXPECT_EQ(setup2().program_dir, kDir);
  }
}

TEST_F(OptionsTest, NewMainGroup) {
  // "0" is KP.CFG, which exists: it becomes the main and the current group.
  put("SETUP2.DAT", pad("KP2", 8) + pad("C", 2) + pad(kDir, 40));
  put_group("KP2.CFG", "Second", "PW2");
  in_menu('N', [&] {
    keys("N");
    answer("0");
  });
  EXPECT_EQ(setup2().main_group, "KP.CFG");
  EXPECT_EQ(setup1().current_group, "KP.CFG");
  EXPECT_EQ(get("KP.CFG").size(), MenuRecord::kBytes);

  // A new name, created on y, takes the previous main group's password.
  in_menu('N', [&] {
    keys("N");
    answer("sales dept");  // no file name: a notice and the question again
    answer("sales1");
    answer("y");
  });
  ASSERT_TRUE(has("SALES1.CFG"));
  const std::string bytes = get("SALES1.CFG");
  ASSERT_EQ(bytes.size(), MenuRecord::kBytes * kMaxGroupItems);
  const MenuRecord header = decode_menu_record(bytes.substr(0, MenuRecord::kBytes));
  EXPECT_EQ(header.description, pad("Kivo Pane Main Menu", 28));
  EXPECT_EQ(header.count, 1);
  EXPECT_EQ(header.password, pad("SECRET", 8));
  EXPECT_EQ(decode_menu_record(bytes.substr(MenuRecord::kBytes * 199)), blank_menu_record());
  EXPECT_EQ(setup2().main_group, "SALES1.CFG");
  EXPECT_EQ(setup1().current_group, "SALES1.CFG");
  EXPECT_TRUE(was_seen(kBadGroupNameText));
  EXPECT_TRUE(shown().has(15, 27, "Kivo Pane Main Menu"));

  // Refused: nothing is created and the main group stays.
  in_menu('N', [&] {
    keys("N");
    answer("sales2");
    answer("n");
  });
  EXPECT_FALSE(has("SALES2.CFG"));
  EXPECT_EQ(setup2().main_group, "SALES1.CFG");
}

// A main group made with New under its own name is listed by Change (the real picker)
// and can be chosen again after another main group was made.
TEST_F(OptionsTest, ChangeListsAMainGroupMadeUnderItsOwnName) {
  in_menu('N', [&] {
    keys("N");
    answer("sales1");
    answer("y");
  });
  in_menu('N', [&] {
    keys("N");
    answer("0");
  });
  ASSERT_EQ(setup2().main_group, "KP.CFG");
  in_menu('N', [&] {
    keys("C");  // EXIT, KP.CFG "Main Menu", SALES1.CFG "Kivo Pane Main Menu"
    key(kKeyDown);
    key(kKeyDown);
    key(kKeyEnter);
  });
  EXPECT_EQ(setup2().main_group, "SALES1.CFG");
  EXPECT_EQ(setup1().current_group, "SALES1.CFG");
}

// The new main group, stopped after each of its writes in turn: no file, or the whole
// file, byte for byte what writing its 200 records one after another gives.
TEST_F(OptionsTest, ANewMainGroupFileIsWholeOrAbsent) {
  GroupFile steps(*dos, kDir, "REF.CFG");
  MenuRecord header = blank_menu_record();
  header.description = "Kivo Pane Main Menu";
  header.count = 1;
  header.password = "SECRET";
  steps.write_record(1, header);
  for (int record = 2; record <= kMaxGroupItems; ++record)
    steps.write_record(record, blank_menu_record());
  const std::string whole = get("REF.CFG");
  test::StepDos stepped(make_test_dos(root, clock));
  for (int stop = 0;; ++stop) {
    std::filesystem::remove(dir / "SALES1.CFG");
    stepped.steps = 0;
    stepped.stop_after = stop;
    bool finished = false;
    try {
      create_main_group_file(stepped, kDir, "SALES1.CFG", "SECRET");
      finished = true;
    } catch (const test::Stopped&) {
    }
    if (has("SALES1.CFG")) {
      EXPECT_EQ(get("SALES1.CFG"), whole) << "stopped at " << stop;
    }
    if (finished) {
      EXPECT_TRUE(has("SALES1.CFG"));
      EXPECT_FALSE(has(kCommitTempFile));
      break;
    }
    ASSERT_LT(stop, 20);
  }
}

TEST(MainGroupNames, OnlyPlainDosNames) {
  const struct {
    const char* answer;
    std::optional<std::string> file;
  } cases[] = {
      {"", "KP.CFG"},
      {"0", "KP.CFG"},
      {"sales1", "SALES1.CFG"},
      {"sales1  ", "SALES1.CFG"},
      {"salesdept1", "SALESDEP.CFG"},
      {"sales dept", std::nullopt},
      {" sales", std::nullopt},
      {"kp.x", std::nullopt},
      {"a*", std::nullopt},
      {"con", std::nullopt},
      {"..\\x", std::nullopt},
      {"   ", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(main_group_name_from(c.answer), c.file) << c.answer;
}

TEST_F(OptionsTest, ChangeAndTitleOfTheMainGroup) {
  put_group("KP2.CFG", "Second", "PW2");
  std::vector<PickResult> picks = {{true, "..\\KP2.CFG"}, {false, ""}, {true, "KP2.CFG"}};
  inputs.pick_main_group = [&](ScreenEnv&) {
    const PickResult p = picks.front();
    picks.erase(picks.begin());
    return p;
  };
  keys("NC");  // a name with a directory: refused, the CONFIG menu
  keys("NC");  // cancelled
  keys("NC");  // KP2.CFG: CONFIG-MAIN again
  keys("X");
  key(kKeyEsc);
  run_config();
  EXPECT_EQ(setup2().main_group, "KP2.CFG");
  EXPECT_EQ(setup1().current_group, "KP2.CFG");

  in_menu('N', [&] {
    keys("T");
    answer("New Title   ");
    keys("N");  // back at the CONFIG menu after the title
  });
  const MenuRecord header = decode_menu_record(get("KP2.CFG"));
  EXPECT_EQ(header.description, pad("New Title", 28));
  EXPECT_EQ(header.password, pad("PW2", 8));
  EXPECT_EQ(header.count, 1);
}

// Change through the picker itself: EXIT, then the groups in file name order by title.
TEST_F(OptionsTest, ChangeTakesTheGroupPickedFromTheListOfTitles) {
  put_group("KP2.CFG", "Second", "PW2");
  bool titles_shown = false;
  keyboard.set_before_wait([&] {
    screen.flush();
    const ScreenText text(screen.video().state());
    if (text.row(9).find("Main Menu") != std::string::npos &&
        text.row(10).find("Second") != std::string::npos)
      titles_shown = true;
  });
  keys("NC");
  key(kKeyDown);
  key(kKeyDown);
  keys("\r");
  keys("X");
  key(kKeyEsc);
  run_config();
  EXPECT_TRUE(titles_shown);
  EXPECT_EQ(setup2().main_group, "KP2.CFG");
  EXPECT_EQ(setup1().current_group, "KP2.CFG");
}

}  // namespace
}  // namespace kp::test
