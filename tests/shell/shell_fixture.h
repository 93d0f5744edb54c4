// The shell on the headless devices for the start-up tests: a program directory
// C:\KIVOPANE on a temporary drive C:, a screen over in-process video memory with a
// recording terminal, scripted keys on a fake clock, and a DOS that records the commands
// handed to the interpreter instead of running them.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "drive_c_test.h"
#include "forwarding_dos.h"
#include "platform/core/clock.h"
#include "platform/core/video_memory.h"
#include "platform/dos/host_dos.h"
#include "platform/peripherals/mouse.h"
#include "platform/terminal/input_source.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/recording_terminal.h"
#include "platform/video/graphics.h"
#include "platform/video/screen.h"
#include "shell/logon.h"
#include "shell/main_menu.h"
#include "shell/shell_state.h"
#include "test_support.h"
#include "tests/screen_text.h"

namespace kp::test {

// Thrown where the program would have ended with the interpreter in its place.
struct Exec {
  std::string command;
};

// The test DOS with run() and exec() recorded; everything else goes to the real one.
class RecordingDos final : public test::ForwardingDos {
 public:
  explicit RecordingDos(std::unique_ptr<Dos> inner) : ForwardingDos(std::move(inner)) {}

  std::vector<std::string> runs;
  std::vector<std::string> execs;
  // Called for each path opened: lets a test count opens or make one fail.
  std::function<void(std::string_view, OpenMode)> on_open;
  // Called for each file operation the program asks for, with its kind ("open",
  // "exists", "kill", "chdir", "find") and path: lets a test count what a step asks.
  std::function<void(std::string_view, std::string_view)> on_file;

  std::unique_ptr<DosFile> open(std::string_view p, OpenMode mode, int record_length) override {
    if (on_file) on_file("open", p);
    if (on_open) on_open(p, mode);
    return inner_->open(p, mode, record_length);
  }
  bool exists(std::string_view p) override {
    if (on_file) on_file("exists", p);
    return inner_->exists(p);
  }
  void kill(std::string_view p) override {
    if (on_file) on_file("kill", p);
    inner_->kill(p);
  }
  void chdir(std::string_view p) override {
    if (on_file) on_file("chdir", p);
    inner_->chdir(p);
  }
  std::optional<DirEntry> find_first(std::string_view p, std::uint8_t mask) override {
    if (on_file) on_file("find", p);
    return inner_->find_first(p, mask);
  }
  int run(std::string_view command) override {
    runs.emplace_back(command);
    return 0;
  }
  [[noreturn]] void exec(std::string_view command) override {
    execs.emplace_back(command);
    throw Exec{std::string(command)};
  }
};

// A log-on that answers from a list ("again" results), recording its calls.
class ScriptedLogon final : public Logon {
 public:
  std::vector<bool> answers;  // empty: false
  int calls = 0;
  std::string set_user_number;  // when not empty, the log-on "finds" this user
  std::function<void(Devices&)> during;
  bool run(Devices& devices, ShellState& state, int) override {
    ++calls;
    if (during) during(devices);
    if (!set_user_number.empty()) state.user_number_text = set_user_number;
    if (answers.empty()) return false;
    const bool again = answers.front();
    answers.erase(answers.begin());
    return again;
  }
};

// A main menu that records the state it was shown with and returns scripted choices
// (the exit line once the script is used up).
class ScriptedMenu final : public MainMenu {
 public:
  std::vector<MenuChoice> choices;
  std::vector<ShellState> shown;
  std::function<void(Devices&, ShellState&)> during;
  bool left_before_shown = false;  // returns before the menu reached the terminal
  MenuChoice run(Devices& devices, ShellState& state,
                 const std::function<void()>& once_shown) override {
    shown.push_back(state);
    if (once_shown && !left_before_shown) once_shown();
    if (during) during(devices, state);
    if (choices.empty()) return MenuChoice{};
    const MenuChoice c = choices.front();
    choices.erase(choices.begin());
    return c;
  }
};

// setup2.dat bytes: main group name (8), boot drive (2), program directory (40).
inline std::string setup2_bytes(std::string_view main_group, std::string_view boot,
                                std::string_view program_dir) {
  return pad(main_group, 8) + pad(boot, 2) + pad(program_dir, 40);
}

// setup1.dat bytes.
inline std::string setup1_bytes(std::string_view floppy, int saver_min, int logon_switch,
                                std::string_view group, std::string_view user_number,
                                std::string_view reboot = "") {
  return pad(floppy, 2) + le16(saver_min) + le16(logon_switch) + pad(group, 8) +
         pad(user_number, 10) + pad(reboot, 12);
}

// A USER.DAT record: user number, count, password (13), user text (68), level (single),
// reserved (single), reserved text (5).
inline std::string user_record(int count, std::string_view password, std::string_view name,
                               std::string_view group, float level) {
  std::string rec =
      le16(0) + le16(count) + pad(password, 13) + pad(pad(name, 59) + std::string(group), 68);
  std::uint32_t bits = 0;
  std::memcpy(&bits, &level, 4);
  for (int i = 0; i < 4; ++i) rec += static_cast<char>((bits >> (8 * i)) & 0xFF);
  rec += std::string(4, '\0') + pad("", 5);
  return rec;
}

class ShellTest : public DriveCTest {
 protected:
  ShellTest() : DriveCTest("kp_shell") {
    dos->chdir(kDir);
    screen.set_output(&terminal);
    keyboard.set_before_wait([this] { screen.flush(); });
  }
  // An installed program directory: KP.BAT and setup2.dat naming C:\KIVOPANE.
  void install() {
    put("KP.BAT", "@echo off\r\n");
    put("SETUP2.DAT", setup2_bytes("KP", "C", kDir));
  }

  // The screen as text (screen_text.h).
  ScreenText shown() { return ScreenText(screen.video().state()); }
  // The text of a screen row between two columns (1-based, inclusive).
  std::string row_text(int row, int from, int to) { return shown().text(row, from, to); }

  FakeClock clock;
  std::unique_ptr<RecordingDos> dos = std::make_unique<RecordingDos>(make_test_dos(root, clock));
  std::unique_ptr<VideoMemory> video = VideoMemory::in_process();
  RecordingTerminal terminal;
  Screen screen{*video, nullptr};
  ScriptedInputSource script{clock};
  Keyboard keyboard{script, clock};
  Mouse mouse{false};
  Graphics graphics{video.get()};
  Devices devices{screen, keyboard, mouse, *dos, *dos, graphics};
};

}  // namespace kp::test
