// The machine's archivers against the host tools they drive, on one tree of small files
// (the default: 2,000 files in 40 directories), in one run, side by side, medians of:
//   - PKZIP D:\TREE.ZIP -r -en -P C:\TREE\*.* (the program of the machine, started as the
//     interpreter starts it: on a terminal, with KPDOS_MACHINE and a boot token) against
//     zip -6 -r of the same folder;
//   - PKUNZIP D:\TREE.ZIP -D D:\OUT\ against unzip -d of the same archive.
// The difference is the cost of the DOS side: the drive map, the walk with short names,
// the list handed to zip, the staging folder files are moved in from, the PC's screen.
//
// Usage: archiver_bench [RUNS] [FILES] (default 7 and 2000). Build Release.
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "platform/core/machine_names.h"
#include "platform/core/machine_settings.h"
#include "platform/core/process.h"

namespace {
namespace fs = std::filesystem;

using kp::bench::build_bin;
using kp::bench::run;
using kp::bench::spit;

// The median of `runs` timed calls of `work`, each after `prepare` (not timed).
double median_ms(int runs, const std::function<void()>& prepare, const std::function<int()>& work) {
  std::vector<double> times;
  for (int i = 0; i <= runs; ++i) {
    prepare();
    const auto start = std::chrono::steady_clock::now();
    if (work() != 0) std::fprintf(stderr, "a run failed\n");
    const auto end = std::chrono::steady_clock::now();
    if (i > 0) times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

void report(const char* what, double ours_ms, const char* peer, double peer_ms) {
  std::printf("%-34s %9.2f ms   %-16s %9.2f ms   ratio %5.2f\n", what, ours_ms, peer, peer_ms,
              ours_ms / peer_ms);
}

// A program of the machine as the interpreter starts it: on a terminal of its own, with
// the machine's variables and a boot token of a running machine. Its exit status.
int run_in_machine(const std::vector<std::string>& argv, const fs::path& machine,
                   const std::string& token) {
  kp::bench::PtyChild child = kp::bench::spawn_on_pty(
      argv, {}, {{"KPDOS_MACHINE", machine.string()}, {kp::kBootTokenVariable, token}});
  char buffer[65536];
  while (true) {
    const ssize_t n = ::read(child.master, buffer, sizeof buffer);
    if (n <= 0) break;  // the program has ended
    if (std::string_view(buffer, static_cast<std::size_t>(n)).find("\x1b[6n") !=
        std::string_view::npos) {
      const ssize_t ignored = ::write(child.master, "\x1b[1;1R", 6);
      (void)ignored;
    }
  }
  int status = 0;
  ::waitpid(child.pid, &status, 0);
  ::close(child.master);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const int files = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2000;
  const fs::path bin = build_bin();
  if (!fs::exists(bin / "kppkzip") || !fs::exists(bin / "kppkunzip")) {
    std::fprintf(stderr, "archiver_bench: build kppkzip and kppkunzip first (%s)\n", bin.c_str());
    return 1;
  }
  const fs::path tmp =
      fs::temp_directory_path() / ("kp_archiver_bench_" + std::to_string(::getpid()));
  fs::remove_all(tmp);
  kp::MachineSettings settings = kp::MachineSettings::defaults(tmp);
  settings.drives = {{'A', "drive_a"}, {'C', "drive_c"}, {'D', "drive_d"}};
  fs::create_directories(tmp);
  settings.save();
  for (const char* d : {"drive_a", "drive_c", "drive_d"}) fs::create_directories(tmp / d);
  const fs::path tree = tmp / "drive_c" / "TREE";
  for (int i = 0; i < files; ++i) {
    const std::string dir = "DIR" + std::to_string(i % 40);
    spit(tree / dir / ("FILE" + std::to_string(i) + ".TXT"),
         "line of text number " + std::to_string(i) + "\r\n" + std::string(200 + i % 300, 'x'));
  }
  const std::string token = "0123456789abcdef0123456789abcdef";
  spit(kp::MachinePaths{tmp}.boot_tokens() / token, "");

  const fs::path ours_zip = tmp / "drive_d" / "TREE.ZIP";
  const fs::path host_zip = tmp / "host.zip";
  const double pkzip_ms = median_ms(
      runs, [&] { fs::remove(ours_zip); },
      [&] {
        return run_in_machine(
            {(bin / "kppkzip").string(), "D:\\TREE.ZIP", "-r", "-en", "-P", "C:\\TREE\\*.*"}, tmp,
            token);
      });
  const double zip_ms = median_ms(
      runs, [&] { fs::remove(host_zip); },
      [&] {
        return run({"zip", "-6", "-r", host_zip.string(), "TREE"}, tmp / "drive_c");
      });
  report("PKZIP -r -en -P (kppkzip)", pkzip_ms, "zip -6 -r", zip_ms);

  const fs::path ours_out = tmp / "drive_d" / "OUT";
  const fs::path host_out = tmp / "host_out";
  const double pkunzip_ms = median_ms(
      runs, [&] { fs::remove_all(ours_out); },
      [&] {
        return run_in_machine({(bin / "kppkunzip").string(), "D:\\TREE.ZIP", "-D", "D:\\OUT\\"},
                              tmp, token);
      });
  const double unzip_ms = median_ms(
      runs, [&] { fs::remove_all(host_out); },
      [&] {
        return run({"unzip", ours_zip.string(), "-d", host_out.string()});
      });
  report("PKUNZIP -D (kppkunzip)", pkunzip_ms, "unzip -d", unzip_ms);
  std::printf("%d files, %d runs each\n", files, runs);
  fs::remove_all(tmp);
  return 0;
}
