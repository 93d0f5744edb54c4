// What the configuration screen costs: one redraw (every settings file reread, the status
// panel drawn and presented) against reading the same files with plain POSIX calls; the
// bytes an idle CONFIG bar sends per second with its clock running (fake clock, one
// simulated minute); and the CPU of a real idle minute's part on a silent pipe, the bar
// with its clock against the same bar without it.
// Usage: config_bench [seconds of real idle waiting per run, default 3]
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "config/config_clock.h"
#include "config/config_screen.h"
#include "config/status_panel.h"
#include "dist/program_dir.h"
#include "platform/core/clock.h"
#include "platform/core/video_memory.h"
#include "platform/dos/host_dos.h"
#include "platform/peripherals/mouse.h"
#include "platform/terminal/input_source.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/recording_terminal.h"
#include "platform/video/graphics.h"
#include "platform/video/screen.h"
#include "ui/menu_bar.h"
#include "ui/screen_env.h"

namespace {

using namespace kp;
namespace fs = std::filesystem;

constexpr char kDir[] = "C:\\KIVOPANE";
constexpr const char* kFiles[] = {"SETUP.DAT",  "SETUP1.DAT", "SETUP2.DAT",  "SETUP6.DAT",
                                  "SETUP8.DAT", "SETUP9.DAT", "EXTOPTS.DAT", "KP.CFG"};

double cpu_ms() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  const auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
  return ms(ru.ru_utime) + ms(ru.ru_stime);
}

template <class F>
double mean_us(int runs, F&& f) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < runs; ++i) f();
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
             .count() /
         runs;
}

void redraw_figures(const fs::path& drive_c) {
  FakeClock clock;
  auto dos = make_test_dos(drive_c, clock);
  dos->chdir(kDir);
  auto video = VideoMemory::in_process();
  RecordingTerminal terminal;
  Screen screen(*video, &terminal);
  const MachineSummary machine;
  const StatusInputs inputs{"1ALICE", 1, "6.0", "07-12-94"};
  constexpr int kRuns = 500;
  const double redraw = mean_us(kRuns, [&] {
    draw_status_panel(screen, read_config_settings(*dos, kDir), machine, inputs);
    screen.flush();
  });
  const fs::path prog = drive_c / "KIVOPANE";
  const double posix = mean_us(kRuns, [&] {
    char buffer[128];
    for (const char* name : kFiles) {
      const int fd = ::open((prog / name).c_str(), O_RDONLY);
      if (fd >= 0) {
        if (::read(fd, buffer, sizeof buffer) < 0) std::perror("read");
        ::close(fd);
      }
    }
  });
  std::printf("| one redraw (8 files read, panel drawn, presented)  | %8.1f us |\n", redraw);
  std::printf("| the same 8 files by open/read/close                | %8.1f us |\n", posix);
}

// The CONFIG screen on headless devices until Esc arrives after `idle_ms`.
void idle_bytes(const fs::path& drive_c) {
  FakeClock clock;
  auto dos = make_test_dos(drive_c, clock);
  dos->chdir(kDir);
  auto video = VideoMemory::in_process();
  RecordingTerminal terminal;
  Screen screen(*video, &terminal);
  ScriptedInputSource script(clock);
  Keyboard keyboard(script, clock);
  Mouse mouse(false);
  Graphics graphics(video.get());
  long looks = 0;
  std::size_t after_first = 0;
  keyboard.set_before_wait([&] {
    screen.flush();
    if (++looks == 1) after_first = terminal.total_bytes();
  });
  Devices devices{screen, keyboard, mouse, *dos, *dos, graphics};
  int key_bar = 1;
  ScreenEnv env{.devices = devices,
                .palette = palette_of(read_setup_dat(*dos, kDir)),
                .program_dir = kDir,
                .mouse = false,
                .key_bar = key_bar,
                .printer_type = 1};
  script.push_key(kKeyEsc, 60'000);
  run_config_screen(env, ConfigInputs{});
  std::printf("| idle CONFIG bar, simulated minute: looks at input  | %8ld    |\n", looks);
  std::printf("| idle CONFIG bar, bytes to the terminal per second  | %8.1f    |\n",
              (terminal.total_bytes() - after_first) / 60.0);
}

// A CONFIG bar waiting on a silent pipe with the real clock, with or without its clock.
void real_idle(int seconds, bool with_clock, const fs::path& drive_c) {
  int fds[2];
  if (pipe(fds) != 0) {
    std::perror("pipe");
    std::exit(1);
  }
  SystemClock clock;
  auto dos = make_test_dos(drive_c, clock);
  FdInputSource input(fds[0], clock);
  Keyboard keyboard(input, clock);
  auto video = VideoMemory::in_process();
  RecordingTerminal terminal;
  Screen screen(*video, &terminal);
  keyboard.set_before_wait([&] { screen.flush(); });
  const Palette palette({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, 1);
  constexpr MenuBarEntry kEntries[] = {{"Video", "Select Computer Video Mode"},
                                       {"eXit", "Return to Kivo Pane"}};
  MenuBarOptions options{.top_menu = false, .mouse_present = false, .key_bar_shown = true};
  if (with_clock)
    options.while_waiting = [&](Screen& s) { return draw_config_clock(s, *dos, palette, 0); };
  MenuBar bar(palette, "CONFIG", kEntries, options);
  std::thread enter([&] {
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    if (write(fds[1], "\x1b", 1) != 1) std::perror("write");
  });
  const double cpu_start = cpu_ms();
  const auto wall_start = std::chrono::steady_clock::now();
  bar.run(screen, keyboard, nullptr);
  const double wall_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall_start)
          .count();
  const double used_ms = cpu_ms() - cpu_start;
  enter.join();
  std::printf("| real idle, %-13s | %7.0f ms | %7.2f ms (%.3f%%) | %6.0f B/s |\n",
              with_clock ? "with clock" : "without clock", wall_ms, used_ms,
              100.0 * used_ms / wall_ms, terminal.total_bytes() * 1000.0 / wall_ms);
  close(fds[0]);
  close(fds[1]);
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const fs::path root =
      fs::temp_directory_path() / ("kp_config_bench_" + std::to_string(::getpid()));
  const fs::path drive_c = root / "drive_c";
  fs::create_directories(drive_c);
  write_ready_program_dir(drive_c, root / "no_programs");
  std::printf("| configuration screen                               | figure      |\n");
  std::printf("|----------------------------------------------------|-------------|\n");
  redraw_figures(drive_c);
  idle_bytes(drive_c);
  std::printf(
      "\n| run                      | wall       | cpu                  | terminal     |\n");
  std::printf("|--------------------------|------------|----------------------|--------------|\n");
  real_idle(seconds, false, drive_c);
  real_idle(seconds, true, drive_c);
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
