// The user database screen: the list and its paging, Add, Edit and Delete through keys
// and clicks, the level chooser, and passwords that never reach the screen.
#include "config/user_database.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "config/user_records.h"
#include "data/menu_group.h"
#include "data/settings.h"
#include "tests/config/user_fixture.h"
#include "tests/step_dos.h"
#include "ui/screen_env.h"

namespace kp::test {
namespace {

class UserDatabaseTest : public UserTest {
 protected:
  UserDatabaseTest() {
    put("SETUP2.DAT", pad_text("KP", 8) + pad_text("C", 2) + pad_text(kDir, 40));
  }
  ScreenEnv env(bool with_mouse = false) {
    if (with_mouse) mouse.reset();
    return ScreenEnv{devices, Palette(colours, 1), kDir, with_mouse, key_bar, 1};
  }
  // Runs the screen with these keys after the ones given; X leaves at the end.
  // `real_picker`: the file picker itself chooses the group.
  void run(std::string_view keys, int level = 1, bool with_mouse = false,
           bool real_picker = false) {
    script.push_keys(keys);
    script.push_keys("x");
    ScreenEnv e = env(with_mouse);
    UserDatabaseOptions options;
    options.access_level = level;
    if (!real_picker)
      options.pick_group = [this](ScreenEnv&) {
        ++picks;
        return picked;
      };
    run_user_database(e, options);
    EXPECT_TRUE(script.exhausted());
  }
  // The screen as it is when the script has run out, just before the last key.
  void look_before_leaving(std::function<void(const ScreenText&)> look) {
    keyboard.set_before_wait([this, look] {
      screen.flush();
      if (script.pending() == 1 && !looked) {
        looked = true;
        look(shown());
      }
    });
  }

  int key_bar = 1;
  int picks = 0;
  bool looked = false;
  PickResult picked{true, "KP12.CFG"};
};

TEST_F(UserDatabaseTest, TheListShowsUsersByNameAndOnlyThatAPasswordIsSet) {
  users({{"carol", "Cpass", 3, "KP3.CFG"}, {"ALICE", "Apass", 1}, {"BOB", "Bpass", 7.5f}});
  for (int level : {1, 2}) {
    looked = false;
    look_before_leaving([&](const ScreenText& s) {
      EXPECT_EQ(s.ch(1, 1), 218);
      EXPECT_EQ(s.ch(25, 80), 217);
      EXPECT_EQ(s.text(1, 35, 47), "Kivo Pane 6.0");
      EXPECT_EQ(s.text(3, 33, 45), "User Database");
      EXPECT_EQ(s.text(4, 5, 6), "#:");
      EXPECT_EQ(s.text(4, 63, 72), "MAIN MENU:");
      EXPECT_EQ(s.text(22, 5, 35), "Command (Add, Del, Edit, eXit):");
      EXPECT_EQ(s.attr(22, 14), make_attr(14, 7));
      EXPECT_EQ(s.attr(22, 15), make_attr(15, 7));
      EXPECT_EQ(s.ch(6, 77), 30);
      EXPECT_EQ(s.ch(19, 77), 31);
      // By name: ALICE (#2), BOB (#3), carol (#1); a level 7.5 shows no name.
      EXPECT_EQ(trim_right(s.text(5, 5, 76)),
                "2.   ALICE" + std::string(20, ' ') + "Expert" +
                    (level == 1 ? std::string(6, ' ') + "********" + std::string(8, ' ')
                                : std::string(22, ' ')) +
                    "KP.CFG");
      EXPECT_EQ(s.text(6, 5, 12), "3.   BOB");
      EXPECT_EQ(trim_right(s.text(6, 35, 46)), "");
      EXPECT_EQ(s.text(7, 5, 14), "1.   carol");
      EXPECT_EQ(s.text(7, 35, 42), "Standard");
      EXPECT_EQ(s.text(7, 63, 69), "KP3.CFG");
      for (const char* pw : {"Apass", "Bpass", "Cpass"})
        EXPECT_EQ(s.all().find(pw), std::string::npos) << pw;
    });
    run("", level);
    EXPECT_TRUE(looked);
  }
  EXPECT_EQ(terminal.bytes().find("pass"), std::string::npos);
}

TEST_F(UserDatabaseTest, PagesAndLinesMoveTheFirstShownUserWithinTheList) {
  std::vector<TestUser> list;
  for (int i = 1; i <= 20; ++i) list.push_back({"U" + std::to_string(100 + i), "p", 3});
  users(list);
  const struct {
    std::vector<KeyCode> keys;
    const char* first;
  } cases[] = {
      {{}, "U101"},
      {{kKeyPgDn}, "U115"},
      {{kKeyPgDn, kKeyPgDn}, "U120"},
      {{kKeyPgDn, kKeyPgDn, kKeyDown, kKeyPgUp}, "U106"},
      {{kKeyUp}, "U101"},
      {{kKeyDown, kKeyDown}, "U103"},
  };
  for (const auto& c : cases) {
    looked = false;
    std::string first;
    for (const KeyCode& k : c.keys) script.push_key(k);
    look_before_leaving([&](const ScreenText& s) { first = s.text(5, 10, 13); });
    run("");
    EXPECT_EQ(first, c.first) << c.first;
  }
}

TEST_F(UserDatabaseTest, AddAsksNamePasswordLevelAndGroup) {
  users({{"ALICE", "a", 1}});
  bool password_hidden = true;
  keyboard.set_before_wait([&] {
    screen.flush();
    if (shown().all().find("Sec") != std::string::npos) password_hidden = false;
  });
  // An empty password is asked again; the level is 3; the picker gives KP12.CFG.
  run("aBob The Builder With A Long Name\r\rSecret\r3");
  EXPECT_TRUE(password_hidden);
  EXPECT_EQ(picks, 1);
  EXPECT_EQ(record_count(), 3);
  const UserRecord u = record(3);
  EXPECT_EQ(u.user_text, pad_text("Bob The Builder With A ", 59) + "KP12.CFG ");
  EXPECT_EQ(trim_right(u.password), "Secret");
  EXPECT_EQ(u.level, 3.0f);
  EXPECT_EQ(u.user_number, 2);
}

// The group of a new user through the block-framed picker of the main groups, shown by
// their titles in file name order; Down twice passes EXIT and KP.CFG.
TEST_F(UserDatabaseTest, AddTakesTheGroupFromThePickerOfMainGroups) {
  users({{"ALICE", "a", 1}});
  MenuRecord header = blank_menu_record();
  header.count = 1;
  header.description = "Main Menu";
  put("KP.CFG", encode_menu_record(header));
  header.description = "Tools Group";
  put("KP2.CFG", encode_menu_record(header));
  bool titles_shown = false;
  keyboard.set_before_wait([&] {
    screen.flush();
    const ScreenText text = shown();
    if (text.find_row("Tools Group") != 0 && text.find_row("Main Menu") != 0 &&
        text.row(23).find("Select Main Menu Group") != std::string::npos)
      titles_shown = true;
  });
  script.push_keys("aCarol\rpw\r3");
  script.push_key(kKeyDown);
  script.push_key(kKeyDown);
  run("\r", 1, false, true);
  EXPECT_TRUE(titles_shown);
  EXPECT_EQ(record_count(), 3);
  EXPECT_EQ(record(3).user_text, pad_text("Carol", 59) + "KP2.CFG  ");
}

TEST_F(UserDatabaseTest, AddEndsWithoutWritingOnAnEmptyNameOrNoLevel) {
  users({{"ALICE", "a", 1}});
  const std::string before = get("USER.DAT");
  run("a\r");
  run("aBOB\rpw\r\r");  // Enter at the level chooser
  EXPECT_EQ(get("USER.DAT"), before);
  EXPECT_EQ(picks, 0);
}

TEST_F(UserDatabaseTest, AGroupNameTooLongForTheRecordGivesTheMainGroupWithAMessage) {
  users({{"ALICE", "a", 1}});
  picked = {true, "KP123.CFG"};
  run("aBOB\rpw\r2 ");  // the space ends the message
  EXPECT_EQ(record(3).user_text, pad_text("BOB", 68));
  // A cancelled picker gives the main group as it is named.
  picked = {false, ""};
  run("aCAROL\rpw\r2");
  EXPECT_EQ(record(4).user_text, pad_text("CAROL", 59) + "KP.CFG   ");
}

// A name is typed between "User Name: >" / "New User Name: >" and the "<" on row 22: Add's
// room holds its 23 characters whole, Edit's 59 scroll within the room, and neither
// reaches the "<", the panel's edge, its shadow or the row below, even after Backspace.
TEST_F(UserDatabaseTest, TypedNamesStayBetweenTheirMarks) {
  std::string typed;
  for (int i = 0; i < 70; ++i) typed += static_cast<char>('a' + i % 26);
  const struct {
    const char* name;
    std::string keys;  // up to the name
    std::string rest;  // after it
    int first_col;
    int mark_col;
    std::size_t stored;
    int record;
  } cases[] = {
      {"add", "a", "\rpw\r3", 17, 40, 23, 3},
      {"edit", "e1\r", "\r\r\r", 21, 74, 59, 2},
  };
  for (const auto& c : cases) {
    users({{"ALICE", "a", 1}});
    const std::string name = typed.substr(0, c.stored);
    const auto room = static_cast<std::size_t>(c.mark_col - c.first_col);
    // The screen with the whole name typed, and after one Backspace.
    const std::size_t after = c.rest.size() + 1;  // the keys left after the Backspace, X too
    std::map<std::size_t, ScreenText> looks;
    std::vector<std::unique_ptr<VideoState>> kept;
    keyboard.set_before_wait([&] {
      screen.flush();
      const std::size_t left = script.pending();
      if ((left == after + 1 || left == after) && looks.count(left) == 0) {
        kept.push_back(std::make_unique<VideoState>(screen.video().state()));
        looks.emplace(left, ScreenText(*kept.back()));
      }
    });
    script.push_keys(c.keys + typed + "\b");
    run(c.rest);
    ASSERT_EQ(looks.size(), 2u) << c.name;
    for (const std::size_t left : {after + 1, after}) {
      const ScreenText& s = looks.at(left);
      const std::string line = left == after ? name.substr(0, c.stored - 1) : name;
      const std::string visible =
          line.size() <= room ? line : line.substr(line.size() - (room - 1)) + " ";
      EXPECT_TRUE(s.has(22, c.first_col, visible)) << c.name << left << "\n" << s.row(22);
      EXPECT_TRUE(s.has(22, c.mark_col, "<" + std::string(79 - c.mark_col, ' ')))
          << c.name << left << "\n"
          << s.row(22);
      EXPECT_EQ(s.attr(22, 78), 0) << c.name << left;  // the shadow
      EXPECT_EQ(s.ch(22, 80), 0xb3) << c.name << left;
      EXPECT_EQ(s.text(23, 2, 79), std::string(78, ' ')) << c.name << left;
    }
    EXPECT_EQ(record(c.record).user_text.substr(0, 59), pad_text(name.substr(0, c.stored - 1), 59))
        << c.name;
  }
}

// The block-framed group picker of Add and Edit reaches rows 23 and 24: the screen comes
// back below the panel as it was first drawn, shadow and key bar included.
TEST_F(UserDatabaseTest, ThePickersFrameLeavesNothingBelowThePanel) {
  MenuRecord header = blank_menu_record();
  header.count = 1;
  header.description = "Main Menu";
  put("KP.CFG", encode_menu_record(header));
  for (const char* keys : {"aCarol\rpw\r3\r", "e1\r\r\r\r\r"}) {
    users({{"ALICE", "a", 1}});
    std::unique_ptr<VideoState> first;
    looked = false;
    keyboard.set_before_wait([&] {
      screen.flush();
      if (!first) first = std::make_unique<VideoState>(screen.video().state());
      if (script.pending() != 1 || looked) return;
      looked = true;
      const ScreenText before(*first);
      const ScreenText s = shown();
      const auto attrs = [](const ScreenText& t, int row) {
        std::vector<int> out;
        for (int col = 1; col <= 80; ++col) out.push_back(t.attr(row, col));
        return out;
      };
      for (int row = 20; row <= 25; ++row) {
        EXPECT_EQ(s.text(row, 1, 80), before.text(row, 1, 80)) << keys << " row " << row;
        EXPECT_EQ(attrs(s, row), attrs(before, row)) << keys << " row " << row;
      }
    });
    run(keys, 1, false, true);  // Enter in the picker takes EXIT: the main group
    EXPECT_TRUE(looked) << keys;
  }
}

// The notice of a picked group name too long for a user's record stands whole on its row.
TEST_F(UserDatabaseTest, TheNoticeOfATooLongGroupNameFitsThePanel) {
  users({{"ALICE", "a", 1}});
  picked = {true, "KP123456.CFG"};
  std::string notice;
  keyboard.set_before_wait([&] {
    screen.flush();
    if (script.pending() == 2) notice = shown().text(21, 1, 80);
  });
  run("aBOB\rpw\r2 ");  // the space ends the notice
  const std::string text =
      "KP123456.CFG is longer than 8 characters: the user gets the main group.";
  EXPECT_EQ(notice.substr(4, text.size()), text);
  EXPECT_LE(4 + text.size(), 76u);  // within the panel, before its scroll marks
  EXPECT_EQ(record(3).user_text, pad_text("BOB", 68));
}

TEST_F(UserDatabaseTest, EditKeepsWhatIsAnsweredWithEnterAlone) {
  users({{"ALICE", "old", 2, "KP2.CFG"}, {"BOB", "bob", 4}});
  run("e1\r\r\r\r");
  UserRecord u = record(2);
  EXPECT_EQ(trim_right(u.password), "old");
  EXPECT_EQ(u.level, 2.0f);
  EXPECT_EQ(u.user_text, pad_text("ALICE", 59) + "KP12.CFG ");
  run("e2\rROBERT\rnewpw\r5");
  u = record(3);
  EXPECT_EQ(trim_right(u.user_text), pad_text("ROBERT", 59) + "KP12.CFG");
  EXPECT_EQ(trim_right(u.password), "newpw");
  EXPECT_EQ(u.level, 5.0f);
  // Numbers that name no user go back to the list without a question.
  const std::string before = get("USER.DAT");
  run("e0\re3\re-1\reabc\re\r");
  EXPECT_EQ(get("USER.DAT"), before);
}

TEST_F(UserDatabaseTest, DeleteTakesTheNumberOfTheHashColumn) {
  users({{"ONE", "1", 1}, {"TWO", "2", 2}, {"THREE", "3", 3}});
  run("d4\rd0\r");
  EXPECT_EQ(record_count(), 4);
  run("d1\r");
  EXPECT_EQ(record_count(), 3);
  EXPECT_EQ(trim_right(record(2).user_text), "TWO");
}

// The logged-on user is named in setup1.dat by record number: a delete before it moves
// the number with its user, and the user logged on is not deleted under itself.
TEST_F(UserDatabaseTest, DeleteKeepsTheLoggedOnUserTheSamePerson) {
  const auto logged_on = [&](std::string_view number) {
    put("SETUP1.DAT", pad_text("A", 2) + le16(0) + le16(0) + pad_text("KP", 8) +
                          pad_text(number, 10) + pad_text("", 12));
  };
  const auto number = [&] { return trim_right(read_setup1_dat(*dos, kDir).user_number); };
  struct Case {
    std::string logged, keys, number_after;
    int count_after, level_after;
  } cases[] = {
      {"3", "d1\r", "2", 3, 3},  // TWO moves from record 3 to 2, and so does the number
      {"2", "d2\r", "2", 3, 2},  // a user after the logged-on one: nothing to follow
      {"4", "d1\r", "3", 3, 4},
      {"3", "d2\r ", "3", 4, 3},  // the logged-on user itself is kept, with a message
      {"0", "d1\r", "0", 3, 1},
  };
  for (const Case& c : cases) {
    users({{"ONE", "1", 2}, {"TWO", "2", 3}, {"THREE", "3", 4}});
    logged_on(c.logged);
    run(c.keys, 3);
    EXPECT_EQ(record_count(), c.count_after) << c.logged << " " << c.keys;
    EXPECT_EQ(number(), c.number_after) << c.logged << " " << c.keys;
    EXPECT_EQ(current_access_level(*dos, kDir), c.level_after) << c.logged << " " << c.keys;
  }
}

// A delete before the logged-on user, killed after each of its writes in turn (USER.DAT,
// setup1.dat's number, kp.dat around them): the next start either takes the number to the
// same user or, with kp.dat 0, asks for a log-on. It never goes on as another user.
TEST_F(UserDatabaseTest, AKilledDeleteNeverLeavesTheNumberOnAnotherUser) {
  StepDos stepped(make_test_dos(root, clock));
  stepped.chdir(kDir);
  for (int stop = 0;; ++stop) {
    ScriptedInputSource keys{clock};
    Keyboard keys_board{keys, clock};
    Devices stepped_devices{screen,   keys_board, mouse,   stepped, stepped,
                            graphics, nullptr,    nullptr, &clock};
    users({{"ONE", "1", 2}, {"TWO", "2", 3}, {"THREE", "3", 1}});
    put("SETUP1.DAT", pad_text("A", 2) + le16(0) + le16(0) + pad_text("KP", 8) + pad_text("3", 10) +
                          pad_text("", 12));  // TWO
    write_kp_dat(*dos, kDir, 1);              // as every function key writes it
    stepped.steps = 0;
    stepped.stop_after = stop;
    keys.push_keys("d1\rx");
    ScreenEnv e{stepped_devices, Palette(colours, 1), kDir, false, key_bar, 1};
    UserDatabaseOptions options;
    options.access_level = 3;
    bool finished = false;
    try {
      run_user_database(e, options);
      finished = true;
    } catch (const Stopped&) {
    }
    stepped.stop_after = -1;
    const int n = static_cast<int>(text_number(read_setup1_dat(*dos, kDir).user_number));
    const bool same_user =
        n >= 2 && n <= record_count() && trim_right(record(n).user_text) == "TWO";
    EXPECT_TRUE(same_user || read_kp_dat(*dos, kDir) == 0) << "stopped at " << stop;
    if (finished) {
      EXPECT_TRUE(same_user);
      EXPECT_EQ(read_kp_dat(*dos, kDir), 1);
      EXPECT_EQ(record_count(), 3);
      break;
    }
    ASSERT_LT(stop, 30);
  }
}

TEST_F(UserDatabaseTest, TheLevelChooserTakesDigitsAndClicksInsideAnOption) {
  const struct {
    std::function<void()> input;
    int want;
  } cases[] = {
      {[&] { script.push_keys("3"); }, 3},
      {[&] { script.push_keys(std::string(1, '\x05')); }, 5},
      {[&] { script.push_keys("9\r"); }, kNoLevelChosen},
      {[&] { click(22, 40, 100); }, 3},
      {[&] { click(22, 19, 100); }, 1},
      {[&] {
         click(22, 38, 100);  // the edge of options 2 and 3: nothing
         click(21, 40);       // another row: nothing
         script.push_keys("\r", 200);
       },
       kNoLevelChosen},
  };
  for (const auto& c : cases) {
    ScreenEnv e = env(true);
    c.input();
    EXPECT_EQ(choose_level(e, 22), c.want);
    EXPECT_TRUE(script.exhausted());
  }
}

TEST_F(UserDatabaseTest, ClicksRunTheCommandsAndTheKeyBarToggles) {
  users({{"ONE", "1", 1}, {"TWO", "2", 2}});
  click(22, 20, 100);  // Delete
  script.push_keys("1\r");
  click(25, 25, 100);  // leave
  ScreenEnv e = env(true);
  UserDatabaseOptions options;
  run_user_database(e, options);
  EXPECT_EQ(record_count(), 2);
  EXPECT_FALSE(mouse.pointer_visible());
  // ? turns the key bar off (the rule shows in its place) and the caller sees it.
  looked = false;
  look_before_leaving([&](const ScreenText& s) { EXPECT_EQ(s.ch(25, 24), 196); });
  run("?");
  EXPECT_EQ(key_bar, 0);
}

TEST_F(UserDatabaseTest, TheLevelOfTheUserAtTheScreenComesFromSetup1) {
  users({{"ALICE", "a", 2}, {"BOB", "b", 7.5f}});
  const auto level_for = [&](std::string_view number) {
    put("SETUP1.DAT", pad_text("A", 2) + le16(0) + le16(0) + pad_text("KP", 8) +
                          pad_text(number, 10) + pad_text("", 12));
    return current_access_level(*dos, kDir);
  };
  EXPECT_EQ(level_for("2"), 2);
  EXPECT_EQ(level_for("3"), 5);
  EXPECT_EQ(level_for("0"), 1);
  EXPECT_EQ(level_for("4"), 1);
}

}  // namespace
}  // namespace kp::test
