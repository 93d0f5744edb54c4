// F8 end to end: the file browser under kpdos on a pseudo-terminal, from the drive list
// to a directory of the tree to a program of the file list; the program runs in the
// shell's place and the batch loop brings the menu back.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "dist/program_dir.h"
#include "e2e/ready_machine_fixture.h"
#include "kpdos/machine.h"
#include "test_support.h"

namespace kp::e2e {
namespace {
using test::slurp;

constexpr std::string_view kF8 = "\x1b[19~";
constexpr std::string_view kDown = "\x1b[B";

using BrowseFlowE2E = ReadyMachineE2E;

TEST_F(BrowseFlowE2E, RunViewRunsAProgramFromTheTreeAndTheMenuComesBack) {
  fs::create_directories(machine_ / "drive_c" / "TOOLS");
  std::ofstream(machine_ / "drive_c" / "TOOLS" / "HELLO.BAT", std::ios::binary)
      << "@ECHO OFF\r\nECHO HELLO FROM THE TOOL\r\n";
  kpdos_ = std::make_unique<PtyProcess>(build_bin() / "kpdos",
                                        std::vector<std::string>{"--machine", machine_.string()},
                                        std::vector<std::string>{"KPDOS_MACHINE="});
  PtyProcess& p = *kpdos_;
  watch_terminal(p, *video_, MachinePaths{machine_}.graphics());
  ASSERT_TRUE(wait_text("B> DIRECTORY LISTING")) << video_->screen_text() << p.output();

  p.send(kF8);
  ASSERT_TRUE(wait_text("Select FLOPPY/HARD DRIVE")) << video_->screen_text();
  p.send("c\r");
  ASSERT_TRUE(wait_text("Menu Tree for Drive C")) << video_->screen_text();
  const int tools_row = video_->find_row("TOOLS");
  ASSERT_GE(tools_row, 5) << video_->screen_text();
  for (int i = 5; i < tools_row; ++i) p.send(kDown);
  p.send("\r");
  ASSERT_TRUE(wait_text("Total Files: 1")) << video_->screen_text();
  EXPECT_NE(video_->find_row("HELLO.BAT"), 0);
  p.send("\r");

  ASSERT_TRUE(p.wait_until([&] {
    return p.output().find("HELLO FROM THE TOOL") != std::string::npos;
  })) << video_->screen_text();
  ASSERT_TRUE(p.wait_until([&] {
    return slurp(prog_ / "ACTIVITY.LOG").find("Return to Kivo Pane") != std::string::npos;
  })) << video_->screen_text();
  ASSERT_TRUE(wait_text("B> DIRECTORY LISTING")) << video_->screen_text();
  EXPECT_NE(slurp(prog_ / "ACTIVITY.LOG").find(" Kivo Pane Run/View"), std::string::npos);
  // The drive list and the tree are kept for the next run.
  EXPECT_TRUE(fs::exists(prog_ / "DRIVES.KP"));
  EXPECT_TRUE(fs::exists(prog_ / "C.KP"));
}

}  // namespace
}  // namespace kp::e2e
