// KPVIEW end to end: from the DOS prompt of a new machine, KPVIEW shows a file of drive
// C: in the viewer with the shell's settings (the mouse found by the shell, so its scroll
// bars), scrolls with the keys, prints to the machine's printer file, and leaves back to
// the prompt; with no printer, printing shows the printer error until Enter and then the
// text again.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <regex>

#include "dist/program_dir.h"
#include "e2e/ready_machine_fixture.h"
#include "kpdos/machine.h"
#include "test_support.h"

namespace kp::e2e {
namespace {
using test::slurp;

class ViewerFlowE2E : public ReadyMachineE2E {
 protected:
  std::vector<std::string> needed_programs() const override { return {"kivopane", "kpview"}; }
  void SetUp() override {
    ReadyMachineE2E::SetUp();
    if (IsSkipped()) return;
    std::string text;
    for (int i = 1; i <= 30; ++i) text += "NOTE LINE " + std::to_string(i) + "\r\n";
    std::ofstream(machine_ / "drive_c" / "NOTES.TXT", std::ios::binary) << text;
  }

  void no_printer() {
    const fs::path ini = machine_ / "machine.ini";
    const std::string text =
        std::regex_replace(slurp(ini), std::regex("destination = [^\n]*"), "destination = none");
    std::ofstream(ini, std::ios::binary) << text;
  }

  // Boots into the menu and leaves it for the DOS prompt.
  PtyProcess& at_prompt() {
    boot();
    EXPECT_TRUE(wait_text("A> EXIT")) << video_->screen_text() << kpdos_->output();
    kpdos_->send("a");
    EXPECT_TRUE(wait_text("C:\\KIVOPANE>")) << video_->screen_text();
    return *kpdos_;
  }
  bool wait_row(int row, std::string_view text) {
    return kpdos_->wait_until(
        [&] { return video_->row_text(row).find(text) != std::string::npos; });
  }
};

// The terminal closes under the viewer (a dropped link, a killed tmux session): nothing
// ends its screen. The next start of the viewer, on a new terminal, shows its whole
// screen at once, though it is the screen the machine last drew.
TEST_F(ViewerFlowE2E, ANewTerminalAfterOneClosedUnderTheViewerShowsTheWholeScreen) {
  const auto view = [&] {
    kpdos_ =
        std::make_unique<PtyProcess>(build_bin() / "kpdos",
                                     std::vector<std::string>{"--machine", machine_.string(), "/C",
                                                              "A:\\KPVIEW", "C:\\NOTES.TXT"},
                                     std::vector<std::string>{"KPDOS_MACHINE="});
    watch_terminal(*kpdos_, *video_, MachinePaths{machine_}.graphics());
    return kpdos_->wait_until(
        [&] { return video_->row_text(2).find("NOTE LINE 1 ") != std::string::npos; });
  };
  ASSERT_TRUE(view()) << video_->screen_text() << kpdos_->output();
  const pid_t root = kpdos_->pid();
  kpdos_.reset();
  const std::int64_t deadline = now_ms() + PtyProcess::kDefaultTimeoutMs;
  while (::kill(root, 0) == 0 && now_ms() < deadline) ::usleep(20000);
  ::usleep(300000);  // whatever of the machine outlived its terminal ends too
  ASSERT_TRUE(view()) << video_->screen_text() << kpdos_->output();
  expect_terminal_shows_pc();
  EXPECT_NE(kpdos_->mirror().cell(2, 2).ch, U' ') << "the text is drawn";
}

TEST_F(ViewerFlowE2E, ViewScrollPrintAndBackToThePrompt) {
  PtyProcess& p = at_prompt();
  p.send("A:\\KPVIEW C:\\NOTES.TXT\r");
  ASSERT_TRUE(wait_text("File: NOTES.TXT")) << video_->screen_text() << p.output();
  EXPECT_TRUE(wait_row(1, "Lines: 30")) << video_->row_text(1);
  // The frame's title is drawn before the text rows and the scroll bars: wait for them.
  ASSERT_TRUE(wait_row(2, "NOTE LINE 1 ")) << video_->screen_text();
  EXPECT_EQ(video_->row_text(2).substr(1, 12), "NOTE LINE 1 ");
  EXPECT_TRUE(wait_row(25, "PRINT")) << video_->row_text(25);

  p.send("\x1b[6~");  // PgDn: line 8 at the top
  ASSERT_TRUE(wait_row(2, "NOTE LINE 8")) << video_->screen_text();
  p.send("\x1b[A");  // Up
  ASSERT_TRUE(wait_row(2, "NOTE LINE 7")) << video_->screen_text();
  p.send("\x1b[<0;80;23M\x1b[<0;80;23m");  // a click on the page-down triangle
  ASSERT_TRUE(wait_row(2, "NOTE LINE 8")) << video_->screen_text();

  p.send("p");
  const fs::path printed = machine_ / "printer.txt";
  ASSERT_TRUE(p.wait_until([&] {
    return fs::exists(printed) && slurp(printed).find("NOTE LINE 30") != std::string::npos;
  })) << video_->screen_text();
  EXPECT_EQ(slurp(printed).substr(0, 11), "  NOTES.TXT");

  p.send("\x1b");
  ASSERT_TRUE(wait_text("C:\\KIVOPANE>")) << video_->screen_text();
  EXPECT_EQ(video_->find_row("File: NOTES.TXT"), 0);
  p.send("exit\r");
  EXPECT_TRUE(p.wait_exit());
}

TEST_F(ViewerFlowE2E, PrinterErrorUntilEnterThenTheTextAgain) {
  no_printer();
  PtyProcess& p = at_prompt();
  p.send("A:\\KPVIEW C:\\NOTES.TXT\r");
  ASSERT_TRUE(wait_text("File: NOTES.TXT")) << video_->screen_text() << p.output();
  p.send("P");
  ASSERT_TRUE(wait_row(24, "PRINTER ERROR! CORRECT PROBLEM & RE-PRINT! - Press Enter"))
      << video_->screen_text();
  // The screen's memory may show the prompt before its bytes reach the terminal.
  EXPECT_TRUE(p.wait_until([&] { return p.output().find('\a') != std::string::npos; }))
      << "the beep";
  p.send("\r");
  ASSERT_TRUE(wait_row(24, "NOTE LINE 23")) << video_->screen_text();
  p.send("\x1b[21~");  // F10 leaves
  ASSERT_TRUE(wait_text("C:\\KIVOPANE>")) << video_->screen_text();
}

TEST_F(ViewerFlowE2E, AMissingFileSaysSo) {
  PtyProcess& p = at_prompt();
  p.send("A:\\KPVIEW C:\\NOSUCH.TXT\r");
  ASSERT_TRUE(wait_text("File(s) Not Found")) << video_->screen_text() << p.output();
  p.send(" ");
  ASSERT_TRUE(wait_text("C:\\KIVOPANE>")) << video_->screen_text();
}

}  // namespace
}  // namespace kp::e2e
