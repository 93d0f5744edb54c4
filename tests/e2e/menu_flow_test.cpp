// The shell end to end: a new machine with the ready program directory boots into the
// main menu; a program item runs in the shell's place and the batch loop brings the menu
// back (with the pause prompt for an item that asks for it); a batch item runs as a
// child; a sub-group and Previous Menu; the exit through KP.DOS to the DOS prompt.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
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

// What a program handed over to gets, whether the item's program takes the shell's place
// or a command line's KPCLI.BAT runs it as a child of the interpreter that took it: only
// the terminal among its descriptors, every signal at its default and none blocked, the
// terminal in its normal modes, the machine's variables, the item's directory; its exit
// status reaches KP.BAT as the ERRORLEVEL, and the menu comes back whole.
TEST_F(MenuFlowE2E, AProgramHandedOverToGetsWhatAFreshInterpreterGives) {
  const std::string probe = "PROBE.COM";
  std::string cfg = slurp(prog_ / "KP.CFG");
  cfg.replace(114 + 28, 54, "C:\\KIVOPANE" + std::string(54 - 11, ' '));
  cfg.replace(114 + 28 + 54, 20, probe + std::string(20 - probe.size(), ' '));
  std::ofstream(prog_ / "KP.CFG", std::ios::binary) << cfg;
  // The loop records an ERRORLEVEL of 7 or more.
  std::string kp_bat = slurp(prog_ / "KP.BAT");
  const std::string start = "\r\nKIVOPANE\r\n";
  ASSERT_NE(kp_bat.find(start), std::string::npos) << kp_bat;
  kp_bat.replace(kp_bat.find(start), start.size(), start + "IF ERRORLEVEL 7 MD C:\\LEVEL7\r\n");
  std::ofstream(prog_ / "KP.BAT", std::ios::binary) << kp_bat;
  const fs::path out = tmp_ / "probe-";
  std::ofstream(prog_ / probe, std::ios::binary)
      << "#!/bin/sh\nout='" << out.string()
      << "'\"${1:-ITEM}\"\n"
      // Listed by another process, so that no redirection of this shell's own shows.
      << "sh -c 'ls -l /proc/$1/fd > \"$2\"' - $$ \"$out.fds\"\n"
      // Read by the shell itself: a child reading the shell's status could catch it in
      // its fork, while it holds every signal back.
      << "while IFS= read -r l; do case $l in SigBlk*|SigIgn*) echo \"$l\";; esac;"
         " done < /proc/self/status > \"$out.sig\"\n"
      << "stty -a > \"$out.stty\"\nenv > \"$out.env\"\npwd -P > \"$out.cwd\"\nexit 7\n";
  fs::permissions(prog_ / probe, fs::perms::owner_all);

  PtyProcess& p = boot();
  ASSERT_TRUE(wait_text("B> DIRECTORY LISTING")) << video_->screen_text() << p.output();
  std::string token;
  for (const auto& entry : fs::directory_iterator(machine_ / "boot"))
    token = entry.path().filename().string();
  struct Way {
    const char* name;  // the probe's first argument
    std::string keys;
    const char* pause;  // what stands after the program until a key
  } const ways[] = {
      {"ITEM", "b", "Hit Any Key To Continue"},
      {"F9", "\x1b[20~probe f9\r", "Press any key to continue"},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    const std::string base = out.string() + way.name;
    p.send(way.keys);
    ASSERT_TRUE(wait_text(way.pause)) << video_->screen_text();
    p.send(" ");
    ASSERT_TRUE(wait_text("B> DIRECTORY LISTING")) << video_->screen_text();
    expect_terminal_shows_pc();
    EXPECT_TRUE(fs::is_directory(machine_ / "drive_c" / "LEVEL7"));
    fs::remove(machine_ / "drive_c" / "LEVEL7");

    // Its descriptors: the terminal, the script the shell reads, and what this test
    // process itself leaves open across an exec (the machine inherits it too).
    std::istringstream links(slurp(base + ".fds"));
    std::string terminal;
    int seen = 0;
    for (std::string line; std::getline(links, line);) {
      const auto arrow = line.find(" -> ");
      if (arrow == std::string::npos) continue;
      const std::string target = line.substr(arrow + 4);
      const std::string fd =
          line.substr(line.rfind(' ', arrow - 1) + 1, arrow - line.rfind(' ', arrow - 1) - 1);
      ++seen;
      if (fd == "0") terminal = target;
      if (fd == "0" || fd == "1" || fd == "2") {
        EXPECT_TRUE(target.starts_with("/dev/pts/") && target == terminal) << line;
      } else if (target != fs::canonical(prog_ / probe).string()) {
        const int n = std::stoi(fd);
        const int flags = ::fcntl(n, F_GETFD);
        std::error_code ec;
        EXPECT_TRUE(flags >= 0 && (flags & FD_CLOEXEC) == 0 &&
                    fs::read_symlink("/proc/self/fd/" + fd, ec).string() == target)
            << line;
      }
    }
    EXPECT_GE(seen, 3) << slurp(base + ".fds");
    // Nothing blocked, no signal ignored (glibc's own 32 and 33, which no program can set,
    // are as this test process has them).
    const std::string sig = slurp(base + ".sig");
    EXPECT_NE(sig.find("SigBlk:\t0000000000000000\n"), std::string::npos) << sig;
    const auto ign = sig.find("SigIgn:\t");
    ASSERT_NE(ign, std::string::npos) << sig;
    EXPECT_EQ(std::stoull(sig.substr(ign + 8, 16), nullptr, 16) & 0x7fffffffULL, 0u) << sig;
    std::string stty = " " + slurp(base + ".stty");
    std::replace(stty.begin(), stty.end(), '\n', ' ');
    for (const char* mode : {" icanon", " echo ", " isig", " icrnl", " opost"})
      EXPECT_NE(stty.find(mode), std::string::npos) << mode << stty;
    const std::string env = "\n" + slurp(base + ".env");
    EXPECT_NE(env.find("\nKPDOS_MACHINE=" + machine_.string() + "\n"), std::string::npos) << env;
    EXPECT_NE(env.find("\nKPDOS_BOOT=" + token + "\n"), std::string::npos) << env;
    EXPECT_NE(env.find("\nKPDOS_ENV="), std::string::npos) << env;
    EXPECT_EQ(count(env, "\nKPDOS_ENV="), 1) << env;
    EXPECT_EQ(slurp(base + ".cwd"), fs::canonical(prog_).string() + "\n");
  }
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
