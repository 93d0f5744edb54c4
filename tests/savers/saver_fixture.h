// The savers on the headless PC: a temporary drive C:, the machine's clock set to a time
// of day, and reading the framebuffer's pixels relative to the clock's origin.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <string>

#include "platform/pc.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/recording_terminal.h"
#include "platform/video/graphics.h"
#include "test_support.h"

namespace kp::test {

class SaverTest : public ::testing::Test {
 protected:
  SaverTest() : pc(Pc::headless(dir / "drive_c")), devices(pc->devices()) {}

  // The DOS clock at hh:mm:ss today (local time, as the DOS clock reads it).
  void set_time(int hours, int minutes, int seconds = 0) {
    pc->fake_clock().set_now(test::local_moment(2000, 1, 1, hours, minutes, seconds));
  }
  // Long runs: the terminal is not brought up to date at every look at the keys.
  void skip_presents() { pc->keyboard().set_before_wait({}); }
  int pixel(int x, int y) const { return pc->graphics().point(x, y); }
  std::size_t bells() const {
    const std::string& b = pc->terminal().bytes();
    return static_cast<std::size_t>(std::count(b.begin(), b.end(), '\a'));
  }
  // Pixels of a colour in the whole framebuffer.
  int count_colour(int colour) const {
    int n = 0;
    for (std::uint8_t p : pc->graphics().pixels()) n += p == colour;
    return n;
  }

  TempDir dir{"kp_savers"};
  std::unique_ptr<HeadlessPc> pc;
  Devices devices;
};

}  // namespace kp::test
