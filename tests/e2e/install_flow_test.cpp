// The installer end to end on a new machine under kpdos: where the terminal's cursor
// stands at its questions, and a real kill (SIGKILL) of INSTALL once each of its copies
// has arrived in C:\KIVOPANE, followed by the next boot, which must end at the installer
// (and the installation then complete) or at the menu of a complete program directory.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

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
  // The video type and Enter at both questions.
  ::testing::AssertionResult answer_questions() {
    if (!wait_text(kVideoQuestion)) return ::testing::AssertionFailure() << video_->screen_text();
    kpdos_->send("3");
    if (!wait_text(kDriveQuestion)) return ::testing::AssertionFailure() << video_->screen_text();
    kpdos_->send("\r");
    if (!wait_text(kDirQuestion)) return ::testing::AssertionFailure() << video_->screen_text();
    kpdos_->send("\r");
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

// A SIGKILL of INSTALL once k files of the installation are in C:\KIVOPANE, for every k;
// the machine ends and boots again.
TEST_F(InstallFlowE2E, AKilledInstallationBootsIntoTheInstallerOrACompleteMenu) {
  // The whole installation once, to count its files.
  new_machine();
  boot();
  ASSERT_TRUE(answer_questions());
  ASSERT_TRUE(wait_text(kCompleted, 30000)) << video_->screen_text();
  ASSERT_TRUE(complete());
  const std::size_t files = program_dir().size();
  end_machine();

  int at_installer = 0, at_menu = 0;
  for (std::size_t k = 1; k <= files; ++k) {
    SCOPED_TRACE("killed with " + std::to_string(k) + " files in place");
    new_machine();
    // This boot runs INSTALL and stops after it, so what the kill left stays as it is.
    const fs::path autoexec = machine() / "drive_c" / "AUTOEXEC.BAT";
    std::ofstream(autoexec, std::ios::binary)
        << crlf_lines({"@ECHO OFF", "A:", "CD \\", "INSTALL", "ECHO INSTALL ENDED"});
    PtyProcess& p = boot();
    ASSERT_TRUE(answer_questions());
    pid_t killed = 0;
    std::size_t present = 0;
    // Watched closely: the kill follows the k-th file's arrival as soon as it is seen.
    const std::int64_t deadline = now_ms() + 30000;
    while (killed == 0 && now_ms() < deadline) {
      present = program_dir().size();
      if (present >= k) {
        for (pid_t pid : descendants_running(p.pid(), "install")) {
          ::kill(pid, SIGKILL);
          killed = pid;
        }
        if (killed == 0) break;  // INSTALL already ended
      }
      p.pump(0);
      ::usleep(500);
    }
    ASSERT_NE(killed, 0) << "INSTALL not found running with " << present << " files";
    EXPECT_TRUE(wait_text("INSTALL ENDED")) << video_->screen_text();
    end_machine();  // a copy INSTALL had started ends with it
    // What the next boot tests: KP.BAT goes to the menu, so the directory must then be
    // complete.
    const bool has_kp_bat = fs::exists(target() / "KP.BAT");
    if (has_kp_bat) {
      EXPECT_TRUE(complete());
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
  EXPECT_EQ(at_installer + at_menu, static_cast<int>(files));
  // A kill lands as soon as the watcher sees the k-th file, but on a busy machine INSTALL
  // may have copied on to KP.BAT by then; the installer's own tests stop it at each copy
  // exactly. Here most kills must still fall before the end.
  EXPECT_GE(at_installer, static_cast<int>(files) / 2);
}

}  // namespace
}  // namespace kp::e2e
