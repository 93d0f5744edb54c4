// What the main menu screen sends to the terminal: the bytes for moving the bar one row,
// for a page change (against a redraw of the whole menu window), and per second over an
// idle minute with the clock running, in 16-colour and truecolour mode (fake clock, no
// real waiting). Then the CPU time of real idle waits on a silent pipe, with the mouse
// off (one wake-up a second) and on (a look at the buttons every 50 ms).
// Usage: menu_bench [seconds of real idle waiting per run, default 3] [--show]
// --show also prints the sample screen as text. The terminal is taken as xterm-256color
// (its terminfo decides whether runs of blanks are sent as erases).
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
#include <vector>

#include "data/menu_group.h"
#include "data/record_codec.h"
#include "platform/core/clock.h"
#include "platform/core/cp437.h"
#include "platform/core/video_memory.h"
#include "platform/dos/host_dos.h"
#include "platform/peripherals/mouse.h"
#include "platform/terminal/input_source.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/recording_terminal.h"
#include "platform/terminal/terminal_session.h"
#include "platform/video/graphics.h"
#include "platform/video/screen.h"
#include "shell/dispatch.h"
#include "shell/menu_screen.h"
#include "shell/shell_state.h"

namespace {

using namespace kp;

// The process number in the name keeps two benches running at once out of each other's directory.
// The KIVOPANE subdirectory is made here because sample_state names C:\KIVOPANE as the program
// directory. main removes the whole tree at its end.
std::filesystem::path bench_root() {
  const auto root =
      std::filesystem::temp_directory_path() / ("kp_menu_bench_" + std::to_string(::getpid()));
  std::filesystem::create_directories(root / "KIVOPANE");
  return root;
}

ShellState sample_state(bool mouse) {
  ShellState s;
  s.program_dir = "C:\\KIVOPANE";
  // Entry n holds n except at 2, 6 and 11, which hold 1, 3 and 3. The byte figures depend on these
  // colours, so changing them makes results incomparable with earlier runs.
  s.colours = {0, 1, 1, 3, 4, 5, 3, 7, 8, 9, 10, 3, 12, 13, 14, 15};
  s.background = 0;
  s.access_level = 1;
  // The level passed here has to match access_level above.
  s.function_keys = function_keys_for_level(1);
  s.user_identity = "1ALICE";
  s.key_bar = 1;
  s.mouse_setting = mouse ? 1 : 0;
  s.environment_text = "DOS 6.22";
  s.group.title = pad_text("Main Menu", MenuRecord::kDescriptionWidth);
  // The descriptions differ only in their number, so two pages have much text in common. More
  // varied text would raise the page-change figure.
  for (int i = 1; i <= 20; ++i) {
    MenuRecord r = blank_menu_record();
    r.description = pad_text("Program number " + std::to_string(i), MenuRecord::kDescriptionWidth);
    s.group.items.push_back(r);
  }
  // Built from the state itself, so it comes after the fields above are set.
  s.exit_line = build_exit_line(s);
  return s;
}

// The menu on headless devices whose every present is counted.
struct Rig {
  // Members are built in the order of their declaration, not of this list: clock stands first
  // because script, keyboard and dos are constructed from it.
  explicit Rig(ColourMode mode, const std::filesystem::path& root)
      : terminal(TermSize{}, mode), dos(make_test_dos(root, clock)) {
    screen.set_output(&terminal);
    // The abilities are looked up under a fixed name instead of the caller's TERM, so the figures
    // do not change with the terminal the bench is started from.
    const TerminalAbilities xterm = terminal_abilities("xterm-256color");
    terminal.set_erase_chars(xterm.erase_chars);
    terminal.set_column_moves(xterm.column_moves);
    terminal.set_scroll_moves(xterm.scrolls);
    // Runs each time the keyboard is about to wait: what the menu has drawn since the last wait
    // goes out as one present, and the running byte total is noted. The hook holds this Rig's
    // address, so a Rig must stay where it was built.
    keyboard.set_before_wait([this] {
      screen.flush();
      presents.push_back(terminal.total_bytes());
    });
  }

  // Returns only when the menu makes its choice, so callers queue their keys first and end them
  // with Esc. The screen and the terminal keep their contents afterwards, which measure and
  // show_screen rely on.
  MenuChoice run() {
    Devices devices{screen, keyboard, mouse, *dos, *dos, graphics};
    MenuScreen menu(clock);
    return menu.run(devices, state);
  }
  // Bytes of the n-th present after the first (the first draws the whole screen).
  std::size_t present_bytes(std::size_t n) const {
    // The entries are running totals, so one present is the difference of two neighbours: with
    // totals 5000 and 5100, n = 1 gives 100. An n past the end gives 0; n must be at least 1, as
    // entry 0 has no predecessor.
    return n < presents.size() ? presents[n] - presents[n - 1] : 0;
  }

  FakeClock clock;
  std::unique_ptr<VideoMemory> video = VideoMemory::in_process();
  RecordingTerminal terminal;
  Screen screen{*video, nullptr};
  ScriptedInputSource script{clock};
  Keyboard keyboard{script, clock};
  Mouse mouse{false};
  Graphics graphics{video.get()};
  std::unique_ptr<HostDos> dos;
  ShellState state = sample_state(false);
  std::vector<std::size_t> presents;
};

struct Figures {
  std::size_t first_draw = 0;
  std::size_t bar_move = 0;
  std::size_t page_change = 0;
  std::size_t window_redraw = 0;
  double idle_per_second = 0;
  std::size_t idle_max_second = 0;
};

// Each block builds a fresh Rig, so every case starts from a terminal that has been sent nothing
// and from the first page, whatever keys the case before it used.
Figures measure(ColourMode mode, const std::filesystem::path& root) {
  Figures f;
  {
    Rig rig(mode, root);
    rig.script.push_key(kKeyDown);
    rig.script.push_key(kKeyEsc);
    rig.run();
    // The total starts from nothing, so the first entry is itself the size of the first drawing.
    f.first_draw = rig.presents.empty() ? 0 : rig.presents[0];
    f.bar_move = rig.present_bytes(1);
  }
  {
    Rig rig(mode, root);
    rig.script.push_key(kKeyPgDn);
    rig.script.push_key(kKeyEsc);
    rig.run();
    f.page_change = rig.present_bytes(1);
    // A redraw of the menu window: its cells made unknown on the terminal, then a present.
    VideoState& vs = rig.video->state();
    for (int row = 7; row <= 25; ++row)
      for (int col = 20; col <= 62; ++col) vs.shown_known[row - 1][col - 1] = 0;
    // This flush is made directly, outside the keyboard's hook, so it adds no entry to presents
    // and has to be measured from the terminal's total.
    const std::size_t before = rig.terminal.total_bytes();
    rig.screen.flush();
    f.window_redraw = rig.terminal.total_bytes() - before;
  }
  {
    Rig rig(mode, root);
    // Esc comes 60,000 ms later on the fake clock, which gives the menu one idle minute without
    // real waiting. The division by 60.0 below must follow this delay.
    rig.script.push_key(kKeyEsc, 60'000);
    rig.run();
    std::size_t total = 0;
    // Starts at 1 to leave out the first drawing. The busiest second is taken as the largest
    // single present.
    for (std::size_t n = 1; n < rig.presents.size(); ++n) {
      total += rig.present_bytes(n);
      f.idle_max_second = std::max(f.idle_max_second, rig.present_bytes(n));
    }
    f.idle_per_second = total / 60.0;
  }
  return f;
}

// User plus system time of the whole process, all threads included; 1 s and 500,000 us give 1500
// ms. Only differences between two calls are of use.
double cpu_ms() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  const auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
  return ms(ru.ru_utime) + ms(ru.ru_stime);
}

// The menu waiting on a silent pipe with the real clock until Enter arrives.
void real_idle(int seconds, bool mouse_on, const std::filesystem::path& root) {
  int fds[2];
  if (pipe(fds) != 0) {
    std::perror("pipe");
    std::exit(1);
  }
  SystemClock clock;
  FdInputSource input(fds[0], clock);
  Keyboard keyboard(input, clock);
  auto video = VideoMemory::in_process();
  RecordingTerminal terminal;
  Screen screen(*video, &terminal);
  // The mouse is built the same way in both runs; only the setting in the menu's state differs, so
  // the two rows compare that setting alone.
  Mouse mouse(true);
  keyboard.set_mouse(&mouse);
  long presents = 0;
  std::size_t bytes_after_first = 0;
  keyboard.set_before_wait([&] {
    screen.flush();
    // The total after the first present is the baseline that keeps the first drawing out of the
    // B/s column.
    if (++presents == 1) bytes_after_first = terminal.total_bytes();
  });
  Graphics graphics(video.get());
  std::unique_ptr<HostDos> dos = make_test_dos(root, clock);
  Devices devices{screen, keyboard, mouse, *dos, *dos, graphics};
  ShellState state = sample_state(mouse_on);
  MenuScreen menu(clock);

  // The only writer to the pipe: until its byte arrives the menu has no key to read, and that byte
  // is what ends the run.
  std::thread enter([&] {
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    if (write(fds[1], "\r", 1) != 1) std::perror("write");
  });
  const double cpu_start = cpu_ms();
  const auto wall_start = std::chrono::steady_clock::now();
  const MenuChoice choice = menu.run(devices, state);
  const double wall_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall_start)
          .count();
  // Taken before the join, so that only the menu's run is counted. For example, 3 ms used in 3000
  // ms of wall time prints as 0.100%.
  const double used_ms = cpu_ms() - cpu_start;
  enter.join();
  std::printf("| real idle, mouse %-3s | %7.0f ms | %7.2f ms (%.3f%%) | %5ld | %6.0f | line %d |\n",
              mouse_on ? "on" : "off", wall_ms, used_ms, 100.0 * used_ms / wall_ms, presents,
              (terminal.total_bytes() - bytes_after_first) * 1000.0 / wall_ms, choice.line);
  // Closed only after the join, since the thread writes to fds[1].
  close(fds[0]);
  close(fds[1]);
}

}  // namespace

void show_screen(const std::filesystem::path& root) {
  Rig rig(ColourMode::Ansi16, root);
  rig.script.push_key(kKeyEsc);
  rig.run();
  for (int row = 1; row <= kRows; ++row) {
    std::string line;
    for (int col = 1; col <= kCols; ++col)
      line += cp437_utf8(static_cast<std::uint8_t>(rig.screen.char_at(row, col)));
    std::printf("%s\n", line.c_str());
  }
}

int main(int argc, char** argv) {
  // Text that is not a number counts as 0 and is raised to 1 second. --show is looked for only as
  // the second argument, so the seconds must be given with it.
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const std::filesystem::path root = bench_root();
  if (argc > 2 && std::string(argv[2]) == "--show") show_screen(root);
  std::printf("(terminal: xterm-256color, blanks %s)\n",
              terminal_abilities("xterm-256color").erase_chars ? "erased" : "written");
  // The goals in the last column are printed for the reader and not checked: the exit code is 0
  // whatever the figures.
  std::printf(
      "| bytes to the terminal       | 16 colours | 256 colours | truecolour | goal                "
      " "
      "|\n");
  std::printf(
      "|-----------------------------|-----------:|------------:|-----------:|---------------------"
      "-|\n");
  const Figures a = measure(ColourMode::Ansi16, root);
  const Figures c = measure(ColourMode::Colour256, root);
  const Figures t = measure(ColourMode::TrueColour, root);
  std::printf("| first drawing of the screen | %10zu | %11zu | %10zu |                      |\n",
              a.first_draw, c.first_draw, t.first_draw);
  std::printf("| bar one row down            | %10zu | %11zu | %10zu | <= 150 (16 colours)  |\n",
              a.bar_move, c.bar_move, t.bar_move);
  std::printf("| page change (PgDn)          | %10zu | %11zu | %10zu | <= window redraw     |\n",
              a.page_change, c.page_change, t.page_change);
  std::printf("| redraw of the menu window   | %10zu | %11zu | %10zu |                      |\n",
              a.window_redraw, c.window_redraw, t.window_redraw);
  std::printf("| idle minute, per second     | %10.1f | %11.1f | %10.1f | changed digits only  |\n",
              a.idle_per_second, c.idle_per_second, t.idle_per_second);
  std::printf("| idle minute, busiest second | %10zu | %11zu | %10zu |                      |\n",
              a.idle_max_second, c.idle_max_second, t.idle_max_second);
  std::printf(
      "\n| run                   | wall       | cpu                  | waits | B/s    | chosen "
      "|\n");
  std::printf(
      "|-----------------------|------------|----------------------|-------|--------|--------|\n");
  // One after the other, never in parallel, because cpu_ms counts the whole process.
  real_idle(seconds, false, root);
  real_idle(seconds, true, root);
  // With an error code given, a failed removal does not throw, and the printed results stand.
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  return 0;
}
