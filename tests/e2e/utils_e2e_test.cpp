// The shell's calculator, organizer and tracker keys end to end under kpdos: F4 starts
// the host program machine.ini names with the terminal handed over and the menu comes
// back; F5 without its program names the Debian package; F11 counts what was started.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "dist/program_dir.h"
#include "e2e/pty_harness.h"
#include "e2e/terminal_check.h"
#include "kpdos/machine.h"
#include "platform/core/process.h"
#include "test_support.h"

namespace kp::e2e {
namespace {

class ToolKeysE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(build_bin() / "kpcalc")) GTEST_SKIP() << "kpcalc is not built";
    machine_ = tmp_ / "machine";
    prepare_machine(machine_, build_bin(), write_ready_program_dir);
    // A calculator of our own that says it ran and waits for a line; no organizer.
    const fs::path calc = tmp_ / "calc.sh";
    std::ofstream(calc) << "#!/bin/sh\necho CALCULATOR RAN\ntouch " << (tmp_ / "ran").string()
                        << "\nread line\n";
    fs::permissions(calc, fs::perms::owner_all);
    std::ofstream(machine_ / "machine.ini", std::ios::app)
        << "\n[programs]\ncalculator = " << calc.string()
        << "\norganizer = no-such-organizer-xyz\n";
    video_ = std::make_unique<VideoReader>(machine_ / "video.mem");
    kpdos_ = std::make_unique<PtyProcess>(build_bin() / "kpdos",
                                          std::vector<std::string>{"--machine", machine_.string()},
                                          std::vector<std::string>{"KPDOS_MACHINE="});
    ASSERT_TRUE(kpdos_->started());
    watch_terminal(*kpdos_, *video_, MachinePaths{machine_}.graphics());
  }
  bool wait_text(std::string_view text) {
    return kpdos_->wait_until([&] { return video_->find_row(text) != 0; });
  }

  test::TempDir tmp_{"kp_tools_e2e"};
  fs::path machine_;
  std::unique_ptr<VideoReader> video_;
  std::unique_ptr<PtyProcess> kpdos_;
};

TEST_F(ToolKeysE2E, CalculatorOrganizerAndTracker) {
  PtyProcess& p = *kpdos_;
  ASSERT_TRUE(wait_text("B> DIRECTORY LISTING")) << video_->screen_text() << p.output();
  p.send("\x1bOS");  // F4
  ASSERT_TRUE(p.wait_until([&] { return fs::exists(tmp_ / "ran"); })) << p.output();
  ASSERT_TRUE(p.wait_until([&] { return p.output().find("CALCULATOR RAN") != std::string::npos; }));
  p.send("\r");
  ASSERT_TRUE(wait_text("B> DIRECTORY LISTING")) << video_->screen_text();

  p.send("\x1b[15~");  // F5
  ASSERT_TRUE(wait_text("sudo apt install no-such-organizer-xyz")) << video_->screen_text();
  p.send(" ");
  ASSERT_TRUE(wait_text("B> DIRECTORY LISTING")) << video_->screen_text();

  p.send("\x1b[23~");  // F11
  ASSERT_TRUE(wait_text("KIVO PANE TRACKER")) << video_->screen_text();
  EXPECT_TRUE(wait_text("Kivo Pane Calculator")) << video_->screen_text();
  EXPECT_TRUE(wait_text("Kivo Pane Personal Organizer")) << video_->screen_text();
  p.send("\x1b");
  ASSERT_TRUE(wait_text("B> DIRECTORY LISTING")) << video_->screen_text();
}

}  // namespace
}  // namespace kp::e2e
