// The browser on the headless devices: drives C: (with the program directory
// C:\KIVOPANE), D: and, where a test asks, others mapped to temporary folders; a screen
// over in-process video memory, scripted keys and mouse on a fake clock, the sample
// colour table of the screen kit's tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "platform/core/clock.h"
#include "platform/core/kernel_state.h"
#include "platform/core/machine_settings.h"
#include "platform/core/video_memory.h"
#include "platform/devices.h"
#include "platform/dos/dos_environment.h"
#include "platform/dos/host_dos.h"
#include "platform/peripherals/mouse.h"
#include "platform/terminal/input_source.h"
#include "platform/terminal/keyboard.h"
#include "platform/video/graphics.h"
#include "platform/video/screen.h"
#include "tests/screen_text.h"
#include "tests/test_support.h"
#include "tests/ui/ui_fixture.h"
#include "ui/palette.h"
#include "ui/screen_env.h"

namespace kp::test {

class BrowseTest : public ::testing::Test {
 protected:
  static constexpr char kDir[] = "C:\\KIVOPANE";

  BrowseTest() {
    std::filesystem::create_directories(folder('C') / "KIVOPANE");
    std::filesystem::create_directories(folder('D'));
    map_drives({'C', 'D'});
    keyboard.set_mouse(&mouse);
  }

  std::filesystem::path folder(char drive) const { return temp / (std::string("drive_") + drive); }
  // A new DOS over these drives (a folder not created is a drive without its disk).
  void map_drives(std::initializer_list<char> drives) {
    MachineSettings settings = MachineSettings::defaults({});
    settings.drives.clear();
    for (const char d : drives) settings.drives[d] = folder(d).string();
    settings.printer = {PrinterDestination::Kind::None, ""};
    dos = std::make_unique<HostDos>(std::move(settings), KernelMemory::in_process(), clock,
                                    default_dos_environment());
    dos->chdir(kDir);
    devices = std::make_unique<Devices>(Devices{screen, keyboard, mouse, *dos, *dos, graphics});
  }
  // A file (its folders made) on a drive: "DOS/EDIT.COM".
  void file(char drive, const std::string& path, std::string_view bytes = "x") {
    const auto p = folder(drive) / path;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
  }
  void dir(char drive, const std::string& path) {
    std::filesystem::create_directories(folder(drive) / path);
  }
  std::filesystem::path program_file(const std::string& name) const {
    return folder('C') / "KIVOPANE" / name;
  }
  ScreenEnv env() { return ScreenEnv{*devices, palette, kDir, mouse_on, key_bar, 1}; }
  ScreenText shown() { return ScreenText(video->state()); }
  void keys(std::initializer_list<KeyCode> codes) {
    for (const KeyCode& k : codes) script.push_key(k);
  }
  void click(int row, int col, int button = 1) {
    script.push(MouseEvent{button, MouseAction::Press, row, col});
    script.push(MouseEvent{button, MouseAction::Release, row, col});
  }

  TempDir temp{"kp_browse"};
  FakeClock clock;
  std::unique_ptr<HostDos> dos;
  std::unique_ptr<VideoMemory> video = VideoMemory::in_process();
  Screen screen{*video, nullptr};
  ScriptedInputSource script{clock};
  Keyboard keyboard{script, clock};
  Mouse mouse{true};
  Graphics graphics{video.get()};
  std::unique_ptr<Devices> devices;
  Palette palette{kSampleColours, 1};
  bool mouse_on = false;
  int key_bar = 1;
};

}  // namespace kp::test
