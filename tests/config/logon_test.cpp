// The log-on procedure: saver and start picture first, the password box, the exact
// password search, the ten-second rule, setup1.dat and the activity log.
#include "config/logon.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "data/settings.h"
#include "log/activity_log.h"
#include "tests/config/user_fixture.h"

namespace kp::test {
namespace {

class LogonTest : public UserTest {
 protected:
  LogonInputs inputs() {
    LogonInputs in;
    in.user_number_text = "0";
    in.colours = colours;
    in.background = 1;
    in.video_type = 5;
    in.program_dir = kDir;
    in.version_text = "6.0";
    return in;
  }
  LogonResult logon(const LogonInputs& in) {
    LogonSeams seams;
    seams.start_saver = [this](Devices&, const SaverInputs& s) { savers.push_back(s); };
    return run_logon(devices, in, seams);
  }
  LogonResult logon() { return logon(inputs()); }
  std::string stored_user_number() { return trim_right(read_setup1_dat(*dos, kDir).user_number); }
  void two_users() { users({{"ALICE", "Secret", 2}, {"BOB", "secret", 4}}); }

  std::vector<SaverInputs> savers;
};

TEST_F(LogonTest, NobodyLogsOnWithoutUsersOrWithPasswordsOff) {
  const struct {
    const char* what;
    bool users;
    int logon_switch;
    int saver_min;
  } cases[] = {
      {"no USER.DAT", false, 0, 0},
      {"passwords off", true, 1, 3},
      {"no users, saver set", false, 0, 5},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(dir / "USER.DAT");
    if (c.users) two_users();
    savers.clear();
    LogonInputs in = inputs();
    in.logon_switch = c.logon_switch;
    in.saver_timeout_min = c.saver_min;
    in.user_number_text = "7";
    const LogonResult r = logon(in);
    EXPECT_FALSE(r.again) << c.what;
    EXPECT_EQ(r.user_number_text, "7") << c.what;
    EXPECT_EQ(savers.size(), c.saver_min > 0 ? 1u : 0u) << c.what;
    EXPECT_EQ(shown().find_row("Enter Password:"), 0) << c.what;
    EXPECT_TRUE(script.exhausted());
  }
  // The first read made the missing database; kp.dat says the menu is not being returned to.
  EXPECT_TRUE(std::filesystem::exists(dir / "USER.DAT"));
  EXPECT_EQ(read_kp_dat(*dos, kDir), 0);
}

TEST_F(LogonTest, TheSaverGetsItsSettingsAndComesFirst) {
  two_users();
  put("SETUP8.DAT", le16(1) + le16(1830) + le16(1) + le16(1));
  LogonInputs in = inputs();
  in.saver_timeout_min = 2;
  in.video_type = 6;
  in.mouse = true;
  bool prompt_seen_by_saver = true;
  LogonSeams seams;
  seams.start_saver = [&](Devices&, const SaverInputs& s) {
    savers.push_back(s);
    prompt_seen_by_saver = shown().find_row("Enter Password:") != 0;
  };
  script.push_keys("Secret\r");
  EXPECT_FALSE(run_logon(devices, in, seams).again);
  ASSERT_EQ(savers.size(), 1u);
  EXPECT_FALSE(prompt_seen_by_saver);
  EXPECT_EQ(savers[0].video_type, 6);
  EXPECT_EQ(savers[0].saver, (Setup8Dat{1, 1830, 1, 1}));
  EXPECT_TRUE(savers[0].mouse);
  EXPECT_EQ(savers[0].program_dir, kDir);
  // The saver shows the start picture where that is due; the log-on does not run it too.
  EXPECT_TRUE(dos->runs.empty());
}

TEST_F(LogonTest, WithoutASaverVgaShowsTheStartPictureUntilItHasBeenShown) {
  LogonInputs in = inputs();
  in.video_type = 6;
  logon(in);
  EXPECT_EQ(dos->runs, std::vector<std::string>{"kp1.exe"});
  write_kp1_dat(*dos, 1);
  logon(in);
  in.video_type = 5;
  write_kp1_dat(*dos, 0);
  logon(in);
  EXPECT_EQ(dos->runs.size(), 1u);
  EXPECT_TRUE(savers.empty());
}

TEST_F(LogonTest, TheRightPasswordLogsOnItsUserOnly) {
  // Passwords differ by letter case only; CAROL shares ALICE's and comes later.
  users({{"ALICE", "Secret", 2}, {"BOB", "secret", 4}, {"CAROL", "Secret", 1}});
  const struct {
    const char* typed;
    const char* number;
    const char* entry;
  } cases[] = {
      {"Secret", "2", "ALICE LOGGED ON"},
      {"secret", "3", "BOB LOGGED ON"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(dir / "ACTIVITY.LOG");
    std::filesystem::remove(dir / "ACTIVITY.DAT");
    script.push_keys(std::string(c.typed) + "\r", 500);
    const LogonResult r = logon();
    EXPECT_FALSE(r.again) << c.typed;
    EXPECT_EQ(r.user_number_text, c.number) << c.typed;
    EXPECT_EQ(stored_user_number(), c.number) << c.typed;
    EXPECT_EQ(log_entries(), std::vector<std::string>{c.entry}) << c.typed;
  }
}

TEST_F(LogonTest, AWrongPasswordIsRefusedWithoutAMessage) {
  two_users();
  put("SETUP1.DAT", std::string(2, 'A') + le16(0) + le16(0) + pad_text("KP", 8) +
                        pad_text("5", 10) + pad_text("", 12));
  for (const char* typed : {"SECRET", "Secre", "Secret ", "Secret\x1b", ""}) {
    script.push_keys(std::string(typed) + "\r");
    LogonInputs in = inputs();
    in.user_number_text = "5";
    const LogonResult r = logon(in);
    EXPECT_TRUE(r.again) << typed;
    EXPECT_EQ(r.user_number_text, "5") << typed;
  }
  EXPECT_EQ(stored_user_number(), "5");
  EXPECT_TRUE(log_entries().empty());
}

TEST_F(LogonTest, BackspaceTakesBackTheLastCharacterAndExtendedKeysAreTyped) {
  users({{"ALICE", "Secret", 2}, {"ZED", std::string("z\0;", 3), 3}});
  script.push_keys("Secrex\b\bet\r");
  EXPECT_FALSE(logon().again);
  // Backspace at an empty prompt changes nothing; F1 adds its two characters.
  script.push_keys("\b\bz");
  script.push_key(kKeyF1);
  script.push_keys("\r");
  const LogonResult r = logon();
  EXPECT_FALSE(r.again);
  EXPECT_EQ(r.user_number_text, "3");
}

TEST_F(LogonTest, ThePromptClosesAfterTenSecondsWithoutAKey) {
  two_users();
  // Nothing typed: about eleven seconds later the procedure asks to be called again.
  set_time(10, 20, 30);
  const std::int64_t start = clock.monotonic_ms();
  EXPECT_TRUE(logon().again);
  EXPECT_GE(clock.monotonic_ms() - start, 10'000);
  EXPECT_LE(clock.monotonic_ms() - start, 12'000);
  // A key every nine seconds keeps it open, however long it takes.
  for (char c : std::string("Secret")) script.push_keys(std::string(1, c), 9'000);
  script.push_keys("\r", 9'000);
  EXPECT_FALSE(logon().again);
  // A key that comes eleven seconds after the last one comes too late.
  script.push_keys("Sec", 1'000);
  script.push_keys("ret\r", 11'000);
  EXPECT_TRUE(logon().again);
}

TEST_F(LogonTest, TheHourTurningOverDoesNotCloseThePrompt) {
  two_users();
  set_time(12, 59, 55);
  script.push_keys("Secret\r", 8'000);  // at 13:00:03
  EXPECT_FALSE(logon().again);
  set_time(23, 59, 58);
  script.push_keys("Secret\r", 9'000);  // past midnight
  EXPECT_FALSE(logon().again);
  // Across the hour the ten seconds still count: nothing typed closes the prompt.
  set_time(13, 59, 57);
  const std::int64_t start = clock.monotonic_ms();
  EXPECT_TRUE(logon().again);
  EXPECT_LE(clock.monotonic_ms() - start, 12'000);
}

TEST_F(LogonTest, TheScreenAndAnEchoThatHoldsNoPassword) {
  two_users();
  colours[3] = 9;
  colours[10] = 13;
  colours[14] = 11;
  colours[15] = 15;
  bool checked = false;
  script.push_keys("Secr");
  // Before Enter, look at the screen as it is while the password is typed.
  keyboard.set_before_wait([&] {
    screen.flush();
    if (checked || !script.exhausted()) return;
    const ScreenText s = shown();
    // The outer frame and the two block boxes with their shadows.
    EXPECT_EQ(s.ch(1, 2), 223);
    EXPECT_EQ(s.ch(25, 40), 220);
    EXPECT_EQ(s.attr(1, 1), make_attr(9, 1));
    EXPECT_EQ(s.ch(2, 20), 219);
    EXPECT_EQ(s.ch(2, 21), 223);
    EXPECT_EQ(s.ch(2, 60), 219);
    EXPECT_EQ(s.attr(2, 30), make_attr(13, 2));
    EXPECT_EQ(s.attr(5, 20), make_attr(13, 1));
    EXPECT_EQ(s.attr(5, 60), make_attr(13, 0));
    EXPECT_EQ(s.ch(2, 61), 223);
    EXPECT_EQ(s.attr(2, 61), make_attr(1, 0));
    EXPECT_EQ(s.attr(4, 61), make_attr(0, 0));
    EXPECT_EQ(s.text(3, 35, 47), "Kivo Pane 6.0");
    EXPECT_EQ(s.attr(3, 35), make_attr(11, 2));
    EXPECT_EQ(s.attr(11, 30), make_attr(11, 6));
    EXPECT_EQ(s.text(12, 27, 42), "Enter Password: ");
    EXPECT_EQ(s.attr(12, 27), make_attr(15, 6));
    // Four masks in an invisible colour, never the letters typed.
    EXPECT_EQ(s.text(12, 43, 47), "**** ");
    EXPECT_EQ(s.attr(12, 43), make_attr(0, 0));
    EXPECT_EQ(s.all().find("Secr"), std::string::npos);
    EXPECT_EQ(terminal.bytes().find("Secr"), std::string::npos);
    checked = true;
    script.push_keys("et\r");
  });
  EXPECT_FALSE(logon().again);
  EXPECT_TRUE(checked);
}

TEST_F(LogonTest, DamagedUserFilesNeverLetAWrongPasswordIn) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // A count of 600 over two users: the records past the file read as blank, and a blank
  // password is nobody's, so Enter alone logs nobody on.
  put("USER.DAT", user_bytes(0, 600, "", "", "", 0) + user_bytes(1, 0, "Secret", "ALICE", "", 2) +
                      user_bytes(2, 0, "", "BLANK", "", 1));
  script.push_keys("\r");
  EXPECT_TRUE(logon().again);
  script.push_keys("Secret\r");
  EXPECT_EQ(logon().user_number_text, "2");
  // A count of -1: no users at all.
  put("USER.DAT", user_bytes(0, -1, "", "", "", 0) + user_bytes(1, 0, "Secret", "ALICE", "", 2));
  EXPECT_FALSE(logon().again);
  EXPECT_TRUE(script.exhausted());
  // A 13-character password fills its field; one more character is another password.
  users({{"LONG", "ABCDEFGHIJKLM", 3}});
  script.push_keys("ABCDEFGHIJKLMN\r");
  EXPECT_TRUE(logon().again);
  script.push_keys("ABCDEFGHIJKL\r");
  EXPECT_TRUE(logon().again);
  script.push_keys("ABCDEFGHIJKLM\r");
  EXPECT_EQ(logon().user_number_text, "2");
  // A level that is none of 1-5: the right password gets a message, not a log-on.
  for (float level : {7.5f, nan, 0.0f}) {
    users({{"ODD", "Secret", level}});
    std::filesystem::remove(dir / "SETUP1.DAT");
    script.push_keys("Secret\r");
    script.push_keys("x");  // the key that ends the message
    const LogonResult r = logon();
    EXPECT_TRUE(r.again) << level;
    EXPECT_EQ(r.user_number_text, "0") << level;
    EXPECT_EQ(stored_user_number(), "") << level;
    EXPECT_TRUE(script.exhausted()) << level;
  }
  EXPECT_NE(shown().find_row("access level is damaged"), 0);
}

TEST_F(LogonTest, AnImproperEndOfTheLastUseIsLoggedBeforeTheLogOn) {
  two_users();
  const struct {
    const char* last;
    bool improper;
  } cases[] = {
      {" Return to Kivo Pane ", true},    {" C:\\WP\\WP.EXE", true}, {"MAIN MENU EXIT", false},
      {" Kivo Pane Screen Saver", false}, {nullptr, false},  // an empty log
  };
  for (const auto& c : cases) {
    std::filesystem::remove(dir / "ACTIVITY.LOG");
    std::filesystem::remove(dir / "ACTIVITY.DAT");
    if (c.last != nullptr) ActivityLog::append(*dos, kDir, c.last);
    script.push_keys("Secret\r");
    logon();
    std::vector<std::string> want;
    if (c.last != nullptr) want.push_back(c.last);
    if (c.improper) want.push_back(kImproperExitEntry);
    want.push_back("ALICE LOGGED ON");
    EXPECT_EQ(log_entries(), want) << (c.last ? c.last : "(none)");
  }
}

TEST(LogonTextTest, LoggedOnEntryAndSecondsInTheHour) {
  EXPECT_EQ(logged_on_entry(pad_text("ALICE", 59) + "KP2.CFG "), "ALICE LOGGED ON");
  EXPECT_EQ(logged_on_entry(std::string(30, 'N')), std::string(27, 'N') + " LOGGED ON");
  EXPECT_EQ(seconds_in_hour("12:59:55"), 3595);
  EXPECT_EQ(seconds_in_hour("13:00:03"), 3);
  EXPECT_EQ(seconds_in_hour("xx"), 0);
}

}  // namespace
}  // namespace kp::test
