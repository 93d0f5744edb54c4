// The file browser's two costs, each side by side in one run with its host peer (medians):
//   - the directory scan of a drive D: holding 900 directories over four levels with 20
//     files in each, to its X.kp file, against `find DIR -maxdepth 4 -type d`;
//   - listing and sorting a directory of 1000 files and drawing the file list's first
//     page on a pseudo-terminal, against `ls -l` of the same directory to a
//     pseudo-terminal;
// and, for the record, a drive whose root holds 100,000 entries (scan and file list).
// Each of our runs starts from a new DOS with no listings kept, as a new program would.
//
// Usage: browse_bench [RUNS] (default 21). Build Release without sanitizers.
#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_util.h"
#include "browse/dir_tree.h"
#include "browse/file_list.h"
#include "platform/core/clock.h"
#include "platform/core/kernel_state.h"
#include "platform/core/machine_settings.h"
#include "platform/core/video_memory.h"
#include "platform/dos/dos_environment.h"
#include "platform/dos/host_dos.h"
#include "platform/terminal/rendering_terminal.h"
#include "platform/video/screen.h"
#include "ui/draw.h"
#include "ui/palette.h"

namespace {
namespace fs = std::filesystem;

using kp::bench::run;
using kp::bench::spit;

double median_ms(int runs, const std::function<void()>& once) {
  once();
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    once();
    times.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

void report(const char* what, double ours_ms, const char* peer, double peer_ms) {
  std::printf("%-34s %9.2f ms   %-26s %9.2f ms   ratio %5.2f\n", what, ours_ms, peer, peer_ms,
              ours_ms / peer_ms);
}

std::unique_ptr<kp::HostDos> make_dos(const fs::path& drive_c, const fs::path& drive_d,
                                      kp::Clock& clock) {
  kp::MachineSettings settings = kp::MachineSettings::defaults({});
  settings.drives = {{'C', drive_c.string()}, {'D', drive_d.string()}};
  settings.printer = {kp::PrinterDestination::Kind::None, ""};
  return std::make_unique<kp::HostDos>(std::move(settings), kp::KernelMemory::in_process(), clock,
                                       kp::default_dos_environment());
}

// A pseudo-terminal whose master side is read (and dropped) by a thread as a terminal
// would, so writes never wait on a full buffer.
struct DrainedPty {
  int master = -1;
  int slave = -1;
  std::thread reader;
  DrainedPty() {
    winsize size{25, 80, 0, 0};
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) std::perror("openpty");
    reader = std::thread([fd = master] {
      std::array<char, 65536> buf{};
      while (::read(fd, buf.data(), buf.size()) > 0) {
      }
    });
  }
  ~DrainedPty() {
    ::close(slave);
    reader.join();
    ::close(master);
  }
};

class PtyTerminal final : public kp::RenderingTerminal {
 public:
  explicit PtyTerminal(int fd) : RenderingTerminal(kp::ColourMode::Ansi16), fd_(fd) {}

 protected:
  void emit(std::string_view bytes) override {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  kp::TermSize query_size() const override { return {25, 80}; }

 private:
  int fd_;
};

// `ls -l DIR` with its output on a new pseudo-terminal, read to its end.
void ls_on_pty(const fs::path& dir) {
  int master = -1;
  winsize size{25, 80, 0, 0};
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid == 0) {
    ::execlp("ls", "ls", "-l", dir.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::array<char, 65536> buf{};
  while (::read(master, buf.data(), buf.size()) > 0) {
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(master);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
  const fs::path base = fs::temp_directory_path() / ("kp_browse_bench_" + std::to_string(getpid()));
  fs::remove_all(base);
  const fs::path drive_c = base / "drive_c", drive_d = base / "drive_d", big = base / "drive_e";
  fs::create_directories(drive_c / "KIVOPANE");

  // 9 + 27 + 108 + 756 = 900 directories, 20 files in each.
  int dirs = 0;
  const std::array<int, 4> fan{9, 3, 4, 7};
  std::function<void(const fs::path&, int)> grow = [&](const fs::path& at, int level) {
    for (int i = 0; i < fan[static_cast<std::size_t>(level)]; ++i) {
      const fs::path d = at / ("DIR" + std::to_string(level) + "_" + std::to_string(i));
      fs::create_directories(d);
      ++dirs;
      for (int f = 0; f < 20; ++f) spit(d / ("FILE" + std::to_string(f) + ".TXT"), "x");
      if (level + 1 < 4) grow(d, level + 1);
    }
  };
  grow(drive_d, 0);
  // 1000 files in one directory, in no particular order of creation.
  for (int i = 0; i < 1000; ++i)
    spit(big / "LIST" / ("F" + std::to_string((i * 7919) % 1000) + ".DAT"), "x");

  kp::FakeClock clock;
  std::size_t entries = 0;
  const double scan_ms = median_ms(runs, [&] {
    kp::forget_kept_listings();
    auto dos = make_dos(drive_c, drive_d, clock);
    const kp::DirTree tree = kp::scan_drive(*dos, 'D');
    kp::write_tree_file(*dos, "C:\\KIVOPANE", tree);
    entries = tree.entries.size();
  });
  const std::string d = drive_d.string();
  const double find_ms = median_ms(runs, [&] { run({"find", d, "-maxdepth", "4", "-type", "d"}); });
  std::printf("scan: %d directories made, %zu in the tree\n", dirs, entries);
  report("scan 900 dirs to D.kp", scan_ms, "find -maxdepth 4 -type d", find_ms);

  std::size_t files = 0;
  DrainedPty pty;
  PtyTerminal terminal(pty.slave);
  const double list_ms = median_ms(runs, [&] {
    terminal.force_redraw();
    auto video = kp::VideoMemory::in_process();
    kp::Screen screen(*video, &terminal);
    kp::forget_kept_listings();
    auto dos = make_dos(drive_c, big, clock);
    const std::vector<std::string> names = kp::list_plain_files(*dos, "D:\\LIST");
    files = names.size();
    const kp::Palette palette({0, 1, 4, 3, 5, 6, 2, 7, 8, 9, 10, 3, 12, 13, 14, 15}, 1);
    for (int p = 0; p < kp::kFilesPerPage && p < static_cast<int>(names.size()); ++p)
      kp::put_text(
          screen, 5 + p % kp::kFileRows, 34 + 16 * (p / kp::kFileRows),
          names[static_cast<std::size_t>(p)],
          palette.attr(kp::file_colour(names[static_cast<std::size_t>(p)]), kp::kBackground));
    screen.flush();
  });
  const double ls_ms = median_ms(runs, [&] { ls_on_pty(big / "LIST"); });
  std::printf("list: %zu files\n", files);
  report("list+sort+draw 1000 files", list_ms, "ls -l to a pty", ls_ms);

  // A drive whose root holds 100,000 files and a few directories: the scan and the file
  // list stay within their limits and end.
  const fs::path huge = base / "drive_h";
  fs::create_directories(huge / "ZZSUB");
  for (int i = 0; i < 100000; ++i) {
    const fs::path f = huge / ("N" + std::to_string(i) + ".TXT");
    std::FILE* out = std::fopen(f.c_str(), "w");
    if (out != nullptr) std::fclose(out);
  }
  std::size_t huge_entries = 0, huge_files = 0;
  const double huge_scan_ms = median_ms(std::max(1, runs / 7), [&] {
    kp::forget_kept_listings();
    auto dos = make_dos(drive_c, huge, clock);
    huge_entries = kp::scan_drive(*dos, 'D').entries.size();
  });
  const double huge_list_ms = median_ms(std::max(1, runs / 7), [&] {
    kp::forget_kept_listings();
    auto dos = make_dos(drive_c, huge, clock);
    huge_files = kp::list_plain_files(*dos, "D:").size();
  });
  std::printf(
      "100,000-entry root: scan %.1f ms (%zu tree entries), file list %.1f ms (%zu names)\n",
      huge_scan_ms, huge_entries, huge_list_ms, huge_files);

  fs::remove_all(base);
  return 0;
}
