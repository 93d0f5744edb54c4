// The built kivopane as a process: refused outside a machine without touching the
// terminal, and under kpdos on a pseudo-terminal the whole start-up and exit (the stand-in
// menu chooses the exit line), or the installer started in its place.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kpdos/machine.h"
#include "platform/core/video_memory.h"
#include "shell_fixture.h"

namespace kp {
namespace {

namespace fs = std::filesystem;
using test::le16;
using test::pad;

fs::path build_bin() {
  const char* bin = std::getenv("KP_BUILD_BIN");
  return bin ? fs::path(bin) : fs::path{};
}

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs a program with pipes for its standard streams (so not on a terminal).
Result run_piped(const std::vector<std::string>& argv, bool keep_machine_variable) {
  int out[2], err[2];
  EXPECT_EQ(pipe(out), 0);
  EXPECT_EQ(pipe(err), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    const int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, 0);
    if (!keep_machine_variable) unsetenv("KPDOS_MACHINE");
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  Result r;
  auto slurp = [](int fd) {
    std::string s;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<std::size_t>(n));
    close(fd);
    return s;
  };
  r.out = slurp(out[0]);
  r.err = slurp(err[0]);
  waitpid(pid, &r.status, 0);
  return r;
}

// Runs kpdos with a batch file of the machine on a 25x80 pseudo-terminal until it ends.
// Runs kpdos with a batch file on a pseudo-terminal until it ends; `keys` are typed once
// the terminal has shown `when` (for a menu that waits for a choice).
int run_on_pty(const fs::path& kpdos, const fs::path& machine, const std::string& batch,
               std::string_view when = {}, std::string_view keys = {}) {
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid == 0) {
    setenv("TERM", "xterm", 1);
    execl(kpdos.c_str(), kpdos.c_str(), "--machine", machine.c_str(), batch.c_str(), nullptr);
    _exit(127);
  }
  char buf[4096];
  pollfd p{master, POLLIN, 0};
  std::string shown;
  bool typed = keys.empty();
  // A safety limit only: the run ends by itself in a fraction of a second.
  while (poll(&p, 1, 20000) > 0) {
    const ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;
    if (!typed) {
      shown.append(buf, static_cast<std::size_t>(n));
      if (shown.find(when) != std::string::npos) {
        typed = write(master, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
      }
    }
    if (std::string_view(buf, static_cast<std::size_t>(n)).find("\x1b[6n") != std::string::npos) {
      const ssize_t ignored = write(master, "\x1b[1;1R", 6);
      (void)ignored;
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  close(master);
  return status;
}

class KivopaneProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bin = build_bin();
    if (bin.empty() || !fs::exists(bin / "kivopane") || !fs::exists(bin / "kpdos"))
      GTEST_SKIP() << "kivopane and kpdos are not built";
    machine = fs::path(::testing::TempDir()) / ("kp_shell_proc_" + std::to_string(getpid()));
    fs::remove_all(machine);
    prepare_machine(machine, bin);
    prog = machine / "drive_c" / "KIVOPANE";
    fs::create_directories(prog);
    fs::copy_file(machine / "drive_a" / "KIVOPANE.EXE", prog / "KIVOPANE.EXE");
    put(machine / "drive_c" / "RUN.BAT", "@echo off\r\nC:\r\ncd \\KIVOPANE\r\nKIVOPANE\r\n");
    put(prog / "SETUP2.DAT", test::setup2_bytes("KP", "C", "C:\\KIVOPANE"));
  }
  void TearDown() override {
    std::error_code ec;
    if (!machine.empty()) fs::remove_all(machine, ec);
  }
  static void put(const fs::path& file, std::string_view bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
  }
  static std::string get(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string video_row(int row) {
    auto video = VideoMemory::map_file(machine / "video.mem");
    std::string text;
    for (int col = 0; col < kCols; ++col)
      text += static_cast<char>(video->state().cells[row - 1][col].ch);
    return text;
  }

  fs::path bin, machine, prog;
};

TEST_F(KivopaneProcessTest, OutsideAMachineSaysHowToStartInOneLine) {
  for (bool machine_variable : {false, true}) {
    if (machine_variable) setenv("KPDOS_MACHINE", machine.c_str(), 1);
    const Result r = run_piped({(bin / "kivopane").string()}, machine_variable);
    if (machine_variable) unsetenv("KPDOS_MACHINE");
    ASSERT_TRUE(WIFEXITED(r.status));
    EXPECT_NE(WEXITSTATUS(r.status), 0);
    EXPECT_EQ(r.out, "") << "nothing drawn on a terminal it does not own";
    ASSERT_FALSE(r.err.empty());
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_NE(r.err.find("kpdos"), std::string::npos) << r.err;
  }
}

TEST_F(KivopaneProcessTest, UnderKpdosStartsAndLeavesForGood) {
  put(prog / "KP.BAT", "@echo off\r\n");
  put(prog / "KP.DAT", le16(1));                                      // back from a program
  run_on_pty(bin / "kpdos", machine, "C:\\RUN.BAT", "A> EXIT", "a");  // choose the exit line
  EXPECT_EQ(get(prog / "KP.DOS"), le16(0));
  EXPECT_EQ(get(prog / "KP.DAT"), le16(0));
  EXPECT_EQ(get(prog / "KP1.DAT"), le16(0));
  const std::string log = get(prog / "ACTIVITY.LOG");
  EXPECT_NE(log.find(":    Return to Kivo Pane \r\n"), std::string::npos) << log;
  EXPECT_NE(log.find(":   NOT DEFINED EXIT\r\n"), std::string::npos) << log;
  EXPECT_EQ(video_row(1), std::string(80, ' '));  // left clear
}

TEST_F(KivopaneProcessTest, WithoutKpBatTheInstallerIsStartedInstead) {
  run_on_pty(bin / "kpdos", machine, "C:\\RUN.BAT");
  EXPECT_FALSE(fs::exists(prog / "KP.DOS"));
  EXPECT_FALSE(fs::exists(prog / "ACTIVITY.LOG"));
  EXPECT_FALSE(fs::exists(prog / "KP.DAT"));
  // No installer in this machine: the interpreter's own answer is on the screen.
  EXPECT_EQ(video_row(1).substr(0, 24), "Bad command or file name");
}

}  // namespace
}  // namespace kp
