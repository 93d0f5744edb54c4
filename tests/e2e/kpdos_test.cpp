// kpdos end to end on a pseudo-terminal: one command without booting, booting into the
// prompt and leaving with the terminal restored, the KP.BAT loop, a child interpreter's
// CD, a foreign program, Ctrl+C at the prompt, and the virtual reset.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "e2e/pty_harness.h"
#include "e2e/terminal_check.h"
#include "kpdos/machine.h"
#include "platform/core/process.h"
#include "test_support.h"

extern char** environ;

namespace kp::e2e {
namespace {
using test::slurp;

int count_lines(const std::string& text) {
  int n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

// The ten lines of the shell's batch loop.
constexpr const char* kKpBat =
    "@echo off\r\nkpo\r\n:loop1\r\nC:\r\ncd \\KIVOPANE\r\nKIVOPANE\r\nset file=kp.dos\r\n"
    "if exist %file% goto end\r\ngoto loop1\r\n:end\r\n";

class KpdosE2E : public ::testing::Test {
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
    kpdos_.reset();
    fs::remove_all(tmp_);
  }

  void write_c(const std::string& name, std::string_view text, bool executable = false) {
    const fs::path file = drive_c_ / name;
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
    if (executable) fs::permissions(file, fs::perms::owner_all);
  }

  PtyProcess& start(std::vector<std::string> args) {
    args.insert(args.begin(), {"--machine", machine_.string()});
    kpdos_ = std::make_unique<PtyProcess>(build_bin() / "kpdos", args,
                                          std::vector<std::string>{"KPDOS_MACHINE="});
    EXPECT_TRUE(kpdos_->started());
    watch_terminal(*kpdos_, *video_, MachinePaths{machine_}.graphics());
    return *kpdos_;
  }

  // Boots with an AUTOEXEC.BAT that counts the boots and says so.
  PtyProcess& boot() {
    write_c("AUTOEXEC.BAT",
            "REM Test\r\n@ECHO OFF\r\nECHO BOOT>>C:\\BOOTS.TXT\r\nPROMPT $P$G\r\nECHO BOOTED\r\n");
    PtyProcess& p = start({});
    EXPECT_TRUE(wait_text("BOOTED")) << video_->screen_text() << p.output();
    EXPECT_TRUE(wait_prompt("C:\\>"));
    return p;
  }

  bool wait_text(std::string_view text, int timeout_ms = PtyProcess::kDefaultTimeoutMs) {
    return kpdos_->wait_until([&] { return video_->find_row(text) != 0; }, timeout_ms);
  }
  // A prompt waiting at the cursor: the cursor row starts with it and ends after it.
  bool wait_prompt(std::string_view prompt) { return e2e::wait_prompt(*kpdos_, *video_, prompt); }
  void type(std::string_view line) { type_line(*kpdos_, *video_, line); }

  fs::path tmp_, machine_, drive_c_;
  std::unique_ptr<VideoReader> video_;
  std::unique_ptr<PtyProcess> kpdos_;
};

TEST_F(KpdosE2E, CommandRunsWithoutBootingAndGivesItsErrorlevel) {
  PtyProcess& p = start({"/C", "echo", "hi"});
  ASSERT_TRUE(p.wait_exit());
  EXPECT_EQ(p.exit_status(), 0);
  EXPECT_NE(video_->find_row("hi"), 0) << video_->screen_text();
  // Nothing was booted: no AUTOEXEC.BAT ran, the terminal was left alone.
  EXPECT_EQ(video_->find_row("REM"), 0);
  EXPECT_EQ(p.output().find("\x1b[?1049h"), std::string::npos);

  write_c("FAIL.COM", "#!/bin/sh\nexit 4\n", true);
  PtyProcess& q = start({"/C", "C:\\FAIL"});
  ASSERT_TRUE(q.wait_exit());
  EXPECT_EQ(q.exit_status(), 4);
}

// Runs kpdos with standard input from /dev/null and output to a pipe (no terminal).
struct Piped {
  int status = -1;
  std::string out;
};
Piped run_without_terminal(const std::vector<std::string>& args) {
  int pipefd[2];
  EXPECT_EQ(::pipe(pipefd), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipefd[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipefd[1], 2);
  posix_spawn_file_actions_addclose(&actions, pipefd[0]);
  std::vector<std::string> all{(build_bin() / "kpdos").string()};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  EXPECT_EQ(::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipefd[1]);
  Piped result;
  // Bounded: a kpdos that hangs is killed when the test's deadline passes.
  const std::int64_t deadline = now_ms() + PtyProcess::kDefaultTimeoutMs;
  ::fcntl(pipefd[0], F_SETFL, O_NONBLOCK);
  while (true) {
    char buf[512];
    const ssize_t n = ::read(pipefd[0], buf, sizeof buf);
    if (n > 0) result.out.append(buf, static_cast<std::size_t>(n));
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      break;
    }
    if (now_ms() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      ADD_FAILURE() << "kpdos did not end";
      break;
    }
    pollfd pfd{pipefd[0], POLLIN, 0};
    ::poll(&pfd, 1, 10);
  }
  ::close(pipefd[0]);
  return result;
}

TEST_F(KpdosE2E, WithoutTerminalCommandsWriteVideoMemoryAndBootRefuses) {
  const Piped command = run_without_terminal({"--machine", machine_.string(), "/C", "echo piped"});
  EXPECT_EQ(command.status, 0) << command.out;
  EXPECT_NE(video_->find_row("piped"), 0);
  EXPECT_EQ(command.out, "piped\n");

  // A batch file named on the command line runs with its parameters.
  write_c("T.BAT", "@ECHO OFF\r\nECHO %1 %2>C:\\OUT.TXT\r\n");
  const Piped batch =
      run_without_terminal({"--machine", machine_.string(), "C:\\T.BAT", "one", "two"});
  EXPECT_EQ(batch.status, 0) << batch.out;
  EXPECT_EQ(slurp(drive_c_ / "OUT.TXT"), "one two\r\n");

  const Piped boot = run_without_terminal({"--machine", machine_.string()});
  EXPECT_EQ(boot.status, 1);
  EXPECT_NE(boot.out.find("terminal"), std::string::npos) << boot.out;
}

// From a Linux shell a command is a Unix tool: its output on standard output as UTF-8
// with LF line ends, DOS's messages on standard error, and a failure the DOS way fails.
TEST_F(KpdosE2E, CommandThroughAPipeWritesTextAndFailsTheDosWay) {
  write_c("BOX.TXT", "\xc9\xcd\xbb caf\x82\r\nline two\r\n");
  write_c("CODE.COM", "#!/bin/sh\necho from host\nexit 3\n", true);
  write_c("LAST.BAT", "@ECHO OFF\r\nDIR C:\\NOSUCH.TXT\r\nECHO done\r\n");
  write_c("FAILS.BAT", "@ECHO OFF\r\nECHO before\r\nNOSUCH\r\n");
  const std::string m = machine_.string();
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;  // exactly, or what the output contains when `contains`
    bool contains = false;
  } cases[] = {
      {{"--machine", m, "/C", "TYPE C:\\BOX.TXT"}, 0, "\u2554\u2550\u2557 caf\u00e9\nline two\n"},
      {{"--machine", m, "/C", "NOSUCH"}, 1, "Bad command or file name\n"},
      {{"--machine", m, "/C", "DIR C:\\NOSUCH.TXT"}, 1, "File not found", true},
      {{"--machine", m, "/C", "DIR Q:"}, 1, "Invalid drive specification", true},
      {{"--machine", m, "/C", "C:\\CODE"}, 3, "from host\n"},
      {{"--machine", m, "/C", "CALL C:\\CODE"}, 3, "from host\n"},
      {{"--machine", m, "C:\\LAST.BAT"}, 0, "done", true},
      {{"--machine", m, "C:\\FAILS"}, 1, "before\nBad command or file name\n"},
      {{"--machine", m, "C:\\MISSING.BAT"}, 1, "Bad command or file name\n"},
      // What is typed at the Linux shell is UTF-8; the DOS world gets code page 437.
      {{"--machine", m, "/C", "ECHO caf\u00e9 \u2591"}, 0, "caf\u00e9 \u2591\n"},
  };
  for (const auto& c : cases) {
    const Piped r = run_without_terminal(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[2] << "\n" << r.out;
    if (c.contains)
      EXPECT_NE(r.out.find(c.out), std::string::npos) << c.args[2] << "\n" << r.out;
    else
      EXPECT_EQ(r.out, c.out) << c.args[2];
  }

  // Through a real pipe of a Linux shell, with the messages kept apart.
  const std::string kpdos = (build_bin() / "kpdos").string() + " --machine '" + m + "'";
  const std::string script = kpdos + " /C DIR C:\\\\ | grep -c 'BOX      TXT'; " + kpdos +
                             " /C DIR C:\\\\NOSUCH.TXT 2>/dev/null; echo status $?";
  FILE* sh = ::popen(script.c_str(), "r");
  ASSERT_NE(sh, nullptr);
  std::string out;
  char buf[256];
  while (std::fgets(buf, sizeof buf, sh) != nullptr) out += buf;
  ::pclose(sh);
  EXPECT_NE(out.find("1\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("File not found"), std::string::npos) << out;
  EXPECT_NE(out.find("status 1"), std::string::npos) << out;
}

// A terminal of 80x24 is asked to grow and shows what it needs; what is typed meanwhile
// is not acted on, and the notice's key ends the machine cleanly.
TEST_F(KpdosE2E, SmallTerminalIsAskedToGrowAndIgnoresKeysUntilThen) {
  write_c("AUTOEXEC.BAT", "@ECHO OFF\r\nPROMPT $P$G\r\nECHO BOOTED\r\n");
  kpdos_ = std::make_unique<PtyProcess>(
      build_bin() / "kpdos", std::vector<std::string>{"--machine", machine_.string()},
      std::vector<std::string>{"KPDOS_MACHINE=", "TERM=xterm"}, 24, 80);
  PtyProcess& p = *kpdos_;
  ASSERT_TRUE(wait_text("BOOTED")) << p.output();
  EXPECT_TRUE(p.wait_until([&] { return p.output().find("Ctrl+Q ends") != std::string::npos; }))
      << p.output();
  EXPECT_NE(p.output().find("\x1b[8;25;80t"), std::string::npos);
  p.send("echo typed>C:\\TYPED.TXT\r");
  p.send("\x11");
  ASSERT_TRUE(p.wait_exit());
  EXPECT_EQ(p.exit_status(), 0);
  EXPECT_FALSE(fs::exists(drive_c_ / "TYPED.TXT"));
  EXPECT_NE(p.output().rfind("\x1b[?1049l"), std::string::npos);  // the terminal put back
}

TEST_F(KpdosE2E, CommandLineErrorsAnswerLikeALinuxProgram) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string says;
  } cases[] = {
      {{"--help"}, 0, "Usage: kpdos"},
      {{"--version"}, 0, "6.0"},
      {{"--bogus"}, 2, "unknown option --bogus"},
      {{"--machine"}, 2, "needs a directory"},
      {{"--machine", machine_.string(), "/Q"}, 2, "unknown switch /Q"},
      {{"--machine", (tmp_ / "no" / "such" / "m").string(), "/C", "VER"}, 1, "does not exist"},
  };
  for (const auto& c : cases) {
    const Piped r = run_without_terminal(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[0];
    EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
  }
  EXPECT_FALSE(fs::exists(tmp_ / "no"));
}

// The first run of a new machine on a terminal of the PC's size: the installer from A:
// (a video type, Enter at both questions), its completion screen, then the menu; the
// terminal shows the PC at every step.
TEST_F(KpdosE2E, TheInstallerOfANewMachineShowsOnTheTerminal) {
  const fs::path fresh = tmp_ / "fresh";
  VideoReader video(fresh / "video.mem");
  kpdos_ = std::make_unique<PtyProcess>(build_bin() / "kpdos",
                                        std::vector<std::string>{"--machine", fresh.string()},
                                        std::vector<std::string>{"KPDOS_MACHINE="}, 25, 80);
  PtyProcess& p = *kpdos_;
  watch_terminal(p, video, MachinePaths{fresh}.graphics());
  const auto shown = [&](std::string_view text) {
    return p.wait_until([&] { return video.find_row(text) != 0; }, 30000);
  };
  ASSERT_TRUE(shown("Enter Video Type (1-7)")) << video.screen_text() << p.output();
  p.send("3");
  ASSERT_TRUE(shown("Enter DRIVE Where Kivo Pane is to be Installed [C]:")) << video.screen_text();
  p.send("\r");
  ASSERT_TRUE(shown("Enter Subdirectory Name [KIVOPANE]:")) << video.screen_text();
  p.send("\r");
  ASSERT_TRUE(shown("Hit Any Key To Continue")) << video.screen_text();
  expect_terminal_shows_pc(p, video, MachinePaths{fresh}.graphics());
  p.send("x");
  ASSERT_TRUE(shown("B> DIRECTORY LISTING")) << video.screen_text();
  expect_terminal_shows_pc(p, video, MachinePaths{fresh}.graphics());
  p.set_after_wait({});  // `video` ends before the machine does
}

TEST_F(KpdosE2E, AMachineMadeByACommandIsWhole) {
  const fs::path fresh = tmp_ / "fresh";
  const Piped r = run_without_terminal({"--machine", fresh.string(), "/C", "VER"});
  EXPECT_EQ(r.status, 0) << r.out;
  // The same machine a first boot makes: the distribution on A:, for the installer.
  EXPECT_TRUE(fs::exists(fresh / "drive_a" / "KP.CFG")) << r.out;
  EXPECT_TRUE(fs::exists(fresh / "drive_a" / "INSTALL.EXE")) << r.out;
  EXPECT_FALSE(fs::exists(fresh / "drive_c" / "KIVOPANE" / "KP.BAT")) << r.out;
}

TEST_F(KpdosE2E, BootRunsAutoexecDirListsAndExitRestoresTheTerminal) {
  PtyProcess& p = boot();
  type("dir");
  EXPECT_TRUE(wait_text("AUTOEXEC BAT")) << video_->screen_text();
  EXPECT_TRUE(wait_text("COMMAND  COM"));
  EXPECT_TRUE(wait_prompt("C:\\>"));
  type("exit");
  ASSERT_TRUE(p.wait_exit());
  EXPECT_EQ(p.exit_status(), 0);

  const std::string& out = p.output();
  const auto entered = out.find("\x1b[?1049h");
  const auto left = out.rfind("\x1b[?1049l");
  ASSERT_NE(entered, std::string::npos);
  ASSERT_NE(left, std::string::npos);
  EXPECT_LT(entered, left);
  EXPECT_NE(out.find("\x1b[?25h", left - std::min<std::size_t>(left, 64)), std::string::npos);
  const termios before = p.initial_modes(), after = p.modes();
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
}

// BEL written by a command reaches the terminal as the bell.
TEST_F(KpdosE2E, BellReachesTheTerminal) {
  write_c("RING.BAT", "@ECHO \x07rang\r\n");
  PtyProcess& p = boot();
  const std::size_t before = p.output().size();
  type("RING");
  ASSERT_TRUE(wait_text("rang")) << video_->screen_text();
  EXPECT_TRUE(p.wait_until([&] { return p.output().find('\a', before) != std::string::npos; }));
  type("exit");
  EXPECT_TRUE(p.wait_exit());
}

TEST_F(KpdosE2E, SecondBootOfARunningMachineIsRefused) {
  boot();
  PtyProcess second(build_bin() / "kpdos", {"--machine", machine_.string()});
  ASSERT_TRUE(second.wait_exit());
  EXPECT_EQ(second.exit_status(), 1);
  EXPECT_NE(second.output().find("already running"), std::string::npos) << second.output();
}

TEST_F(KpdosE2E, DefaultAutoexecRunsTheShellLoopUntilKpDosAppears) {
  // A stand-in for the shell that ends the loop on its third run.
  write_c("KIVOPANE/KP.BAT", kKpBat);
  write_c("KIVOPANE/KPO.COM", "#!/bin/sh\necho kpo >> RUNS.TXT\n", true);
  write_c("KIVOPANE/KIVOPANE.EXE",
          "#!/bin/sh\necho shell >> RUNS.TXT\n"
          "[ $(grep -c shell RUNS.TXT) -ge 3 ] && : > KP.DOS\nexit 0\n",
          true);
  PtyProcess& p = start({});
  EXPECT_TRUE(wait_prompt("C:\\KIVOPANE>")) << video_->screen_text();
  EXPECT_EQ(slurp(drive_c_ / "KIVOPANE" / "RUNS.TXT"), "kpo\nshell\nshell\nshell\n");
  EXPECT_TRUE(fs::exists(drive_c_ / "KIVOPANE" / "KP.DOS"));
  type("exit");
  EXPECT_TRUE(p.wait_exit());
}

TEST_F(KpdosE2E, ChildInterpretersCdHoldsForTheParent) {
  fs::create_directories(drive_c_ / "SUB");
  boot();
  type("COMMAND /C CD \\SUB");
  EXPECT_TRUE(wait_prompt("C:\\SUB>")) << video_->screen_text();
  // The child interpreter is a program of the system: the screen stayed known.
  EXPECT_TRUE(video_->known(1, 1));
}

TEST_F(KpdosE2E, ForeignProgramMarksTheVideoMemoryUnknown) {
  write_c("FOREIGN.COM", "#!/bin/sh\necho printed by a host program\n", true);
  PtyProcess& p = boot();
  const int booted_row = video_->find_row("BOOTED");
  ASSERT_NE(booted_row, 0);
  // The terminal cursor is reported at terminal row 12: the PC cursor goes there.
  p.set_cursor_reply(12, 11);
  type("FOREIGN");
  EXPECT_TRUE(p.wait_until([&] { return !video_->known(booted_row, 1); })) << video_->screen_text();
  EXPECT_TRUE(p.wait_until(
      [&] { return p.output().find("printed by a host program") != std::string::npos; }));
  EXPECT_TRUE(wait_prompt("C:\\>"));
  // The PC screen is the terminal's top-left corner: the host program's output ended at
  // PC row 12, and the next prompt follows a blank line.
  EXPECT_EQ(video_->state()->cursor_row, 13) << video_->screen_text();
}

TEST_F(KpdosE2E, CtrlCAndCtrlBackslashEndOnlyAForeignProgram) {
  // A host program that waits for a line on the terminal, saying when it is there.
  write_c("WAITER.COM", "#!/bin/sh\ntouch READY\nread line\necho done > DONE\n", true);
  PtyProcess& p = boot();
  // At the prompt Ctrl+C abandons the line being typed.
  p.send("ec\x03");
  EXPECT_TRUE(wait_text("^C"));
  EXPECT_TRUE(wait_prompt("C:\\>"));

  for (const char* key : {"\x03", "\x1c"}) {
    fs::remove(drive_c_ / "READY");
    type("WAITER");
    ASSERT_TRUE(p.wait_until([&] { return fs::exists(drive_c_ / "READY"); }));
    p.send(key);  // the terminal is in its normal modes: the key is a signal
    EXPECT_TRUE(wait_prompt("C:\\>")) << video_->screen_text();
    EXPECT_FALSE(fs::exists(drive_c_ / "DONE"));
  }
  type("echo alive");
  EXPECT_TRUE(wait_text("alive")) << video_->screen_text();
  EXPECT_FALSE(p.exited());
  EXPECT_EQ(count_lines(slurp(drive_c_ / "BOOTS.TXT")), 1);  // and no reset
}

TEST_F(KpdosE2E, KeysTypedWhileAForeignProgramRunsAreKept) {
  write_c("BUSY.COM", "#!/bin/sh\ntouch READY\nwhile [ ! -e GO ]; do sleep 0.01; done\n", true);
  PtyProcess& p = boot();
  type("BUSY");
  ASSERT_TRUE(p.wait_until([&] { return fs::exists(drive_c_ / "READY"); }));
  p.send("echo typed ahead\r");
  write_c("GO", "");
  // The command's output, a row of its own (not the echo of the command line).
  EXPECT_TRUE(p.wait_until([&] {
    for (int r = 1; r <= kRows; ++r)
      if (video_->row_text(r) == "typed ahead") return true;
    return false;
  })) << video_->screen_text();
}

TEST_F(KpdosE2E, StraySignalWithoutResetRequestChangesNothing) {
  write_c("POKE.COM", "#!/bin/sh\nkill -USR1 $PPID\n", true);
  PtyProcess& p = boot();
  type("POKE");
  EXPECT_TRUE(wait_prompt("C:\\>"));
  type("echo still here");
  EXPECT_TRUE(wait_text("still here")) << video_->screen_text();
  EXPECT_EQ(count_lines(slurp(drive_c_ / "BOOTS.TXT")), 1);
  EXPECT_FALSE(p.exited());
}

TEST_F(KpdosE2E, ResetKeyAndRebootProgramBootAgain) {
  PtyProcess& p = boot();
  EXPECT_EQ(count_lines(slurp(drive_c_ / "BOOTS.TXT")), 1);
  // A floppy emptied while the machine ran (as a backup's Wipe does) holds the
  // distribution again after the reset, beside what was left on it.
  const fs::path a = machine_ / "drive_a";
  ASSERT_TRUE(fs::exists(a / "REBOOT.COM"));
  for (const auto& e : fs::directory_iterator(a)) fs::remove_all(e.path());
  std::ofstream(a / "KPBACKUP.ZIP") << "PK";

  p.send("\x1c");  // Ctrl+\, the reset key
  EXPECT_TRUE(p.wait_until([&] { return count_lines(slurp(drive_c_ / "BOOTS.TXT")) == 2; }));
  EXPECT_TRUE(wait_prompt("C:\\>")) << video_->screen_text();
  EXPECT_TRUE(fs::exists(a / "INSTALL.EXE"));
  EXPECT_TRUE(fs::exists(a / "KP.CFG"));
  EXPECT_EQ(slurp(a / "KPBACKUP.ZIP"), "PK");
  // The boot says so in the PC's words, above what the start-up files write.
  EXPECT_EQ(video_->find_row("Kivo Pane virtual PC  640K memory OK"), 1) << video_->screen_text();

  // REBOOT.COM from the distribution, run as a child of the root.
  type("A:\\REBOOT");
  EXPECT_TRUE(p.wait_until([&] { return count_lines(slurp(drive_c_ / "BOOTS.TXT")) == 3; }))
      << video_->screen_text();
  EXPECT_TRUE(wait_prompt("C:\\>")) << video_->screen_text();

  // The reset key pressed in a child interpreter resets the whole machine.
  type("COMMAND");
  EXPECT_TRUE(p.wait_until([&] {
    const VideoState* vs = video_->state();
    return vs && vs->owner_pid != p.pid() && vs->owner_pid != 0;
  }));
  EXPECT_TRUE(wait_prompt("C:\\>"));
  p.send("\x1c");
  EXPECT_TRUE(p.wait_until([&] { return count_lines(slurp(drive_c_ / "BOOTS.TXT")) == 4; }));
  EXPECT_TRUE(wait_prompt("C:\\>"));
  type("exit");
  EXPECT_TRUE(p.wait_exit());
  EXPECT_EQ(p.exit_status(), 0);
}

TEST_F(KpdosE2E, AnEndlessBatchLoopAnswersCtrlCAndTheResetKey) {
  write_c("LOOP.BAT", "@ECHO OFF\r\n:TOP\r\nGOTO TOP\r\n");
  PtyProcess& p = boot();
  type("LOOP");
  p.send("\x03");
  EXPECT_TRUE(wait_text("Terminate batch job (Y/N)?")) << video_->screen_text();
  p.send("y");
  EXPECT_TRUE(wait_prompt("C:\\>")) << video_->screen_text();
  type("LOOP");
  p.send("\x1c");
  EXPECT_TRUE(p.wait_until([&] { return count_lines(slurp(drive_c_ / "BOOTS.TXT")) == 2; }));
  EXPECT_TRUE(wait_prompt("C:\\>")) << video_->screen_text();
}

// Ctrl+C while a batch file's program has the terminal ends the program, and the batch
// asks before it goes on: Y ends it and the batch that CALLed it, N goes on.
TEST_F(KpdosE2E, CtrlCThatEndsABatchFilesProgramAsksToTerminateTheBatch) {
  write_c("SNOOZE.COM", "#!/bin/sh\ntouch READY\nexec sleep 30\n", true);
  write_c("INNER.BAT", "@ECHO OFF\r\nSNOOZE\r\nECHO INNER GOES ON\r\n");
  write_c("OUTER.BAT", "@ECHO OFF\r\nCALL INNER\r\nECHO OUTER GOES ON\r\n");
  PtyProcess& p = boot();
  for (const char* answer : {"y", "n"}) {
    fs::remove(drive_c_ / "READY");
    type("CLS");
    type("OUTER");
    ASSERT_TRUE(p.wait_until([&] { return fs::exists(drive_c_ / "READY"); }));
    p.send("\x03");
    EXPECT_TRUE(wait_text("Terminate batch job (Y/N)?")) << video_->screen_text();
    p.send(answer);
    EXPECT_TRUE(wait_prompt("C:\\>")) << video_->screen_text();
    const bool went_on = *answer == 'n';
    EXPECT_EQ(video_->find_row("INNER GOES ON") != 0, went_on) << video_->screen_text();
    EXPECT_EQ(video_->find_row("OUTER GOES ON") != 0, went_on) << video_->screen_text();
  }
  EXPECT_FALSE(p.exited());
}

// An executable host file of drive C: runs under its own name, a DOS name or not, while
// machine.ini allows host programs; without that leave it is no command.
TEST_F(KpdosE2E, HostFilesRunUnderTheirOwnNamesWhenTheMachineAllows) {
  write_c("MYPROG", "#!/bin/sh\necho \"$1\" >> OUT.TXT\n", true);
  write_c("myprog.sh", "#!/bin/sh\necho \"sh $1\" >> OUT.TXT\n", true);
  for (const char* command : {"myprog first", "MYPROG.SH second"}) {
    PtyProcess& p = start({"/C", command});
    ASSERT_TRUE(p.wait_exit());
    EXPECT_EQ(p.exit_status(), 0) << command << "\n" << video_->screen_text();
  }
  EXPECT_EQ(slurp(drive_c_ / "OUT.TXT"), "first\nsh second\n");

  const fs::path ini = machine_ / "machine.ini";
  std::string text = slurp(ini);
  const auto at = text.find("host_programs = yes");
  ASSERT_NE(at, std::string::npos) << text;
  text.replace(at, 19, "host_programs = no");
  std::ofstream(ini, std::ios::binary) << text;
  PtyProcess& p = start({"/C", "myprog third"});
  ASSERT_TRUE(p.wait_exit());
  EXPECT_NE(video_->find_row("Bad command or file name"), 0) << video_->screen_text();
  EXPECT_EQ(slurp(drive_c_ / "OUT.TXT"), "first\nsh second\n");
}

TEST_F(KpdosE2E, ProgramsOfTheMachineRefuseToRunOutsideItWithKpdosMachineExported) {
  for (const char* program : {"kivopane", "kpreboot"}) {
    SCOPED_TRACE(program);
    PtyProcess p(build_bin() / program, {}, {"KPDOS_MACHINE=" + machine_.string()});
    ASSERT_TRUE(p.wait_exit());
    EXPECT_EQ(p.exit_status(), 2);
    EXPECT_NE(p.output().find("this is a program of the virtual PC"), std::string::npos)
        << p.output();
    EXPECT_EQ(p.output().find("\x1b["), std::string::npos);  // never the PC screen
  }
}

// Every live process whose environment names this machine (every program the machine
// starts has KPDOS_MACHINE), found by walking /proc: an orphan handed to init counts.
std::vector<pid_t> machine_processes(const fs::path& machine) {
  const std::string marker = "KPDOS_MACHINE=" + machine.string();
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = slurp(entry.path() / "stat");
    const auto paren = stat.rfind(')');
    if (paren == std::string::npos || paren + 2 >= stat.size() || stat[paren + 2] == 'Z') continue;
    const std::string env = slurp(entry.path() / "environ");
    std::size_t at = 0;
    while ((at = env.find(marker, at)) != std::string::npos) {
      const bool whole = (at == 0 || env[at - 1] == '\0') &&
                         (at + marker.size() == env.size() || env[at + marker.size()] == '\0');
      if (whole) {
        found.push_back(std::stoi(name));
        break;
      }
      at += marker.size();
    }
  }
  return found;
}

TEST_F(KpdosE2E, EndingTheMachineByASignalEndsEveryProcessOfIt) {
  // A program that leaves an orphan behind (its parent ends at once) and one that runs on.
  write_c("SPAWN.COM", "#!/bin/sh\n(sleep 300 &)\ntouch READY\nexec sleep 301\n", true);
  for (int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    fs::remove(drive_c_ / "READY");
    PtyProcess& p = boot();
    type("SPAWN");
    ASSERT_TRUE(p.wait_until([&] { return fs::exists(drive_c_ / "READY"); }));
    ASSERT_TRUE(p.wait_until([&] { return machine_processes(machine_).size() >= 2; }));
    ::kill(p.pid(), sig);
    ASSERT_TRUE(p.wait_exit());
    EXPECT_TRUE(p.wait_until([&] { return machine_processes(machine_).empty(); }, 3000))
        << machine_processes(machine_).size() << " left";
    // The terminal is put back as it was found.
    EXPECT_EQ(p.modes().c_lflag, p.initial_modes().c_lflag);
    EXPECT_NE(p.output().rfind("\x1b[?1049l"), std::string::npos);
    for (pid_t left : machine_processes(machine_)) ::kill(left, SIGKILL);
  }
}

TEST_F(KpdosE2E, ResetEndsAnOrphanOfAProgram) {
  write_c("SPAWN.COM", "#!/bin/sh\n(sleep 300 &)\ntouch READY\nexec sleep 301\n", true);
  PtyProcess& p = boot();
  type("SPAWN");
  ASSERT_TRUE(p.wait_until([&] { return fs::exists(drive_c_ / "READY"); }));
  ASSERT_TRUE(p.wait_until([&] { return machine_processes(machine_).size() >= 2; }));
  p.send("\x03");  // ends the program; its orphan runs on
  EXPECT_TRUE(wait_prompt("C:\\>"));
  EXPECT_EQ(machine_processes(machine_).size(), 1u);
  p.send("\x1c");
  EXPECT_TRUE(p.wait_until([&] { return count_lines(slurp(drive_c_ / "BOOTS.TXT")) == 2; }));
  EXPECT_TRUE(wait_prompt("C:\\>"));
  // Only the root is left (started from outside, it has no KPDOS_MACHINE itself).
  EXPECT_TRUE(machine_processes(machine_).empty()) << machine_processes(machine_).size();
}

TEST_F(KpdosE2E, AStoppedProgramGoesOnAndNeverStopsTheMachine) {
  // Ctrl+Z at a program's read is a key, not a stop; a program that stops itself is
  // continued by the machine.
  write_c("ZREAD.COM", "#!/bin/sh\ntouch READY\nread line\necho read done > DONE\n", true);
  write_c("SELFSTOP.COM", "#!/bin/sh\nkill -STOP $$\necho resumed > DONE\n", true);
  PtyProcess& p = boot();
  fs::remove(drive_c_ / "READY");
  type("ZREAD");
  ASSERT_TRUE(p.wait_until([&] { return fs::exists(drive_c_ / "READY"); }));
  p.send("\x1a");
  p.send("\r");
  EXPECT_TRUE(p.wait_until([&] { return fs::exists(drive_c_ / "DONE"); })) << video_->screen_text();
  EXPECT_TRUE(wait_prompt("C:\\>"));
  fs::remove(drive_c_ / "DONE");
  type("SELFSTOP");
  EXPECT_TRUE(p.wait_until([&] { return fs::exists(drive_c_ / "DONE"); })) << video_->screen_text();
  EXPECT_TRUE(wait_prompt("C:\\>"));
  EXPECT_FALSE(p.exited());
}

// A /C line that is one program becomes that program (same process, same exit status);
// one with more to do afterwards (a redirection to undo) waits for it as a child.
TEST_F(KpdosE2E, CommandWhoseLineIsOneProgramBecomesIt) {
  write_c("SELF.COM", "#!/bin/sh\necho $$ > PID.TXT\nexit 5\n", true);
  const struct {
    std::vector<std::string> args;
    bool same_process;
  } cases[] = {{{"/C", "C:\\SELF"}, true}, {{"/C", "C:\\SELF", ">C:\\OUT.TXT"}, false}};
  for (const auto& c : cases) {
    fs::remove(drive_c_ / "PID.TXT");
    PtyProcess& p = start(c.args);
    ASSERT_TRUE(p.wait_exit());
    EXPECT_EQ(p.exit_status(), 5);
    const std::string pid = slurp(drive_c_ / "PID.TXT");
    EXPECT_EQ(pid == std::to_string(p.pid()) + "\n", c.same_process) << pid;
  }
}

// A command line that hands over to a program of ours (a stub leading to the program
// file) gives that program what an exec of it gives: here the inner interpreter runs the
// probe, and the probe finds the same descriptors, signals, terminal modes, environment
// and directory whether the stub leads to the program file itself (run in the same
// process) or to a copy of it (exec'd); the exit status reaches the prompt's ERRORLEVEL
// and the prompt comes back on the PC's screen either way.
TEST_F(KpdosE2E, AProgramOfOursStartedInTheInterpretersPlaceGetsWhatItsExecGets) {
  const fs::path copy = tmp_ / "copy" / "kpdos";
  fs::create_directories(copy.parent_path());
  fs::copy_file(build_bin() / "kp-programs", copy);
  fs::permissions(copy, fs::perms::owner_all);
  write_c("OWN.COM", program_stub_text(build_bin() / "kpdos"), true);
  write_c("OTHER.COM", program_stub_text(copy), true);
  const fs::path out = tmp_ / "probe-";
  write_c("PROBE.COM",
          "#!/bin/sh\nout='" + out.string() +
              "'\"$1\"\n"
              // Listed by another process, so that no redirection of this shell's own shows.
              "sh -c 'ls -l /proc/$1/fd > \"$2\"' - $$ \"$out.fds\"\n"
              // Read by the shell itself: a child reading the shell's status could catch
              // it in its fork, while it holds every signal back.
              "while IFS= read -r l; do case $l in SigBlk*|SigIgn*|SigCgt*) echo \"$l\";;"
              " esac; done < /proc/self/status > \"$out.sig\"\n"
              "stty -g > \"$out.stty\"\nenv | sort > \"$out.env\"\npwd -P > \"$out.cwd\"\n"
              "echo probe $1 ran\nexit 7\n",
          true);
  PtyProcess& p = boot();
  const char* ways[] = {"OWN", "OTHER"};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(ways[i]);
    type(std::string("COMMAND /C ") + ways[i] + " /C PROBE " + ways[i]);
    const std::string ran = std::string("probe ") + ways[i] + " ran";
    ASSERT_TRUE(p.wait_until([&] { return p.output().find(ran) != std::string::npos; }))
        << p.output();
    ASSERT_TRUE(wait_prompt("C:\\>")) << video_->screen_text();
    type("IF ERRORLEVEL 7 ECHO LEVEL " + std::string(ways[i]));
    EXPECT_TRUE(wait_text("LEVEL " + std::string(ways[i]))) << video_->screen_text();
    EXPECT_TRUE(wait_prompt("C:\\>")) << video_->screen_text();
  }
  for (const char* what : {".fds", ".sig", ".stty", ".env", ".cwd"}) {
    SCOPED_TRACE(what);
    std::string seen[2];
    for (int i = 0; i < 2; ++i) {
      std::istringstream lines(slurp(out.string() + ways[i] + what));
      for (std::string line; std::getline(lines, line);) {
        // A listing's line from the descriptor on, and the environment without the PIDs
        // that differ from run to run.
        if (const auto fd = line.find(" -> "); fd != std::string::npos)
          line = line.substr(line.rfind(' ', fd - 1) + 1);
        if (line.starts_with("PPID=") || line.starts_with("total ")) continue;
        seen[i] += line + "\n";
      }
    }
    EXPECT_FALSE(seen[0].empty());
    EXPECT_EQ(seen[0], seen[1]);
  }
  type("exit");
  EXPECT_TRUE(p.wait_exit());
}

// The batch loop asks the terminal nothing between a foreign program and the next
// program: the shell draws the whole screen anyway. The stand-in of the marker cleanup
// is no foreign program at all. Only the prompt at the end, which goes where the last
// program left the cursor, asks once.
TEST_F(KpdosE2E, BatchLoopNeverWaitsForTheTerminal) {
  write_c("KIVOPANE/KP.BAT", kKpBat);
  write_c("KIVOPANE/KPO.COM", marker_cleanup_stand_in_text(), true);
  write_c("KIVOPANE/KIVOPANE.EXE",
          "#!/bin/sh\necho shell >> RUNS.TXT\necho drawn by a foreign shell\n"
          "[ $(grep -c shell RUNS.TXT) -ge 3 ] && : > KP.DOS\nexit 0\n",
          true);
  PtyProcess& p = start({});
  p.set_cursor_reply(20, 1);
  EXPECT_TRUE(wait_prompt("C:\\KIVOPANE>")) << video_->screen_text();
  EXPECT_EQ(slurp(drive_c_ / "KIVOPANE" / "RUNS.TXT"), "shell\nshell\nshell\n");
  std::size_t queries = 0;
  for (auto at = p.output().find("\x1b[6n"); at != std::string::npos;
       at = p.output().find("\x1b[6n", at + 1))
    ++queries;
  EXPECT_EQ(queries, 1u) << p.output();
  type("exit");
  EXPECT_TRUE(p.wait_exit());
}

// A foreign program run through a child interpreter leaves the cursor where it printed:
// the child hands the terminal back as the program left it and the prompt asks.
TEST_F(KpdosE2E, ForeignProgramThroughAChildInterpreterKeepsItsCursor) {
  write_c("FOREIGN.COM", "#!/bin/sh\necho printed by a host program\n", true);
  PtyProcess& p = boot();
  p.set_cursor_reply(12, 11);
  type("COMMAND /C FOREIGN");
  EXPECT_TRUE(p.wait_until(
      [&] { return p.output().find("printed by a host program") != std::string::npos; }));
  EXPECT_TRUE(wait_prompt("C:\\>"));
  // The PC's screen is the terminal's top-left corner: the answer's row 12 is the PC's
  // row 12, and the prompt follows on the next line.
  EXPECT_EQ(video_->state()->cursor_row, 13) << video_->screen_text();
}

// The keyboard as a file ends at Ctrl+Z (shown as ^Z), and Ctrl+C abandons it: the
// prompt comes back either way.
TEST_F(KpdosE2E, TypedInputEndsAtCtrlZAndCtrlC) {
  PtyProcess& p = boot();
  type("COPY CON TYPED.TXT");
  p.send("first line\r");
  p.send("second\x1a\r");
  EXPECT_TRUE(wait_text("1 file(s) copied")) << video_->screen_text();
  EXPECT_TRUE(wait_prompt("C:\\>")) << video_->screen_text();
  EXPECT_EQ(slurp(drive_c_ / "TYPED.TXT"), "first line\r\nsecond");
  EXPECT_NE(video_->find_row("second^Z"), 0) << video_->screen_text();
  type("TYPE CON");
  p.send("echoed\r");
  EXPECT_TRUE(p.wait_until([&] { return video_->find_row("echoed") != 0; }));
  p.send("\x03");
  EXPECT_TRUE(wait_text("^C")) << video_->screen_text();
  EXPECT_TRUE(wait_prompt("C:\\>")) << video_->screen_text();
}

// A long batch file's output shows while it runs, not only when it stops; CLS leaves
// the next prompt on the top row.
TEST_F(KpdosE2E, ABatchFileShowsItsOutputAsItRuns) {
  write_c("TICK.BAT", "@ECHO OFF\r\n:TOP\r\nECHO tick\r\nGOTO TOP\r\n");
  PtyProcess& p = boot();
  type("TICK");
  EXPECT_TRUE(wait_text("tick", 5000)) << video_->screen_text();
  p.send("\x03");
  EXPECT_TRUE(wait_text("Terminate batch job (Y/N)?")) << video_->screen_text();
  p.send("y");
  EXPECT_TRUE(wait_prompt("C:\\>")) << video_->screen_text();
  type("CLS");
  EXPECT_TRUE(kpdos_->wait_until([&] {
    const VideoState* vs = video_->state();
    return vs != nullptr && vs->cursor_row == 1 && video_->row_text(1) == "C:\\>";
  })) << video_->screen_text();
}

// A virtual reset starts the machine as machine.ini says now: a drive mapped while it
// ran is there after the reset.
TEST_F(KpdosE2E, AResetReadsTheMachineSettingsAgain) {
  PtyProcess& p = boot();
  const fs::path folder = tmp_ / "mapped";
  fs::create_directories(folder);
  std::ofstream(folder / "HELLO.TXT") << "hello from D\r\n";
  type("TYPE D:\\HELLO.TXT");
  EXPECT_TRUE(wait_text("Invalid drive specification")) << video_->screen_text();
  std::string ini = slurp(machine_ / "machine.ini");
  const auto at = ini.find("C = drive_c\n");
  ASSERT_NE(at, std::string::npos) << ini;
  ini.insert(at, "D = " + folder.string() + "\n");
  std::ofstream(machine_ / "machine.ini") << ini;
  p.send("\x1c");
  EXPECT_TRUE(p.wait_until([&] { return count_lines(slurp(drive_c_ / "BOOTS.TXT")) == 2; }));
  EXPECT_TRUE(wait_prompt("C:\\>")) << video_->screen_text();
  type("TYPE D:\\HELLO.TXT");
  EXPECT_TRUE(wait_text("hello from D")) << video_->screen_text();
}

// The reset key acts at once, also while the root itself works through a large file.
TEST_F(KpdosE2E, TheResetKeyStopsALongTypeAtOnce) {
  PtyProcess& p = boot();
  {
    std::ofstream(drive_c_ / "BIG.DAT").put('x');
    std::error_code ec;
    fs::resize_file(drive_c_ / "BIG.DAT", std::uintmax_t{64} << 30, ec);  // 64 GB of holes
    if (ec) GTEST_SKIP() << "no large sparse files here: " << ec.message();
  }
  type("TYPE C:\\BIG.DAT > NUL");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  p.send("\x1c");
  EXPECT_TRUE(p.wait_until([&] { return count_lines(slurp(drive_c_ / "BOOTS.TXT")) == 2; }, 5000))
      << video_->screen_text();
  EXPECT_TRUE(wait_prompt("C:\\>")) << video_->screen_text();
}

// Ctrl+Z pressed while a host program runs neither stops it nor reaches the prompt after.
TEST_F(KpdosE2E, CtrlZDuringAHostProgramLeavesNothingForThePrompt) {
  write_c("NAP.COM", "#!/bin/sh\ntouch NAPPING\nsleep 1\n", true);
  PtyProcess& p = boot();
  type("NAP");
  ASSERT_TRUE(p.wait_until([&] { return fs::exists(drive_c_ / "NAPPING"); }));
  p.send("\x1a");
  EXPECT_TRUE(wait_prompt("C:\\>")) << video_->screen_text();
  type("VER");
  EXPECT_TRUE(wait_text("Kivo Pane")) << video_->screen_text();
  EXPECT_EQ(video_->find_row("Bad command or file name"), 0) << video_->screen_text();
  EXPECT_EQ(video_->find_row("^Z"), 0) << video_->screen_text();
}

}  // namespace
}  // namespace kp::e2e
