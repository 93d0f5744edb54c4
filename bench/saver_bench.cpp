// What the screen savers cost on a real clock: the CPU share of one core and the bytes a
// second sent to an 80x25 truecolour terminal, for the clock and the slinkies in each of
// their modes (keys from a silent pipe, the real pace). Paired in the same run with the
// slinkies unpaced, as fast as the machine allows, for the steps a second and CPU that the
// pace saves. Then a terminal that stops taking output for two seconds: what the next
// frame sends and how many steps follow at once.
// Usage: saver_bench [seconds per run, default 3]
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "platform/core/clock.h"
#include "platform/core/video_memory.h"
#include "platform/devices.h"
#include "platform/dos/host_dos.h"
#include "platform/peripherals/mouse.h"
#include "platform/peripherals/sound.h"
#include "platform/terminal/input_source.h"
#include "platform/terminal/keyboard.h"
#include "platform/video/graphics.h"
#include "platform/video/graphics_renderer.h"
#include "platform/video/screen.h"
#include "savers/clock_saver.h"
#include "savers/slinkies.h"

namespace {

using namespace kp;

// The terminal's side: bytes counted; optionally one write that blocks for a while, as
// a terminal that stopped reading does.
class CountingTerminal final : public TerminalOutput {
 public:
  void present(VideoState&) override {}
  void write_raw(std::string_view bytes) override {
    bytes_ += bytes.size();
    largest_ = std::max(largest_, bytes.size());
    ++writes_;
    if (stall_at_write_ != 0 && writes_ == stall_at_write_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(stall_ms_));
      after_stall_ = true;
    } else if (after_stall_ && first_after_stall_ == 0) {
      first_after_stall_ = bytes.size();
    }
  }
  TermSize size() const override { return TermSize{25, 80}; }

  std::size_t bytes_ = 0;
  std::size_t largest_ = 0;
  std::size_t writes_ = 0;
  std::size_t stall_at_write_ = 0;
  int stall_ms_ = 0;
  bool after_stall_ = false;
  std::size_t first_after_stall_ = 0;
};

double cpu_ms() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  const auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
  return ms(ru.ru_utime) + ms(ru.ru_stime);
}

// A saver's devices on the real clock, with the graphics frame presented to the counting
// terminal before every look at the keys, as the machine's PC does.
struct Rig {
  explicit Rig(const std::filesystem::path& root) : dos(make_test_dos(root, clock)) {
    if (pipe(fds) != 0) {
      std::perror("pipe");
      std::exit(1);
    }
    input = std::make_unique<FdInputSource>(fds[0], clock);
    keyboard = std::make_unique<Keyboard>(*input, clock);
    keyboard->set_before_wait([this] { renderer.present_if_changed(); });
  }
  ~Rig() {
    close(fds[0]);
    close(fds[1]);
  }
  Devices devices() {
    return Devices{screen,   *keyboard, mouse,  *dos,   *dos,
                   graphics, nullptr,   &sound, &clock, nullptr};
  }
  // A key after `seconds`, from another thread, as a user presses one.
  std::thread key_after(double seconds) {
    return std::thread([this, seconds] {
      std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
      if (write(fds[1], "x", 1) != 1) std::perror("write");
    });
  }

  SystemClock clock;
  std::unique_ptr<VideoMemory> video = VideoMemory::in_process();
  Screen screen{*video, nullptr};
  Mouse mouse{false};
  Graphics graphics{video.get()};
  CountingTerminal terminal;
  GraphicsRenderer renderer{graphics, terminal, ColourMode::TrueColour};
  Sound sound{nullptr, clock};
  std::unique_ptr<HostDos> dos;
  int fds[2] = {-1, -1};
  std::unique_ptr<FdInputSource> input;
  std::unique_ptr<Keyboard> keyboard;
};

struct Figures {
  double wall_ms = 0;
  double cpu_ms = 0;
  long steps = 0;
  std::size_t bytes = 0;
  std::size_t largest = 0;
};

void print(const char* name, const Figures& f) {
  std::printf("| %-26s | %6.0f | %7.2f%% | %8.1f | %9.0f | %8zu |\n", name, f.wall_ms,
              100.0 * f.cpu_ms / f.wall_ms, f.steps * 1000.0 / f.wall_ms,
              f.bytes * 1000.0 / f.wall_ms, f.largest);
}

template <typename Run>
Figures measure(Rig& rig, double seconds, Run&& run) {
  std::thread key = rig.key_after(seconds);
  const double cpu0 = cpu_ms();
  const auto t0 = std::chrono::steady_clock::now();
  Figures f;
  f.steps = run();
  f.wall_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  f.cpu_ms = cpu_ms() - cpu0;
  key.join();
  f.bytes = rig.terminal.bytes_;
  f.largest = rig.terminal.largest_;
  return f;
}

Figures clock_run(const std::filesystem::path& root, int video_type, double seconds) {
  Rig rig(root);
  Devices d = rig.devices();
  return measure(rig, seconds, [&] {
    ClockSaver saver(d, ClockInputs{video_type, false, 0, 0, 0});
    long passes = 0;
    if (saver.begin())
      while (saver.pass()) ++passes;
    return passes;
  });
}

Figures slinkies_run(const std::filesystem::path& root, int video_type, double seconds, int pace) {
  Rig rig(root);
  Devices d = rig.devices();
  return measure(rig, seconds, [&] {
    Slinkies saver(d, video_type, false, pace);
    long steps = 0;
    if (saver.begin())
      while (saver.step()) ++steps;
    return steps;
  });
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const auto root =
      std::filesystem::temp_directory_path() / ("kp_saver_bench_" + std::to_string(::getpid()));
  std::filesystem::create_directories(root);
  std::printf("80x25 truecolour terminal, %.0f s a run; goal: under 10%% of one core\n\n", seconds);
  std::printf(
      "| saver                      | wall ms | cpu      | steps/s  | bytes/s   | largest  |\n");
  std::printf(
      "|----------------------------|--------:|---------:|---------:|----------:|---------:|\n");
  print("clock 640x480", clock_run(root, 6, seconds));
  print("clock 640x350", clock_run(root, 5, seconds));
  print("clock 640x200", clock_run(root, 3, seconds));
  print("slinkies 640x480", slinkies_run(root, 6, seconds, kStepsPerSecond));
  print("slinkies 640x350", slinkies_run(root, 5, seconds, kStepsPerSecond));
  print("slinkies 640x200", slinkies_run(root, 3, seconds, kStepsPerSecond));
  print("slinkies 640x480 unpaced", slinkies_run(root, 6, seconds, 0));

  // The terminal stops taking output for 2 s at the 60th frame (its write blocks, as a
  // write to a terminal that is not read does): nothing piles up meanwhile, the next
  // frame is at most one screen's difference, and the pace starts afresh.
  {
    Rig rig(root);
    rig.terminal.stall_at_write_ = 60;
    rig.terminal.stall_ms_ = 2000;
    Devices d = rig.devices();
    long after = 0;
    std::int64_t stall_end_ms = 0;
    const Figures f = measure(rig, seconds + 2, [&] {
      Slinkies saver(d, 6, false);
      long steps = 0;
      if (saver.begin())
        while (saver.step()) {
          ++steps;
          if (rig.terminal.after_stall_) {
            if (stall_end_ms == 0) stall_end_ms = rig.clock.monotonic_ms();
            if (rig.clock.monotonic_ms() - stall_end_ms < 1000) ++after;
          }
        }
      return steps;
    });
    // A full frame of this screen, for comparison.
    Rig full(root);
    full.graphics.set_mode(GraphicsMode::Vga640x480);
    for (int r = 300; r > 0; r -= 6) full.graphics.filled_circle(320, 240, r, r / 6);
    const std::size_t full_frame = full.renderer.present();
    std::printf(
        "\nblocked terminal (2 s): bytes of the first frame after it %zu (a full busy frame is "
        "%zu), largest frame %zu, steps in the first second after it %ld (pace %d), total bytes "
        "%zu in %.0f ms\n",
        rig.terminal.first_after_stall_, full_frame, f.largest, after, kStepsPerSecond, f.bytes,
        f.wall_ms);
  }
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  return 0;
}
