// Screen savers end to end: F6 on the main menu leads through the saver restart to the
// clock saver (a saver time-out is set), a key brings the menu back; pictures of the
// running machine's text screen and of the saver's graphics are taken from outside it
// with kpdos --screenshot, which says so when no machine runs there.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>

#include "data/settings.h"
#include "dist/program_dir.h"
#include "e2e/ready_machine_fixture.h"
#include "kpdos/machine.h"
#include "test_support.h"

namespace kp::e2e {
namespace {
using test::slurp;

struct Shot {
  int status = -1;
  std::string output;
};

// kpdos --screenshot, as a user runs it from another terminal.
Shot screenshot(const fs::path& machine, const fs::path& png) {
  const std::string command = "KPDOS_MACHINE= KPDOS_BOOT= '" + (build_bin() / "kpdos").string() +
                              "' --screenshot '" + png.string() + "' --machine '" +
                              machine.string() + "' 2>&1";
  Shot shot;
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return shot;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p) != nullptr) shot.output += buf;
  const int status = ::pclose(p);
  shot.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return shot;
}

// Width and height from a PNG file's header.
std::pair<int, int> png_size(const fs::path& file) {
  const std::string bytes = slurp(file);
  if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0) return {0, 0};
  auto be32 = [&](std::size_t at) {
    return (static_cast<unsigned char>(bytes[at]) << 24) |
           (static_cast<unsigned char>(bytes[at + 1]) << 16) |
           (static_cast<unsigned char>(bytes[at + 2]) << 8) |
           static_cast<unsigned char>(bytes[at + 3]);
  };
  return {static_cast<int>(be32(16)), static_cast<int>(be32(20))};
}

class SaverFlowE2E : public ReadyMachineE2E {
 protected:
  // A saver time-out, the EGA video type (or another) and the clock saver (or the
  // slinkies).
  void set_saver(int video_type = 5, int saver_kind = 0) {
    Setup1Dat s1 = decode_setup1_dat(slurp(prog_ / "SETUP1.DAT"));
    s1.saver_timeout_min = 5;
    std::ofstream(prog_ / "SETUP1.DAT", std::ios::binary) << encode_setup1_dat(s1);
    SetupDat s = decode_setup_dat(slurp(prog_ / "SETUP.DAT"));
    s.video_type = video_type;
    std::ofstream(prog_ / "SETUP.DAT", std::ios::binary) << encode_setup_dat(s);
    Setup8Dat s8;
    s8.clock_style = 1;
    s8.saver_kind = static_cast<std::int16_t>(saver_kind);
    std::ofstream(prog_ / "SETUP8.DAT", std::ios::binary) << encode_setup8_dat(s8);
  }
  int mode() {
    const VideoState* s = video_->state();
    return s != nullptr ? s->mode : -1;
  }
};

TEST_F(SaverFlowE2E, F6RunsTheClockAndPicturesAreTakenFromOutside) {
  const Shot none = screenshot(machine_, tmp_ / "none.png");
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.output.find("is not running"), std::string::npos) << none.output;
  EXPECT_FALSE(fs::exists(tmp_ / "none.png"));
  const Shot nowhere = screenshot(tmp_ / "nothing", tmp_ / "none.png");
  EXPECT_EQ(nowhere.status, 1);
  EXPECT_NE(nowhere.output.find("there is no machine"), std::string::npos) << nowhere.output;
  EXPECT_FALSE(fs::exists(tmp_ / "nothing"));

  set_saver();
  PtyProcess& p = boot();
  // With a saver time-out the log-on at the first start shows the saver.
  ASSERT_TRUE(p.wait_until([&] { return mode() == 9; })) << video_->screen_text();
  // The first frame reaches the terminal (and its shared copy) at the saver's first wait.
  Shot clock;
  ASSERT_TRUE(p.wait_until([&] {
    clock = screenshot(machine_, tmp_ / "clock.png");
    return clock.status == 0;
  })) << clock.output;
  EXPECT_EQ(png_size(tmp_ / "clock.png"), (std::pair{640, 350}));
  p.send("x");
  ASSERT_TRUE(wait_text("B> DIRECTORY LISTING")) << video_->screen_text() << p.output();
  EXPECT_EQ(mode(), 0);
  const Shot menu = screenshot(machine_, tmp_ / "menu.png");
  EXPECT_EQ(menu.status, 0) << menu.output;
  EXPECT_NE(menu.output.find("text screen"), std::string::npos) << menu.output;
  EXPECT_EQ(png_size(tmp_ / "menu.png"), (std::pair{640, 400}));

  p.send("\x1b[17~");  // F6
  ASSERT_TRUE(p.wait_until([&] { return mode() == 9; })) << video_->screen_text();
  EXPECT_NE(slurp(prog_ / "ACTIVITY.LOG").find("Kivo Pane Screen Saver"), std::string::npos);
  p.send("x");
  ASSERT_TRUE(p.wait_until([&] { return mode() == 0; }));
  ASSERT_TRUE(wait_text("B> DIRECTORY LISTING")) << video_->screen_text();
}

TEST_F(SaverFlowE2E, TheMenuAfterTheStartPictureTakesTheMouseAgain) {
  set_saver(6);  // VGA: the fresh start shows the start picture first
  PtyProcess& p = boot();
  ASSERT_TRUE(p.wait_until([&] { return mode() != 0; })) << video_->screen_text() << p.output();
  p.send("x");
  ASSERT_TRUE(wait_text("B> DIRECTORY LISTING")) << video_->screen_text() << p.output();
  expect_terminal_shows_pc();
  EXPECT_TRUE(p.mirror().mouse_reporting());
  EXPECT_EQ(video_->state()->waiting_mouse, 1);
}

// Every saver in every graphics mode ends with the whole menu on the terminal, at the
// fresh start and after F6, and F6 typed while the fresh-start saver comes up too.
TEST_F(SaverFlowE2E, EverySaverEndsWithTheWholeMenuOnTheTerminal) {
  struct Case {
    int video_type;
    int saver_kind;
  };
  for (const Case c : {Case{3, 0}, Case{3, 1}, Case{5, 0}, Case{5, 1}, Case{6, 0}, Case{6, 1}}) {
    SCOPED_TRACE("video type " + std::to_string(c.video_type) + ", saver " +
                 std::to_string(c.saver_kind));
    set_saver(c.video_type, c.saver_kind);
    // The start picture is due again (VGA).
    for (const char* marker : {"KP1.DAT", "kp1.dat"}) fs::remove(prog_ / marker);
    PtyProcess& p = boot();
    ASSERT_TRUE(p.wait_until([&] { return mode() > 0; })) << video_->screen_text();
    p.send("x");
    ASSERT_TRUE(wait_text("B> DIRECTORY LISTING")) << video_->screen_text();
    {
      SCOPED_TRACE("the menu after the fresh-start saver");
      expect_terminal_shows_pc();
    }
    p.send("\x1b[17~");  // F6
    ASSERT_TRUE(p.wait_until([&] { return mode() > 0; })) << video_->screen_text();
    {
      SCOPED_TRACE("the saver after F6");
      expect_terminal_shows_pc();
    }
    p.send("x");
    ASSERT_TRUE(p.wait_until([&] { return mode() == 0; }));
    ASSERT_TRUE(wait_text("B> DIRECTORY LISTING")) << video_->screen_text();
    {
      SCOPED_TRACE("the menu after F6's saver");
      expect_terminal_shows_pc();
    }
    EXPECT_TRUE(p.mirror().mouse_reporting());
    kpdos_.reset();

    // F6 as the fresh-start saver comes up.
    PtyProcess& q = boot();
    ASSERT_TRUE(q.wait_until([&] { return !q.output().empty(); }));
    q.send("\x1b[17~");
    bool ended = false;  // a key was sent to the saver showing now
    ASSERT_TRUE(q.wait_until([&] {
      if (mode() > 0 && !ended) q.send("x");
      ended = mode() > 0;
      return mode() == 0 && video_->find_row("B> DIRECTORY LISTING") != 0;
    })) << video_->screen_text();
    {
      SCOPED_TRACE("the menu after F6 as the saver comes up");
      expect_terminal_shows_pc();
    }
    kpdos_.reset();
  }
}

}  // namespace
}  // namespace kp::e2e
