// Programs: the command line through the interpreter named by COMSPEC, in the current
// directory and the DOS environment, with the terminal handed over around it.
#include "platform/dos/host_dos.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/host_executable.h"
#include "platform/core/machine_names.h"
#include "platform/core/process.h"
#include "platform/dos/host_fs.h"

namespace kp {

namespace fs = std::filesystem;
using namespace host_fs;

namespace {

// Runs the hand-off hooks around a hand-over of the terminal, the "after" one on every
// way out.
class HandoffGuard {
 public:
  HandoffGuard(const std::function<void()>& before, std::function<void()> after)
      : after_(std::move(after)) {
    if (before) before();
  }
  ~HandoffGuard() {
    if (after_) after_();
  }
  HandoffGuard(const HandoffGuard&) = delete;
  HandoffGuard& operator=(const HandoffGuard&) = delete;

 private:
  std::function<void()> after_;
};

}  // namespace

std::vector<std::string> HostDos::command_argv(std::string_view command_line, fs::path& program,
                                               int& cwd_fd) {
  std::string comspec = dos_env_get(environment_, "COMSPEC");
  if (comspec.empty()) comspec = kDefaultComspec;
  Resolved interp = resolve(comspec, false);
  if (interp.blocked) throw DosError(ErrorCode::PermissionDenied, comspec);
  if (interp.is_root() || !interp.entry || interp.entry->is_dir())
    throw DosError(ErrorCode::FileNotFound, comspec);
  program = interp.host_of(interp.entry->host_name);
  if (resolve_program_) {
    if (std::optional<fs::path> direct = resolve_program_(program)) program = *direct;
  }

  // The working directory is handed over as a descriptor reached like every DOS path.
  const char drive = current_drive();
  Resolved here = resolve(std::string(1, drive) + ":" + kernel_current_dir(kernel(), drive), false);
  Fd cwd;
  if (here.is_root())
    cwd = Fd(::fcntl(here.root_fd, F_DUPFD_CLOEXEC, 0));
  else if (here.entry && here.entry->is_dir())
    cwd = Fd(open_dir_beneath(here.dir(), here.entry->host_name));
  if (!cwd) throw DosError(ErrorCode::PathNotFound, here.dos_full());

  std::string line(command_line);
  line.erase(std::remove(line.begin(), line.end(), '\0'), line.end());
  cwd_fd = cwd.release();
  return {program.string(), "/C", line};
}

std::vector<std::string> HostDos::child_environment() {
  const fs::path machine =
      settings_.machine_dir.empty() ? fs::path() : fs::absolute(settings_.machine_dir);
  return machine_child_environment(machine, encode_dos_environment(environment_));
}

int HostDos::run(std::string_view command_line) {
  ChildProgram child;
  int cwd_fd = -1;
  child.argv = command_argv(command_line, child.file, cwd_fd);
  const Fd cwd(cwd_fd);
  child.cwd_fd = cwd.get();
  child.env = child_environment();
  HandoffGuard handoff(before_handoff_, after_handoff_);
  std::fflush(nullptr);
  try {
    return run_child(child).code;
  } catch (const DosError& e) {
    throw DosError(e.code(), dos_env_get(environment_, "COMSPEC"));
  }
}

void HostDos::exec(std::string_view command_line) {
  ChildProgram child;
  int cwd_fd = -1;
  child.argv = command_argv(command_line, child.file, cwd_fd);
  Fd cwd(cwd_fd);
  child.cwd_fd = cwd.get();
  child.env = child_environment();
  if (before_handoff_) before_handoff_();
  std::fflush(nullptr);
  // The interpreter that is this very program file runs in this process (exec_child).
  try {
    exec_child(child);
  } catch (const DosError& e) {
    if (after_handoff_) after_handoff_();
    throw DosError(e.code(), dos_env_get(environment_, "COMSPEC"));
  }
  throw DosError(ErrorCode::DeviceIoError, dos_env_get(environment_, "COMSPEC"));
}

void HostDos::set_handoff_hooks(std::function<void()> before, std::function<void()> after) {
  before_handoff_ = std::move(before);
  after_handoff_ = std::move(after);
}

}  // namespace kp
