// A random walk through the screens of a ready machine: keys drawn (from a fixed seed)
// from a set that never leaves the machine or runs a host program, the terminal checked
// against the PC after every one.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <string_view>

#include "e2e/ready_machine_fixture.h"
#include "e2e/terminal_check.h"

namespace kp::e2e {
namespace {

using RandomWalkE2E = ReadyMachineE2E;

// Moves, the help and saver keys, CONFIG's key and Esc back: none of them ends the
// machine or starts a host program from the menu, and every screen they reach has a
// way back among them.
constexpr std::array<std::string_view, 13> kSafeKeys = {
    "\x1b[A",  "\x1b[B", "\x1b[C",   "\x1b[D", "\x1b[H", "\x1b[F", "\x1b[5~",
    "\x1b[6~", "\x1bOP", "\x1b[17~", "\x1b",   "\t",     " ",
};
constexpr int kKeys = 2000;

TEST_F(RandomWalkE2E, EveryKeyLeavesTheTerminalShowingThePc) {
  PtyProcess& p = boot();
  ASSERT_TRUE(wait_text("B> DIRECTORY LISTING")) << video_->screen_text() << p.output();
  std::mt19937 random(20270104);
  std::uniform_int_distribution<std::size_t> pick(0, kSafeKeys.size() - 1);
  std::string walked;
  for (int i = 0; i < kKeys; ++i) {
    const std::size_t k = pick(random);
    const std::uint32_t before = video_->state()->wait_count;
    p.send(kSafeKeys[k]);
    walked += std::to_string(k) + " ";
    // The program has taken the key and waits again (a clock's tick may count too).
    ASSERT_TRUE(p.wait_until([&] { return video_->state()->wait_count != before; }))
        << "key " << i << " was never taken";
    expect_terminal_shows_pc();
    if (::testing::Test::HasFailure()) {
      ADD_FAILURE() << "after key " << i << " of the walk (key numbers: " << walked << ")";
      return;
    }
  }
  EXPECT_FALSE(p.exited());
}

}  // namespace
}  // namespace kp::e2e
