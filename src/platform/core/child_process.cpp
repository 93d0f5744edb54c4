// Starting a child with its streams, group and signals set up, and waiting for it.
#include "platform/core/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

// Starts a program either as a child, through posix_spawn, or in place of this process, through
// exec, and follows a child until it is reaped. start() turns a ChildSpec into pipes, file actions
// and spawn attributes, and returns a ChildProcess owning the parent's pipe ends and, where
// available, a process descriptor. wait() loops around poll(), sleeping between looks, and
// wait_for_end() loops around wait(). Whichever of them collects the exit status sets ended_,
// after which the process id is no longer used. exec_in_place() has to apply the signal and
// directory settings to this very process, so it saves them and restores them when the exec fails.
extern char** environ;

namespace kp {
namespace {

// The result points into the given strings, which must stay alive and unchanged until the spawn or
// exec call is over. The closing null pointer is the end mark those calls look for.
std::vector<char*> c_strings(const std::vector<std::string>& strings) {
  std::vector<char*> out;
  out.reserve(strings.size() + 1);
  for (const auto& s : strings) out.push_back(const_cast<char*>(s.c_str()));
  out.push_back(nullptr);
  return out;
}

// Setting the descriptor to -1 makes a second call harmless; otherwise it could close an unrelated
// file that had since been given the same number.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// The signals this process ignores, bit n-1 for signal n: the kernel's own list (one
// read), else asked signal by signal.
std::uint64_t ignored_signals() {
  if (const std::optional<OwnProcessStatus> status = read_own_process_status())
    return status->ignored_signals;
  std::uint64_t mask = 0;
  for (int sig = 1; sig < NSIG && sig <= 64; ++sig) {
    struct sigaction now {};
    if (::sigaction(sig, nullptr, &now) == 0 && now.sa_handler == SIG_IGN)
      mask |= std::uint64_t{1} << (sig - 1);
  }
  return mask;
}

// Death by signal 9 gives signal 9 and code 137, as a shell reports it. Since an exit status may
// also be 137, only the signal field tells the two apart.
ChildExit exit_of(pid_t pid, int status) {
  ChildExit exit{pid, 0, 0};
  if (WIFEXITED(status)) {
    exit.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    exit.signal = WTERMSIG(status);
    exit.code = 128 + exit.signal;
  } else {
    exit.code = 255;
  }
  return exit;
}

// While it lives, SIGCHLD breaks a wait (a no-op handler without SA_RESTART), so a child
// that stops is seen at once and continued.
class WakeOnChildChange {
 public:
  // The handler is empty but must exist: an ignored SIGCHLD would not interrupt a wait, and the
  // kernel would then discard the exit status of ended children. The setting applies to the whole
  // process.
  WakeOnChildChange() {
    struct sigaction sa {};
    sa.sa_handler = [](int) {};
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // not SA_NOCLDSTOP: a stop wakes the wait too
    ::sigaction(SIGCHLD, &sa, &old_);
  }
  ~WakeOnChildChange() { ::sigaction(SIGCHLD, &old_, nullptr); }
  WakeOnChildChange(const WakeOnChildChange&) = delete;
  WakeOnChildChange& operator=(const WakeOnChildChange&) = delete;

 private:
  struct sigaction old_ {};
};

// Sets the signal mask for as long as it lives.
class MaskSignals {
 public:
  // Only the calling thread's mask changes.
  explicit MaskSignals(const sigset_t& mask) { ::pthread_sigmask(SIG_SETMASK, &mask, &old_); }
  ~MaskSignals() { ::pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  MaskSignals(const MaskSignals&) = delete;
  MaskSignals& operator=(const MaskSignals&) = delete;

 private:
  sigset_t old_{};
};

}  // namespace

// Reads the file in pieces until its end or until the buffer is full, keeping one byte for the
// terminator that strstr and strtoull need. A read error ends the loop like the end of the file; a
// field lost that way makes the result empty.
std::optional<OwnProcessStatus> read_own_process_status() {
  const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char buf[4096];
  std::size_t len = 0;
  while (len < sizeof buf - 1) {
    const ssize_t n = ::read(fd, buf + len, sizeof buf - 1 - len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    len += static_cast<std::size_t>(n);
  }
  ::close(fd);
  buf[len] = '\0';
  // The names begin with a newline so that they match only at the start of a line. The number must
  // run up to the end of its line, so a value cut off by the end of the buffer is refused. In the
  // signal lists, hexadecimal 1000 is bit 12, that is signal 13, SIGPIPE.
  const auto field = [&buf](const char* name, int base) -> std::optional<unsigned long long> {
    const char* at = std::strstr(buf, name);
    if (at == nullptr) return std::nullopt;
    at += std::strlen(name);
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(at, &end, base);
    if (end == at || errno != 0 || *end != '\n') return std::nullopt;
    return value;
  };
  const auto ignored = field("\nSigIgn:", 16), caught = field("\nSigCgt:", 16),
             table = field("\nFDSize:", 10);
  if (!ignored || !caught || !table || *table > (1U << 20)) return std::nullopt;
  return OwnProcessStatus{static_cast<std::uint64_t>(*ignored), static_cast<std::uint64_t>(*caught),
                          static_cast<int>(*table)};
}

// Both the pipe ends and the spawn settings are prepared before the child exists, so a failure up
// to the spawn call leaves no process behind.
ChildProcess ChildProcess::start(const ChildSpec& spec) {
  ChildProcess child;
  child.group_ = spec.group;
  child.continue_stopped_ = spec.continue_stopped;
  const ChildStream* streams[3] = {&spec.in, &spec.out, &spec.err};
  int child_ends[3] = {-1, -1, -1};
  const auto close_child_ends = [&] {
    for (int& fd : child_ends) close_fd(fd);
  };
  for (int i = 0; i < 3; ++i) {
    if (streams[i]->kind != ChildStream::Kind::Pipe) continue;
    int p[2];
    // Close-on-exec keeps both ends out of other programs started meanwhile. The copies that dup2
    // makes on 0, 1 and 2 do not carry the flag, so the child keeps those.
    if (::pipe2(p, O_CLOEXEC) != 0) {
      // Saved first, because closing descriptors may change errno. The throw destroys `child`,
      // which closes this process's ends of the pipes already made; the child's ends are plain
      // integers and need the explicit call.
      const int err = errno;
      close_child_ends();
      throw ChildStartError(err, "pipe", true);
    }
    // The child reads its input from the pipe and writes its output into one.
    child_ends[i] = i == 0 ? p[0] : p[1];
    child.fds_[i] = i == 0 ? p[1] : p[0];
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int i = 0; i < 3; ++i) {
    switch (streams[i]->kind) {
      case ChildStream::Kind::Inherit:
        break;
      case ChildStream::Kind::Null:
        posix_spawn_file_actions_addopen(&actions, i, "/dev/null", i == 0 ? O_RDONLY : O_WRONLY, 0);
        break;
      case ChildStream::Kind::Pipe:
        posix_spawn_file_actions_adddup2(&actions, child_ends[i], i);
        break;
      case ChildStream::Kind::Fd:
        posix_spawn_file_actions_adddup2(&actions, streams[i]->fd, i);
        break;
      case ChildStream::Kind::Output:
        // Standard output is in place by now: the actions run in order.
        if (i == 2) posix_spawn_file_actions_adddup2(&actions, 1, 2);
        break;
    }
  }
  // The descriptor takes precedence over the path. The change happens in the child alone, so this
  // process's working directory is untouched.
  if (spec.cwd_fd >= 0)
    posix_spawn_file_actions_addfchdir_np(&actions, spec.cwd_fd);
  else if (!spec.cwd.empty())
    posix_spawn_file_actions_addchdir_np(&actions, spec.cwd.c_str());

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  short flags = POSIX_SPAWN_SETSIGDEF;
  sigset_t defaults;
  if (spec.signals == ChildSignals::Defaults) {
    sigset_t none;
    sigfillset(&defaults);
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    flags |= POSIX_SPAWN_SETSIGMASK;
  } else {
    // Only SIGPIPE is reset here, and without POSIX_SPAWN_SETSIGMASK the child inherits the
    // calling thread's mask.
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
  }
  posix_spawnattr_setsigdefault(&attr, &defaults);
  if (spec.group == ChildGroup::OwnGroup) {
    // Group 0 means a new group numbered like the child's own process id. A new session also gets
    // such a group, which is why signal() can address either as -pid_.
    posix_spawnattr_setpgroup(&attr, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  } else if (spec.group == ChildGroup::OwnSession) {
    flags |= POSIX_SPAWN_SETSID;
  }
  posix_spawnattr_setflags(&attr, flags);

  std::vector<char*> argv = c_strings(spec.argv);
  std::vector<char*> envp;
  // An environment that is given but empty starts the child with no variables at all; only an
  // absent one falls back to this process's.
  if (spec.env) envp = c_strings(*spec.env);
  char* const* env = spec.env ? envp.data() : environ;
  pid_t pid = -1;
  // These calls return the error number instead of setting errno.
  const int err = spec.search_path
                      ? ::posix_spawnp(&pid, spec.file.c_str(), &actions, &attr, argv.data(), env)
                      : ::posix_spawn(&pid, spec.file.c_str(), &actions, &attr, argv.data(), env);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // Needed on success too: while this process held the write end of an output pipe, reading from
  // that pipe would never reach its end.
  close_child_ends();
  if (err != 0)
    throw ChildStartError(err, spec.argv.empty() ? spec.file.string() : spec.argv[0], false);
  child.pid_ = pid;
  // On failure the call yields -1, and wait() then falls back to waitpid and short sleeps.
  child.pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  return child;
}

void ChildProcess::exec_in_place(const ChildSpec& spec) {
  std::vector<char*> argv = c_strings(spec.argv);
  std::vector<char*> envp;
  if (spec.env) envp = c_strings(*spec.env);
  char* const* env = spec.env ? envp.data() : environ;
  // The signals as start() would leave them in a child; put back when the program
  // cannot start. The exec itself puts every caught signal back to its default; only an
  // ignored one stays ignored, so only those are changed here.
  struct sigaction deflt {};
  deflt.sa_handler = SIG_DFL;
  sigemptyset(&deflt.sa_mask);
  const std::uint64_t ignored = ignored_signals();
  struct sigaction saved[NSIG] = {};
  bool changed[NSIG] = {};
  for (int sig = 1; sig < NSIG && sig <= 64; ++sig) {
    // For example, with SIGHUP and SIGPIPE both ignored, KeepIgnored resets SIGPIPE alone, while
    // Defaults resets both.
    if ((ignored & (std::uint64_t{1} << (sig - 1))) == 0) continue;
    const bool keep = spec.signals == ChildSignals::KeepIgnored && sig != SIGPIPE;
    if (keep || ::sigaction(sig, &deflt, &saved[sig]) != 0) continue;
    changed[sig] = true;
  }
  sigset_t previous;
  ::pthread_sigmask(SIG_SETMASK, nullptr, &previous);
  if (spec.signals == ChildSignals::Defaults) {
    sigset_t none;
    sigemptyset(&none);
    ::pthread_sigmask(SIG_SETMASK, &none, nullptr);
  }
  // An open descriptor leads back to the old directory even if it is renamed meanwhile;
  // close-on-exec keeps it from the new program.
  const int here = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int err = 0;
  const bool entered = spec.cwd_fd >= 0 ? ::fchdir(spec.cwd_fd) == 0
                                        : spec.cwd.empty() || ::chdir(spec.cwd.c_str()) == 0;
  if (entered) {
    if (spec.search_path)
      ::execvpe(spec.file.c_str(), argv.data(), env);
    else
      ::execve(spec.file.c_str(), argv.data(), env);
    // Reached only when the exec failed, since a successful one does not return. The error is
    // taken before the clean-up calls below can overwrite errno.
    err = errno;
    if (here >= 0 && ::fchdir(here) != 0) {
      // The old directory is gone; the error below is what matters.
    }
  } else {
    err = errno;
  }
  if (here >= 0) ::close(here);
  // Only changed slots hold a saved action. The others are zeroed, and installing one would reset
  // that signal to its default.
  for (int sig = 1; sig < NSIG; ++sig)
    if (changed[sig]) ::sigaction(sig, &saved[sig], nullptr);
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  throw ChildStartError(err, spec.argv.empty() ? spec.file.string() : spec.argv[0], false);
}

// The member initialisers have already set the descriptors to -1, so the release() inside the
// assignment finds nothing to close.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept {
  *this = std::move(other);
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  // Without this check, release() would close the very descriptors that are about to be kept.
  if (this == &other) return *this;
  release();
  // The source is left with -1 throughout, so its destructor closes nothing and its signal() sends
  // nothing.
  pid_ = std::exchange(other.pid_, -1);
  pidfd_ = std::exchange(other.pidfd_, -1);
  for (int i = 0; i < 3; ++i) fds_[i] = std::exchange(other.fds_[i], -1);
  group_ = other.group_;
  continue_stopped_ = other.continue_stopped_;
  ended_ = other.ended_;
  return *this;
}

ChildProcess::~ChildProcess() {
  release();
}

void ChildProcess::release() {
  for (int& fd : fds_) close_fd(fd);
  close_fd(pidfd_);
}

void ChildProcess::close_stream(int stream) {
  if (stream >= 0 && stream < 3) close_fd(fds_[stream]);
}

void ChildProcess::signal(int sig) const {
  // Once the child is reaped, its number may belong to another process. A pid of -1 must not get
  // through either, as kill would take it to mean every process it may signal.
  if (pid_ <= 0 || ended_) return;
  ::kill(group_ == ChildGroup::Same ? pid_ : -pid_, sig);
}

std::optional<ChildExit> ChildProcess::poll() {
  // The status can be collected only once, so a further call fails with the error waitpid itself
  // gives for a child already reaped.
  if (ended_) throw std::system_error(ECHILD, std::generic_category(), "waitpid");
  int status = 0;
  pid_t done = 0;
  while ((done = ::waitpid(pid_, &status, WNOHANG | (continue_stopped_ ? WUNTRACED : 0))) < 0 &&
         errno == EINTR) {
  }
  if (done < 0) throw std::system_error(errno, std::generic_category(), "waitpid");
  if (done == 0) return std::nullopt;
  // A stop is reported only because WUNTRACED was asked for. The child has not ended, so the
  // caller gets the same answer as for a running one.
  if (WIFSTOPPED(status)) {
    // Stopped: go on running.
    ::kill(pid_, SIGCONT);
    return std::nullopt;
  }
  ended_ = true;
  return exit_of(pid_, status);
}

// An empty result stands for both a timeout and an interruption; the caller must tell them apart
// itself. A timeout of 0 looks once and does not sleep.
std::optional<ChildExit> ChildProcess::wait(int timeout_ms, const sigset_t* mask) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
  // Part milliseconds are cut off, so 0.9 ms left counts as time up. The steady clock keeps the
  // deadline independent of changes to the system time.
  const auto left_ms = [&]() -> int {
    if (timeout_ms < 0) return -1;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
  };
  sigset_t wait_mask;
  if (mask)
    wait_mask = *mask;
  else
    ::pthread_sigmask(SIG_SETMASK, nullptr, &wait_mask);
  // A child that may stop wakes the wait with SIGCHLD, which is held back while the child
  // is looked at and let through only during the wait, so a stop between the two is not
  // missed.
  std::optional<WakeOnChildChange> wake;
  // Declared after `wake` so that it is destroyed first: a SIGCHLD still pending then meets the
  // empty handler, not the restored one.
  std::optional<MaskSignals> hold;
  if (continue_stopped_) {
    sigset_t held;
    ::pthread_sigmask(SIG_SETMASK, nullptr, &held);
    sigaddset(&held, SIGCHLD);
    hold.emplace(held);
    wake.emplace();
    sigdelset(&wait_mask, SIGCHLD);
  }
  while (true) {
    // The child is looked at before the time is checked, so an end that coincides with the
    // deadline is still returned.
    if (std::optional<ChildExit> exit = poll()) return exit;
    const int left = left_ms();
    if (left == 0) return std::nullopt;
    if (pidfd_ >= 0) {
      pollfd pfd{pidfd_, POLLIN, 0};
      // 2500 ms becomes 2 s and 500000000 ns.
      timespec ts{left / 1000, (left % 1000) * 1000000L};
      const int ready = ::ppoll(&pfd, 1, left < 0 ? nullptr : &ts, &wait_mask);
      // A stopped child's SIGCHLD also ends the wait here, before the child is continued; that
      // happens in the caller's next wait() or poll().
      if (ready < 0 && errno == EINTR) return std::nullopt;
      if (ready < 0) throw std::system_error(errno, std::generic_category(), "ppoll");
      continue;
    }
    // Without a process descriptor: a plain waitpid, or short sleeps for a timeout.
    const MaskSignals during(wait_mask);
    if (left < 0) {
      int status = 0;
      const pid_t done = ::waitpid(pid_, &status, continue_stopped_ ? WUNTRACED : 0);
      if (done < 0 && errno == EINTR) return std::nullopt;
      if (done < 0) throw std::system_error(errno, std::generic_category(), "waitpid");
      if (WIFSTOPPED(status)) {
        ::kill(pid_, SIGCONT);
        continue;
      }
      ended_ = true;
      return exit_of(pid_, status);
    }
    // Steps of at most 10 ms bound how late the end is noticed, and the last one is shortened to
    // the time left.
    const int step_ms = std::min(left, 10);
    timespec ts{0, step_ms * 1000000L};
    if (::nanosleep(&ts, nullptr) != 0 && errno == EINTR) return std::nullopt;
  }
}

// Without a timeout, an empty result can only mean an interruption, so waiting again is right.
// Errors from wait() pass through.
ChildExit ChildProcess::wait_for_end() {
  while (true)
    if (std::optional<ChildExit> exit = wait()) return *exit;
}

}  // namespace kp
