// The screen kit on headless devices: a screen over in-process video memory, scripted
// keys on a fake clock, a mouse, and the sample colour table of the shell's screens.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "platform/core/clock.h"
#include "platform/core/video_memory.h"
#include "platform/peripherals/mouse.h"
#include "platform/terminal/input_source.h"
#include "platform/terminal/keyboard.h"
#include "platform/video/screen.h"
#include "tests/screen_text.h"
#include "ui/palette.h"

namespace kp::test {

// Every entry a different colour, so a test sees which entry a cell took.
inline constexpr std::array<int, 16> kSampleColours = {0, 1, 4,  3, 5,  6,  2,  7,
                                                       8, 9, 10, 3, 12, 13, 14, 15};

class UiTest : public ::testing::Test {
 protected:
  UiTest() { keyboard.set_mouse(&mouse); }

  ScreenText shown() { return ScreenText(video->state()); }
  void click(int row, int col, std::int64_t delay_ms = 0) {
    script.push(MouseEvent{1, MouseAction::Press, row, col}, delay_ms);
    script.push(MouseEvent{1, MouseAction::Release, row, col});
  }

  FakeClock clock;
  std::unique_ptr<VideoMemory> video = VideoMemory::in_process();
  Screen screen{*video, nullptr};
  ScriptedInputSource script{clock};
  Keyboard keyboard{script, clock};
  Mouse mouse{true};
  Palette palette{kSampleColours, 1};
};

}  // namespace kp::test
