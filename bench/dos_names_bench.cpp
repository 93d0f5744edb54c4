// Short names at scale: a drive D: whose folder holds many long host names
// ("quarterly_report_NNNN.text", each shown under a generated name such as QUARTE~1.TEX).
// Each command is run in turn with its peer (A B A B ...), and the times of each and the
// ratio pair by pair are given as minimum, median and maximum:
//   - `kpdos /C DIR D:\` against `ls -l` of the folder;
//   - `kpdos /C TYPE D:\QUA~N.TEX` (the last of the names) against `cat` of the host file,
//     and against `kpdos /C TYPE` of a file in a small folder;
//   - a program search that finds nothing over a DOS PATH that includes D:\, against the
//     same batch file with a PATH of the small folder only (the difference is the search).
//
// Usage: dos_names_bench [RUNS] [NAMES] (default 21 and 5000); `dos_names_bench --prepare
// DIR [NAMES]` only makes the machine and the folder in DIR and prints the command lines,
// for counting one by hand. The programs are taken from KP_BUILD_BIN, else ../bin beside
// this program; build Release without sanitizers.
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
#include "platform/core/machine_settings.h"

namespace {
namespace fs = std::filesystem;

using kp::bench::build_bin;
using kp::bench::run;
using kp::bench::spit;

double ms_of(const std::vector<std::string>& args) {
  const auto start = std::chrono::steady_clock::now();
  run(args);
  const auto end = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::milli>(end - start).count();
}

struct Spread {
  double min, median, max;
};
Spread spread(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v.front(), v[v.size() / 2], v.back()};
}

// A and its peer B in turn, after one run of each to warm the caches; the times of each
// and the ratio A/B pair by pair.
struct Paired {
  Spread a, b, ratio;
};
Paired paired(int runs, const std::vector<std::string>& a, const std::vector<std::string>& b) {
  run(a);
  run(b);
  std::vector<double> ta, tb, ratio;
  for (int i = 0; i < runs; ++i) {
    ta.push_back(ms_of(a));
    tb.push_back(ms_of(b));
    ratio.push_back(ta.back() / tb.back());
  }
  return {spread(ta), spread(tb), spread(ratio)};
}

void report(const std::string& what, const char* peer, const Paired& p) {
  std::printf("%s\n  %-40s ms  min %7.2f  median %7.2f  max %7.2f\n", what.c_str(), "itself",
              p.a.min, p.a.median, p.a.max);
  std::printf("  %-40s ms  min %7.2f  median %7.2f  max %7.2f\n", peer, p.b.min, p.b.median,
              p.b.max);
  std::printf("  %-40s    min %7.2f  median %7.2f  max %7.2f\n", "ratio, pair by pair", p.ratio.min,
              p.ratio.median, p.ratio.max);
}

}  // namespace

int main(int argc, char** argv) {
  const bool prepare_only = argc > 2 && std::string(argv[1]) == "--prepare";
  const int runs = argc > 1 && !prepare_only ? std::max(1, std::atoi(argv[1])) : 21;
  const int count =
      argc > (prepare_only ? 3 : 2) ? std::max(1, std::atoi(argv[prepare_only ? 3 : 2])) : 5000;
  const fs::path bin = build_bin();
  const fs::path kpdos = bin / "kpdos";
  if (!fs::exists(kpdos)) {
    std::fprintf(stderr, "dos_names_bench: no %s (set KP_BUILD_BIN)\n", kpdos.c_str());
    return 1;
  }
  const fs::path tmp =
      prepare_only ? fs::absolute(argv[2])
                   : fs::temp_directory_path() / ("dos_names_bench_" + std::to_string(getpid()));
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

  const std::string k = kpdos.string();
  const std::string m = machine.string();
  const std::vector<std::string> type_big{k, "--machine", m, "/C", "TYPE " + last_dos};
  const std::vector<std::string> type_small{k, "--machine", m, "/C", "TYPE C:\\SMALL\\FIGURES.TXT"};
  const std::vector<std::string> search{k, "--machine", m, "/C", "C:\\SEARCH"};
  const std::vector<std::string> no_search{k, "--machine", m, "/C", "C:\\NOSEARCH"};
  if (prepare_only) {
    // The stored listing is made by the first look-up.
    run(type_big);
    for (const auto* args : {&type_big, &type_small, &search, &no_search}) {
      for (const auto& a : *args) std::printf("'%s' ", a.c_str());
      std::printf("\n");
    }
    return 0;
  }

  std::printf("dos_names_bench: %d names, %d runs of each in pairs, programs from %s\n", count,
              runs, bin.c_str());
  report("kpdos /C DIR D:\\", "ls -l",
         paired(runs, {k, "--machine", m, "/C", "DIR D:\\"}, {"ls", "-l", big.string()}));
  report("kpdos /C TYPE " + last_dos, "cat", paired(runs, type_big, {"cat", last_host}));
  report("kpdos /C TYPE " + last_dos, "TYPE in a small folder", paired(runs, type_big, type_small));
  const Paired p = paired(runs, search, no_search);
  report("program search over a PATH with D:\\", "PATH without D:\\", p);
  std::printf("program search over D:\\ alone (medians' difference) %7.2f ms\n",
              p.a.median - p.b.median);

  fs::remove_all(tmp);
  return 0;
}
