// kpdos against sh, side by side in one run: a COPY through `kpdos /C` against
// `sh -c 'cp a b'`, and one turn of the shell's KP.BAT loop with trivial programs against
// the same loop written for sh. Prints the time per run of each and the ratio.
//
// Usage: kpdos_bench [RUNS] (default 200). The programs are taken from KP_BUILD_BIN, else
// ../bin beside this program; build with -DCMAKE_BUILD_TYPE=Release and KP_SANITIZE off
// for figures that mean something.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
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

  fs::remove_all(tmp);
  return 0;
}
