// The installer end to end on a new machine under kpdos: where the terminal's cursor
// stands at its questions, and a real kill (SIGKILL) of INSTALL at each program it starts
// (the probe, every COPY into C:\KIVOPANE) and at its closing screen, followed by the next
// boot, which must end at the installer (and the installation then complete) or at the
// menu of a complete program directory.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "dist/program_dir.h"
#include "e2e/pty_harness.h"
#include "kpdos/machine.h"
#include "test_support.h"

namespace kp::e2e {
namespace {
using test::slurp;

constexpr char kVideoQuestion[] = "Enter Video Type (1-7)";
constexpr char kDriveQuestion[] = "Enter DRIVE Where Kivo Pane is to be Installed [C]:";
constexpr char kDirQuestion[] = "Enter Subdirectory Name [KIVOPANE]:";
constexpr char kCompleted[] = "INSTALLATION COMPLETED";
constexpr char kMenu[] = "B> DIRECTORY LISTING";

// The parent of a process, or 0.
pid_t parent_of(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const auto close = line.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(line.substr(close + 2));
  char state = 0;
  pid_t ppid = 0;
  rest >> state >> ppid;
  return ppid;
}

// The processes running `program` that descend from `root`.
// The name a process was started under: the last part of its argv[0].
std::string started_as(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::string argv0;
  std::getline(in, argv0, '\0');
  return fs::path(argv0).filename().string();
}

// The descendants of `root` running the built program `name`: the machine's programs are
// one program file acting by the name it was started under, so both must match.
std::vector<pid_t> descendants_running(pid_t root, const std::string& name) {
  std::vector<pid_t> out;
  std::error_code ec;
  const fs::path program = fs::canonical(build_bin() / name, ec);
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    const std::string entry = e.path().filename().string();
    if (entry.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(entry);
    std::error_code link_ec;
    if (fs::read_symlink(e.path() / "exe", link_ec) != program) continue;
    if (started_as(pid) != name) continue;
    for (pid_t p = parent_of(pid); p > 1; p = parent_of(p))
      if (p == root) {
        out.push_back(pid);
        break;
      }
  }
  return out;
}

// A process held, traced, at each program it starts: the started program stands still
// before its first instruction and the process waits for it. Every other stop (a signal
// to the process) goes on at once with its signal.
class ProgramStarts {
 public:
  explicit ProgramStarts(pid_t pid) : pid_(pid) {
    // The tracer learns of each stop by SIGCHLD, held for wait_stop.
    sigset_t chld;
    sigemptyset(&chld);
    sigaddset(&chld, SIGCHLD);
    ::pthread_sigmask(SIG_BLOCK, &chld, &old_mask_);
    attached_ = ::ptrace(PTRACE_SEIZE, pid, nullptr,
                         PTRACE_O_TRACEFORK | PTRACE_O_TRACEVFORK | PTRACE_O_EXITKILL) == 0;
    if (!attached_) error_ = errno;
    ended_ = !attached_;
  }
  ~ProgramStarts() {
    kill();
    ::pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
  }
  ProgramStarts(const ProgramStarts&) = delete;
  ProgramStarts& operator=(const ProgramStarts&) = delete;

  bool attached() const { return attached_; }
  // Why the attach failed.
  int error() const { return error_; }
  bool ended() const { return ended_; }

  // Waits at most `ms` for the next stop (or end) of a child or tracee.
  void wait_stop(int ms) const {
    sigset_t chld;
    sigemptyset(&chld);
    sigaddset(&chld, SIGCHLD);
    const timespec timeout{0, ms * 1000000L};
    ::sigtimedwait(&chld, nullptr, &timeout);
  }

  // Whether the process now stands at a program start; looks without waiting.
  bool at_start() {
    if (started_ != 0) return true;
    int status = 0;
    while (!ended_ && ::waitpid(pid_, &status, __WALL | WNOHANG) == pid_) {
      if (!WIFSTOPPED(status)) {
        ended_ = true;
        break;
      }
      const int event = status >> 16;
      if (event == PTRACE_EVENT_FORK || event == PTRACE_EVENT_VFORK) {
        unsigned long child = 0;
        ::ptrace(PTRACE_GETEVENTMSG, pid_, nullptr, &child);
        started_ = static_cast<pid_t>(child);
        int child_status = 0;
        ::waitpid(started_, &child_status, __WALL);  // its first stop, before it runs
        return true;
      }
      if (event == PTRACE_EVENT_STOP)
        ::ptrace(PTRACE_LISTEN, pid_, nullptr, nullptr);  // a stop signal: stopped as untraced
      else
        ::ptrace(PTRACE_CONT, pid_, nullptr, WSTOPSIG(status));
    }
    return false;
  }
  // The process and the program it started go on.
  void go_on() {
    ::ptrace(PTRACE_DETACH, started_, nullptr, nullptr);
    started_ = 0;
    ::ptrace(PTRACE_CONT, pid_, nullptr, nullptr);
  }
  // SIGKILL for the process (and the program it started, which has not run yet).
  void kill() {
    if (started_ != 0) {
      ::kill(started_, SIGKILL);
      int status = 0;
      ::waitpid(started_, &status, __WALL);
      started_ = 0;
    }
    if (ended_) return;
    ::kill(pid_, SIGKILL);
    // Its parent learns of the end once the tracer has.
    int status = 0;
    while (::waitpid(pid_, &status, __WALL) == pid_ && WIFSTOPPED(status)) {
    }
    ended_ = true;
  }

 private:
  pid_t pid_;
  pid_t started_ = 0;
  bool attached_ = false;
  bool ended_ = false;
  int error_ = 0;
  sigset_t old_mask_{};
};

class InstallFlowE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* program : {"kivopane", "install", "kpdos"})
      if (!fs::exists(build_bin() / program)) GTEST_SKIP() << program << " is not built";
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    tmp_ = fs::temp_directory_path() /
           ("kp_e2e_" + std::to_string(::getpid()) + "_InstallFlow_" + test->name());
    fs::remove_all(tmp_);
    write_ready_program_dir(tmp_ / "ready", build_bin());
    for (const auto& e : fs::directory_iterator(tmp_ / "ready" / "KIVOPANE"))
      ready_[e.path().filename().string()] = slurp(e.path());
  }
  void TearDown() override {
    end_machine();
    if (!tmp_.empty()) fs::remove_all(tmp_);
  }

  // A new machine, as the first start of kpdos makes it: the distribution on A:.
  void new_machine() {
    end_machine();
    fs::remove_all(machine());
    prepare_machine(machine(), build_bin(), {}, write_distribution);
  }
  fs::path machine() const { return tmp_ / "machine"; }
  fs::path target() const { return machine() / "drive_c" / "KIVOPANE"; }

  PtyProcess& boot() {
    end_machine();
    kpdos_ = std::make_unique<PtyProcess>(build_bin() / "kpdos",
                                          std::vector<std::string>{"--machine", machine().string()},
                                          std::vector<std::string>{"KPDOS_MACHINE="});
    video_ = std::make_unique<VideoReader>(machine() / "video.mem");
    EXPECT_TRUE(kpdos_->started());
    return *kpdos_;
  }
  // The machine ends as SIGTERM ends it: every process of it with the root.
  void end_machine() {
    if (!kpdos_) return;
    if (!kpdos_->exited()) {
      ::kill(kpdos_->pid(), SIGTERM);
      kpdos_->wait_exit(5000);
    }
    kpdos_.reset();
    video_.reset();
  }
  bool wait_text(std::string_view text, int timeout_ms = PtyProcess::kDefaultTimeoutMs) {
    return kpdos_->wait_until([&] { return video_->find_row(text) != 0; }, timeout_ms);
  }
  // The video type and Enter at both questions (at the directory question only when
  // `last_enter`).
  ::testing::AssertionResult answer_questions(bool last_enter = true) {
    if (!wait_text(kVideoQuestion)) return ::testing::AssertionFailure() << video_->screen_text();
    kpdos_->send("3");
    if (!wait_text(kDriveQuestion)) return ::testing::AssertionFailure() << video_->screen_text();
    kpdos_->send("\r");
    if (!wait_text(kDirQuestion)) return ::testing::AssertionFailure() << video_->screen_text();
    if (last_enter) kpdos_->send("\r");
    return ::testing::AssertionSuccess();
  }
  // The plain files DOS sees in the program directory.
  std::map<std::string, std::string> program_dir() {
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(target(), ec))
      if (e.is_regular_file() && e.path().filename().string()[0] != '.')
        out[e.path().filename().string()] = slurp(e.path());
    return out;
  }
  // The program directory as an installation with the defaults leaves it (the drive list
  // is this machine's own scan).
  ::testing::AssertionResult complete() {
    auto got = program_dir();
    got.erase("DRIVES.KP");
    auto want = ready_;
    want.erase("DRIVES.KP");
    std::string missing, extra, differing;
    for (const auto& [name, bytes] : want)
      if (!got.count(name))
        missing += name + " ";
      else if (got[name] != bytes)
        differing += name + " ";
    for (const auto& [name, bytes] : got)
      if (!want.count(name)) extra += name + " ";
    if (missing.empty() && extra.empty() && differing.empty() && fs::exists(target() / "DRIVES.KP"))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "missing: " << missing << " extra: " << extra << " differing: " << differing;
  }

  fs::path tmp_;
  std::map<std::string, std::string> ready_;
  std::unique_ptr<PtyProcess> kpdos_;
  std::unique_ptr<VideoReader> video_;
};

// The terminal's cursor stands where each answer goes, shown: after the one-key
// questions' text, at the directory answer's column (as video.mem's copy of what the
// terminal shows has it).
TEST_F(InstallFlowE2E, TheTerminalCursorStandsAfterEachQuestion) {
  new_machine();
  PtyProcess& p = boot();
  struct Where {
    const char* question;
    const char* key;
    int row, col;
  } questions[] = {
      {kVideoQuestion, "3", 17, 51},
      {kDriveQuestion, "\r", 10, 63},
      {kDirQuestion, "\x1b[21~", 10, 48},  // F10 leaves the installer there
  };
  for (const Where& w : questions) {
    ASSERT_TRUE(wait_text(w.question)) << video_->screen_text() << p.output();
    // What the terminal shows once the installer waits for the key.
    const bool there = p.wait_until([&] {
      const VideoState* vs = video_->state();
      return vs && vs->shown_cursor_row == w.row && vs->shown_cursor_col == w.col &&
             vs->shown_cursor_visible != 0;
    });
    const VideoState* vs = video_->state();
    EXPECT_TRUE(there) << w.question << ": cursor at " << int(vs->shown_cursor_row) << ","
                       << int(vs->shown_cursor_col) << " shown " << int(vs->shown_cursor_visible);
    // And the terminal was last told to show its cursor, not to hide it.
    const std::string& out = p.output();
    const auto hidden = out.rfind("\x1b[?25l");
    EXPECT_TRUE(hidden == std::string::npos || out.rfind("\x1b[?25h") > hidden) << w.question;
    p.send(w.key);
  }
}

// A SIGKILL of INSTALL at each program it starts (the probe, every COPY), before that
// program runs, and at its closing screen; the machine ends and boots again. INSTALL is
// held at each start, so every kill lands at exactly its step however busy the machine.
TEST_F(InstallFlowE2E, AKilledInstallationBootsIntoTheInstallerOrACompleteMenu) {
  int at_installer = 0, at_menu = 0;
  std::size_t files = 0;  // of the directory the closing screen leaves
  bool ended = false;
  for (int k = 1; !ended && k <= 100; ++k) {
    SCOPED_TRACE("killed at program start " + std::to_string(k));
    new_machine();
    // This boot runs INSTALL and stops after it, so what the kill left stays as it is.
    const fs::path autoexec = machine() / "drive_c" / "AUTOEXEC.BAT";
    std::ofstream(autoexec, std::ios::binary)
        << crlf_lines({"@ECHO OFF", "A:", "CD \\", "INSTALL", "ECHO INSTALL ENDED"});
    PtyProcess& p = boot();
    ASSERT_TRUE(answer_questions(/*last_enter=*/false));
    const std::vector<pid_t> install = descendants_running(p.pid(), "install");
    ASSERT_EQ(install.size(), 1u);
    ProgramStarts starts(install[0]);
    // A machine that forbids tracing one's own descendants (a container's policy) cannot
    // hold INSTALL at a step; the installer's own tests stop at each copy in process.
    if (!starts.attached() && (starts.error() == EPERM || starts.error() == ENOSYS))
      GTEST_SKIP() << "tracing INSTALL is not allowed here: " << std::strerror(starts.error());
    ASSERT_TRUE(starts.attached()) << std::strerror(starts.error());
    p.send("\r");
    int started = 0;
    bool held = false;
    for (const std::int64_t deadline = now_ms() + 30000; !held && !ended && now_ms() < deadline;
         starts.wait_stop(2)) {
      p.pump(0);
      if (starts.at_start()) {
        if (++started == k)
          held = true;
        else
          starts.go_on();
      } else {
        ended = video_->find_row(kCompleted) != 0;
      }
    }
    ASSERT_TRUE((held || ended) && !starts.ended()) << video_->screen_text();
    starts.kill();
    EXPECT_TRUE(wait_text("INSTALL ENDED")) << video_->screen_text();
    end_machine();
    // KP.BAT, which sends the next boot to the menu, arrives last: only the closing screen
    // has it, and then the directory is complete.
    const bool has_kp_bat = fs::exists(target() / "KP.BAT");
    EXPECT_EQ(has_kp_bat, ended);
    if (has_kp_bat) {
      EXPECT_TRUE(complete());
      files = program_dir().size();
    }

    std::ofstream(autoexec, std::ios::binary) << default_autoexec_bat();
    boot();
    if (has_kp_bat) {
      ++at_menu;
      EXPECT_TRUE(wait_text(kMenu)) << video_->screen_text();
      continue;
    }
    ++at_installer;
    // The installer again, which finishes the installation of its own without asking.
    ASSERT_TRUE(answer_questions());
    ASSERT_TRUE(wait_text(kCompleted, 30000)) << video_->screen_text();
    EXPECT_EQ(video_->find_row("Overwrite?"), 0);
    EXPECT_TRUE(complete());
    kpdos_->send("x");
    EXPECT_TRUE(wait_text(kMenu)) << video_->screen_text();
  }
  RecordProperty("kills_at_installer", at_installer);
  RecordProperty("kills_at_menu", at_menu);
  EXPECT_TRUE(ended);
  EXPECT_EQ(at_menu, 1);
  // A start for each file of the finished directory: the probe (INSTALL writes its X87.DAT
  // there itself) and a COPY for every other file.
  EXPECT_EQ(at_installer, static_cast<int>(files));
}

}  // namespace
}  // namespace kp::e2e
