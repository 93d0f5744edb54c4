// The log-on end to end: with two users in USER.DAT and passwords on, a new machine boots
// into the password box; a wrong password brings the box back, the right one opens the
// main menu at the user's level, and F1 works only at the levels that have it. A Basic
// user's exit line leads to a new log-on.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "data/record_codec.h"
#include "data/settings.h"
#include "data/user_file.h"
#include "dist/program_dir.h"
#include "e2e/ready_machine_fixture.h"
#include "kpdos/machine.h"
#include "test_support.h"

namespace kp::e2e {
namespace {
using test::slurp;

constexpr int kPromptRow = 12;
constexpr int kEchoCol = 43;

std::string user_dat_record(int count, std::string_view password, std::string_view name,
                            float level) {
  UserRecord r;
  r.record_count = static_cast<std::int16_t>(count);
  r.password = std::string(password);
  r.user_text = pad_text(name, UserRecord::kNameWidth);
  r.level = level;
  return encode_user_record(r);
}

class LogonE2E : public ReadyMachineE2E {
 protected:
  void SetUp() override {
    ReadyMachineE2E::SetUp();
    if (IsSkipped()) return;
    // Passwords on, no saver; ALICE is an Expert, BOB a Basic user.
    Setup1Dat setup1 = decode_setup1_dat(slurp(prog_ / "SETUP1.DAT"));
    setup1.logon_switch = 0;
    setup1.saver_timeout_min = 0;
    std::ofstream(prog_ / "SETUP1.DAT", std::ios::binary) << encode_setup1_dat(setup1);
    std::ofstream(prog_ / "USER.DAT", std::ios::binary)
        << user_dat_record(3, "", "", 0) << user_dat_record(0, "Alpha1", "ALICE", 1)
        << user_dat_record(0, "bravo", "BOB", 4);
  }

  // The password box with nothing typed in it yet.
  bool wait_empty_prompt() {
    return kpdos_->wait_until([&] {
      return video_->find_row("Enter Password:") == kPromptRow &&
             video_->cell(kPromptRow, kEchoCol).ch != '*';
    });
  }
  bool wait_masks(int n) {
    return kpdos_->wait_until([&] {
      return video_->cell(kPromptRow, kEchoCol + n - 1).ch == '*' &&
             video_->cell(kPromptRow, kEchoCol + n).ch != '*';
    });
  }
  // The row of the menu's bar: the one line of the menu window in the highlight colour.
  int bar_row(int col) {
    const std::uint8_t normal = video_->cell(rowC_, col).attr;
    for (int r = 7; r <= 24; ++r)
      if (r != rowC_ && video_->cell(r, col).attr != normal &&
          video_->cell(r, col).attr == bar_attr_)
        return r;
    return 0;
  }
  std::string log() { return slurp(prog_ / "ACTIVITY.LOG"); }
  std::string stored_user_number() {
    return trim(decode_setup1_dat(slurp(prog_ / "SETUP1.DAT")).user_number);
  }

  int rowC_ = 0;
  std::uint8_t bar_attr_ = 0;
};

TEST_F(LogonE2E, WrongPasswordIsRefusedAndTheRightOneLogsOnAtItsLevel) {
  PtyProcess& p = boot();
  ASSERT_TRUE(wait_empty_prompt()) << video_->screen_text() << p.output();
  // A wrong password: the box comes back empty, nobody is logged on.
  p.send("bravO");
  ASSERT_TRUE(wait_masks(5)) << video_->screen_text();
  EXPECT_EQ(p.output().find("bravO"), std::string::npos);  // never echoed
  p.send("\r");
  ASSERT_TRUE(wait_empty_prompt()) << video_->screen_text();
  EXPECT_EQ(video_->find_row("B> DIRECTORY LISTING"), 0);
  EXPECT_EQ(log().find("LOGGED ON"), std::string::npos) << log();

  // BOB's password: the menu at level 4, whose F1 does nothing.
  p.send("bravo\r");
  ASSERT_TRUE(wait_text("B> DIRECTORY LISTING")) << video_->screen_text();
  EXPECT_NE(log().find("BOB LOGGED ON"), std::string::npos) << log();
  EXPECT_EQ(stored_user_number(), "3");
  ASSERT_TRUE(wait_text("F3-6 [EXIT N/A]")) << video_->screen_text();
  EXPECT_NE(video_->find_row("A> EXIT TO SCREEN SAVER"), 0) << video_->screen_text();
  const int row_b = video_->find_row("B> DIRECTORY LISTING");
  rowC_ = row_b + 1;
  const int col = static_cast<int>(video_->row_text(row_b).find("B>")) + 1;
  bar_attr_ = video_->cell(row_b, col).attr;
  ASSERT_NE(bar_attr_, video_->cell(rowC_ + 1, col).attr) << "the bar starts on line B";
  // The bar moved down two lines stays there through F1 ...
  p.send("\x1b[B\x1b[B");
  ASSERT_TRUE(p.wait_until([&] { return bar_row(col) == row_b + 2; })) << video_->screen_text();
  p.send("\x1bOP");  // F1
  EXPECT_FALSE(p.wait_until([&] { return bar_row(col) != row_b + 2; }, 1500))
      << video_->screen_text();

  // The exit line of a Basic user leads to a new log-on; ALICE logs on as an Expert.
  p.send("a");
  ASSERT_TRUE(wait_empty_prompt()) << video_->screen_text();
  p.send("Alpha1\r");
  ASSERT_TRUE(wait_text("F1-12")) << video_->screen_text();
  ASSERT_TRUE(wait_text("B> DIRECTORY LISTING")) << video_->screen_text();
  EXPECT_NE(log().find("ALICE LOGGED ON"), std::string::npos) << log();
  EXPECT_EQ(stored_user_number(), "2");
  EXPECT_NE(video_->find_row("A> EXIT"), 0);
  EXPECT_EQ(video_->find_row("EXIT TO SCREEN SAVER"), 0);
  // ... while at level 1 F1 is live: it opens CONFIG, whose Esc brings the menu back.
  p.send("\x1bOP");
  ASSERT_TRUE(wait_text("Select Computer Video Mode")) << video_->screen_text();
  p.send("\x1b");
  EXPECT_TRUE(wait_text("B> DIRECTORY LISTING")) << video_->screen_text();
}

}  // namespace
}  // namespace kp::e2e
