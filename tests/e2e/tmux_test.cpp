// What a person sees: the virtual PC booted inside a real terminal multiplexer, its
// screen read back the way tmux shows it (capture-pane), not from the video memory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dist/program_dir.h"
#include "e2e/pty_harness.h"
#include "kpdos/machine.h"

namespace kp {
namespace {

namespace fs = std::filesystem;

std::string run(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return out;
  std::array<char, 4096> buf{};
  while (std::fgets(buf.data(), buf.size(), p) != nullptr) out += buf.data();
  ::pclose(p);
  return out;
}

// Turns on the host-program fallback in a machine's machine.ini.
void allow_host_programs(const fs::path& machine) {
  std::ifstream in(machine / "machine.ini");
  std::stringstream text;
  text << in.rdbuf();
  std::string ini = text.str();
  const auto at = ini.find("host_programs = no");
  if (at != std::string::npos) ini.replace(at, 18, "host_programs = yes");
  std::ofstream(machine / "machine.ini") << ini;
}

class TmuxE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (run("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
    dir_ = fs::temp_directory_path() / ("kp_tmux_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    socket_ = "kp" + std::to_string(::getpid());
  }
  void TearDown() override {
    if (!socket_.empty()) run(tmux("kill-server") + " 2>/dev/null");
    // The machine may still be putting its files away after the hang-up.
    std::error_code ec;
    for (int i = 0; i < 100 && fs::remove_all(dir_, ec) == static_cast<std::uintmax_t>(-1); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::string tmux(const std::string& args) const {
    return "tmux -L " + socket_ + " -f /dev/null " + args;
  }
  std::string capture() const { return run(tmux("capture-pane -p -t kp")); }
  bool wait_for(const std::string& text, int timeout_ms = 10000) const {
    for (int waited = 0; waited < timeout_ms; waited += 50) {
      if (capture().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  fs::path dir_;
  std::string socket_;
};

// The first run of a new machine, as the README tells it: the installer from A:, a
// video type and Enter at both questions, the completion screen, then the menu; the
// shell leaves to the prompt, and the next boot goes straight to the menu.
TEST_F(TmuxE2E, NewMachineInstallsThenShowsTheMenuAndLaterBootsGoStraightToIt) {
  const fs::path kpdos = e2e::build_bin() / "kpdos";
  const fs::path machine = dir_ / "machine";
  const std::string start =
      "'TERM=tmux-256color " + kpdos.string() + " --machine " + machine.string() + "'";
  run(tmux("new-session -d -s kp -x 100 -y 30 " + start));
  ASSERT_TRUE(wait_for("Kivo Pane Installation Program")) << capture();
  ASSERT_TRUE(wait_for("Enter Video Type (1-7)")) << capture();
  run(tmux("send-keys -t kp 3"));
  ASSERT_TRUE(wait_for("Enter DRIVE Where Kivo Pane is to be Installed [C]:")) << capture();
  run(tmux("send-keys -t kp Enter"));
  ASSERT_TRUE(wait_for("Enter Subdirectory Name [KIVOPANE]:")) << capture();
  run(tmux("send-keys -t kp Enter"));
  ASSERT_TRUE(wait_for("INSTALLATION COMPLETED", 30000)) << capture();
  EXPECT_TRUE(wait_for("CD \\KIVOPANE")) << capture();
  EXPECT_TRUE(wait_for("Hard Drive:")) << capture();
  EXPECT_TRUE(wait_for("Hit Any Key To Continue")) << capture();
  run(tmux("send-keys -t kp x"));
  // KP starts the shell: the title, the exit line and the first item.
  ASSERT_TRUE(wait_for("A> EXIT")) << capture();
  EXPECT_TRUE(wait_for("MAIN MENU")) << capture();
  EXPECT_TRUE(wait_for("B> DIRECTORY LISTING")) << capture();
  // A leaves the shell for good; the batch loop ends at the prompt.
  run(tmux("send-keys -t kp a"));
  ASSERT_TRUE(wait_for("C:\\KIVOPANE>")) << capture();
  run(tmux("send-keys -t kp 'echo' Space 'Hello' Space 'from' Space 'DOS' Enter"));
  ASSERT_TRUE(wait_for("Hello from DOS")) << capture();
  run(tmux("send-keys -t kp 'exit' Enter"));
  // The machine ends and takes its session with it.
  auto gone = [&] {
    for (int waited = 0; waited < 10000; waited += 50) {
      if (run(tmux("list-sessions") + " 2>&1").find("kp:") == std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  };
  ASSERT_TRUE(gone()) << capture();
  // The next boot shows the menu without the installer.
  run(tmux("new-session -d -s kp -x 100 -y 30 " + start));
  ASSERT_TRUE(wait_for("B> DIRECTORY LISTING")) << capture();
  EXPECT_EQ(capture().find("Installation"), std::string::npos) << capture();
  run(tmux("send-keys -t kp a"));
  ASSERT_TRUE(wait_for("C:\\KIVOPANE>")) << capture();
  run(tmux("send-keys -t kp 'exit' Enter"));
  EXPECT_TRUE(gone()) << capture();
}

// A machine of its own with host programs allowed and `autoexec` as its AUTOEXEC.BAT
// (empty: the default one), booted in a tmux window of rows x cols.
class TmuxMachine : public TmuxE2E {
 protected:
  void boot(int rows, int cols, const std::string& autoexec = "") {
    machine_ = dir_ / "machine";
    prepare_machine(machine_, e2e::build_bin(), write_ready_program_dir);
    allow_host_programs(machine_);
    if (!autoexec.empty()) std::ofstream(machine_ / "drive_c" / "AUTOEXEC.BAT") << autoexec;
    run(tmux("new-session -d -s kp -x " + std::to_string(cols) + " -y " + std::to_string(rows) +
             " 'TERM=tmux-256color " + (e2e::build_bin() / "kpdos").string() + " --machine " +
             machine_.string() + "'"));
  }
  void keys(const std::string& args) { run(tmux("send-keys -t kp " + args)); }
  // The pane's lines, trailing blanks removed.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::istringstream in(capture());
    for (std::string line; std::getline(in, line);) {
      while (!line.empty() && line.back() == ' ') line.pop_back();
      out.push_back(line);
    }
    return out;
  }
  std::string cursor() const { return run(tmux("display -p -t kp '#{cursor_flag} #{cursor_y}'")); }

  fs::path machine_;
};

TEST_F(TmuxMachine, BatchOutputAndHostProgramsShowInOrderInThePcArea) {
  boot(30, 100, "@ECHO OFF\r\nPROMPT $P$G\r\nECHO BOOTED\r\n");
  ASSERT_TRUE(wait_for("BOOTED")) << capture();
  std::ofstream(machine_ / "drive_c" / "T.BAT")
      << "@ECHO OFF\r\nCLS\r\nECHO line one\r\nuname\r\nECHO line two\r\nuname -m\r\n"
         "ECHO line three\r\n";
  keys("T Enter");
  ASSERT_TRUE(wait_for("line three")) << capture();
  ASSERT_TRUE(wait_for("C:\\>")) << capture();
  const std::vector<std::string> shown = lines();
  ASSERT_GE(shown.size(), 7u);
  // The cleared screen starts at the top-left; each host program writes from the PC's
  // cursor, so every line is where the PC puts it.
  EXPECT_EQ(shown[0], "line one") << capture();
  EXPECT_EQ(shown[1], "Linux") << capture();
  EXPECT_EQ(shown[2], "line two") << capture();
  EXPECT_EQ(shown[3], run("uname -m").substr(0, shown[3].size())) << capture();
  EXPECT_EQ(shown[4], "line three") << capture();
  EXPECT_EQ(shown[6], "C:\\>") << capture();
}

TEST_F(TmuxMachine, AfterTheMenuThePromptShowsItsCursorAndHostOutputOnTheNextLine) {
  boot(25, 80);
  ASSERT_TRUE(wait_for("A> EXIT")) << capture();
  keys("a");  // leaves the shell for good; the batch loop ends at the prompt
  ASSERT_TRUE(wait_for("C:\\KIVOPANE>")) << capture();
  EXPECT_EQ(cursor().substr(0, 1), "1") << "the prompt's cursor is hidden";
  keys("uname Enter");
  ASSERT_TRUE(wait_for("Linux")) << capture();
  const std::vector<std::string> shown = lines();
  std::size_t at = 0;
  while (at < shown.size() && shown[at] != "C:\\KIVOPANE>uname") ++at;
  ASSERT_LT(at + 1, shown.size()) << capture();
  EXPECT_EQ(shown[at + 1], "Linux") << capture();
}

// A program item clears the screen and hands over: the program's output starts at the
// top-left, where the cleared screen put the PC's cursor.
TEST_F(TmuxMachine, AProgramItemWritesFromTheTopOfTheClearedScreen) {
  boot(25, 80);
  ASSERT_TRUE(wait_for("C> DISK SPACE")) << capture();
  keys("c");  // df, with a pause after it
  ASSERT_TRUE(wait_for("Hit Any Key To Continue")) << capture();
  const std::vector<std::string> shown = lines();
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown[0].rfind("Filesystem", 0), 0u) << capture();
}

// The menu that comes back after a program item is drawn whole: nothing the program
// wrote is left between its boxes (the program takes the place of the interpreter that
// took the shell's place, and still counts as foreign).
TEST_F(TmuxMachine, TheMenuAfterAProgramItemLeavesNothingOfItsOutput) {
  const fs::path machine = dir_ / "machine";
  prepare_machine(machine, e2e::build_bin(), write_ready_program_dir);
  // Item D (record 4 of KP.CFG) without its pause, so the menu comes back at once, and
  // an UPTIME of the DOS world in C:\ (the item's folder) that writes eight lines.
  {
    std::fstream cfg(machine / "drive_c" / "KIVOPANE" / "KP.CFG",
                     std::ios::in | std::ios::out | std::ios::binary);
    cfg.seekp(3 * 114 + 102);
    cfg.write("\0\0", 2);
  }
  std::ofstream(machine / "drive_c" / "UPTIME.COM")
      << "#!/bin/sh\nfor i in 1 2 3 4 5 6 7 8; do echo leftover line $i; done\ntouch "
         "\"$KPDOS_MACHINE/RAN\"\n";
  fs::permissions(machine / "drive_c" / "UPTIME.COM", fs::perms::owner_all);
  boot(25, 80);
  ASSERT_TRUE(wait_for("D> UP TIME")) << capture();
  keys("d");
  for (int waited = 0; waited < 10000 && !fs::exists(machine / "RAN"); waited += 50)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(fs::exists(machine / "RAN"));
  ASSERT_TRUE(wait_for("MAIN MENU")) << capture();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(capture().find("eftover line"), std::string::npos) << capture();
}

// F8 as a person sees it in a larger window: the browser's boxes and tree connectors in the
// PC's area, the key names each before its label, the file list's first column; the
// program taken runs from the top of the cleared screen, its PAUSE waits with the cursor
// shown after it, and the menu comes back.
TEST_F(TmuxMachine, RunViewFromTheTreeRunsAProgramAndTheMenuComesBack) {
  const fs::path machine = dir_ / "machine";
  prepare_machine(machine, e2e::build_bin(), write_ready_program_dir);
  fs::create_directories(machine / "drive_c" / "TOOLS");
  std::ofstream(machine / "drive_c" / "TOOLS" / "SHOW.BAT", std::ios::binary)
      << "@ECHO OFF\r\nECHO FROM THE TOOL\r\nPAUSE\r\n";
  boot(30, 100);
  ASSERT_TRUE(wait_for("B> DIRECTORY LISTING")) << capture();
  keys("F8");
  ASSERT_TRUE(wait_for("Select FLOPPY/HARD DRIVE")) << capture();
  keys("c Enter");
  ASSERT_TRUE(wait_for("Menu Tree for Drive C")) << capture();
  ASSERT_TRUE(wait_for("TOOLS")) << capture();
  std::vector<std::string> shown = lines();
  ASSERT_GE(shown.size(), 7u);
  EXPECT_EQ(shown[2].find("F8 DRIVE  F9 RE-SCAN  F10 EXIT (Esc)"), 24u * 3) << capture();
  EXPECT_EQ(shown[4], "\u2502\\ \u251c\u2500KIVOPANE                \u2502\u2502" +
                          std::string(48, ' ') + "\u2502")
      << capture();
  EXPECT_EQ(shown[5].rfind("\u2502  \u2514\u2500TOOLS ", 0), 0u) << capture();
  EXPECT_EQ(shown[6].rfind("\u2502  \u2534 ", 0), 0u) << capture();
  keys("Down Enter");  // KIVOPANE is chosen first
  ASSERT_TRUE(wait_for("Total Files: 1")) << capture();
  shown = lines();
  EXPECT_NE(shown[1].find("C:\\TOOLS"), std::string::npos) << capture();
  EXPECT_EQ(shown[4].find("SHOW.BAT"), shown[4].find("\u2502\u2502") + 3 * 2 + 2) << capture();
  keys("Enter");
  ASSERT_TRUE(wait_for("Press any key to continue")) << capture();
  shown = lines();
  EXPECT_EQ(shown[0], "FROM THE TOOL") << capture();
  EXPECT_EQ(shown[1], "Press any key to continue . . .") << capture();
  EXPECT_EQ(cursor(), "1 1\n") << "the cursor stands hidden at the pause";
  keys("Space");
  ASSERT_TRUE(wait_for("B> DIRECTORY LISTING")) << capture();
  EXPECT_EQ(capture().find("FROM THE TOOL"), std::string::npos) << capture();
}

}  // namespace
}  // namespace kp
