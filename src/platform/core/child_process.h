// Starting a host program as a child: the one place that spawns a process and sets up its
// standard streams, working directory, process group and signals, and that waits for it
// (and that runs a program in this process's place).
// The machine's programs (process.h), the archivers' tools and the printer command all
// start their children here.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace kp {

// One of the child's standard streams.
// What the kernel lists of this process in /proc/self/status about its signals and its
// descriptors: the ignored and the caught signals (bit n-1 for signal n) and the size of
// the descriptor table, above which no descriptor is open. Empty when it cannot be read.
struct OwnProcessStatus {
  std::uint64_t ignored_signals = 0;
  std::uint64_t caught_signals = 0;
  int descriptor_table = 0;
};
std::optional<OwnProcessStatus> read_own_process_status();

struct ChildStream {
  enum class Kind {
    Inherit,  // this process's own
    Null,     // /dev/null
    Pipe,     // a pipe whose other end the caller gets (ChildProcess::*_fd)
    Fd,       // a descriptor the caller gives (and keeps)
    Output,   // standard error only: where standard output goes
  };
  Kind kind = Kind::Inherit;
  int fd = -1;  // Fd

  static ChildStream inherit() { return {}; }
  static ChildStream null() { return {Kind::Null}; }
  static ChildStream pipe() { return {Kind::Pipe}; }
  static ChildStream given(int fd) { return {Kind::Fd, fd}; }
  static ChildStream output() { return {Kind::Output}; }
};

// Where the child stands among the processes of the terminal.
enum class ChildGroup {
  Same,        // this process's group: the terminal's keys reach it as they reach us
  OwnGroup,    // a process group of its own
  OwnSession,  // a session of its own, without a controlling terminal
};

// How the child's signals start.
enum class ChildSignals {
  Defaults,     // every signal at its default and none blocked
  KeepIgnored,  // as exec leaves them (ignored ones stay ignored, the mask kept),
                // apart from SIGPIPE, at its default
};

// A child to start.
struct ChildSpec {
  std::filesystem::path file{};  // the program; with `search_path` a name looked up on PATH
  bool search_path = false;
  std::vector<std::string> argv{};
  std::optional<std::vector<std::string>> env{};  // "NAME=value"; none: this process's
  std::filesystem::path cwd{};                    // empty: this process's
  int cwd_fd = -1;  // the working directory as an open descriptor; when >= 0 it wins
  ChildGroup group = ChildGroup::Same;
  ChildSignals signals = ChildSignals::Defaults;
  ChildStream in{}, out{}, err{};
  // A child that stops (a suspend key, a program that stops itself) is continued by the
  // wait, so it cannot hang the one waiting for it.
  bool continue_stopped = false;
};

struct ChildExit {
  pid_t pid = 0;
  int code = 0;    // exit status, or 128 + the signal that ended it
  int signal = 0;  // the signal that ended it, 0 when it exited
};

// The child could not be started: code() is the host's error; `pipes` tells a failure to
// make its pipes from the program's own failure to start (missing, not executable, a
// working directory that cannot be entered).
class ChildStartError : public std::system_error {
 public:
  ChildStartError(int err, const std::string& what, bool pipes)
      : std::system_error(err, std::generic_category(), what), pipes_(pipes) {}
  bool pipes() const { return pipes_; }

 private:
  bool pipes_;
};

// A started child. Dropping it closes the pipe ends it still holds; a child not waited
// for is left running (its owner ends it).
class ChildProcess {
 public:
  // Throws ChildStartError.
  static ChildProcess start(const ChildSpec& spec);
  // Runs the program in this process's place, keeping the process id, with the ChildSpec's
  // argv, environment, working directory and signals; the streams and the group stay
  // this process's own (the ChildSpec's are not looked at). Returns only by throwing
  // ChildStartError when it cannot be started; this process is then as it was.
  static void exec_in_place(const ChildSpec& spec);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  pid_t pid() const { return pid_; }
  // This process's ends of the pipes asked for (-1 for a stream that is not a pipe).
  int stdin_fd() const { return fds_[0]; }
  int stdout_fd() const { return fds_[1]; }
  int stderr_fd() const { return fds_[2]; }
  // Closes this process's end of a pipe (0, 1 or 2), e.g. to end the child's input.
  void close_stream(int stream);

  // Sends `sig` to the child, or to its whole group or session when it has one of its
  // own (so what it started gets it too).
  void signal(int sig) const;

  // The child's end when it has ended; nothing while it runs. Throws std::system_error
  // when the host has lost track of it.
  std::optional<ChildExit> poll();
  // Waits at most `timeout_ms` (-1: until it ends) for the child's end; nothing when the
  // time is up or a signal broke the wait. With `mask`, that is the signal mask during
  // the wait (as ppoll takes it), so a signal blocked otherwise can break it. Throws as
  // poll does.
  std::optional<ChildExit> wait(int timeout_ms = -1, const sigset_t* mask = nullptr);
  // Waits until the child ends, whatever signals come meanwhile.
  ChildExit wait_for_end();

 private:
  ChildProcess() = default;
  void release();

  pid_t pid_ = -1;
  int pidfd_ = -1;  // readable once the child ends; -1 where the host has none
  int fds_[3] = {-1, -1, -1};
  ChildGroup group_ = ChildGroup::Same;
  bool continue_stopped_ = false;
  bool ended_ = false;
};

}  // namespace kp
