// One DOS file access on a host drive, in process: the time of each of the accesses the
// shell makes at every restart (a settings record read and written, a log line appended,
// a file written anew, a file that is not there looked for) through the DOS services,
// paired call by call with the same access on the host file by its path (open, transfer,
// close), the floor below which no DOS access can go. Given as minimum, median and
// maximum of the ratio per batch of calls.
//
// Usage: dos_files_bench [BATCHES] [CALLS] (default 21 and 2000). Build Release without
// sanitizers; `strace -c -f` of it counts the host calls of both sides together.
#include <fcntl.h>
#include <sys/stat.h>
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
#include "platform/core/clock.h"
#include "platform/dos/host_dos.h"

namespace {
namespace fs = std::filesystem;

using Clock = std::chrono::steady_clock;

double us_per_call(int calls, const std::function<void()>& call) {
  const auto start = Clock::now();
  for (int i = 0; i < calls; ++i) call();
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / calls;
}

struct Spread {
  double min, median, max;
};
Spread spread(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v.front(), v[v.size() / 2], v.back()};
}

void host_call(const fs::path& file, int flags, const std::function<void(int)>& transfer) {
  const int fd = ::open(file.c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::perror(file.c_str());
    std::exit(1);
  }
  transfer(fd);
  ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  const int batches = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
  const int calls = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2000;
  const fs::path drive =
      fs::temp_directory_path() / ("kp_dos_files_bench_" + std::to_string(getpid()));
  const fs::path dir = drive / "KIVOPANE";
  fs::remove_all(drive);
  kp::bench::spit(dir / "KP.DAT", std::string(2, '\0'));
  kp::bench::spit(dir / "SETUP.DAT", std::string(60, '\0'));
  kp::bench::spit(dir / "ACTIVITY.LOG", "");
  kp::bench::spit(dir / "KPCLI.BAT", "");
  // A program directory's usual company, for the look-up of a name that is not there.
  for (int i = 0; i < 40; ++i) kp::bench::spit(dir / ("FILE" + std::to_string(i) + ".DAT"), "");

  kp::SystemClock clock;
  auto dos = kp::make_test_dos(drive, clock);
  dos->chdir("C:\\KIVOPANE");
  const std::string record(60, 'x');
  const std::string line = "  07:48:13  01-04-2027:    Return to Kivo Pane";

  struct Access {
    const char* what;
    std::function<void()> dos_call;
    std::function<void()> host_call;
  };
  const std::vector<Access> accesses = {
      {"settings record read (KP.DAT)",
       [&] { dos->open("C:\\KIVOPANE\\KP.DAT", kp::OpenMode::Random, 2)->read_record(1); },
       [&] {
         host_call(dir / "KP.DAT", O_RDWR, [](int fd) {
           char buf[2];
           if (::pread(fd, buf, 2, 0) < 0) std::exit(1);
         });
       }},
      {"settings record written (SETUP.DAT)",
       [&] { dos->open("SETUP.DAT", kp::OpenMode::Random, 60)->write_record(1, record); },
       [&] {
         host_call(dir / "SETUP.DAT", O_RDWR, [&](int fd) {
           if (::pwrite(fd, record.data(), record.size(), 0) < 0) std::exit(1);
         });
       }},
      {"log line appended (ACTIVITY.LOG)",
       [&] { dos->open("C:\\KIVOPANE\\ACTIVITY.LOG", kp::OpenMode::Append)->write_line(line); },
       [&] {
         host_call(dir / "ACTIVITY.LOG", O_WRONLY | O_APPEND, [&](int fd) {
           if (::write(fd, (line + "\r\n").data(), line.size() + 2) < 0) std::exit(1);
         });
       }},
      {"file written anew (KPCLI.BAT)",
       [&] { dos->open("C:\\KIVOPANE\\KPCLI.BAT", kp::OpenMode::Output)->write_line("@echo off"); },
       [&] {
         host_call(dir / "KPCLI.BAT", O_WRONLY | O_TRUNC, [](int fd) {
           if (::write(fd, "@echo off\r\n", 11) < 0) std::exit(1);
         });
       }},
      {"missing file looked for (KP.HAK)",
       [&] {
         if (dos->exists("C:\\KIVOPANE\\KP.HAK")) std::exit(1);
       },
       [&] {
         struct stat st {};
         if (::stat((dir / "KP.HAK").c_str(), &st) == 0) std::exit(1);
       }},
  };

  std::printf("dos_files_bench: %d batches of %d calls, microseconds a call (min / median / max)\n",
              batches, calls);
  for (const Access& a : accesses) {
    std::vector<double> ours, host, ratio;
    a.dos_call();
    a.host_call();
    for (int b = 0; b < batches; ++b) {
      ours.push_back(us_per_call(calls, a.dos_call));
      host.push_back(us_per_call(calls, a.host_call));
      ratio.push_back(ours.back() / host.back());
    }
    const Spread o = spread(ours), h = spread(host), r = spread(ratio);
    std::printf(
        "  %-38s DOS %5.2f / %5.2f / %5.2f  host %5.2f / %5.2f / %5.2f  ratio %4.2f / %4.2f / "
        "%4.2f\n",
        a.what, o.min, o.median, o.max, h.min, h.median, h.max, r.min, r.median, r.max);
  }
  fs::remove_all(drive);
  return 0;
}
