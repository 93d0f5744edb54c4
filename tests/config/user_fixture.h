// The log-on and the user database on the headless devices: a program directory
// C:\KIVOPANE on a temporary drive C:, a screen over in-process video memory, scripted
// keys and a mouse on a fake clock, and a DOS that records the programs it is asked to
// run instead of running them.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "data/record_codec.h"
#include "data/user_file.h"
#include "drive_c_test.h"
#include "forwarding_dos.h"
#include "platform/core/clock.h"
#include "platform/core/video_memory.h"
#include "platform/devices.h"
#include "platform/dos/host_dos.h"
#include "platform/peripherals/mouse.h"
#include "platform/terminal/input_source.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/recording_terminal.h"
#include "platform/video/graphics.h"
#include "platform/video/screen.h"
#include "test_support.h"
#include "tests/screen_text.h"

namespace kp::test {

// One USER.DAT record as bytes: the header's count or a user's fields.
inline std::string user_bytes(int number, int count, std::string_view password,
                              std::string_view name, std::string_view group, float level) {
  UserRecord r;
  r.user_number = static_cast<std::int16_t>(number);
  r.record_count = static_cast<std::int16_t>(count);
  r.password = std::string(password);
  r.user_text = pad_text(name, UserRecord::kNameWidth) + std::string(group);
  r.level = level;
  return encode_user_record(r);
}

struct TestUser {
  TestUser(std::string n, std::string pw, float lv, std::string g = "")
      : name(std::move(n)), password(std::move(pw)), level(lv), group(std::move(g)) {}
  std::string name;
  std::string password;
  float level = 1;
  std::string group;
};

class UserTest : public DriveCTest {
 protected:
  UserTest() : DriveCTest("kp_user") {
    dos->chdir(kDir);
    screen.set_output(&terminal);
    keyboard.set_before_wait([this] { screen.flush(); });
    keyboard.set_mouse(&mouse);
    for (int i = 0; i < 16; ++i) colours[static_cast<std::size_t>(i)] = i;
  }
  // USER.DAT with a header counting these users, numbered in file order.
  void users(const std::vector<TestUser>& list) {
    std::string bytes = user_bytes(0, static_cast<int>(list.size()) + 1, "", "", "", 0);
    int n = 0;
    for (const TestUser& u : list)
      bytes += user_bytes(++n, 0, u.password, u.name, u.group, u.level);
    put("USER.DAT", bytes);
  }
  UserRecord record(int n) {
    const std::string all = get("USER.DAT");
    const std::size_t at = static_cast<std::size_t>(n - 1) * UserRecord::kBytes;
    if (all.size() < at + UserRecord::kBytes) return decode_user_record(std::string(98, '\0'));
    return decode_user_record(all.substr(at, UserRecord::kBytes));
  }
  int record_count() { return record(1).record_count; }

  // The fake clock at a local time of day.
  void set_time(int hour, int minute, int second) {
    clock.set_now(test::local_moment(1999, 6, 15, hour, minute, second));
  }
  void click(int row, int col, std::int64_t delay_ms = 0) {
    script.push(MouseEvent{1, MouseAction::Press, row, col}, delay_ms);
    script.push(MouseEvent{1, MouseAction::Release, row, col});
  }
  ScreenText shown() { return ScreenText(screen.video().state()); }

  FakeClock clock;
  std::unique_ptr<RunRecordingDos> dos =
      std::make_unique<RunRecordingDos>(make_test_dos(root, clock));
  std::unique_ptr<VideoMemory> video = VideoMemory::in_process();
  RecordingTerminal terminal;
  Screen screen{*video, nullptr};
  ScriptedInputSource script{clock};
  Keyboard keyboard{script, clock};
  Mouse mouse{true};
  Graphics graphics{video.get()};
  Devices devices{screen, keyboard, mouse, *dos, *dos, graphics, nullptr, nullptr, &clock};
  std::array<int, 16> colours{};
};

}  // namespace kp::test
