// The headless PC: the same screen, keyboard and DOS code as a real run, with scripted
// keys, a recorded terminal and a clock the test moves.
#include "platform/pc.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/peripherals/mouse.h"
#include "platform/terminal/input_source.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/recording_terminal.h"

namespace kp {
namespace {

class HeadlessPcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = std::filesystem::temp_directory_path() /
           ("kp_pc_test_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(root);
    pc = Pc::headless(root / "drive_c");
  }
  void TearDown() override { std::filesystem::remove_all(root); }
  std::filesystem::path root;
  std::unique_ptr<HeadlessPc> pc;
};

TEST_F(HeadlessPcTest, WaitingForAKeyPresentsTheScreenFirst) {
  pc->screen().locate(1, 1);
  pc->screen().print("Hello");
  pc->script().push_keys("x", 500);
  EXPECT_EQ(pc->keyboard().wait(1000), "x");
  EXPECT_NE(pc->terminal().bytes().find("Hello"), std::string::npos);
  EXPECT_EQ(pc->fake_clock().monotonic_ms(), 500);
}

// One Devices value carries every device of the PC, so a screen that prints, sounds or
// reads the clock needs nothing passed beside it.
TEST_F(HeadlessPcTest, DevicesCarryEveryDevice) {
  const Devices d = pc->devices();
  EXPECT_EQ(&d.screen, &pc->screen());
  EXPECT_EQ(&d.keyboard, &pc->keyboard());
  EXPECT_EQ(&d.mouse, &pc->mouse());
  EXPECT_EQ(&d.dos, &pc->dos());
  EXPECT_EQ(&d.graphics, &pc->graphics());
  EXPECT_EQ(d.printer, &pc->printer());
  EXPECT_EQ(d.sound, &pc->sound());
  EXPECT_EQ(d.clock, &pc->clock());
  EXPECT_EQ(d.facts, &pc->facts());
}

TEST_F(HeadlessPcTest, DosWorksOnDriveC) {
  pc->dos().open("C:\\HELLO.TXT", OpenMode::Output)->write_line("hi");
  EXPECT_TRUE(std::filesystem::exists(root / "drive_c" / "HELLO.TXT"));
}

TEST_F(HeadlessPcTest, MouseInterruptGoesToTheDriver) {
  Regs regs;
  regs.ax = 0;
  pc->interrupt(0x33, regs);
  EXPECT_EQ(regs.ax, 0xFFFF);
  regs.ax = 0;
  pc->interrupt(0x12, regs);
  EXPECT_EQ(regs.ax, 640);
}

}  // namespace
}  // namespace kp
