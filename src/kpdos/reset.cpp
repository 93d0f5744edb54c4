// The virtual reset: the root's signal flag, ending the machine's processes, the
// requester's side, and the lock that tells a live root from a stale process id.
#include "kpdos/reset.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/core/machine_names.h"

namespace kp {

namespace {

volatile std::sig_atomic_t g_reset_signalled = 0;

volatile std::sig_atomic_t g_end_signal = 0;

extern "C" void on_reset_signal(int) {
  g_reset_signalled = 1;
}

extern "C" void on_end_signal(int sig) {
  g_end_signal = sig;
}

struct ProcessEntry {
  pid_t parent = 0;
  bool zombie = false;
};

// pid -> parent and state of every process.
std::map<pid_t, ProcessEntry> process_table() {
  std::map<pid_t, ProcessEntry> table;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return table;
  while (dirent* d = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(d->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    pid_t parent = 0;
    char state = 0;
    if (!read_process_stat(static_cast<pid_t>(pid), parent, state)) continue;
    table[static_cast<pid_t>(pid)] = {parent, state == 'Z' || state == 'X'};
  }
  ::closedir(proc);
  return table;
}

void reap_children() {
  int status = 0;
  while (::waitpid(-1, &status, WNOHANG) > 0) {
  }
}

}  // namespace

bool read_process_stat(pid_t pid, pid_t& parent, char& state) {
  const std::string file = "/proc/" + std::to_string(pid) + "/stat";
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[512];
  const ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) return false;
  buf[n] = '\0';
  const char* close_paren = std::strrchr(buf, ')');
  int read_parent = 0;
  if (close_paren == nullptr || std::sscanf(close_paren + 1, " %c %d", &state, &read_parent) != 2)
    return false;
  parent = static_cast<pid_t>(read_parent);
  return true;
}

void install_reset_handler() {
  struct sigaction sa {};
  sa.sa_handler = on_reset_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a wait for a child or a key returns with EINTR
  ::sigaction(kResetSignal, &sa, nullptr);
}

bool take_reset_signal() {
  const bool was = g_reset_signalled != 0;
  g_reset_signalled = 0;
  return was;
}

bool reset_signalled() {
  return g_reset_signalled != 0;
}

void become_machine_root() {
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  struct sigaction sa {};
  sa.sa_handler = on_end_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a wait for a child or a key returns with EINTR
  for (int sig : {SIGTERM, SIGHUP}) {
    struct sigaction old {};
    // A signal the parent set to be ignored (nohup) stays ignored.
    if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    ::sigaction(sig, &sa, nullptr);
  }
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (int sig : {SIGTSTP, SIGTTIN, SIGTTOU}) ::sigaction(sig, &ignore, nullptr);
}

int end_signal() {
  return g_end_signal;
}

std::vector<pid_t> descendant_processes(pid_t root) {
  const auto table = process_table();
  std::vector<pid_t> found;
  std::vector<pid_t> parents{root};
  // Breadth first over the parent links; the table is small (one user's processes).
  for (std::size_t i = 0; i < parents.size(); ++i) {
    for (const auto& [pid, entry] : table) {
      if (entry.parent != parents[i] || pid == root) continue;
      parents.push_back(pid);
      if (!entry.zombie) found.push_back(pid);
    }
  }
  return found;
}

int end_descendant_processes() {
  const pid_t self = ::getpid();
  int ended = 0;
  // A process may start another while the table is read, so go round until none is
  // left; the rounds are bounded so a process that cannot be killed does not hang us.
  for (int round = 0; round < 100; ++round) {
    const std::vector<pid_t> pids = descendant_processes(self);
    if (pids.empty()) break;
    for (pid_t pid : pids)
      if (::kill(pid, SIGKILL) == 0) ++ended;
    reap_children();
    ::usleep(1000);
    reap_children();
  }
  reap_children();
  return ended;
}

void reset_machine_state(KernelState& kernel, VideoState& video) {
  kernel.reset_requested = 0;
  kernel.current_drive = 'C';
  for (auto& dir : kernel.current_dir) {
    std::memset(dir, 0, sizeof dir);
    dir[0] = '\\';
  }
  reset_video_state(video);
}

}  // namespace kp
