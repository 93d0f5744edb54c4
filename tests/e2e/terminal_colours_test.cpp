// kpdos on a pseudo-terminal sends the colours the terminal has, as TERM, COLORTERM and
// the terminal's description say, or as machine.ini's [terminal] colours sets them: the
// prompt's light grey on black arrives as the 16 ANSI colours, the 256-colour set's grey
// ramp and black, or the VGA shade itself.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "e2e/pty_harness.h"
#include "kpdos/machine.h"
#include "test_support.h"

namespace kp::e2e {
namespace {
using test::slurp;

// Gives each test a scratch path of its own, from the process id and the test's name, so test
// processes running side by side don't share machines.
class TerminalColoursE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    tmp_ = fs::temp_directory_path() /
           ("kp_e2e_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that was killed may have left a folder under the same process id; removing a path that
    // doesn't exist is no error.
    fs::remove_all(tmp_);
  }
  void TearDown() override { fs::remove_all(tmp_); }

  fs::path tmp_;
};

TEST_F(TerminalColoursE2E, TheTerminalGetsTheColoursItHasOrThoseTheMachineSets) {
  constexpr std::string_view k16 = "\x1b[0;37;40m";
  // Entry 248 of the grey ramp is 8 + 10 * (248 - 232) = 168, the step nearest to the VGA's 170;
  // entry 16 is the colour cube's black.
  constexpr std::string_view k256 = "\x1b[0;38;5;248;48;5;16m";
  constexpr std::string_view kDirect = "\x1b[0;38;2;170;170;170;48;2;0;0;0m";
  // A setting other than auto wins over the environment: linux with direct still expects 24-bit
  // colour, and truecolor with 256 stays at the palette.
  const struct {
    const char* term;
    const char* colorterm;  // null: unset
    const char* setting;
    std::string_view prompt_colour;
  } cases[] = {
      {"xterm-256color", nullptr, "auto", k256}, {"xterm-256color", "truecolor", "auto", kDirect},
      {"linux", nullptr, "auto", k16},           {"xterm-256color", nullptr, "16", k16},
      {"linux", nullptr, "direct", kDirect},     {"xterm", "truecolor", "256", k256},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.term) + " COLORTERM=" + (c.colorterm ? c.colorterm : "(unset)") +
                 " colours = " + c.setting);
    const fs::path machine = tmp_ / ("machine" + std::to_string(n++));
    prepare_machine(machine, build_bin());
    std::string ini = slurp(machine / "machine.ini");
    const auto at = ini.find("colours = auto\n");
    ASSERT_NE(at, std::string::npos) << ini;
    // 15 is the length of "colours = auto" with its newline, so the whole line is replaced.
    ini.replace(at, 15, std::string("colours = ") + c.setting + "\n");
    // The temporary stream closes at the end of the statement, so the settings are on disk before
    // kpdos starts.
    std::ofstream(machine / "machine.ini") << ini;
    std::ofstream(machine / "drive_c" / "AUTOEXEC.BAT", std::ios::binary)
        << "@ECHO OFF\r\nPROMPT $P$G\r\nECHO BOOTED\r\n";

    VideoReader video(machine / "video.mem");
    PtyProcess p(build_bin() / "kpdos", {"--machine", machine.string()},
                 {"KPDOS_MACHINE=", "KPDOS_TERMINAL=", std::string("TERM=") + c.term,
                  std::string("COLORTERM=") + (c.colorterm ? c.colorterm : "")},
                 25, 80);
    ASSERT_TRUE(p.started());
    ASSERT_TRUE(p.wait_until([&] { return video.find_row("BOOTED") != 0; })) << p.output();
    // BOOTED was seen in the video memory, which says nothing about the bytes sent to the
    // terminal, so the colour needs its own wait.
    EXPECT_TRUE(p.wait_until([&] { return p.output().find(c.prompt_colour) != std::string::npos; }))
        << p.output();
    // One form must serve for everything sent so far; a mix would mean the choice was not kept
    // throughout.
    for (std::string_view other : {k16, k256, kDirect}) {
      if (other == c.prompt_colour) continue;
      EXPECT_EQ(p.output().find(other), std::string::npos);
    }
    p.send("exit\r");
    EXPECT_TRUE(p.wait_exit());
  }
}

}  // namespace
}  // namespace kp::e2e
