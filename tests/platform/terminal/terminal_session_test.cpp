// The terminal session on a pseudo-terminal: raw mode set and put back, the alternate
// screen, the terminal restored when the process dies by a signal, a crash, exit() or an
// uncaught exception, resizes, the cursor position query, and a terminal that vanishes.
#include "platform/terminal/terminal_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/core/machine_names.h"
#include "platform/core/video_memory.h"

namespace kp {
namespace {

class Pty {
 public:
  Pty(int rows = 30, int cols = 100) {
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    if (::openpty(&master, &slave, nullptr, nullptr, &ws) != 0) throw std::runtime_error("openpty");
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    ::tcgetattr(slave, &original);
  }
  ~Pty() {
    if (master >= 0) ::close(master);
    ::close(slave);
  }
  // Everything the programs on the slave side wrote so far.
  std::string output() {
    std::string out;
    char buf[4096];
    while (master >= 0) {
      const ssize_t n = ::read(master, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  }
  // Bytes typed on the terminal (they arrive on the slave's input).
  void type(std::string_view bytes) {
    ASSERT_EQ(::write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void resize(int rows, int cols) {
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    ::ioctl(master, TIOCSWINSZ, &ws);
  }
  termios modes() const {
    termios t{};
    ::tcgetattr(slave, &t);
    return t;
  }
  bool modes_are_original() const {
    const termios t = modes();
    return t.c_iflag == original.c_iflag && t.c_oflag == original.c_oflag &&
           t.c_lflag == original.c_lflag && t.c_cflag == original.c_cflag;
  }

  int master = -1;
  int slave = -1;
  termios original{};
};

TerminalSession::Options root_options() {
  TerminalSession::Options o;
  o.enter_alternate = true;
  o.colour = ColourMode::Ansi16;
  return o;
}

TEST(TerminalSessionTest, RefusesWhatIsNotATerminal) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const int null_fd = ::open("/dev/null", O_RDWR);
  Pty pty;
  const struct {
    int in, out;
    const char* message;
  } cases[] = {
      {fds[0], pty.slave, "standard input is not a terminal"},
      {pty.slave, fds[1], "standard output is not a terminal"},
      {null_fd, null_fd, "standard input is not a terminal"},
  };
  for (const auto& c : cases) {
    try {
      TerminalSession::open(c.in, c.out);
      ADD_FAILURE() << "opened " << c.message;
    } catch (const TerminalError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  EXPECT_EQ(pty.output(), "");  // nothing was sent to the terminal
  ::close(fds[0]);
  ::close(fds[1]);
  ::close(null_fd);
}

TEST(TerminalSessionTest, RawModeIsSetAndPutBack) {
  Pty pty;
  {
    auto session = TerminalSession::open(pty.slave, pty.slave, root_options());
    const termios t = pty.modes();
    EXPECT_EQ(t.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.c_iflag & (IXON | ICRNL), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_cc[VMIN], 1);
    EXPECT_EQ(pty.output(), "\x1b[?1049h");

    session->release();
    EXPECT_TRUE(pty.modes_are_original());
    EXPECT_EQ(pty.output(), "\x1b[0m\x1b[?1006l\x1b[?1003l\x1b[?1002l\x1b[?1000l\x1b[?25h");

    // Taking the terminal back after a child does not enter the alternate screen again.
    session->acquire();
    EXPECT_EQ(pty.modes().c_lflag & ECHO, 0u);
    EXPECT_EQ(pty.output(), "");
  }
  // The root's session leaves the alternate screen when it ends.
  EXPECT_TRUE(pty.modes_are_original());
  const std::string end = pty.output();
  EXPECT_NE(end.find("\x1b[?25h"), std::string::npos);
  EXPECT_EQ(end.substr(end.size() - 8), "\x1b[?1049l");
}

TEST(TerminalSessionTest, ProgramsInsideTheMachineStayInTheAlternateScreen) {
  Pty pty;
  {
    auto session = TerminalSession::open(pty.slave, pty.slave);
    EXPECT_FALSE(session->in_alternate());
  }
  const std::string all = pty.output();
  EXPECT_EQ(all.find("\x1b[?1049"), std::string::npos) << all;
  EXPECT_TRUE(pty.modes_are_original());
}

TEST(TerminalSessionTest, OneSessionPerProcess) {
  Pty pty;
  auto session = TerminalSession::open(pty.slave, pty.slave);
  EXPECT_THROW(TerminalSession::open(pty.slave, pty.slave), std::logic_error);
}

[[noreturn]] void throw_boom() {
  throw std::runtime_error("boom");
}

// Each way a process can die with the terminal in raw mode and in the alternate screen;
// the child runs the session, the test checks the terminal afterwards.
struct DeathCase {
  const char* name;
  std::function<void()> die;
  int signal;     // the signal the child must die of (0: any non-zero exit)
  int exit_code;  // when it exits normally
};

TEST(TerminalSessionTest, TerminalIsRestoredOnEveryWayOut) {
  const DeathCase cases[] = {
      {"SIGTERM", [] { ::raise(SIGTERM); }, SIGTERM, 0},
      {"SIGHUP", [] { ::raise(SIGHUP); }, SIGHUP, 0},
      {"SIGINT", [] { ::raise(SIGINT); }, SIGINT, 0},
      {"SIGQUIT", [] { ::raise(SIGQUIT); }, SIGQUIT, 0},
      {"abort", [] { std::abort(); }, SIGABRT, 0},
      {"SIGSEGV", [] { ::raise(SIGSEGV); }, 0, 0},  // the sanitizer may report it as an exit
      {"SIGFPE", [] { ::raise(SIGFPE); }, 0, 0},
      // noexcept: the test framework would catch it otherwise; terminate() follows as in a
      // program whose main lets an exception out.
      {"uncaught exception", []() noexcept { throw_boom(); }, SIGABRT, 0},
      {"exit()", [] { std::exit(3); }, 0, 3},
  };
  for (const DeathCase& c : cases) {
    SCOPED_TRACE(c.name);
    Pty pty;
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Silence the runtime's own report of the death on the test's output.
      const int null_fd = ::open("/dev/null", O_WRONLY);
      ::dup2(null_fd, 2);
      auto session = TerminalSession::open(pty.slave, pty.slave, root_options());
      c.die();
      ::_exit(99);  // not reached
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    if (c.signal != 0) {
      ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
      EXPECT_EQ(WTERMSIG(status), c.signal);
    } else if (c.exit_code != 0) {
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), c.exit_code);
    } else {
      EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_TRUE(pty.modes_are_original());
    const std::string out = pty.output();
    const auto entered = out.find("\x1b[?1049h");
    const auto left = out.rfind("\x1b[?1049l");
    ASSERT_NE(entered, std::string::npos);
    ASSERT_NE(left, std::string::npos) << out;
    EXPECT_LT(entered, left);
    EXPECT_NE(out.find("\x1b[?25h", entered), std::string::npos);
  }
}

TEST(TerminalSessionTest, KillFromOutsideRestoresTheTerminal) {
  Pty pty;
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    auto session = TerminalSession::open(pty.slave, pty.slave, root_options());
    const char byte = 1;
    [[maybe_unused]] auto n = ::write(ready[1], &byte, 1);
    while (true) ::pause();
  }
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  EXPECT_TRUE(pty.modes_are_original());
  const std::string out = pty.output();
  EXPECT_NE(out.find("\x1b[?1049l"), std::string::npos);
  ::close(ready[0]);
  ::close(ready[1]);
}

TEST(TerminalSessionTest, ResizeWakesAndRedrawsAtTheNewPlace) {
  Pty pty(25, 80);
  auto video = VideoMemory::in_process();
  auto session = TerminalSession::open(pty.slave, pty.slave, root_options());
  session->output().present(video->state());
  session->output().present(video->state());
  pty.output();
  EXPECT_FALSE(session->take_resized());

  pty.resize(31, 100);
  ::raise(SIGWINCH);  // the kernel sends it only to the terminal's foreground group
  pollfd p{session->resize_fd(), POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 0), 1);
  EXPECT_TRUE(session->take_resized());
  EXPECT_FALSE(session->take_resized());
  EXPECT_EQ(session->size().rows, 31);
  EXPECT_EQ(session->size().cols, 100);

  session->output().present(video->state());
  const std::string out = pty.output();
  EXPECT_EQ(out.rfind("\x1b[0m\x1b[2J", 0), 0u);

  // Back to the old size: the terminal may have lost what it showed, so all is redrawn.
  pty.resize(25, 80);
  ::raise(SIGWINCH);
  session->output().present(video->state());
  EXPECT_NE(pty.output().find("\x1b[2J"), std::string::npos);
}

// Resizes while another program held the terminal were that program's to draw for; what
// it left (a program's output under a pause prompt) is not wiped when the terminal comes
// back at the size the screen was drawn for.
TEST(TerminalSessionTest, ResizesWhileReleasedDoNotClearWhatTheProgramLeft) {
  Pty pty(25, 80);
  auto video = VideoMemory::in_process();
  auto session = TerminalSession::open(pty.slave, pty.slave, root_options());
  session->output().present(video->state());
  session->release();
  pty.resize(30, 100);
  ::raise(SIGWINCH);
  pty.resize(25, 80);
  ::raise(SIGWINCH);
  session->acquire();
  pty.output();
  session->output().present(video->state());
  EXPECT_EQ(pty.output().find("\x1b[2J"), std::string::npos);
  // Come back at another size, the screen is drawn afresh.
  session->release();
  pty.resize(30, 100);
  ::raise(SIGWINCH);
  session->acquire();
  pty.output();
  session->output().present(video->state());
  EXPECT_NE(pty.output().find("\x1b[2J"), std::string::npos);
}

TEST(TerminalSessionTest, CursorQueryReadsOnlyTheReply) {
  Pty pty;
  auto session = TerminalSession::open(pty.slave, pty.slave, root_options());
  pty.output();
  pty.type("x\x1b[7;12Rafter");
  const auto pos = session->query_cursor_position(1000);
  ASSERT_TRUE(pos);
  EXPECT_EQ(*pos, (TerminalPosition{7, 12}));
  EXPECT_EQ(pty.output(), "\x1b[6n");
  EXPECT_EQ(session->take_pending_input(), "x");
  // What followed the reply is still unread on the terminal.
  char buf[16] = {};
  EXPECT_EQ(::read(pty.slave, buf, sizeof buf), 5);
  EXPECT_STREQ(buf, "after");

  EXPECT_FALSE(session->query_cursor_position(0));  // no reply: nothing, at once
  session->release();
  EXPECT_FALSE(session->query_cursor_position(0));  // cooked mode: no query
}

TEST(TerminalSessionTest, ReassertAfterForeignProgram) {
  Pty pty(30, 100);
  auto session = TerminalSession::open(pty.slave, pty.slave, root_options());
  session->release();
  session->acquire();
  pty.output();
  pty.type("\x1b[12;30R");
  const auto pos = session->reassert_after_foreign(1000);
  ASSERT_TRUE(pos);
  EXPECT_EQ(*pos, (PcPosition{12, 30}));  // the PC screen is the top-left corner
  const std::string out = pty.output();
  EXPECT_EQ(out.rfind("\x1b[?1047h\x1b[6n", 0), 0u) << out;
  EXPECT_NE(out.find("\x1b[r"), std::string::npos);
  EXPECT_NE(out.find("\x1b(B"), std::string::npos);
  EXPECT_EQ(out.find("\x1b[2J"), std::string::npos);  // what the program left stays
}

// The one-write forms send the same bytes, in the same order, as their separate steps.
TEST(TerminalSessionTest, CombinedTakeBackAndHandOverKeepTheOrder) {
  Pty pty;
  auto session = TerminalSession::open(pty.slave, pty.slave, root_options());
  pty.output();
  session->return_to_alternate();
  session->output().write_raw("<between>");
  session->reset_modes_after_foreign();
  session->output().write_raw("<after>");
  const std::string separate = pty.output();
  session->return_and_reset_after_foreign("<between>", "<after>");
  EXPECT_EQ(pty.output(), separate);
  EXPECT_EQ(separate.rfind("\x1b[?1047h<between>", 0), 0u) << separate;
  EXPECT_NE(separate.find("\x1b[r"), std::string::npos);
  EXPECT_TRUE(session->in_alternate());

  session->output().write_raw("\x1b[3;4H");
  session->release();
  const std::string released = pty.output();
  session->acquire();
  pty.output();
  session->release(TerminalSession::Leave::StayInAlternate, "\x1b[3;4H");
  EXPECT_EQ(pty.output(), released);
  EXPECT_FALSE(session->acquired());
}

// A scroll region the screen kept set after moving rows is set back before what a release
// sends ahead for the program that follows (its cursor move would otherwise be homed by a
// later reset, or its lines scroll in the screen's band).
TEST(TerminalSessionTest, ReleaseSetsAKeptScrollRegionBackFirst) {
  Pty pty(25, 80);
  TerminalSession::Options options = root_options();
  options.scroll_moves = ScrollMoves::Counted;
  auto session = TerminalSession::open(pty.slave, pty.slave, options);
  auto video = VideoMemory::in_process();
  VideoState& vs = video->state();
  const auto fill = [&](int first) {
    for (int r = 0; r < kRows; ++r)
      for (int c = 0; c < kCols; ++c)
        vs.cells[r][c] = Cell{static_cast<std::uint8_t>('A' + (r + first + c) % 26), 0x1F};
  };
  fill(0);
  session->output().present(vs);
  // Rows 2-24 up a row, as a viewer scrolls.
  for (int r = 1; r < kRows - 2; ++r) std::memcpy(vs.cells[r], vs.cells[r + 1], sizeof vs.cells[r]);
  session->output().present(vs);
  ASSERT_NE(pty.output().find("r\x1b[S"), std::string::npos) << "the rows moved in a region";
  session->release(TerminalSession::Leave::StayInAlternate, "\x1b[3;4H");
  const std::string released = pty.output();
  EXPECT_EQ(released.rfind("\x1b[r\x1b[3;4H", 0), 0u) << released;
  // Nothing kept: nothing to set back.
  session->acquire();
  pty.output();
  session->release(TerminalSession::Leave::StayInAlternate, "\x1b[3;4H");
  EXPECT_EQ(pty.output().rfind("\x1b[3;4H", 0), 0u);
}

TEST(TerminalSessionTest, VanishedTerminalIsMarkedGoneWithoutLooping) {
  Pty pty;
  auto video = VideoMemory::in_process();
  auto session = TerminalSession::open(pty.slave, pty.slave, root_options());
  ::close(pty.master);
  pty.master = -1;
  session->output().present(video->state());
  EXPECT_TRUE(session->output().gone());
  video->state().cells[0][0].ch = 'x';
  session->output().present(video->state());  // dropped, returns
  EXPECT_FALSE(session->query_cursor_position(100));
}

// The machine's setting comes first, then the Linux console's 16 colours, COLORTERM,
// what the description offers, a "direct" terminal's name; otherwise 16 colours.
TEST(TerminalSessionTest, ColourModeFromTheSettingTheEnvironmentAndTheDescription) {
  constexpr auto k16 = ColourMode::Ansi16;
  constexpr auto k256 = ColourMode::Colour256;
  constexpr auto kDirect = ColourMode::TrueColour;
  const struct {
    std::optional<ColourMode> setting;
    const char* term;
    const char* colorterm;
    ColourMode described;
    ColourMode mode;
  } cases[] = {
      {{}, "xterm-256color", "truecolor", k256, kDirect},
      {{}, "xterm-256color", "24bit", k256, kDirect},
      {{}, "xterm-256color", "TrueColor", k256, kDirect},
      {{}, "xterm-256color", nullptr, k256, k256},
      {{}, "xterm-256color", "yes", k256, k256},
      {{}, "kitty", nullptr, kDirect, kDirect},
      {{}, "xterm-direct", nullptr, k16, kDirect},  // no description here
      {{}, "xterm", nullptr, k16, k16},
      {{}, "linux", "truecolor", k16, k16},  // the console has 16 colours, the PC's
      {{}, "linux-16color", nullptr, k256, k16},
      {{}, nullptr, nullptr, k16, k16},
      {k16, "xterm-256color", "truecolor", kDirect, k16},
      {k256, "linux", nullptr, k16, k256},
      {kDirect, "xterm", nullptr, k16, kDirect},
  };
  for (const auto& c : cases)
    EXPECT_EQ(choose_colour_mode(c.setting, c.term, c.colorterm, c.described), c.mode)
        << (c.term ? c.term : "(unset)") << " " << (c.colorterm ? c.colorterm : "(unset)")
        << " described " << static_cast<int>(c.described) << " setting "
        << (c.setting ? static_cast<int>(*c.setting) : -1);
}

// The colours of a description: its number of colours, and direct colour by the flags
// and strings that say so (descriptions compiled for the test where tic is at hand).
TEST(TerminalSessionTest, ColoursFromTheDescription) {
  EXPECT_EQ(terminal_abilities("xterm-256color").colours, ColourMode::Colour256);
  EXPECT_EQ(terminal_abilities("xterm").colours, ColourMode::Ansi16);
  EXPECT_EQ(terminal_abilities("linux").colours, ColourMode::Ansi16);
  EXPECT_EQ(terminal_abilities("vt100").colours, ColourMode::Ansi16);
  EXPECT_EQ(terminal_abilities("no-such-terminal").colours, ColourMode::Ansi16);

  if (std::system("command -v tic >/dev/null 2>&1") != 0) GTEST_SKIP() << "no tic";
  char dir_template[] = "/tmp/kp-terminfo-XXXXXX";
  ASSERT_NE(::mkdtemp(dir_template), nullptr);
  const std::string dir = dir_template;
  const std::string source = dir + "/test.ti";
  {
    std::FILE* f = std::fopen(source.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(
        "kp-rgb|RGB flag,\n\tcolors#256, RGB,\n"
        "kp-tc|Tc flag,\n\tcolors#256, Tc,\n"
        "kp-setrgbf|direct colour string,\n\tcolors#8, setrgbf=\\E[38;2;%p1%d;%p2%d;%p3%dm,\n"
        "kp-88|88 colours,\n\tcolors#88,\n"
        "kp-256|256 colours,\n\tcolors#256,\n",
        f);
    std::fclose(f);
  }
  ASSERT_EQ(std::system(("tic -x -o " + dir + " " + source + " 2>/dev/null").c_str()), 0);
  const char* kept = std::getenv("TERMINFO");
  const std::optional<std::string> saved = kept ? std::optional<std::string>(kept) : std::nullopt;
  ::setenv("TERMINFO", dir.c_str(), 1);
  const struct {
    const char* term;
    ColourMode colours;
  } cases[] = {
      {"kp-rgb", ColourMode::TrueColour},     {"kp-tc", ColourMode::TrueColour},
      {"kp-setrgbf", ColourMode::TrueColour}, {"kp-88", ColourMode::Ansi16},
      {"kp-256", ColourMode::Colour256},
  };
  for (const auto& c : cases) EXPECT_EQ(terminal_abilities(c.term).colours, c.colours) << c.term;
  if (saved)
    ::setenv("TERMINFO", saved->c_str(), 1);
  else
    ::unsetenv("TERMINFO");
  std::system(("rm -rf " + dir).c_str());
}

TEST(TerminalSessionTest, GlyphsFromTheLocaleAndDumbTerminalsRefused) {
  EXPECT_EQ(glyph_set_for_codeset("UTF-8"), GlyphSet::Utf8);
  EXPECT_EQ(glyph_set_for_codeset("utf8"), GlyphSet::Utf8);
  EXPECT_EQ(glyph_set_for_codeset("ANSI_X3.4-1968"), GlyphSet::LineDrawing);  // the C locale
  EXPECT_EQ(glyph_set_for_codeset("ISO-8859-1"), GlyphSet::LineDrawing);

  // The first set of LC_ALL, LC_CTYPE, LANG decides, installed or not.
  struct Env {
    const char *all, *ctype, *lang;
    GlyphSet glyphs;
  };
  const Env envs[] = {
      {"", "C", "en_US.UTF-8", GlyphSet::LineDrawing},
      {"zz_ZZ.UTF-8", "C", nullptr, GlyphSet::Utf8},
      {nullptr, nullptr, "zz_ZZ.utf8", GlyphSet::Utf8},
      {nullptr, nullptr, "C", GlyphSet::LineDrawing},
      {nullptr, "zz_ZZ.ISO-8859-1", "C.UTF-8", GlyphSet::LineDrawing},
  };
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_locale;
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* v = std::getenv(name);
    saved_locale.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
  }
  auto set = [](const char* name, const char* value) {
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  };
  for (const Env& e : envs) {
    set("LC_ALL", e.all);
    set("LC_CTYPE", e.ctype);
    set("LANG", e.lang);
    EXPECT_EQ(detect_glyph_set(), e.glyphs)
        << (e.all ? e.all : "-") << " " << (e.ctype ? e.ctype : "-") << " "
        << (e.lang ? e.lang : "-");
  }
  for (const auto& [name, value] : saved_locale) set(name, value ? value->c_str() : nullptr);

  EXPECT_EQ(terminal_refusal("xterm-256color"), "");
  EXPECT_EQ(terminal_refusal(nullptr), "");
  // What the renderer may use, from the terminal's description (Debian's base set).
  const struct {
    const char* term;
    bool erase_chars, column_moves;
    ScrollMoves scrolls;
  } described[] = {{"xterm-256color", true, true, ScrollMoves::Counted},
                   {"linux", true, true, ScrollMoves::CountedLines},
                   // Its reverse index has a delay: not the usual form.
                   {"vt100", false, false, ScrollMoves::None},
                   {"no-such-terminal", false, false, ScrollMoves::None},
                   {nullptr, false, false, ScrollMoves::None}};
  for (const auto& d : described) {
    const TerminalAbilities a = terminal_abilities(d.term);
    EXPECT_EQ(a.erase_chars, d.erase_chars) << (d.term ? d.term : "-");
    EXPECT_EQ(a.column_moves, d.column_moves) << (d.term ? d.term : "-");
    EXPECT_EQ(a.scrolls, d.scrolls) << (d.term ? d.term : "-");
  }
  const std::string why = terminal_refusal("dumb");
  EXPECT_NE(why.find("TERM=dumb"), std::string::npos);
  EXPECT_EQ(why.find('\n'), std::string::npos);  // one line

  // The refusal comes before anything is written to the terminal.
  Pty pty;
  const char* term = std::getenv("TERM");
  const std::string saved = term != nullptr ? term : "";
  ::setenv("TERM", "dumb", 1);
  EXPECT_THROW(TerminalSession::open(pty.slave, pty.slave), TerminalError);
  if (term != nullptr)
    ::setenv("TERM", saved.c_str(), 1);
  else
    ::unsetenv("TERM");
  EXPECT_EQ(pty.output(), "");
}

// The first program of the machine reads the terminal's description and hands what it
// found to the programs it starts; they take it only for the same TERM.
TEST(TerminalSessionTest, TheDescriptionIsReadOnceForTheProgramsOfTheMachine) {
  const char* kept = std::getenv(kTerminalVariable);
  const std::optional<std::string> saved = kept ? std::optional<std::string>(kept) : std::nullopt;
  ::unsetenv(kTerminalVariable);
  const TerminalAbilities read = described_terminal("xterm-256color");
  EXPECT_TRUE(read.erase_chars && read.column_moves);
  EXPECT_EQ(read.colours, ColourMode::Colour256);
  ASSERT_NE(std::getenv(kTerminalVariable), nullptr);
  EXPECT_STREQ(std::getenv(kTerminalVariable), "11cS:xterm-256color");

  // Taken as it stands for that TERM (here one that says less than the description).
  ::setenv(kTerminalVariable, "01an:xterm-256color", 1);
  const TerminalAbilities taken = described_terminal("xterm-256color");
  EXPECT_FALSE(taken.erase_chars);
  EXPECT_TRUE(taken.column_moves);
  EXPECT_EQ(taken.colours, ColourMode::Ansi16);
  EXPECT_EQ(taken.scrolls, ScrollMoves::None);
  // Found for another terminal: read again, and put there for this one.
  const TerminalAbilities vt = described_terminal("vt100");
  EXPECT_FALSE(vt.erase_chars || vt.column_moves);
  EXPECT_STREQ(std::getenv(kTerminalVariable), "00an:vt100");
  // The values of earlier versions, without the colours or without the scroll moves:
  // read again, never taken as a terminal that cannot scroll.
  for (const char* earlier : {"01:xterm-256color", "11c:xterm-256color", "00a:xterm-256color"}) {
    ::setenv(kTerminalVariable, earlier, 1);
    const TerminalAbilities again = described_terminal("xterm-256color");
    EXPECT_EQ(again.colours, ColourMode::Colour256) << earlier;
    EXPECT_EQ(again.scrolls, ScrollMoves::Counted) << earlier;
    EXPECT_STREQ(std::getenv(kTerminalVariable), "11cS:xterm-256color") << earlier;
  }

  for (ColourMode colours : {ColourMode::Ansi16, ColourMode::Colour256, ColourMode::TrueColour})
    for (ScrollMoves scrolls : {ScrollMoves::None, ScrollMoves::Index, ScrollMoves::Lines,
                                ScrollMoves::CountedLines, ScrollMoves::Counted}) {
      const std::string value = terminal_variable({true, false, colours, scrolls}, "xterm");
      const auto back = abilities_from_variable(value.c_str(), "xterm");
      ASSERT_TRUE(back) << value;
      EXPECT_TRUE(back->erase_chars && !back->column_moves) << value;
      EXPECT_EQ(back->colours, colours) << value;
      EXPECT_EQ(back->scrolls, scrolls) << value;
    }
  for (const char* bad :
       {"", "1", "11", "11c", "11xterm-256color", "21c:xterm-256color", "11x:xterm-256color",
        "11c:xterm-256colour", "11c:xterm", "11c:", "11:xterm-256color", "11:", "11cS",
        "11cs:xterm-256color", "11cSS:xterm-256color", "11cS:xterm", "11cS:"})
    EXPECT_FALSE(abilities_from_variable(bad, "xterm-256color")) << bad;
  EXPECT_FALSE(abilities_from_variable(nullptr, "xterm-256color"));
  if (saved)
    ::setenv(kTerminalVariable, saved->c_str(), 1);
  else
    ::unsetenv(kTerminalVariable);
}

TEST(TerminalSessionTest, CursorReports) {
  const struct {
    std::string_view reply;
    std::optional<TerminalPosition> pos;
  } cases[] = {
      {"\x1b[1;1R", TerminalPosition{1, 1}},
      {"\x1b[24;80R", TerminalPosition{24, 80}},
      {"\x1b[;5R", std::nullopt},
      {"\x1b[5R", std::nullopt},
      {"\x1b[0;5R", std::nullopt},
      {"\x1b[1;2;3R", std::nullopt},
      {"\x1b[99999999;1R", std::nullopt},
      {"[1;1R", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_cursor_report(c.reply), c.pos) << c.reply.substr(1);
}

TEST(TerminalSessionTest, ResizeRequestOnlyWhereItCanWork) {
  const struct {
    TermSize size;
    const char* term;
    std::string bytes;
  } cases[] = {
      {{24, 80}, "xterm-256color", "\x1b[8;25;80t"},
      {{30, 70}, "xterm", "\x1b[8;30;80t"},  // the larger dimension stays
      {{20, 60}, nullptr, "\x1b[8;25;80t"},
      {{25, 80}, "xterm", ""},
      {{24, 80}, "linux", ""},
      {{24, 80}, "tmux-256color", ""},
      {{24, 80}, "screen.xterm-256color", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(resize_request_bytes(c.size, c.term), c.bytes) << c.size.rows << "x" << c.size.cols;
}

// On a terminal too small for the PC's screen nothing typed is acted on unseen; the reset
// key still resets and the notice's key ends the machine.
TEST(TerminalSessionTest, SmallTerminalDropsKeysButResetAndEndKeyAct) {
  FakeClock clock;
  auto script = std::make_unique<ScriptedInputSource>(clock);
  ScriptedInputSource& keys = *script;
  bool small = true;
  int end_keys = 0;
  SmallTerminalGuard guard(
      std::move(script), clock, [&] { return small; }, [&] { ++end_keys; });

  keys.push_bytes("d\r");
  keys.push(MouseEvent{1, MouseAction::Press, 3, 3});
  keys.push(ResetEvent{});
  std::optional<InputEvent> event = guard.next(1000);
  EXPECT_TRUE(event && std::holds_alternative<ResetEvent>(*event));
  keys.push_bytes("\x11");
  EXPECT_FALSE(guard.next(1000));  // dropped: the time ran out with nothing to act on
  EXPECT_EQ(end_keys, 1);
  keys.push(WakeEvent{}, 10);
  event = guard.next(1000);
  EXPECT_TRUE(event && std::holds_alternative<WakeEvent>(*event));

  small = false;  // the window grew
  keys.push_bytes("x");
  event = guard.next(1000);
  ASSERT_TRUE(event && std::holds_alternative<KeyEvent>(*event));
  EXPECT_EQ(std::get<KeyEvent>(*event).code, "x");
  keys.push_bytes("\x11");
  event = guard.next(1000);
  EXPECT_TRUE(event && std::holds_alternative<KeyEvent>(*event));  // an ordinary key again
  EXPECT_EQ(end_keys, 1);
}

TEST(TerminalSessionTest, SizeOfATerminalWithoutOne) {
  Pty pty(0, 0);
  EXPECT_EQ(query_terminal_size(pty.slave).rows, 25);
  EXPECT_EQ(query_terminal_size(pty.slave).cols, 80);
  const int null_fd = ::open("/dev/null", O_RDONLY);
  EXPECT_EQ(query_terminal_size(null_fd).cols, 80);
  ::close(null_fd);
}

}  // namespace
}  // namespace kp
