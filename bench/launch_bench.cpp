// Time from choosing a program item on the main menu to the program running (the shell
// ending, the interpreter starting the item in its place), side by side with starting the
// same program from sh. Prints the median and the slowest of each.
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "dist/program_dir.h"
#include "kpdos/machine.h"
#include "tests/e2e/pty_harness.h"

extern char** environ;

namespace fs = std::filesystem;
using kp::e2e::now_ms;

namespace {

constexpr int kRounds = 10;

void report(const char* what, std::vector<std::int64_t> ms) {
  if (ms.empty()) {
    std::printf("%-34s no figures\n", what);
    return;
  }
  std::sort(ms.begin(), ms.end());
  std::printf("%-34s median %4lld ms   slowest %4lld ms   (%zu runs)\n", what,
              static_cast<long long>(ms[ms.size() / 2]), static_cast<long long>(ms.back()),
              ms.size());
}

}  // namespace

int main() {
  const fs::path bin = kp::e2e::build_bin();
  const fs::path tmp =
      fs::temp_directory_path() / ("kp_launch_bench_" + std::to_string(::getpid()));
  fs::remove_all(tmp);
  const fs::path machine = tmp / "machine";
  kp::prepare_machine(machine, bin, kp::write_ready_program_dir);
  const fs::path prog = machine / "drive_c" / "KIVOPANE";
  // Item B becomes a program that leaves a mark when it runs.
  {
    std::ofstream(prog / "MARK.COM") << "#!/bin/sh\n: > MARKED\n";
    fs::permissions(prog / "MARK.COM", fs::perms::owner_all);
    std::ifstream in(prog / "KP.CFG", std::ios::binary);
    std::string cfg((std::istreambuf_iterator<char>(in)), {});
    std::string program = "MARK.COM";
    program.resize(20, ' ');
    cfg.replace(114 + 28 + 54, 20, program);
    cfg[114 + 28 + 54 + 20] = 0;  // no pause
    std::ofstream(prog / "KP.CFG", std::ios::binary) << cfg;
  }
  kp::e2e::VideoReader video(machine / "video.mem");
  std::vector<std::int64_t> shell_ms;
  {
    kp::e2e::PtyProcess p(bin / "kpdos", {"--machine", machine.string()}, {"KPDOS_MACHINE="});
    const auto menu = [&] { return video.find_row("B> DIRECTORY LISTING") != 0; };
    for (int i = 0; i < kRounds; ++i) {
      if (!p.wait_until(menu)) break;
      fs::remove(prog / "MARKED");
      const std::int64_t t0 = now_ms();
      p.send("b");
      if (!p.wait_until([&] { return fs::exists(prog / "MARKED"); }, 10000)) break;
      shell_ms.push_back(now_ms() - t0);
    }
  }
  std::vector<std::int64_t> sh_ms;
  const std::string mark = (prog / "MARK.COM").string();
  for (int i = 0; i < kRounds; ++i) {
    fs::remove(prog / "MARKED");
    std::vector<std::string> args{"/bin/sh", "-c", "cd '" + prog.string() + "' && '" + mark + "'"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::int64_t t0 = now_ms();
    pid_t pid = 0;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) break;
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (fs::exists(prog / "MARKED")) sh_ms.push_back(now_ms() - t0);
  }
  report("menu item -> program running", shell_ms);
  report("sh -c program", sh_ms);
  fs::remove_all(tmp);
  return shell_ms.empty() ? 1 : 0;
}
