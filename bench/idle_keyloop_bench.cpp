// An idle key loop as the menu runs it: wait for a key with a 1 s time-out on a terminal
// descriptor that stays silent (a pipe), presenting the screen before every wait. Prints
// the CPU time used over the run (goal: about 0, no busy waiting), the wake-ups, and the
// bytes the presents sent, once with a still screen and once with a clock redrawn every
// second. Then the decoder's speed on a mixed stream of keys and mouse reports.
// Usage: idle_keyloop_bench [seconds per phase, default 5]
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/terminal/input_source.h"
#include "platform/terminal/key_decoder.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/recording_terminal.h"
#include "platform/video/screen.h"

namespace {

double cpu_ms() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  const auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
  return ms(ru.ru_utime) + ms(ru.ru_stime);
}

void idle_loop(const char* name, int seconds, bool redraw_clock) {
  int fds[2];
  if (pipe(fds) != 0) {
    std::perror("pipe");
    std::exit(1);
  }
  kp::SystemClock clock;
  kp::FdInputSource input(fds[0], clock);
  kp::Keyboard keyboard(input, clock);
  auto video = kp::VideoMemory::in_process();
  kp::RecordingTerminal terminal;
  kp::Screen screen(*video, &terminal);
  screen.color(15, 1);
  screen.cls();
  screen.locate(12, 30);
  screen.print("Kivo Pane idle loop");

  long presents = 0;
  keyboard.set_before_wait([&] {
    screen.flush();
    ++presents;
  });
  screen.flush();  // the first full drawing is not part of the idle figures
  const std::size_t bytes_before = terminal.total_bytes();

  const double cpu_start = cpu_ms();
  const auto wall_start = std::chrono::steady_clock::now();
  long waits = 0;
  for (int s = 0; s < seconds; ++s) {
    if (redraw_clock) {
      char time_text[16];
      std::snprintf(time_text, sizeof time_text, "%02d:%02d:%02d", s / 3600, s / 60 % 60, s % 60);
      screen.locate(19, 4);
      screen.print(time_text);
    }
    if (!keyboard.wait(1000).empty()) std::printf("unexpected key\n");
    ++waits;
  }
  const double wall_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall_start)
          .count();
  const double used_ms = cpu_ms() - cpu_start;
  const std::size_t bytes = terminal.total_bytes() - bytes_before;
  std::printf(
      "%-22s wall %7.1f ms  cpu %6.2f ms (%.4f%%)  waits %ld  presents %ld  bytes %zu (%.1f/s)\n",
      name, wall_ms, used_ms, 100.0 * used_ms / wall_ms, waits, presents, bytes,
      bytes * 1000.0 / wall_ms);
  close(fds[0]);
  close(fds[1]);
}

void decoder_speed() {
  std::string chunk;
  for (int i = 0; i < 100; ++i)
    chunk += "hello world\r\x1b[A\x1b[B\x1bOP\x1b[15;5~\x1b[<0;10;5M\x1b[<0;10;5m\xc3\xa9\x7f";
  const int rounds = 200;
  kp::KeyDecoder decoder;
  long events = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int r = 0; r < rounds; ++r) {
    decoder.feed(chunk, r);
    while (decoder.next(r)) ++events;
  }
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  const double mb = static_cast<double>(chunk.size()) * rounds / 1e6;
  std::printf("decoder                %.1f MB in %.1f ms: %.1f MB/s, %.2f M events/s\n", mb, ms,
              mb / (ms / 1000.0), events / (ms / 1000.0) / 1e6);
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  idle_loop("idle, still screen", seconds, false);
  idle_loop("idle, clock each second", seconds, true);
  decoder_speed();
  return 0;
}
