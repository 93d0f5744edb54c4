// Commands run from a Linux shell beside a booted machine, end to end: each is a session
// of its own (its screen is its standard output; its current drive, directories and
// environment start from the boot state; the programs it starts work in it), and the
// booted machine's terminal gets no byte and its video memory and kernel state stay as
// they were. Only the drives' files and the PC's clock are shared.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <cstddef>
#include <utility>

#include <cstring>
#include <fstream>
#include <memory>

#include "e2e/pty_harness.h"
#include "e2e/terminal_check.h"
#include "kpdos/machine.h"
#include "platform/core/kernel_state.h"
#include "test_support.h"

namespace kp::e2e {
namespace {

// A copy of a machine file's bytes (video.mem, kernel.mem) as it stands now.
std::string file_bytes(const fs::path& file) {
  return test::slurp(file);
}

KernelState kernel_of_bytes(const std::string& bytes) {
  KernelState state;
  EXPECT_EQ(bytes.size(), sizeof state);
  if (bytes.size() == sizeof state) std::memcpy(&state, bytes.data(), sizeof state);
  return state;
}

class OutsideSessionE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    tmp_ = fs::temp_directory_path() /
           ("kp_e2e_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(tmp_);
    machine_ = tmp_ / "machine";
    prepare_machine(machine_, build_bin());
    drive_c_ = machine_ / "drive_c";
    video_ = std::make_unique<VideoReader>(machine_ / "video.mem");
  }
  void TearDown() override {
    root_.reset();
    fs::remove_all(tmp_);
  }

  static void write_file(const fs::path& file, std::string_view text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }
  void write_c(const std::string& name, std::string_view text) {
    write_file(drive_c_ / name, text);
  }

  std::unique_ptr<PtyProcess> kpdos(std::vector<std::string> args) {
    args.insert(args.begin(), {"--machine", machine_.string()});
    auto p = std::make_unique<PtyProcess>(build_bin() / "kpdos", args,
                                          std::vector<std::string>{"KPDOS_MACHINE="});
    EXPECT_TRUE(p->started());
    return p;
  }

  bool wait_prompt(std::string_view prompt) { return e2e::wait_prompt(*root_, *video_, prompt); }
  void type(std::string_view line) { type_line(*root_, *video_, line); }

  fs::path tmp_, machine_, drive_c_;
  std::unique_ptr<VideoReader> video_;
  std::unique_ptr<PtyProcess> root_;
};

TEST_F(OutsideSessionE2E, CommandsBesideABootedMachineNeverTouchItsScreenOrState) {
  fs::create_directories(drive_c_ / "INNER");
  fs::create_directories(drive_c_ / "OTHER");
  write_c("OTHER/HERE.TXT", "x\r\n");
  write_c("ENTER.TXT", "\r\n");
  // A batch file that moves, then asks a child interpreter where it is: the child works
  // in the session too.
  write_c("WHERE.BAT",
          "@ECHO OFF\r\nCD \\OTHER\r\nCD\r\nCOMMAND /C CD\r\nCOMMAND /C DIR\r\nSET\r\n");
  write_c("AUTOEXEC.BAT",
          "REM Test\r\n@ECHO OFF\r\nPROMPT $P$G\r\nSET FROMBOOT=1\r\nECHO BOOTED\r\n");
  root_ = kpdos({});
  ASSERT_TRUE(root_->wait_until([&] { return video_->find_row("BOOTED") != 0; }))
      << video_->screen_text();
  ASSERT_TRUE(wait_prompt("C:\\>"));
  type("CD \\INNER");
  ASSERT_TRUE(wait_prompt("C:\\INNER>")) << video_->screen_text();
  // The machine waits at its prompt, its wait marked, before its state is taken.
  ASSERT_TRUE(wait_quiet(*root_, *video_, 5000)) << video_->screen_text();
  root_->pump(50);
  // What a run killed on its way left behind goes with the next run.
  const std::string stale(32, 'a');
  write_file(machine_ / "sessions" / stale / "owner.lock", "");
  write_file(machine_ / "boot" / stale, "");

  const std::size_t root_bytes = root_->output().size();
  // The marks of the machine's waits (what tells a test it settled) may move if it wakes
  // and waits again; everything else of its video memory must stay as it is.
  const auto screen_state = [](std::string bytes) {
    for (const auto& [at, size] :
         {std::pair{offsetof(VideoState, waiting_mouse), sizeof(VideoState::waiting_mouse)},
          std::pair{offsetof(VideoState, waiting_pid), sizeof(VideoState::waiting_pid)},
          std::pair{offsetof(VideoState, wait_count), sizeof(VideoState::wait_count)}})
      if (at + size <= bytes.size()) bytes.replace(at, size, size, '\0');
    return bytes;
  };
  const std::string video_before = file_bytes(machine_ / "video.mem");
  const std::string kernel_before = file_bytes(machine_ / "kernel.mem");

  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> shown;      // in the command's output
    std::vector<std::string> not_shown;  // never in it
  } cases[] = {
      // The session's current directory is the root, not the machine's C:\INNER.
      {{"/C", "CD"}, {"C:\\"}, {"INNER"}},
      {{"/C", "DIR"}, {"AUTOEXEC BAT", "Directory of C:\\"}, {"Directory of C:\\INNER"}},
      {{"/C", "CD \\"}, {}, {}},
      {{"/C", "CD \\OTHER"}, {}, {}},
      // TIME asks for the new time; Enter keeps it.
      {{"/C", "TIME <C:\\ENTER.TXT"}, {"Current time is", "Enter new time:"}, {}},
      // The environment is the one the machine starts with, not what AUTOEXEC.BAT set.
      {{"/C", "SET"}, {"COMSPEC="}, {"FROMBOOT"}},
      {{"C:\\WHERE.BAT"}, {"C:\\OTHER\r\nC:\\OTHER\r\n", "HERE     TXT"}, {"FROMBOOT"}},
  };
  for (const Case& c : cases) {
    std::unique_ptr<PtyProcess> outside = kpdos(c.args);
    ASSERT_TRUE(outside->wait_exit()) << c.args.back();
    EXPECT_EQ(outside->exit_status(), 0) << c.args.back() << "\n" << outside->output();
    for (const std::string& text : c.shown)
      EXPECT_NE(outside->output().find(text), std::string::npos) << c.args.back() << "\n"
                                                                 << outside->output();
    for (const std::string& text : c.not_shown)
      EXPECT_EQ(outside->output().find(text), std::string::npos) << c.args.back() << "\n"
                                                                 << outside->output();
  }

  // A program of the system started from outside draws in the session's video memory
  // (on its own terminal), and the machine's reset program refuses to reset the machine.
  {
    std::unique_ptr<PtyProcess> viewer = kpdos({"/C", "A:\\KPVIEW C:\\OTHER\\HERE.TXT"});
    std::unique_ptr<VideoReader> session_video;
    ASSERT_TRUE(viewer->wait_until([&] {
      std::error_code ec;
      for (const auto& entry : fs::directory_iterator(machine_ / "sessions", ec))
        if (fs::exists(entry.path() / "video.mem") && !session_video)
          session_video = std::make_unique<VideoReader>(entry.path() / "video.mem");
      return session_video && session_video->find_row("File: HERE.TXT") != 0;
    })) << viewer->output();
    viewer->send("\x1b");
    ASSERT_TRUE(viewer->wait_exit());
    EXPECT_EQ(viewer->exit_status(), 0);
  }
  std::unique_ptr<PtyProcess> reboot = kpdos({"/C", "A:\\REBOOT"});
  ASSERT_TRUE(reboot->wait_exit());
  EXPECT_NE(reboot->exit_status(), 0);
  EXPECT_NE(reboot->output().find("cannot reset"), std::string::npos) << reboot->output();

  // Nothing reached the booted machine: not one byte on its terminal, its screen and
  // kernel state as they were.
  root_->pump(100);
  EXPECT_EQ(root_->output().size(), root_bytes) << root_->output().substr(root_bytes);
  EXPECT_TRUE(screen_state(file_bytes(machine_ / "video.mem")) == screen_state(video_before))
      << video_->screen_text();
  EXPECT_TRUE(file_bytes(machine_ / "kernel.mem") == kernel_before);
  // Every session removed its state when it ended; only the boot's token is left.
  std::error_code ec;
  EXPECT_TRUE(fs::is_empty(machine_ / "sessions", ec));
  int tokens = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(machine_ / "boot")) ++tokens;
  EXPECT_EQ(tokens, 1);

  // The PC has one clock: setting the time from outside sets the machine's, and nothing
  // else of its state.
  std::unique_ptr<PtyProcess> set_time = kpdos({"/C", "TIME 13:00"});
  ASSERT_TRUE(set_time->wait_exit());
  const KernelState before = kernel_of_bytes(kernel_before);
  const KernelState after = kernel_of_bytes(file_bytes(machine_ / "kernel.mem"));
  EXPECT_NE(after.clock_offset_s, before.clock_offset_s);
  EXPECT_EQ(after.current_drive, 'C');
  EXPECT_STREQ(after.current_dir['C' - 'A'], "\\INNER");
  EXPECT_EQ(after.root_pid, before.root_pid);

  // The machine goes on where it was (its answer, a blank line, the prompt).
  type("CD");
  EXPECT_TRUE(root_->wait_until([&] {
    const VideoState* vs = video_->state();
    return vs != nullptr && vs->cursor_row > 2 &&
           video_->row_text(vs->cursor_row - 2) == "C:\\INNER";
  })) << video_->screen_text();
  type("exit");
  EXPECT_TRUE(root_->wait_exit());
}

}  // namespace
}  // namespace kp::e2e
