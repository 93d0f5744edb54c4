// A command interpreter on a test machine: drive C: in a temporary folder, an in-process
// screen read back cell by cell, and a scripted ProgramRunner standing in for the
// machine (programs it "runs", lines and keys it "types").
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <stdlib.h>

#include "kpdos/ansi_console.h"
#include "kpdos/interpreter.h"
#include "platform/core/clock.h"
#include "platform/core/video_memory.h"
#include "platform/dos/dos_environment.h"
#include "platform/dos/host_dos.h"
#include "platform/video/screen.h"
#include "tests/screen_text.h"

namespace kp::test {

struct ProgramCall {
  std::filesystem::path host_file;
  std::string dos_name;
  std::string tail;
};

class FakeRunner final : public ProgramRunner {
 public:
  explicit FakeRunner(AnsiConsole& console) : console_(console) {}

  int run_program(const std::filesystem::path& host_file, std::string_view dos_name,
                  std::string_view tail) override {
    calls.push_back({host_file, std::string(dos_name), std::string(tail)});
    last_broken = false;
    return on_program ? on_program(calls.back()) : 0;
  }
  HostPrograms host_programs() override { return host; }
  bool last_program_broken() override { return last_broken; }
  // Echoes the typed line as the machine's line input does.
  std::string read_line() override {
    if (lines.empty()) throw DosError(ErrorCode::InputPastEnd, "keyboard");
    std::string line = lines.front();
    lines.pop_front();
    console_.write(line);
    return line;
  }
  bool break_pressed() override {
    ++break_checks;
    return break_at.count(break_checks) != 0;
  }
  int wait_key() override {
    ++keys_waited;
    if (keys.empty()) throw DosError(ErrorCode::InputPastEnd, "keyboard");
    const int k = keys.front();
    keys.pop_front();
    return k;
  }

  std::vector<ProgramCall> calls;
  HostPrograms host;         // none allowed unless a test allows them
  bool last_broken = false;  // on_program sets it: the program ended by Ctrl+C
  std::function<int(const ProgramCall&)> on_program;
  std::deque<std::string> lines;
  std::deque<int> keys;
  int keys_waited = 0;
  int break_checks = 0;
  std::set<int> break_at;  // the checks at which Ctrl+C has been pressed

 private:
  AnsiConsole& console_;
};

class RecordingClockSetter final : public ClockSetter {
 public:
  void set_date(int year, int month, int day) override {
    dates.push_back(std::to_string(year) + "-" + std::to_string(month) + "-" + std::to_string(day));
  }
  void set_time(int hour, int minute, int second) override {
    times.push_back(std::to_string(hour) + ":" + std::to_string(minute) + ":" +
                    std::to_string(second));
  }
  std::vector<std::string> dates, times;
};

class InterpreterTest : public ::testing::Test {
 protected:
  static std::filesystem::path make_root() {
    char name[] = "/tmp/kp-interp-XXXXXX";
    return ::mkdtemp(name);
  }
  ~InterpreterTest() override {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }

  // A file of drive C: by its host-relative path ("KIVOPANE/KP.BAT").
  void write_file(const std::string& relative, const std::string& text) {
    const auto path = root / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  std::string read_file(const std::string& relative) {
    std::ifstream in(root / relative, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  bool host_exists(const std::string& relative) { return std::filesystem::exists(root / relative); }

  int run(std::string_view line) { return interpreter.run_command_line(line); }

  // The screen as text (screen_text.h).
  ScreenText shown() { return ScreenText(screen.video().state()); }
  std::string row(int r) { return shown().row(r); }
  // All rows that hold text, top to bottom (blank rows between them kept as "").
  std::vector<std::string> lines() { return shown().lines(); }
  std::string screen_text() {
    std::string out;
    for (const std::string& l : lines()) out += l + "\n";
    return out;
  }
  void clear_screen() { screen.cls(); }

  std::filesystem::path root = make_root();
  FakeClock clock;
  std::unique_ptr<Dos> dos = make_test_dos(root, clock);
  std::unique_ptr<VideoMemory> video = VideoMemory::in_process();
  Screen screen{*video, nullptr};
  AnsiConsole console{screen};
  FakeRunner runner{console};
  DosEnvironment env{"COMSPEC=C:\\COMMAND.COM", "PATH=C:\\", "PROMPT=$P$G"};
  RecordingClockSetter clock_setter;
  Interpreter interpreter{*dos, console, runner, env, &clock_setter};
};

}  // namespace kp::test
