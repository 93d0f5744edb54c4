// Helpers the benchmarks share: where the built programs are, writing a file, running a
// program quietly.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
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

}  // namespace kp::bench
