// Kivo Pane as a Debian program: the package built by scripts/package, unpacked into a
// folder of its own, boots a new machine from its kpdos through the installer to the menu,
// and lintian finds no error in it; kpdos as a login shell with the bare environment a
// login gives makes its machine under the home folder and ends cleanly at EXIT.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "e2e/pty_harness.h"

namespace kp::e2e {
namespace {

// A command's standard output and error, and its exit status.
struct Ran {
  int status = -1;
  std::string out;
};
Ran run_command(const std::string& command) {
  Ran r;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return r;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) r.out.append(buf, n);
  const int status = ::pclose(pipe);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// The top of the source tree: three folders up from this file (tests/e2e/).
fs::path source_dir() {
  const fs::path top = fs::path(__FILE__).parent_path().parent_path().parent_path();
  return fs::is_regular_file(top / "scripts" / "package") ? top : fs::path();
}

class PackageE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    tmp_ = fs::temp_directory_path() / ("kp_package_" + std::to_string(::getpid()));
    fs::remove_all(tmp_);
    fs::create_directories(tmp_);
  }
  void TearDown() override {
    kpdos_.reset();
    fs::remove_all(tmp_);
  }

  // Goes through the installer with its defaults (video type 3, drive C, KIVOPANE) to the
  // main menu, then leaves it for the prompt and ends the machine there.
  void install_to_menu_and_exit(VideoReader& video) {
    PtyProcess& p = *kpdos_;
    const auto wait_text = [&](std::string_view text, int ms = PtyProcess::kDefaultTimeoutMs) {
      return p.wait_until([&] { return video.find_row(text) != 0; }, ms);
    };
    ASSERT_TRUE(wait_text("Enter Video Type (1-7)")) << video.screen_text();
    p.send("3");
    ASSERT_TRUE(wait_text("Enter DRIVE Where Kivo Pane is to be Installed [C]:"))
        << video.screen_text();
    p.send("\r");
    ASSERT_TRUE(wait_text("Enter Subdirectory Name [KIVOPANE]:")) << video.screen_text();
    p.send("\r");
    ASSERT_TRUE(wait_text("Hit Any Key To Continue", 30000)) << video.screen_text();
    p.send("x");
    ASSERT_TRUE(wait_text("B> DIRECTORY LISTING")) << video.screen_text();
    p.send("a");
    ASSERT_TRUE(wait_text("C:\\KIVOPANE>")) << video.screen_text();
    p.send("exit\r");
    ASSERT_TRUE(p.wait_exit()) << video.screen_text();
    EXPECT_EQ(p.exit_status(), 0);
    EXPECT_EQ(p.modes().c_lflag, p.initial_modes().c_lflag) << "the terminal is restored";
  }

  fs::path tmp_;
  std::unique_ptr<PtyProcess> kpdos_;
};

TEST_F(PackageE2E, TheUnpackedPackageBootsANewMachineThroughTheInstallerToTheMenu) {
  const fs::path source = source_dir();
  ASSERT_FALSE(source.empty()) << "scripts/package is not beside the tests";
  // The package's build is kept beside the tests' own, so a later run only rebuilds what
  // changed instead of the whole Release build.
  const fs::path build = build_bin().parent_path() / "package";
  const Ran built = run_command(source.string() + "/scripts/package " + build.string());
  ASSERT_EQ(built.status, 0) << built.out;
  std::string deb = built.out;
  while (!deb.empty() && (deb.back() == '\n' || deb.back() == ' ')) deb.pop_back();
  deb = deb.substr(deb.find_last_of('\n') + 1);
  ASSERT_TRUE(fs::is_regular_file(deb)) << built.out;

  const Ran lint = run_command("lintian --fail-on error " + deb);
  EXPECT_EQ(lint.status, 0) << lint.out;
  EXPECT_EQ(lint.out.find("\nE: "), std::string::npos) << lint.out;

  const fs::path root = tmp_ / "root";
  const Ran unpacked = run_command("dpkg-deb -x " + deb + " " + root.string());
  ASSERT_EQ(unpacked.status, 0) << unpacked.out;
  const fs::path kpdos = root / "usr" / "bin" / "kpdos";
  ASSERT_TRUE(fs::is_symlink(kpdos));
  EXPECT_TRUE(fs::is_regular_file(root / "usr/share/man/man1/kpdos.1.gz"));
  EXPECT_TRUE(fs::is_regular_file(root / "usr/share/doc/kivopane/copyright"));

  const fs::path machine = tmp_ / "machine";
  kpdos_ = std::make_unique<PtyProcess>(
      kpdos, std::vector<std::string>{"--machine", machine.string()},
      std::vector<std::string>{"KPDOS_MACHINE=", "KP_BUILD_BIN=", "TERM=xterm"}, 25, 80);
  ASSERT_TRUE(kpdos_->started());
  VideoReader video(machine / "video.mem");
  install_to_menu_and_exit(video);
  // The machine's programs are the unpacked ones, not the build's.
  std::ifstream stub(machine / "drive_c" / "KIVOPANE" / "KIVOPANE.EXE");
  std::string text((std::istreambuf_iterator<char>(stub)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find((root / "usr/lib/kivopane/kivopane").string()), std::string::npos) << text;
}

TEST_F(PackageE2E, AsALoginShellItMakesItsMachineUnderTheHomeAndEndsAtExit) {
  const fs::path kpdos = build_bin() / "kpdos";
  if (!fs::exists(kpdos)) GTEST_SKIP() << "kpdos is not built";
  const fs::path home = tmp_ / "home";
  fs::create_directories(home);
  // What login(1) or sshd leaves a login shell: argv[0] "-kpdos" and five variables.
  const std::string login = "exec -a -kpdos " + kpdos.string();
  kpdos_ = std::make_unique<PtyProcess>(
      "/usr/bin/env",
      std::vector<std::string>{"-i", "HOME=" + home.string(), "USER=kp", "SHELL=" + kpdos.string(),
                               "TERM=xterm", "PATH=/usr/local/bin:/usr/bin:/bin", "/bin/bash", "-c",
                               login},
      std::vector<std::string>{}, 25, 80);
  ASSERT_TRUE(kpdos_->started());
  const fs::path machine = home / ".local" / "share" / "kivopane";
  VideoReader video(machine / "video.mem");
  install_to_menu_and_exit(video);
  EXPECT_TRUE(fs::is_regular_file(machine / "machine.ini"));
}

}  // namespace
}  // namespace kp::e2e
