// The configuration screen on headless devices: a program directory C:\KIVOPANE on a
// temporary drive C:, the screen over in-process video memory, scripted keys on a fake
// clock, the machine facts of a settings record the test may change, and a DOS that
// records the commands run through the interpreter (a test may stand in for what they
// do) instead of running them.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "config/config_screen.h"
#include "config/status_panel.h"
#include "data/settings.h"
#include "drive_c_test.h"
#include "forwarding_dos.h"
#include "platform/core/clock.h"
#include "platform/core/machine_settings.h"
#include "platform/core/video_memory.h"
#include "platform/devices.h"
#include "platform/dos/host_dos.h"
#include "platform/dos/machine_facts.h"
#include "platform/peripherals/mouse.h"
#include "platform/terminal/input_source.h"
#include "platform/terminal/keyboard.h"
#include "platform/video/graphics.h"
#include "platform/video/screen.h"
#include "tests/screen_text.h"
#include "ui/screen_env.h"

namespace kp::test {

// Thrown when a screen waits on after the test's keys are used up.
struct ScriptEnded : std::runtime_error {
  ScriptEnded() : std::runtime_error("the screen waited after the scripted keys") {}
};

inline int le16_at(std::string_view bytes, std::size_t at) {
  if (bytes.size() < at + 2) return -99999;
  return static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[at]) |
                                   (static_cast<std::uint8_t>(bytes[at + 1]) << 8));
}

// Every entry a different colour, so a test sees which entry a cell took.
inline constexpr std::array<std::int16_t, 16> kTestColours = {0, 1, 4,  3, 5,  6,  2,  7,
                                                              8, 9, 10, 3, 12, 13, 14, 15};

class ConfigTest : public DriveCTest {
 protected:
  ConfigTest() : DriveCTest("kp_config") {
    dos->chdir(kDir);
    keyboard.set_mouse(&mouse);
    keyboard.set_before_wait([this] {
      // What rows 2, 5, 23 and 24 showed while the screen waited (questions, notices).
      for (int row : {2, 5, 23, 24}) {
        const std::string text = shown().row(row);
        if (text.find_first_not_of(" \xb3\xc4") != std::string::npos) seen.insert(text);
      }
      if (!script.exhausted()) {
        idle_looks = 0;
        return;
      }
      if (++idle_looks > 100) throw ScriptEnded{};
    });
    settings.com_ports = {0x3F8, 0x2F8, 0, 0};
    settings.lpt_ports = {0x378, 0, 0};
    // A colour machine with the sample colours, the KP main group and a user.
    write_setup(5);
    put("SETUP2.DAT", pad("KP", 8) + pad("C", 2) + pad(kDir, 40));
    put_group("KP.CFG", "Main Menu", "SECRET");
  }
  void write_setup(int video_type, int printer = 1, int mouse_setting = 0, int background = 1) {
    SetupDat setup;
    setup.colours = kTestColours;
    setup.video_type = static_cast<std::int16_t>(video_type);
    setup.printer_type = static_cast<std::int16_t>(printer);
    setup.mouse = static_cast<std::int16_t>(mouse_setting);
    setup.background = static_cast<std::int16_t>(background);
    setup.spare_text = pad("SPARE TEXT", 20);
    put("SETUP.DAT", encode_setup_dat(setup));
  }
  SetupDat setup() { return decode_setup_dat(get("SETUP.DAT")); }
  Setup1Dat setup1() { return decode_setup1_dat(get("SETUP1.DAT")); }
  // A group file holding its header only.
  void put_group(const std::string& file, std::string_view title, std::string_view password) {
    put(file, pad(title, 28) + pad("", 54) + pad("", 20) + le16(0) + le16(1) + pad(password, 8));
  }

  // Keys: a text typed (each character a key), Enter after each answer where the test says.
  void keys(std::string_view text) { script.push_keys(text); }
  void key(const KeyCode& code) { script.push_key(code); }
  void answer(std::string_view text) {
    script.push_keys(text);
    script.push_key(kKeyEnter);
  }

  // Runs CONFIG with the scripted keys to its end.
  void run_config() {
    facts = std::make_unique<MachineFacts>(settings);
    devices.facts = facts.get();
    ScreenEnv env{.devices = devices,
                  .palette = palette_of(setup()),
                  .program_dir = kDir,
                  .mouse = false,
                  .key_bar = key_bar,
                  .printer_type = 1};
    ConfigInputs in = inputs;
    run_config_screen(env, in);
  }

  ScreenText shown() { return ScreenText(video->state()); }

  FakeClock clock;
  std::unique_ptr<RunRecordingDos> dos =
      std::make_unique<RunRecordingDos>(make_test_dos(root, clock));
  std::unique_ptr<VideoMemory> video = VideoMemory::in_process();
  Screen screen{*video, nullptr};
  ScriptedInputSource script{clock};
  Keyboard keyboard{script, clock};
  Mouse mouse{false};
  Graphics graphics{video.get()};
  MachineSettings settings = MachineSettings::defaults({});
  std::unique_ptr<MachineFacts> facts;
  Devices devices{screen, keyboard, mouse, *dos, *dos, graphics};
  int key_bar = 1;
  int idle_looks = 0;
  std::set<std::string> seen;
  // True when some row the screen waited on held the text.
  bool was_seen(std::string_view text) const {
    for (const std::string& row : seen)
      if (row.find(text) != std::string::npos) return true;
    return false;
  }
  ConfigInputs inputs{
      .user_identity = "3Mary Smith", .version_text = "6.0", .date_text = "07-12-94"};
};

}  // namespace kp::test
