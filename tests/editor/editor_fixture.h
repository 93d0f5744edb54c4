// The menu editor on headless devices: a program directory C:\KIVOPANE on a temporary
// drive C:, the screen kit's fixture, a DOS whose interpreter runs are recorded (with an
// exit code the test sets) and whose writes can be stopped after a given number of steps,
// and helpers that write and read group files by their records.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/menu_group.h"
#include "editor/setup_screen.h"
#include "forwarding_dos.h"
#include "platform/dos/dos.h"
#include "platform/dos/host_dos.h"
#include "platform/video/graphics.h"
#include "step_dos.h"
#include "test_support.h"
#include "ui/screen_env.h"
#include "ui/ui_fixture.h"

namespace kp::test {

inline MenuRecord item(std::string description, std::string path, std::string program,
                       int pause = 0, std::string password = "") {
  MenuRecord r;
  r.description = std::move(description);
  r.path = std::move(path);
  r.program = std::move(program);
  r.pause = static_cast<std::int16_t>(pause);
  r.password = std::move(password);
  return r;
}

class EditorTest : public UiTest {
 protected:
  static constexpr char kDir[] = "C:\\KIVOPANE";

  static std::filesystem::path drive_c(const TempDir& temp) {
    std::filesystem::create_directories(temp.path() / "drive_c" / "KIVOPANE");
    return temp.path() / "drive_c";
  }

  EditorTest() {
    typed->set_mouse(&mouse);
    dos->chdir(kDir);
    mouse.reset();
  }

  // A group file of record 1 (title, count = items + 1) and the items.
  void write_group(const std::string& name, const std::string& title,
                   const std::vector<MenuRecord>& items) {
    MenuRecord header;
    header.description = title;
    header.count = static_cast<std::int16_t>(items.size() + 1);
    std::string bytes = encode_menu_record(header);
    for (const MenuRecord& r : items) bytes += encode_menu_record(r);
    put(name, bytes);
  }
  void put(const std::string& name, std::string_view bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
  }
  std::string get(const std::string& name) { return slurp(dir / name); }
  bool has(const std::string& name) { return std::filesystem::exists(dir / name); }
  // The descriptions of the group's items, trailing blanks removed.
  std::vector<std::string> descriptions(const std::string& name = "KP.CFG") {
    std::vector<std::string> out;
    for (const MenuRecord& r : GroupFile(*dos, kDir, name).load_group().items) {
      std::string d = r.description;
      while (!d.empty() && d.back() == ' ') d.pop_back();
      out.push_back(d);
    }
    return out;
  }

  // SETUP with the keys typed; the screens of other layers stand in by the fields below.
  void run_setup_with(std::string_view keys, int level = 1) {
    input->push_keys(keys);
    try {
      run_setup_now(level);
    } catch (const TerminalGone&) {
      ADD_FAILURE() << "SETUP waited for more keys than typed; the screen:\n"
                    << ScreenText(video->state()).all(true);
    }
  }
  // SETUP, from its first screen, until the keys run out: the screen then shows where the
  // keys left it.
  void run_until_keys_end(std::string_view keys, int level = 1) {
    input->push_keys(keys);
    EXPECT_THROW(run_setup_now(level), TerminalGone);
    // A keyboard that saw the end of its input stays at its end: the next run gets a new one.
    input = std::make_unique<ScriptedInputSource>(clock);
    typed = std::make_unique<Keyboard>(*input, clock);
    typed->set_mouse(&mouse);
  }
  void run_setup_now(int level = 1) {
    SetupInputs inputs;
    inputs.access_level = level;
    inputs.mirrored = mirrored;
    if (!real_browser)
      inputs.calls.browse = [this](ScreenEnv&, BrowseMode mode, std::string_view title) {
        browsed.push_back(std::string(title));
        (void)mode;
        return browse_result;
      };
    inputs.calls.pick = [this](ScreenEnv&, PickerKind kind) {
      picked.push_back(kind);
      if (during_pick) during_pick();
      if (picks.empty()) return PickResult{};
      PickResult r = picks.front();
      picks.erase(picks.begin());
      return r;
    };
    inputs.calls.view = [this](ScreenEnv&, std::string_view path, std::string_view name) {
      viewed.push_back(std::string(path) + "|" + std::string(name));
    };
    Devices devices{screen, *typed, mouse, *dos, *dos, graphics};
    ScreenEnv env{devices, palette, kDir, false, key_bar, 1};
    run_setup(env, inputs);
  }

  TempDir temp{"kp_editor"};
  std::filesystem::path root = drive_c(temp);
  std::filesystem::path dir = root / "KIVOPANE";
  std::unique_ptr<StepDos> dos = std::make_unique<StepDos>(make_test_dos(root, clock));
  Graphics graphics{video.get()};
  std::unique_ptr<ScriptedInputSource> input = std::make_unique<ScriptedInputSource>(clock);
  std::unique_ptr<Keyboard> typed = std::make_unique<Keyboard>(*input, clock);
  int key_bar = 1;
  bool mirrored = false;
  bool real_browser = false;  // the file browser itself instead of browse_result
  BrowseResult browse_result;
  std::vector<PickResult> picks;
  std::function<void()> during_pick;  // what else happens while the picker is shown
  std::vector<std::string> browsed;
  std::vector<PickerKind> picked;
  std::vector<std::string> viewed;
};

}  // namespace kp::test
