// Short names at scale: a drive D: whose folder holds many long host names
// ("quarterly_report_NNNN.text", each shown under a generated name such as QUARTE~1.TEX).
// In one run, side by side, medians of:
//   - `kpdos /C DIR D:\` against `ls -l` of the folder;
//   - `kpdos /C TYPE D:\QUA~N.TEX` (the last of the names) against `cat` of the host file,
//     and against `kpdos /C TYPE` of a file in a small folder;
//   - a program search that finds nothing over a DOS PATH that includes D:\, against the
//     same batch file with a PATH of the small folder only (the difference is the search).
//
// Usage: dos_names_bench [RUNS] [NAMES] (default 21 and 5000). The programs are taken from
// KP_BUILD_BIN, else ../bin beside this program; build Release without sanitizers.
#include <fcntl.h>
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
#include <vector>

#include "bench/bench_util.h"
#include "kpdos/machine.h"
#include "platform/dos/machine_settings.h"

namespace {
namespace fs = std::filesystem;

using kp::bench::build_bin;
using kp::bench::run;
using kp::bench::spit;

// The median time of one run in milliseconds, after one run to warm the caches.
double median_ms(int runs, const std::vector<std::string>& args) {
  run(args);
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    run(args);
    const auto end = std::chrono::steady_clock::now();
    times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

void report(const char* what, double ours_ms, const char* peer, double peer_ms) {
  std::printf("%-36s %9.2f ms   %-18s %9.2f ms   ratio %6.2f\n", what, ours_ms, peer, peer_ms,
              ours_ms / peer_ms);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
  const int count = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5000;
  const fs::path bin = build_bin();
  const fs::path kpdos = bin / "kpdos";
  if (!fs::exists(kpdos)) {
    std::fprintf(stderr, "dos_names_bench: no %s (set KP_BUILD_BIN)\n", kpdos.c_str());
    return 1;
  }
  const fs::path tmp = fs::temp_directory_path() / ("dos_names_bench_" + std::to_string(getpid()));
  fs::remove_all(tmp);
  const fs::path machine = tmp / "machine";
  kp::prepare_machine(machine, bin);
  const fs::path big = tmp / "big";
  fs::create_directories(big);
  char name[64];
  for (int i = 1; i <= count; ++i) {
    std::snprintf(name, sizeof name, "quarterly_report_%04d.text", i);
    spit(big / name, "figures\r\n");
  }
  const std::string last_host = (big / name).string();
  const std::string last_dos = "D:\\QUA~" + std::to_string(count) + ".TEX";
  const fs::path c = machine / "drive_c";
  spit(c / "SMALL" / "FIGURES.TXT", "figures\r\n");
  spit(c / "SEARCH.BAT", "@PATH C:\\SMALL;D:\\\r\n@NOSUCHPG\r\n");
  spit(c / "NOSEARCH.BAT", "@PATH C:\\SMALL\r\n@NOSUCHPG\r\n");
  // A folder on the PATH or mapped as a drive has usually not changed in the last seconds;
  // a listing read within two seconds of a change is not kept (see host_dos.cpp).
  sleep(3);
  kp::MachineSettings settings = kp::MachineSettings::load(machine);
  settings.drives['D'] = big.string();
  settings.host_programs = false;
  settings.save();

  std::printf("dos_names_bench: %d names, median of %d runs, programs from %s\n", count, runs,
              bin.c_str());
  const std::string k = kpdos.string();
  const std::string m = machine.string();
  report("kpdos /C DIR D:\\", median_ms(runs, {k, "--machine", m, "/C", "DIR D:\\"}), "ls -l",
         median_ms(runs, {"ls", "-l", big.string()}));
  const double type_big = median_ms(runs, {k, "--machine", m, "/C", "TYPE " + last_dos});
  report(("kpdos /C TYPE " + last_dos).c_str(), type_big, "cat",
         median_ms(runs, {"cat", last_host}));
  report(("kpdos /C TYPE " + last_dos).c_str(), type_big, "TYPE in small dir",
         median_ms(runs, {k, "--machine", m, "/C", "TYPE C:\\SMALL\\FIGURES.TXT"}));
  const double search = median_ms(runs, {k, "--machine", m, "/C", "C:\\SEARCH"});
  const double no_search = median_ms(runs, {k, "--machine", m, "/C", "C:\\NOSEARCH"});
  report("search over PATH with D:\\", search, "PATH without D:\\", no_search);
  std::printf("%-36s %9.2f ms\n", "program search over D:\\ alone", search - no_search);

  fs::remove_all(tmp);
  return 0;
}
