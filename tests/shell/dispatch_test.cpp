// The exit line, the exit entry, the ways out of the shell, and the wait prompt.
#include "shell/dispatch.h"

#include <gtest/gtest.h>

#include "data/settings.h"
#include "platform/key_code.h"
#include "shell/shell_state.h"
#include "shell/wait_prompt.h"
#include "shell_fixture.h"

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

}  // namespace
}  // namespace kp
