// A random walk through the screens of a ready machine: keys drawn (from a fixed seed)
// from a set that never leaves the machine or runs a host program, the terminal checked
// against the PC after every one, on a terminal of the PC's size and on a larger one.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

#include "data/settings.h"
#include "e2e/ready_machine_fixture.h"
#include "e2e/terminal_check.h"
#include "test_support.h"

namespace kp::e2e {
namespace {

// Moves, the saver's key, CONFIG's key and Esc back (never on the main menu, where it is
// EXIT): none of them ends the machine or starts a host program from the menu, and every
// screen they reach has a way back among them.
constexpr std::array<std::string_view, 13> kSafeKeys = {
    "\x1b[A",  "\x1b[B", "\x1b[C",   "\x1b[D", "\x1b[H", "\x1b[F", "\x1b[5~",
    "\x1b[6~", "\x1bOP", "\x1b[17~", "\x1b",   "\t",     " ",
};
constexpr int kKeysPerSize = 1500;

// A terminal's size, and the machine's video type (the saver's graphics mode follows it).
struct WalkSize {
  int rows;
  int cols;
  int video_type;
};

class RandomWalkE2E : public ReadyMachineE2E, public ::testing::WithParamInterface<WalkSize> {};

TEST_P(RandomWalkE2E, EveryKeyLeavesTheTerminalShowingThePc) {
  // F6 shows the saver: a time-out is set, and the video type has a graphics mode.
  Setup1Dat s1 = decode_setup1_dat(test::slurp(prog_ / "SETUP1.DAT"));
  s1.saver_timeout_min = 5;
  std::ofstream(prog_ / "SETUP1.DAT", std::ios::binary) << encode_setup1_dat(s1);
  SetupDat setup = decode_setup_dat(test::slurp(prog_ / "SETUP.DAT"));
  setup.video_type = GetParam().video_type;
  std::ofstream(prog_ / "SETUP.DAT", std::ios::binary) << encode_setup_dat(setup);
  PtyProcess& p = boot(GetParam().rows, GetParam().cols);
  // A fresh start shows the saver (or the start picture) first; a key ends it.
  ASSERT_TRUE(p.wait_until([&] {
    return video_->state() != nullptr && video_->state()->mode != 0;
  })) << video_->screen_text()
      << p.output();
  p.send("x");
  ASSERT_TRUE(wait_text("B> DIRECTORY LISTING")) << video_->screen_text() << p.output();
  std::mt19937 random(20270104u + static_cast<unsigned>(GetParam().rows));
  std::uniform_int_distribution<std::size_t> pick(0, kSafeKeys.size() - 1);
  std::string walked;
  int config_keys = 0;    // keys that left CONFIG shown
  int graphics_keys = 0;  // keys that left a saver in a graphics mode shown
  for (int i = 0; i < kKeysPerSize; ++i) {
    // Esc on the main menu is its EXIT: not taken there.
    const bool main_menu = video_->find_row("A> EXIT") != 0;
    std::size_t k = pick(random);
    while (main_menu && kSafeKeys[k] == "\x1b") k = pick(random);
    const std::uint32_t before = video_->state()->wait_count;
    p.send(kSafeKeys[k]);
    walked += std::to_string(k) + " ";
    // The program has taken the key and waits again (a clock's tick may count too).
    ASSERT_TRUE(p.wait_until([&] { return video_->state()->wait_count != before; }))
        << "key " << i << " was never taken";
    expect_terminal_shows_pc();
    if (video_->state()->mode != 0) ++graphics_keys;
    if (video_->find_row("Current Video Mode:") != 0) ++config_keys;
    if (::testing::Test::HasFailure()) {
      ADD_FAILURE() << "after key " << i << " of the walk (key numbers: " << walked << ")";
      return;
    }
  }
  EXPECT_FALSE(p.exited());
  EXPECT_GT(config_keys, 0) << "the walk reached CONFIG";
  EXPECT_GT(graphics_keys, 0) << "the walk reached a saver";
}

INSTANTIATE_TEST_SUITE_P(Sizes, RandomWalkE2E,
                         ::testing::Values(WalkSize{25, 80, 5}, WalkSize{30, 100, 6}),
                         [](const ::testing::TestParamInfo<WalkSize>& info) {
                           return std::to_string(info.param.cols) + "x" +
                                  std::to_string(info.param.rows);
                         });

}  // namespace
}  // namespace kp::e2e
