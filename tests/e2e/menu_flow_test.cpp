// The shell end to end: a new machine with the ready program directory boots into the
// main menu; a program item runs in the shell's place and the batch loop brings the menu
// back (with the pause prompt for an item that asks for it); a batch item runs as a
// child; a sub-group and Previous Menu; the exit through KP.DOS to the DOS prompt.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "dist/program_dir.h"
#include "e2e/ready_machine_fixture.h"
#include "kpdos/machine.h"
#include "test_support.h"

namespace kp::e2e {
namespace {
using test::slurp;

class MenuFlowE2E : public ReadyMachineE2E {
 protected:
  std::string log() { return slurp(prog_ / "ACTIVITY.LOG"); }
  // Whether the machine's processes that outlived the closed terminal have all ended.
  bool wait_for_exit_of_machine(pid_t root) {
    const std::int64_t deadline = now_ms() + PtyProcess::kDefaultTimeoutMs;
    while (now_ms() < deadline) {
      if (::kill(root, 0) != 0) return true;
      ::usleep(20000);
    }
    return ::kill(root, 0) != 0;
  }
  int count(const std::string& text, std::string_view what) {
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
};

TEST_F(MenuFlowE2E, NewMachineRunsItemsAndComesBackToTheMenu) {
  PtyProcess& p = boot();
  ASSERT_TRUE(wait_text("B> DIRECTORY LISTING")) << video_->screen_text() << p.output();
  EXPECT_NE(video_->find_row("A> EXIT"), 0);

  // A program item with pause: ls in the shell's place, then the prompt over its output.
  p.send("b");
  ASSERT_TRUE(p.wait_until([&] {
    return video_->row_text(25).find("Hit Any Key To Continue") != std::string::npos;
  })) << video_->screen_text();
  EXPECT_NE(p.output().find("KP.CFG"), std::string::npos);  // what ls printed
  p.send(" ");
  ASSERT_TRUE(wait_text("B> DIRECTORY LISTING")) << video_->screen_text();
  EXPECT_EQ(count(log(), ":    Kivo Pane Directory Listing\r\n"), 1) << log();
  // The return is logged once the menu is on the terminal, which may be just after the
  // screen's memory shows it.
  EXPECT_TRUE(p.wait_until([&] { return count(log(), ":    Return to Kivo Pane \r\n") == 1; }))
      << log();
  // The marker stays until an item without pause is chosen.
  EXPECT_TRUE(fs::exists(prog_ / "KP.HAK"));

  // A multi-line command runs as a child; its PAUSE waits, then the menu is back.
  p.send("f");
  // Its host programs leave the screen unknown to the PC, so what it echoed before them is
  // looked for in what reached the terminal; its PAUSE stands at the end.
  ASSERT_TRUE(wait_text("Press any key to continue")) << video_->screen_text();
  EXPECT_NE(p.output().find("System summary"), std::string::npos);
  p.send(" ");
  ASSERT_TRUE(wait_text("B> DIRECTORY LISTING")) << video_->screen_text();
  EXPECT_EQ(count(log(), ":    Return to Kivo Pane \r\n"), 1) << "the shell stayed";
  EXPECT_FALSE(fs::exists(prog_ / "KP.HAK"));

  // The sub-group and back.
  p.send("h");
  ASSERT_TRUE(wait_text("B> WHO AM I")) << video_->screen_text();
  EXPECT_NE(video_->find_row("A> PREVIOUS MENU"), 0) << video_->screen_text();
  p.send("a");
  ASSERT_TRUE(wait_text("B> DIRECTORY LISTING")) << video_->screen_text();
  EXPECT_NE(video_->find_row("A> EXIT"), 0);

  // Leaving for good: KP.DOS ends the loop, the rest of AUTOEXEC.BAT gives the prompt.
  p.send("a");
  ASSERT_TRUE(p.wait_until([&] { return fs::exists(prog_ / "KP.DOS"); })) << video_->screen_text();
  ASSERT_TRUE(wait_text("C:\\KIVOPANE>")) << video_->screen_text();
  EXPECT_NE(log().find("NOT DEFINED EXIT"), std::string::npos) << log();
  p.send("exit\r");
  EXPECT_TRUE(p.wait_exit());
}

TEST_F(MenuFlowE2E, MissingProgramSaysSoAndTheMenuComesBack) {
  // An item naming a program found nowhere.
  std::string cfg = slurp(prog_ / "KP.CFG");
  const std::string missing = "NOSUCHPROGRAMXYZ";
  cfg.replace(114 + 28 + 54, 20, missing + std::string(20 - missing.size(), ' '));
  std::ofstream(prog_ / "KP.CFG", std::ios::binary) << cfg;
  PtyProcess& p = boot();
  ASSERT_TRUE(wait_text("B> DIRECTORY LISTING")) << video_->screen_text() << p.output();
  p.send("b");
  ASSERT_TRUE(wait_text("Program Not Found!")) << video_->screen_text();
  EXPECT_EQ(video_->row_text(12).substr(30, 18), "Program Not Found!");
  p.send(" ");
  ASSERT_TRUE(wait_text("B> DIRECTORY LISTING")) << video_->screen_text();
}

TEST_F(MenuFlowE2E, AHostProgramStartsOnAClearScreenInTheTerminalsColours) {
  // Item B runs a host program that says something and waits a moment.
  std::string cfg = slurp(prog_ / "KP.CFG");
  const std::string nap = "NAP.COM";
  cfg.replace(114 + 28 + 54, 20, nap + std::string(20 - nap.size(), ' '));
  std::ofstream(prog_ / "KP.CFG", std::ios::binary) << cfg;
  for (const fs::path& dir : {prog_, machine_ / "drive_c"}) {
    std::ofstream(dir / nap, std::ios::binary)
        << "#!/bin/sh\necho NAPPING NOW\ntouch '" << (tmp_ / "NAPPING").string() << "'\nsleep 2\n";
    fs::permissions(dir / nap, fs::perms::owner_all);
  }
  PtyProcess& p = boot();
  ASSERT_TRUE(wait_text("B> DIRECTORY LISTING")) << video_->screen_text() << p.output();
  p.send("b");
  ASSERT_TRUE(p.wait_until([&] { return fs::exists(tmp_ / "NAPPING"); })) << video_->screen_text();
  p.pump(100);
  // Nothing of the menu stays around what the program wrote, and nothing is in its
  // colours.
  const TerminalMirror& term = p.mirror();
  std::string faults;
  for (int r = 1; r <= term.rows(); ++r)
    for (int c = 1; c <= term.cols(); ++c) {
      const TerminalMirror::Cell cell = term.cell(r, c);
      const bool nap_text = cell.ch != U' ';
      if ((cell.bg != -1 || (nap_text && cell.fg != -1)) && faults.size() < 400)
        faults += std::to_string(r) + "," + std::to_string(c) + " bg " + std::to_string(cell.bg) +
                  " fg " + std::to_string(cell.fg) + "; ";
    }
  EXPECT_EQ(faults, "");
  int text_cells = 0;
  for (int r = 1; r <= term.rows(); ++r)
    for (int c = 1; c <= term.cols(); ++c) text_cells += term.cell(r, c).ch != U' ' ? 1 : 0;
  EXPECT_EQ(text_cells, 10) << "only NAPPING NOW";
  // Its pause prompt, then the whole menu again.
  ASSERT_TRUE(wait_text("Hit Any Key To Continue")) << video_->screen_text();
  p.send(" ");
  ASSERT_TRUE(wait_text("B> DIRECTORY LISTING")) << video_->screen_text();
  expect_terminal_shows_pc();
}

TEST_F(MenuFlowE2E, ANewTerminalAfterOneThatClosedShowsTheWholeMenu) {
  PtyProcess& first = boot();
  ASSERT_TRUE(wait_text("B> DIRECTORY LISTING")) << video_->screen_text() << first.output();
  // The terminal closes under the machine (a dropped link): nothing ends its screen.
  const pid_t pid = first.pid();
  kpdos_.reset();
  ASSERT_TRUE(wait_for_exit_of_machine(pid));
  PtyProcess& second = boot();
  ASSERT_TRUE(second.wait_until([&] { return !second.output().empty(); })) << video_->screen_text();
  expect_terminal_shows_pc();
  EXPECT_NE(second.mirror().cell(1, 1).ch, U' ') << "the menu's frame is drawn";
}

TEST_F(MenuFlowE2E, BootFilesTakeEffectAtTheVirtualReset) {
  PtyProcess& p = boot();
  ASSERT_TRUE(wait_text("Environment")) << video_->screen_text() << p.output();
  EXPECT_NE(video_->find_row("Standard"), 0) << video_->screen_text();

  // The alternate start-up files are copied to the boot drive; with no reboot program
  // the manual reboot screen waits.
  p.send("i");
  ASSERT_TRUE(wait_text("** MANUAL REBOOT **")) << video_->screen_text();
  EXPECT_EQ(video_->row_text(12).substr(28, 22), "Press CTRL + ALT + DEL");
  EXPECT_EQ(slurp(machine_ / "drive_c" / "AUTOEXEC.BAT").substr(0, 13), "REM Alternate");
  EXPECT_NE(log().find("AUTOEXEC.BAT & CONFIG.SYS Files Copied For REBOOT"), std::string::npos);

  // The reset key boots the machine again; the new AUTOEXEC.BAT names its environment.
  p.send("\x1c");
  ASSERT_TRUE(wait_gone("** MANUAL REBOOT **")) << video_->screen_text();
  ASSERT_TRUE(wait_text("Alternate")) << video_->screen_text();
  ASSERT_TRUE(wait_text("B> DIRECTORY LISTING")) << video_->screen_text();

  // Back to the standard files, and Enter at the reboot screen aborts to the menu.
  p.send("j");
  ASSERT_TRUE(wait_text("** MANUAL REBOOT **")) << video_->screen_text();
  p.send("\r");
  ASSERT_TRUE(wait_text("B> DIRECTORY LISTING")) << video_->screen_text();
  EXPECT_EQ(slurp(machine_ / "drive_c" / "AUTOEXEC.BAT").substr(0, 12), "REM Standard");
}

TEST_F(MenuFlowE2E, DosShellRunsThePromptAndExitComesBack) {
  PtyProcess& p = boot();
  ASSERT_TRUE(wait_text("B> DIRECTORY LISTING")) << video_->screen_text() << p.output();
  p.send("\x1b[18~");  // F7
  ASSERT_TRUE(wait_text("Type EXIT To Return To Kivo Pane")) << video_->screen_text();
  ASSERT_TRUE(p.wait_until([&] {
    const VideoState* vs = video_->state();
    return vs != nullptr && video_->row_text(vs->cursor_row).starts_with("C:\\KIVOPANE>");
  })) << video_->screen_text();
  p.send("echo inside\r");
  ASSERT_TRUE(wait_text("inside")) << video_->screen_text();
  p.send("exit\r");
  ASSERT_TRUE(wait_text("B> DIRECTORY LISTING")) << video_->screen_text();
  EXPECT_NE(log().find(" DOS Shell"), std::string::npos) << log();
}

TEST_F(MenuFlowE2E, CommandLineAndParameterItemRunThroughKpcliBat) {
  PtyProcess& p = boot();
  ASSERT_TRUE(wait_text("B> DIRECTORY LISTING")) << video_->screen_text() << p.output();

  // F9: the command line; its command runs from KPCLI.BAT in the shell's place.
  p.send("\x1b[20~");
  ASSERT_TRUE(p.wait_until([&] {
    return video_->row_text(6).substr(19).starts_with("C:\\KIVOPANE>");
  })) << video_->screen_text();
  // ECHO is the interpreter's own command: it prints its text as typed.
  p.send("echo Hello World\r");
  ASSERT_TRUE(wait_text("Press any key to continue")) << video_->screen_text();
  EXPECT_NE(video_->find_row("Hello World"), 0) << video_->screen_text();
  EXPECT_NE(slurp(prog_ / "KPCLI.BAT").find("\r\necho Hello World\r\nPAUSE"), std::string::npos);
  p.send(" ");
  ASSERT_TRUE(wait_text("B> DIRECTORY LISTING")) << video_->screen_text();
  EXPECT_NE(log().find(" CLI> echo Hello World"), std::string::npos) << log();

  // A parameter item asks for its parameter and runs the host tool with it.
  p.send("g");
  ASSERT_TRUE(p.wait_until([&] { return video_->row_text(6).find("FACTOR") != std::string::npos; }))
      << video_->screen_text();
  p.send("91\r");
  // factor is a host program: what it prints goes to the terminal itself.
  ASSERT_TRUE(p.wait_until([&] { return p.output().find("91: 7 13") != std::string::npos; }))
      << p.output();
  ASSERT_TRUE(wait_text("Press any key to continue")) << video_->screen_text();
  // KPCLI.BAT holds the item's DOS text, not the host name it resolved to.
  EXPECT_NE(slurp(prog_ / "KPCLI.BAT").find("C:\\FACTOR" + std::string(33, ' ') + "91\r\n"),
            std::string::npos)
      << slurp(prog_ / "KPCLI.BAT");
  p.send(" ");
  ASSERT_TRUE(wait_text("B> DIRECTORY LISTING")) << video_->screen_text();

  // A host tool typed at the command line gets its text as typed.
  p.send("\x1b[20~");
  ASSERT_TRUE(p.wait_until([&] {
    return video_->row_text(6).substr(19).starts_with("C:\\KIVOPANE>");
  })) << video_->screen_text();
  p.send("basename /Tmp/MixedCase\r");
  ASSERT_TRUE(p.wait_until([&] { return p.output().find("MixedCase\r\n") != std::string::npos; }))
      << p.output();
  ASSERT_TRUE(wait_text("Press any key to continue")) << video_->screen_text();
  EXPECT_NE(slurp(prog_ / "KPCLI.BAT").find("\r\nbasename /Tmp/MixedCase\r\n"), std::string::npos);
  p.send(" ");
  ASSERT_TRUE(wait_text("B> DIRECTORY LISTING")) << video_->screen_text();
}

// A key typed right behind the one that ends a command line's PAUSE is kept for the menu
// that comes back.
TEST_F(MenuFlowE2E, AKeyTypedBehindThePauseReachesTheMenu) {
  PtyProcess& p = boot();
  ASSERT_TRUE(wait_text("B> DIRECTORY LISTING")) << video_->screen_text() << p.output();
  p.send("\x1b[20~");  // F9
  ASSERT_TRUE(p.wait_until([&] { return video_->find_row("C:\\KIVOPANE>") != 0; }))
      << video_->screen_text();
  p.send("echo hi\r");
  ASSERT_TRUE(wait_text("Press any key to continue")) << video_->screen_text();
  p.send(" \x1b[21~");  // a key for PAUSE, then F10
  EXPECT_TRUE(wait_text("Backup  Restore  Options")) << video_->screen_text();
}

}  // namespace
}  // namespace kp::e2e
