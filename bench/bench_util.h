// Helpers the benchmarks share: where the built programs are, writing a file, running a
// program quietly, starting one on a pseudo-terminal.
#pragma once

#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kpdos/machine.h"

extern char** environ;

namespace kp::bench {

// The built programs: $KP_BUILD_BIN, else the build's bin/ beside this program's folder.
inline std::filesystem::path build_bin() {
  if (const char* bin = std::getenv("KP_BUILD_BIN"); bin && *bin) return bin;
  return kp::program_dir().parent_path() / "bin";
}

inline void spit(const std::filesystem::path& file, const std::string& text,
                 bool executable = false) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
  if (executable) std::filesystem::permissions(file, std::filesystem::perms::owner_all);
}

// Runs a program (found on PATH when not a path) with standard input and output on
// /dev/null, in `cwd` when one is given; its exit status, -1 when it did not exit.
inline int run(const std::vector<std::string>& args, const std::filesystem::path& cwd = {}) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  pid_t pid = 0;
  const int err = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A program started on a new 80x25 pseudo-terminal with TERM=xterm-256color, in `cwd`
// when one is given; each of `env` is set first, or removed when it has no value. The
// program is found on PATH unless its name has a slash.
struct PtyChild {
  pid_t pid = -1;
  int master = -1;
};
using EnvChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;
inline PtyChild spawn_on_pty(const std::vector<std::string>& argv,
                             const std::filesystem::path& cwd = {}, const EnvChanges& env = {}) {
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  PtyChild child;
  child.pid = forkpty(&child.master, nullptr, nullptr, &size);
  if (child.pid < 0) {
    std::perror("forkpty");
    std::exit(1);
  }
  if (child.pid == 0) {
    setenv("TERM", "xterm-256color", 1);
    for (const auto& [name, value] : env) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  return child;
}

}  // namespace kp::bench
