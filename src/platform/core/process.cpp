// Starting host programs for the machine: children waited for, programs started in this
// process's place, the program stubs, the boot token and the reset request.
#include "platform/core/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <system_error>
#include <utility>

#include "platform/core/child_process.h"
#include "platform/core/errors.h"
#include "platform/core/host_executable.h"
#include "platform/core/kernel_state.h"
#include "platform/core/machine_names.h"

extern char** environ;

namespace kp {
namespace fs = std::filesystem;

namespace {

// Single quotes for sh: every ' becomes '\''.
std::string sh_quote(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

DosError host_error(int err, const std::string& what) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
      return DosError(ErrorCode::FileNotFound, what);
    case EACCES:
    case EPERM:
      return DosError(ErrorCode::PermissionDenied, what);
    case ENOMEM:
    case E2BIG:
      return DosError(ErrorCode::OutOfMemory, what);
    default:
      return DosError(ErrorCode::DeviceIoError, what + ": " + std::strerror(err));
  }
}

// Ignores the terminal's interrupt and quit keys for as long as it lives, as a shell
// does while it waits for a child.
class IgnoreInterrupts {
 public:
  IgnoreInterrupts() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGINT, &ignore, &old_int_);
    ::sigaction(SIGQUIT, &ignore, &old_quit_);
  }
  ~IgnoreInterrupts() {
    ::sigaction(SIGINT, &old_int_, nullptr);
    ::sigaction(SIGQUIT, &old_quit_, nullptr);
  }
  IgnoreInterrupts(const IgnoreInterrupts&) = delete;
  IgnoreInterrupts& operator=(const IgnoreInterrupts&) = delete;

 private:
  struct sigaction old_int_ {};
  struct sigaction old_quit_ {};
};

// Blocks the reset signal for as long as it lives.
class BlockResetSignal {
 public:
  BlockResetSignal() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, kResetSignal);
    ::pthread_sigmask(SIG_BLOCK, &set, &previous_);
  }
  ~BlockResetSignal() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  BlockResetSignal(const BlockResetSignal&) = delete;
  BlockResetSignal& operator=(const BlockResetSignal&) = delete;
  // The mask from before, which the wait uses.
  const sigset_t& previous() const { return previous_; }

 private:
  sigset_t previous_{};
};

// "#!/bin/sh -e" -> {"/bin/sh", "-e"}: how the kernel would start a script, for a
// script that lacks the execute permission.
std::vector<std::string> script_interpreter(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  char buf[256];
  const ssize_t n = ::read(fd, buf, sizeof buf);
  ::close(fd);
  if (n < 3) return {};
  std::string_view line(buf, static_cast<std::size_t>(n));
  line = line.substr(2, line.find('\n') - 2);
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  std::size_t start = i;
  while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
  if (i > start) words.emplace_back(line.substr(start, i - start));
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  std::string_view rest = line.substr(i);
  while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t' || rest.back() == '\r'))
    rest.remove_suffix(1);
  if (!words.empty() && !rest.empty()) words.emplace_back(rest);
  return words;
}

// The target a stub execs: the single-quoted word after "exec " on its last line, with
// the shell's '\'' for a quote inside it. Nothing when that line has another form.
std::optional<std::string> stub_target(std::string_view text) {
  if (text.empty() || text.back() != '\n') return std::nullopt;
  text.remove_suffix(1);
  std::string_view line = text.substr(text.rfind('\n') + 1);
  if (!line.starts_with("exec '")) return std::nullopt;
  line.remove_prefix(5);
  std::string target;
  while (!line.empty() && line.front() == '\'') {
    const auto end = line.find('\'', 1);
    if (end == std::string_view::npos) return std::nullopt;
    target += line.substr(1, end - 1);
    line.remove_prefix(end + 1);
    if (!line.starts_with("\\'")) break;
    target += '\'';
    line.remove_prefix(2);
  }
  if (line != " \"$@\"") return std::nullopt;
  return target;
}

bool shell_variable_name(std::string_view name) {
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  for (char c : name) {
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

bool same_directory(const char* a, const char* b) {
  struct stat sa {
  }, sb{};
  return ::stat(a, &sa) == 0 && ::stat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// The physical path of a directory, as getcwd there gives it: the kernel's own name of an
// open descriptor of it (one look-up, where resolving the path is one per component).
// Nothing when the kernel's name is no plain path (a directory removed meanwhile).
std::optional<std::string> physical_directory(const std::string& dir) {
  std::string link = dir;
  int fd = -1;
  if (!dir.starts_with("/proc/self/fd/")) {
    fd = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    link = "/proc/self/fd/" + std::to_string(fd);
  }
  char buf[PATH_MAX];
  const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
  if (fd >= 0) ::close(fd);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buf || buf[0] != '/') return std::nullopt;
  std::string path(buf, static_cast<std::size_t>(n));
  if (path.ends_with(" (deleted)")) return std::nullopt;
  return path;
}

// Whether /bin/sh is dash, whose hand-on of the environment program_stub_child copies.
bool system_shell_is_dash() {
  static const bool dash = [] {
    std::error_code ec;
    return fs::canonical("/bin/sh", ec).filename() == "dash" && !ec;
  }();
  return dash;
}

// The environment dash passes to a program it execs, from the one it was started with.
std::vector<std::string> shell_exported_environment(const std::vector<std::string>& env,
                                                    const fs::path& cwd, pid_t parent) {
  std::vector<std::string> out;
  out.reserve(env.size() + 1);
  for (const std::string& entry : env) {
    const auto eq = entry.find('=');
    if (eq == std::string::npos) continue;
    const std::string_view name = std::string_view(entry).substr(0, eq);
    if (!shell_variable_name(name)) continue;
    // A repeated name keeps its last value.
    const auto same = std::find_if(out.begin(), out.end(), [&](const std::string& e) {
      return e.size() > name.size() && e[name.size()] == '=' && e.starts_with(name);
    });
    if (same != out.end()) out.erase(same);
    if (name == "IFS")
      out.emplace_back("IFS= \t\n");
    else if (name == "OPTIND")
      out.emplace_back("OPTIND=1");
    else if (name == "PPID")
      out.push_back("PPID=" + std::to_string(parent));
    else
      out.push_back(entry);
  }
  // PWD names the working directory: an inherited one that does (by any absolute path)
  // stays, anything else is replaced by the physical path.
  const std::string dir = cwd.empty() ? fs::current_path().string() : cwd.string();
  const auto pwd = std::find_if(out.begin(), out.end(),
                                [](const std::string& e) { return e.starts_with("PWD="); });
  const bool keep = pwd != out.end() && pwd->size() > 4 && (*pwd)[4] == '/' &&
                    same_directory(pwd->c_str() + 4, dir.c_str());
  if (!keep) {
    std::optional<std::string> physical = physical_directory(dir);
    if (!physical) {
      std::error_code ec;
      fs::path canonical = fs::canonical(dir, ec);
      if (!ec) physical = canonical.string();
    }
    if (physical) {
      if (pwd != out.end()) out.erase(pwd);
      out.push_back("PWD=" + *physical);
    }
  }
  return out;
}

// What is actually started for a child: a stub of ours starts its target directly (the
// stub would only exec it), a script without the execute permission runs through the
// interpreter its first line names. `parent` is the pid the stub's shell would have had
// as its parent.
ChildProgram started_child(const ChildProgram& given, pid_t parent) {
  std::optional<ChildProgram> direct = program_stub_child(given, parent);
  const bool resolved = direct.has_value();
  ChildProgram child = resolved ? ChildProgram(std::move(*direct)) : given;
  // A stub's target was just found executable; only another file may need its interpreter.
  if (!resolved && ::access(child.file.c_str(), X_OK) != 0 && errno == EACCES &&
      (child.head ? child.head->kind : host_executable_kind(child.file)) ==
          HostExecutable::Script) {
    // A script copied without its execute permission still runs, through the
    // interpreter its first line names.
    std::vector<std::string> interp = script_interpreter(child.file);
    if (!interp.empty()) {
      std::vector<std::string> full = interp;
      full.push_back(child.file.string());
      full.insert(full.end(), child.argv.begin() + (child.argv.empty() ? 0 : 1), child.argv.end());
      child.file = interp[0];
      child.argv = std::move(full);
    }
  }
  return child;
}

}  // namespace

namespace {

// The runner's description of a child of the machine: every signal at its default, none
// blocked, the streams and the group this process's own.
ChildSpec machine_child_spec(const ChildProgram& child) {
  ChildSpec spec;
  spec.file = child.file;
  spec.argv = child.argv;
  spec.env = child.env;
  spec.cwd = child.cwd;
  spec.cwd_fd = child.cwd_fd;
  spec.signals = ChildSignals::Defaults;
  return spec;
}

}  // namespace

void exec_child(const ChildProgram& given) {
  ChildProgram child = started_child(given, ::getppid());
  // A program of this very program file runs in this process, which lets go of everything
  // first, as the exec would (no new image is loaded and started up).
  if (has_in_place_starter() && is_own_program_file(child.file) &&
      ::access(child.file.c_str(), X_OK) == 0 &&
      (child.cwd_fd >= 0 ? ::fchdir(child.cwd_fd) == 0
                         : child.cwd.empty() || ::chdir(child.cwd.c_str()) == 0)) {
    std::fflush(nullptr);
    const InPlaceStarter start = take_in_place_starter();
    start(InPlaceStart{std::move(child.argv), std::move(child.env), std::move(child.file)});
    // A starter ends the process: what it let go of (the caller among it) is gone.
    std::terminate();
  }
  try {
    ChildProcess::exec_in_place(machine_child_spec(child));
  } catch (const ChildStartError& e) {
    throw host_error(e.code().value(), given.argv.empty() ? given.file.string() : given.argv[0]);
  }
}

ChildExit run_child(const ChildProgram& given, const std::function<bool()>& interrupted) {
  const ChildProgram child = started_child(given, ::getpid());
  ChildSpec spec = machine_child_spec(child);
  // A stopped child would hang the machine: it goes on running.
  spec.continue_stopped = true;

  IgnoreInterrupts ignore;
  // The reset signal stays blocked except inside the wait itself, so one that comes
  // between the start of the child and the wait is not missed.
  BlockResetSignal blocked;
  std::optional<ChildProcess> running;
  try {
    running.emplace(ChildProcess::start(spec));
  } catch (const ChildStartError& e) {
    throw host_error(e.code().value(), child.argv.empty() ? child.file.string() : child.argv[0]);
  }
  while (true) {
    if (interrupted && interrupted()) return ChildExit{running->pid(), -1};
    try {
      // Ends when the child does or a signal comes (with the reset signal unblocked).
      if (std::optional<ChildExit> exit = running->wait(-1, &blocked.previous())) return *exit;
    } catch (const std::system_error&) {
      return ChildExit{running->pid(), 255};
    }
  }
}

std::optional<std::string> read_small_file(const fs::path& file, std::size_t limit) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buf[1024];
  while (text.size() <= limit) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      if (n < 0) return std::nullopt;
      return text;
    }
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return std::nullopt;
}

std::string program_stub_text(const fs::path& host_program) {
  return std::string(kStubShebang) + "\n" + std::string(kStubMarker) +
         ": runs a built program of Kivo Pane\nexec " + sh_quote(host_program.string()) +
         " \"$@\"\n";
}

bool is_program_stub(std::string_view text) {
  const auto eol = text.find('\n');
  if (eol == std::string_view::npos || text.substr(0, eol) != kStubShebang) return false;
  return text.substr(eol + 1).starts_with(kStubMarker);
}

namespace {

// This process's boot token when it has the form of one (32 lower-case hex digits).
const char* own_boot_token() {
  const char* mine = std::getenv(kBootTokenVariable);
  if (mine == nullptr || std::strlen(mine) != 32) return nullptr;
  for (const char* c = mine; *c != '\0'; ++c)
    if (!((*c >= '0' && *c <= '9') || (*c >= 'a' && *c <= 'f'))) return nullptr;
  return mine;
}

}  // namespace

bool holds_boot_token(const MachinePaths& machine) {
  const char* mine = own_boot_token();
  if (mine == nullptr) return false;
  struct stat st {};
  return ::stat((machine.boot_tokens() / mine).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

MachinePaths process_machine_paths(const fs::path& dir, bool* holds_token) {
  MachinePaths paths{dir, {}};
  const char* mine = own_boot_token();
  const bool held = mine != nullptr && holds_boot_token(paths);
  if (holds_token != nullptr) *holds_token = held;
  if (!held) return paths;
  // The session's folder itself, never a link put in its place.
  const fs::path session = paths.sessions() / mine;
  struct stat st {};
  if (::lstat(session.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) paths.session = session;
  return paths;
}

std::optional<fs::path> program_stub_target(const fs::path& file, const HostProgramHead* head) {
  // The start of the file first: a program (an ELF file, a large one) is no stub, and only
  // a small file is read whole.
  HostProgramHead read;
  if (head == nullptr) {
    read = read_host_program_head(file, kMaxStubBytes);
    head = &read;
  }
  if (head->kind != HostExecutable::Script || !head->whole) return std::nullopt;
  const std::string* text = &head->text;
  if (!is_program_stub(*text)) return std::nullopt;
  const std::optional<std::string> target = stub_target(*text);
  // Only a stub exactly as we write it: anything edited runs through the shell.
  if (!target || program_stub_text(*target) != *text) return std::nullopt;
  struct stat st {};
  if (::stat(target->c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
      ::access(target->c_str(), X_OK) != 0)
    return std::nullopt;
  return fs::path(*target);
}

std::optional<ChildProgram> program_stub_child(const ChildProgram& child, pid_t parent) {
  const std::optional<fs::path> target =
      program_stub_target(child.file, child.head ? &*child.head : nullptr);
  if (!target) return std::nullopt;
  if (!system_shell_is_dash()) return std::nullopt;
  ChildProgram direct;
  direct.file = *target;
  direct.argv.push_back(target->string());
  if (!child.argv.empty())
    direct.argv.insert(direct.argv.end(), child.argv.begin() + 1, child.argv.end());
  direct.cwd = child.cwd;
  direct.cwd_fd = child.cwd_fd;
  const fs::path pwd_of =
      child.cwd_fd >= 0 ? fs::path("/proc/self/fd/" + std::to_string(child.cwd_fd)) : child.cwd;
  direct.env = shell_exported_environment(child.env, pwd_of, parent);
  return direct;
}

std::vector<std::string> machine_child_environment(const fs::path& machine_dir,
                                                   std::string_view encoded_dos_env) {
  std::vector<std::string> env;
  const std::string machine_prefix = std::string(kMachineVariable) + "=";
  const std::string dos_env_prefix = std::string(kDosEnvVariable) + "=";
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string_view entry(*e);
    if (entry.starts_with(machine_prefix) || entry.starts_with(dos_env_prefix)) continue;
    env.emplace_back(entry);
  }
  if (!machine_dir.empty()) env.push_back(machine_prefix + machine_dir.string());
  env.push_back(dos_env_prefix + std::string(encoded_dos_env));
  return env;
}

namespace {
InPlaceStarter& in_place_starter() {
  static InPlaceStarter starter;
  return starter;
}
}  // namespace

void set_in_place_starter(InPlaceStarter starter) {
  in_place_starter() = std::move(starter);
}

bool has_in_place_starter() {
  return static_cast<bool>(in_place_starter());
}

InPlaceStarter take_in_place_starter() {
  return std::exchange(in_place_starter(), InPlaceStarter{});
}

namespace {

// Closes every descriptor marked close-on-exec, as the exec would: those below the table's
// size that one poll finds open, else those the kernel lists in /proc/self/fd.
void close_exec_descriptors(const std::optional<OwnProcessStatus>& facts) {
  if (facts && facts->descriptor_table > 0) {
    std::vector<pollfd> table(static_cast<std::size_t>(facts->descriptor_table));
    for (std::size_t fd = 0; fd < table.size(); ++fd) table[fd] = {static_cast<int>(fd), 0, 0};
    if (::poll(table.data(), table.size(), 0) >= 0) {
      for (const pollfd& entry : table) {
        if ((entry.revents & POLLNVAL) != 0) continue;
        const int flags = ::fcntl(entry.fd, F_GETFD);
        if (flags >= 0 && (flags & FD_CLOEXEC) != 0) ::close(entry.fd);
      }
      return;
    }
  }
  const int dir = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  DIR* listing = ::fdopendir(dir);
  if (listing == nullptr) {
    ::close(dir);
    return;
  }
  std::vector<int> closing;
  while (const dirent* entry = ::readdir(listing)) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || fd == dir) continue;
    const int flags = ::fcntl(static_cast<int>(fd), F_GETFD);
    if (flags >= 0 && (flags & FD_CLOEXEC) != 0) closing.push_back(static_cast<int>(fd));
  }
  ::closedir(listing);
  for (const int fd : closing) ::close(fd);
}

}  // namespace

void run_in_place(InPlaceStart start, ProgramEntry entry) {
  // Whatever the program let go of by hand, no descriptor an exec would close stays open.
  const std::optional<OwnProcessStatus> facts = read_own_process_status();
  close_exec_descriptors(facts);
  // The process's name is the program file's, as after the exec.
  if (!start.file.empty()) ::prctl(PR_SET_NAME, start.file.filename().c_str());

  // The environment as the exec would have given it, for the life of the process.
  static std::vector<std::string> env_strings;
  static std::vector<char*> env_pointers;
  env_strings = std::move(start.env);
  env_pointers.clear();
  env_pointers.reserve(env_strings.size() + 1);
  for (std::string& entry_text : env_strings) env_pointers.push_back(entry_text.data());
  env_pointers.push_back(nullptr);
  environ = env_pointers.data();

  // Signals as the machine's programs start: every one at its default, none blocked, and
  // no alternate stack (an exec drops the one a terminal session set up). Only those the
  // kernel lists as ignored or caught are set, and SIGCHLD, whose flags count at its
  // default too; every signal when the list cannot be read.
  struct sigaction deflt {};
  deflt.sa_handler = SIG_DFL;
  sigemptyset(&deflt.sa_mask);
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig == SIGKILL || sig == SIGSTOP) continue;
    if (facts && sig != SIGCHLD && sig <= 64 &&
        ((facts->ignored_signals | facts->caught_signals) & (std::uint64_t{1} << (sig - 1))) == 0)
      continue;
    ::sigaction(sig, &deflt, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  ::pthread_sigmask(SIG_SETMASK, &none, nullptr);
  stack_t no_stack{};
  no_stack.ss_flags = SS_DISABLE;
  ::sigaltstack(&no_stack, nullptr);

  std::vector<char*> argv;
  argv.reserve(start.argv.size() + 1);
  for (std::string& arg : start.argv) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::exit(entry(static_cast<int>(start.argv.size()), argv.data()));
}

std::optional<RootLock> RootLock::acquire(const std::filesystem::path& lock_file) {
  const int fd = open_machine_file(lock_file);
  if (fd < 0) return std::nullopt;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  return RootLock(fd);
}

bool RootLock::held_by_other(const std::filesystem::path& lock_file) {
  // Never through a link, and never waiting on a FIFO put in the lock's place.
  const int fd = ::open(lock_file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  const bool free = ::flock(fd, LOCK_SH | LOCK_NB) == 0;
  ::close(fd);  // also drops the shared lock just taken
  return !free;
}

RootLock& RootLock::operator=(RootLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

RootLock::~RootLock() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {

ResetRequest send_request(KernelState& kernel, const std::filesystem::path& lock_file,
                          std::uint32_t request) {
  const pid_t root = kernel.root_pid;
  if (root <= 0 || !RootLock::held_by_other(lock_file)) return ResetRequest::NoRootProcess;
  kernel.reset_requested = request;
  ++kernel.reset_generation;
  if (::kill(root, kResetSignal) != 0) {
    kernel.reset_requested = 0;
    return ResetRequest::NoRootProcess;
  }
  return ResetRequest::Sent;
}

}  // namespace

ResetRequest request_virtual_reset(KernelState& kernel, const std::filesystem::path& lock_file) {
  return send_request(kernel, lock_file, kResetRequested);
}

ResetRequest request_machine_end(KernelState& kernel, const std::filesystem::path& lock_file) {
  return send_request(kernel, lock_file, kEndRequested);
}

}  // namespace kp
