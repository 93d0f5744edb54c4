// Running host executables as children of the interpreter, with the terminal handed over.
#include "kpdos/launcher.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "kpdos/machine.h"
#include "platform/core/errors.h"

namespace kp {
namespace fs = std::filesystem;

bool is_system_stand_in(const HostProgramHead& head) {
  return head.whole && head.text == marker_cleanup_stand_in_text();
}

std::vector<std::string> split_program_tail(std::string_view tail) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  bool quoted = false;
  for (char c : tail) {
    if (c == '"') {
      quoted = !quoted;
      in_word = true;
      continue;
    }
    if (!quoted && (c == ' ' || c == '\t')) {
      if (in_word) words.push_back(std::move(word));
      word.clear();
      in_word = false;
      continue;
    }
    word += c;
    in_word = true;
  }
  if (in_word) words.push_back(std::move(word));
  return words;
}

Launcher::Launcher(Dos& dos, const DosEnvironment& environment, VideoMemory* video,
                   fs::path machine_dir, bool host_programs, Hooks hooks)
    : dos_(dos),
      environment_(environment),
      video_(video),
      machine_dir_(std::move(machine_dir)),
      host_programs_(host_programs),
      hooks_(std::move(hooks)) {}

std::vector<std::string> Launcher::child_environment() const {
  return machine_child_environment(machine_dir_, encode_dos_environment(environment_));
}

fs::path Launcher::host_cwd() {
  const char drive = dos_.current_drive();
  return dos_.host_path(std::string(1, drive) + ":" + dos_.current_dir(drive));
}

int Launcher::run_program(const fs::path& host_file, std::string_view dos_name,
                          std::string_view tail) {
  last_ = ChildExit{};
  // One read of the file's start tells its kind, a stub of ours and the stand-in.
  HostProgramHead head = read_host_program_head(host_file, kMaxStubBytes);
  if (head.kind == HostExecutable::None) {
    if (hooks_.message)
      hooks_.message("Cannot execute " + std::string(dos_name) +
                     ": not a program for this machine");
    return 1;
  }
  return run(host_file, dos_name, tail, std::move(head));
}

bool Launcher::last_program_broken() {
  return last_.signal == SIGINT;
}

int Launcher::run(const fs::path& file, std::string_view dos_name, std::string_view tail,
                  HostProgramHead head) {
  const bool stand_in = is_system_stand_in(head);
  ChildProgram child;
  child.file = file;
  child.head = std::move(head);
  child.argv.emplace_back(dos_name);
  for (std::string& word : split_program_tail(tail)) child.argv.push_back(std::move(word));
  child.cwd = host_cwd();
  child.env = child_environment();

  // The stamp says who drew last: this process, until a program of the system that
  // the child is (or starts) attaches and stamps its own id.
  const pid_t self = ::getpid();
  if (video_ != nullptr) video_->state().owner_pid = self;

  if (hooks_.may_exec && hooks_.may_exec()) {
    // Nothing is left to do after the program: this process becomes it. The parent's
    // stamp goes back first, so that a foreign program counts as foreign there.
    if (hooks_.before_exec) hooks_.before_exec();
    try {
      exec_child(child);
    } catch (const DosError&) {
      if (video_ != nullptr) video_->state().owner_pid = self;
      if (hooks_.acquire_terminal) hooks_.acquire_terminal();
      throw;
    }
  }

  if (hooks_.release_terminal) hooks_.release_terminal();
  struct Reacquire {
    const Hooks& hooks;
    ~Reacquire() {
      if (hooks.acquire_terminal) hooks.acquire_terminal();
    }
  };
  {
    Reacquire reacquire{hooks_};
    last_ = run_child(child, hooks_.interrupted);
  }
  last_foreign_ = video_ != nullptr && video_->state().owner_pid == self && !stand_in;
  if (last_foreign_) {
    video_->mark_unknown();
    if (hooks_.after_foreign) hooks_.after_foreign();
  }
  return last_.code < 0 ? 255 : last_.code;
}

std::string Launcher::read_line() {
  if (!hooks_.read_line) throw DosError(ErrorCode::InputPastEnd, "no keyboard");
  return hooks_.read_line();
}

int Launcher::wait_key() {
  if (!hooks_.wait_key) throw DosError(ErrorCode::InputPastEnd, "no keyboard");
  return hooks_.wait_key();
}

}  // namespace kp
