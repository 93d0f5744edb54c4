// What a person sees: the virtual PC booted inside a real terminal multiplexer, its
// screen read back the way tmux shows it (capture-pane), not from the video memory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "e2e/pty_harness.h"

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
    fs::remove_all(dir_);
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

TEST_F(TmuxE2E, NewMachineShowsTheMenuAndLeavesToThePrompt) {
  const fs::path kpdos = e2e::build_bin() / "kpdos";
  const fs::path machine = dir_ / "machine";
  run(tmux("new-session -d -s kp -x 100 -y 30 'TERM=tmux-256color " + kpdos.string() +
           " --machine " + machine.string() + "'"));
  // A new machine boots into the main menu: the title, the exit line and the first item.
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
  bool gone = false;
  for (int waited = 0; waited < 10000 && !gone; waited += 50) {
    gone = run(tmux("list-sessions") + " 2>&1").find("kp:") == std::string::npos;
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(gone) << capture();
}

}  // namespace
}  // namespace kp
