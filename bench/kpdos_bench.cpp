// kpdos against sh, side by side in one run: a COPY through `kpdos /C` against
// `sh -c 'cp a b'`, and one turn of the shell's KP.BAT loop with trivial programs against
// the same loop written for sh. Prints the time per run of each and the ratio. Also the
// bytes a TYPE of a 10,000-line file in the booted machine (its AUTOEXEC.BAT) sends to a
// pseudo-terminal of 80x25 (xterm-256color), against `cat` of the same file on an equal
// one.
//
// Usage: kpdos_bench [RUNS] (default 200). The programs are taken from KP_BUILD_BIN, else
// ../bin beside this program; build with -DCMAKE_BUILD_TYPE=Release and KP_SANITIZE off
// for figures that mean something.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_util.h"
#include "dist/program_dir.h"
#include "kpdos/machine.h"

namespace {
namespace fs = std::filesystem;

using kp::bench::build_bin;
using kp::bench::run;
using kp::bench::spit;

// Microseconds per run of `once` over `runs` runs (after one run to warm the caches).
template <typename F>
double per_run_us(int runs, F once) {
  once();
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < runs; ++i) once();
  const auto end = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::micro>(end - start).count() / runs;
}

// Every byte a program started on a pseudo-terminal writes until it ends (cursor-position
// queries answered as a terminal does); -1 when it did not end within 20 s.
double pty_output_bytes(const std::vector<std::string>& argv, const fs::path& cwd) {
  kp::bench::PtyChild child = kp::bench::spawn_on_pty(argv, cwd, {{"KPDOS_MACHINE", std::nullopt}});
  std::size_t bytes = 0;
  bool ended = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  char buf[65536];
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{child.master, POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    const ssize_t n = read(child.master, buf, sizeof buf);
    if (n <= 0) {
      ended = true;
      break;
    }
    bytes += static_cast<std::size_t>(n);
    if (std::string_view(buf, static_cast<std::size_t>(n)).find("\x1b[6n") !=
        std::string_view::npos) {
      const ssize_t w = write(child.master, "\x1b[1;1R", 6);
      (void)w;
    }
  }
  if (!ended) kill(child.pid, SIGKILL);
  int status = 0;
  waitpid(child.pid, &status, 0);
  close(child.master);
  return ended ? static_cast<double>(bytes) : -1;
}

void report(const char* what, double kpdos_us, double sh_us) {
  std::printf("%-34s kpdos %9.1f us   sh %9.1f us   ratio %5.2f\n", what, kpdos_us, sh_us,
              kpdos_us / sh_us);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  const fs::path bin = build_bin();
  const fs::path kpdos = bin / "kpdos";
  if (!fs::exists(kpdos)) {
    std::fprintf(stderr, "kpdos_bench: no %s (set KP_BUILD_BIN)\n", kpdos.c_str());
    return 1;
  }
  const fs::path tmp = fs::temp_directory_path() / ("kpdos_bench_" + std::to_string(getpid()));
  fs::remove_all(tmp);
  const fs::path machine = tmp / "machine";
  kp::prepare_machine(machine, bin);
  const fs::path c = machine / "drive_c";
  const fs::path host = tmp / "host";
  const std::string data(4096, 'x');
  spit(c / "A", data);
  spit(host / "a", data);

  std::printf("kpdos_bench: %d runs each, programs from %s\n", runs, bin.c_str());

  const double copy_kpdos = per_run_us(runs, [&] {
    run({kpdos.string(), "--machine", machine.string(), "/C", "COPY A B"}, tmp);
  });
  const double copy_sh = per_run_us(runs, [&] { run({"/bin/sh", "-c", "cp a b"}, host); });
  report("COPY A B / cp a b", copy_kpdos, copy_sh);

  // One turn of the loop: KPO, then the shell, which ends the loop at once.
  const std::string kpo = "#!/bin/sh\nexit 0\n";
  const std::string shell = "#!/bin/sh\n: > KP.DOS\n";
  spit(c / "KIVOPANE" / "KP.BAT", kp::kp_bat_text('C', "KIVOPANE"));
  spit(c / "KIVOPANE" / "KPO.EXE", kpo, true);
  spit(c / "KIVOPANE" / "KIVOPANE.EXE", shell, true);
  spit(host / "kp" / "kpo", kpo, true);
  spit(host / "kp" / "kivopane", shell, true);
  spit(host / "kp.sh",
       "./kp/kpo\nwhile :; do\n  cd " + (host / "kp").string() +
           "\n  ./kivopane\n  file=KP.DOS\n  if [ -e \"$file\" ]; then break; fi\ndone\n");
  const double loop_kpdos = per_run_us(runs, [&] {
    fs::remove(c / "KIVOPANE" / "KP.DOS");
    run({kpdos.string(), "--machine", machine.string(), "/C", "C:\\KIVOPANE\\KP"}, tmp);
  });
  const double loop_sh = per_run_us(runs, [&] {
    fs::remove(host / "kp" / "KP.DOS");
    run({"/bin/sh", (host / "kp.sh").string()}, host);
  });
  report("one turn of the KP.BAT loop", loop_kpdos, loop_sh);

  // TYPE of a long text file against cat of it, in bytes to the terminal.
  std::string text;
  for (int n = 1; n <= 10000; ++n) {
    char line[128];
    std::snprintf(line, sizeof line, "L%05d the quick brown fox jumps over the lazy dog %d\r\n", n,
                  n * 7);
    text += line;
  }
  spit(c / "BIG.TXT", text);
  spit(host / "BIG.TXT", text);
  spit(c / "AUTOEXEC.BAT", "@ECHO OFF\r\nTYPE C:\\BIG.TXT\r\nEXIT\r\n");
  std::vector<double> type_bytes, cat_bytes;
  for (int i = 0; i < std::min(runs, 5); ++i) {
    // Booted, so the console draws it; the machine ends after it.
    fs::remove(machine / "video.mem");
    type_bytes.push_back(pty_output_bytes({kpdos.string(), "--machine", machine.string()}, tmp));
    cat_bytes.push_back(pty_output_bytes({"cat", "BIG.TXT"}, host));
  }
  std::sort(type_bytes.begin(), type_bytes.end());
  std::sort(cat_bytes.begin(), cat_bytes.end());
  const double type_b = type_bytes[type_bytes.size() / 2];
  const double cat_b = cat_bytes[cat_bytes.size() / 2];
  std::printf("TYPE of 10,000 lines / cat, bytes  kpdos %9.0f      cat %9.0f      ratio %5.2f\n",
              type_b, cat_b, type_b / cat_b);

  fs::remove_all(tmp);
  return 0;
}
