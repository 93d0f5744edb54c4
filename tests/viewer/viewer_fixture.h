// The viewer on the headless PC: drive C: in a temporary folder, the printer writing to
// printer.txt beside it, scripted keys and mouse on a fake clock, and a screen
// environment with the sample colour table (every entry its own colour) on blue.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/video_memory.h"
#include "platform/pc.h"
#include "platform/peripherals/mouse.h"
#include "platform/peripherals/printer.h"
#include "platform/terminal/input_source.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/recording_terminal.h"
#include "test_support.h"
#include "tests/screen_text.h"
#include "ui/screen_env.h"

namespace kp::test {

inline constexpr std::array<int, 16> kViewerColours = {0, 1, 4,  3, 5,  6,  2,  7,
                                                       8, 9, 10, 3, 12, 13, 14, 15};
inline constexpr int kViewerBackground = 1;

class ViewerTest : public ::testing::Test {
 protected:
  ViewerTest()
      : pc(Pc::headless(tmp / "drive_c")),
        devices(pc->devices()),
        env{.devices = devices,
            .palette = Palette(kViewerColours, kViewerBackground),
            .program_dir = "C:\\KIVOPANE",
            .mouse = false,
            .key_bar = key_bar,
            .printer_type = 1} {}

  ScreenText shown() { return ScreenText(pc->video().state()); }
  ScriptedInputSource& script() { return pc->script(); }
  std::string printed() { return slurp(tmp / "printer.txt"); }

  // A file of drive C: from its bytes; its DOS path.
  std::string file(const std::string& name, const std::string& bytes) {
    std::ofstream(tmp / "drive_c" / name, std::ios::binary) << bytes;
    return "C:\\" + name;
  }
  // Lines "LINE 1" .. "LINE n", CR LF ends.
  static std::string numbered(int n) {
    std::string text;
    for (int i = 1; i <= n; ++i) text += "LINE " + std::to_string(i) + "\r\n";
    return text;
  }
  void use_mouse() {
    pc->mouse().reset();
    env.mouse = true;
  }
  void press(int row, int col, std::int64_t delay_ms = 0) {
    script().push(MouseEvent{1, MouseAction::Press, row, col}, delay_ms);
  }
  void release(int row, int col, std::int64_t delay_ms = 0) {
    script().push(MouseEvent{1, MouseAction::Release, row, col}, delay_ms);
  }
  // A click a moment after what came before it, so two clicks are two presses.
  void click(int row, int col) {
    press(row, col, 150);
    release(row, col);
  }
  // The attribute of a colour-table entry on the background.
  static int entry_attr(int entry, int bg = kViewerBackground) {
    return make_attr(kViewerColours[static_cast<std::size_t>(entry)], bg);
  }

  TempDir tmp{"kp_viewer"};
  std::unique_ptr<HeadlessPc> pc;
  Devices devices;
  int key_bar = 1;
  ScreenEnv env;
};

}  // namespace kp::test
