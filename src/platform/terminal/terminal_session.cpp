extern "C" {
#include <unibilium.h>
}

#include "platform/terminal/terminal_session.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <iterator>

#include "platform/core/dos_path.h"
#include "platform/core/machine_names.h"

namespace kp {
namespace {

// Writes everything; false when the terminal is gone (or the descriptor is bad).
bool write_fully(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, -1) < 0 && errno != EINTR) return false;
      if ((p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return false;
      continue;
    }
    return false;  // EIO, EPIPE, EBADF, or a write of nothing: the terminal has gone
  }
  return true;
}

// What the signal handlers, the exit hook and the terminate hook need to put the
// terminal back, prepared in advance: in a handler only write() and tcsetattr() run.
struct EmergencyRestore {
  volatile sig_atomic_t armed = 0;
  int in_fd = -1;
  int out_fd = -1;
  termios saved{};
  char bytes[160] = {};
  std::size_t length = 0;
};
EmergencyRestore g_restore;

void emergency_restore() {
  if (!g_restore.armed) return;
  g_restore.armed = 0;
  const int saved_errno = errno;
  std::size_t done = 0;
  while (done < g_restore.length) {
    const ssize_t n = ::write(g_restore.out_fd, g_restore.bytes + done, g_restore.length - done);
    if (n > 0)
      done += static_cast<std::size_t>(n);
    else if (!(n < 0 && errno == EINTR))
      break;
  }
  ::tcsetattr(g_restore.in_fd, TCSANOW, &g_restore.saved);
  errno = saved_errno;
}

TerminalSession* g_session = nullptr;

constexpr int kFatalSignals[] = {SIGINT,  SIGTERM, SIGHUP, SIGQUIT, SIGSEGV,
                                 SIGABRT, SIGBUS,  SIGFPE, SIGILL};
constexpr std::size_t kFatalCount = std::size(kFatalSignals);
struct sigaction g_old_fatal[kFatalCount];
bool g_fatal_installed[kFatalCount] = {};
struct sigaction g_old_winch;
bool g_winch_installed = false;

std::atomic<unsigned> g_resizes{0};
static_assert(std::atomic<unsigned>::is_always_lock_free);
volatile sig_atomic_t g_resize_pipe_write = -1;

std::terminate_handler g_old_terminate = nullptr;
bool g_hooks_registered = false;

// A stack for the crash handlers, so a stack overflow can still restore the terminal.
alignas(16) char g_alt_stack[64 * 1024];

extern "C" void on_fatal_signal(int sig) {
  emergency_restore();
  // Hand the signal to what was there before (normally the default action, which ends
  // the process with this signal, as the parent expects).
  for (std::size_t i = 0; i < kFatalCount; ++i)
    if (kFatalSignals[i] == sig && g_fatal_installed[i]) ::sigaction(sig, &g_old_fatal[i], nullptr);
  ::raise(sig);
}

extern "C" void on_window_change(int) {
  const int saved_errno = errno;
  g_resizes.fetch_add(1, std::memory_order_relaxed);
  const int fd = g_resize_pipe_write;
  if (fd >= 0) {
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(fd, &byte, 1);  // full pipe: a wake is pending
  }
  errno = saved_errno;
}

extern "C" void on_exit_restore() {
  emergency_restore();
}

void on_terminate() {
  emergency_restore();
  if (g_old_terminate != nullptr) g_old_terminate();
  std::abort();
}

void install_handlers() {
  stack_t current{};
  if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) != 0) {
    stack_t ours{};
    ours.ss_sp = g_alt_stack;
    ours.ss_size = sizeof g_alt_stack;
    ::sigaltstack(&ours, nullptr);
  }
  for (std::size_t i = 0; i < kFatalCount; ++i) {
    struct sigaction old {};
    if (::sigaction(kFatalSignals[i], nullptr, &old) != 0) continue;
    // A signal the parent set to be ignored (nohup, a background job) stays ignored.
    if (old.sa_handler == SIG_IGN && (old.sa_flags & SA_SIGINFO) == 0) continue;
    struct sigaction sa {};
    sa.sa_handler = on_fatal_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_NODEFER | SA_ONSTACK;
    if (::sigaction(kFatalSignals[i], &sa, &g_old_fatal[i]) == 0) g_fatal_installed[i] = true;
  }
  struct sigaction sa {};
  sa.sa_handler = on_window_change;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  g_winch_installed = ::sigaction(SIGWINCH, &sa, &g_old_winch) == 0;

  if (!g_hooks_registered) {
    // Registered once per process; they do nothing when no session is armed.
    std::atexit(on_exit_restore);
    g_hooks_registered = true;
  }
  g_old_terminate = std::set_terminate(on_terminate);
}

void remove_handlers() {
  for (std::size_t i = 0; i < kFatalCount; ++i) {
    if (g_fatal_installed[i]) ::sigaction(kFatalSignals[i], &g_old_fatal[i], nullptr);
    g_fatal_installed[i] = false;
  }
  if (g_winch_installed) ::sigaction(SIGWINCH, &g_old_winch, nullptr);
  g_winch_installed = false;
  std::set_terminate(g_old_terminate);
  g_old_terminate = nullptr;
}

}  // namespace

ColourMode choose_colour_mode(std::optional<ColourMode> setting, const char* term,
                              const char* colorterm, ColourMode described) {
  if (setting) return *setting;
  const std::string t = dos_lower(term != nullptr ? term : "");
  const std::string ct = dos_lower(colorterm != nullptr ? colorterm : "");
  if (t == "linux" || t.rfind("linux-", 0) == 0) return ColourMode::Ansi16;
  if (ct == "truecolor" || ct == "24bit") return ColourMode::TrueColour;
  if (described != ColourMode::Ansi16) return described;
  if (t.find("direct") != std::string::npos) return ColourMode::TrueColour;
  return ColourMode::Ansi16;
}

GlyphSet glyph_set_for_codeset(const char* codeset) {
  if (codeset == nullptr) return GlyphSet::Utf8;
  const std::string c = dos_lower(codeset);
  return c == "utf-8" || c == "utf8" ? GlyphSet::Utf8 : GlyphSet::LineDrawing;
}

GlyphSet detect_glyph_set() {
  // The locale the environment names (the first set of LC_ALL, LC_CTYPE, LANG) says
  // UTF-8 in its name: that is its character set whether or not it is installed, and
  // loading it (the alias file, the character tables) at every start is spared.
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    const std::string v = dos_lower(value);
    const auto dot = v.find('.');
    if (dot != std::string::npos &&
        (v.compare(dot + 1, 5, "utf-8") == 0 || v.compare(dot + 1, 4, "utf8") == 0))
      return GlyphSet::Utf8;
    break;
  }
  // The process's own locale is left as it was: only the character set is looked at.
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  const std::string saved = current != nullptr ? current : "C";
  if (std::setlocale(LC_CTYPE, "") == nullptr) {
    // A locale that is not installed: its name still says what the terminal expects.
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
      const char* value = std::getenv(name);
      if (value == nullptr || *value == '\0') continue;
      const std::string v = dos_lower(value);
      return v.find("utf-8") != std::string::npos || v.find("utf8") != std::string::npos
                 ? GlyphSet::Utf8
                 : GlyphSet::LineDrawing;
    }
    return GlyphSet::LineDrawing;
  }
  const GlyphSet glyphs = glyph_set_for_codeset(nl_langinfo(CODESET));
  std::setlocale(LC_CTYPE, saved.c_str());
  return glyphs;
}

TerminalAbilities terminal_abilities(const char* term) {
  TerminalAbilities a;
  if (term == nullptr || *term == '\0') return a;
  unibi_term* ut = unibi_from_term(term);
  if (ut == nullptr) return a;
  const auto is = [ut](unibi_string cap, std::string_view usual) {
    const char* s = unibi_get_str(ut, cap);
    return s != nullptr && std::string_view(s) == usual;
  };
  a.erase_chars =
      unibi_get_bool(ut, unibi_back_color_erase) && is(unibi_erase_chars, "\x1b[%p1%dX");
  a.column_moves = is(unibi_column_address, "\x1b[%i%p1%dG");
  if (is(unibi_change_scroll_region, "\x1b[%i%p1%d;%p2%dr")) {
    if (is(unibi_parm_index, "\x1b[%p1%dS") && is(unibi_parm_rindex, "\x1b[%p1%dT"))
      a.scrolls = ScrollMoves::Counted;
    else if (is(unibi_delete_line, "\x1b[M") && is(unibi_insert_line, "\x1b[L"))
      a.scrolls =
          is(unibi_parm_delete_line, "\x1b[%p1%dM") && is(unibi_parm_insert_line, "\x1b[%p1%dL")
              ? ScrollMoves::CountedLines
              : ScrollMoves::Lines;
    else if (is(unibi_scroll_forward, "\n") && is(unibi_scroll_reverse, "\x1bM"))
      a.scrolls = ScrollMoves::Index;
  }
  a.colours =
      unibi_get_num(ut, unibi_max_colors) >= 256 ? ColourMode::Colour256 : ColourMode::Ansi16;
  // Direct colour: the flags tmux (Tc) and ncurses (RGB, also as a number or string) use,
  // the strings that select a colour by its RGB value, or colours enough for 24 bits.
  const auto named = [](const char* name, std::initializer_list<std::string_view> names) {
    if (name == nullptr) return false;
    for (std::string_view n : names)
      if (n == name) return true;
    return false;
  };
  bool direct = unibi_get_num(ut, unibi_max_colors) >= (1 << 24);
  for (std::size_t i = 0; i < unibi_count_ext_bool(ut); ++i)
    direct = direct ||
             (unibi_get_ext_bool(ut, i) && named(unibi_get_ext_bool_name(ut, i), {"RGB", "Tc"}));
  for (std::size_t i = 0; i < unibi_count_ext_num(ut); ++i)
    direct =
        direct || (unibi_get_ext_num(ut, i) > 0 && named(unibi_get_ext_num_name(ut, i), {"RGB"}));
  for (std::size_t i = 0; i < unibi_count_ext_str(ut); ++i)
    direct = direct || (unibi_get_ext_str(ut, i) != nullptr &&
                        named(unibi_get_ext_str_name(ut, i), {"RGB", "setrgbf"}));
  if (direct) a.colours = ColourMode::TrueColour;
  unibi_destroy(ut);
  return a;
}

namespace {

// The letter of KPDOS_TERMINAL's value for the colours a description offers.
constexpr std::string_view kColourLetters = "acd";  // 16, 256, direct

char colour_letter(ColourMode colours) {
  switch (colours) {
    case ColourMode::Ansi16:
      return kColourLetters[0];
    case ColourMode::Colour256:
      return kColourLetters[1];
    case ColourMode::TrueColour:
      return kColourLetters[2];
  }
  return kColourLetters[0];
}

// The letter of KPDOS_TERMINAL's value for the scroll moves, in ScrollMoves' order.
constexpr std::string_view kScrollLetters = "nilLS";

}  // namespace

std::string terminal_variable(TerminalAbilities abilities, std::string_view term) {
  std::string value;
  value += abilities.erase_chars ? '1' : '0';
  value += abilities.column_moves ? '1' : '0';
  value += colour_letter(abilities.colours);
  value += kScrollLetters[static_cast<std::size_t>(abilities.scrolls)];
  value += ':';
  value += term;
  return value;
}

std::optional<TerminalAbilities> abilities_from_variable(const char* value, std::string_view term) {
  if (value == nullptr) return std::nullopt;
  const std::string_view v(value);
  const auto flag = [](char c) { return c == '0' || c == '1'; };
  if (v.size() < 5 || !flag(v[0]) || !flag(v[1]) ||
      kColourLetters.find(v[2]) == std::string_view::npos ||
      kScrollLetters.find(v[3]) == std::string_view::npos || v[4] != ':' || v.substr(5) != term)
    return std::nullopt;
  constexpr ColourMode kColours[] = {ColourMode::Ansi16, ColourMode::Colour256,
                                     ColourMode::TrueColour};
  return TerminalAbilities{v[0] == '1', v[1] == '1', kColours[kColourLetters.find(v[2])],
                           static_cast<ScrollMoves>(kScrollLetters.find(v[3]))};
}

TerminalAbilities described_terminal(const char* term) {
  if (term == nullptr || *term == '\0') return terminal_abilities(term);
  if (auto known = abilities_from_variable(std::getenv(kTerminalVariable), term)) return *known;
  const TerminalAbilities found = terminal_abilities(term);
  ::setenv(kTerminalVariable, terminal_variable(found, term).c_str(), 1);
  return found;
}

std::string terminal_refusal(const char* term) {
  const std::string t = dos_lower(term != nullptr ? term : "");
  if (t != "dumb" && t != "unknown") return {};
  return "TERM=" + t + " cannot show the PC's screen: use a terminal such as xterm";
}

std::optional<TerminalPosition> parse_cursor_report(std::string_view reply) {
  if (reply.size() < 6 || reply.substr(0, 2) != "\x1b[" || reply.back() != 'R') return std::nullopt;
  int values[2] = {0, 0};
  int which = 0;
  bool digits = false;
  for (std::size_t i = 2; i + 1 < reply.size(); ++i) {
    const char c = reply[i];
    if (c >= '0' && c <= '9') {
      if (values[which] > 9999) return std::nullopt;
      values[which] = values[which] * 10 + (c - '0');
      digits = true;
    } else if (c == ';' && which == 0 && digits) {
      which = 1;
      digits = false;
    } else {
      return std::nullopt;
    }
  }
  if (which != 1 || !digits || values[0] < 1 || values[1] < 1) return std::nullopt;
  return TerminalPosition{values[0], values[1]};
}

TermSize query_terminal_size(int fd) {
  winsize ws{};
  if (::ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) return TermSize{};
  return TermSize{ws.ws_row, ws.ws_col};
}

std::string hand_over_bytes(TermSize size, int pc_row, int pc_col) {
  std::string out;
  // Setting the scrolling region homes the cursor: it goes first.
  if (size.rows > kRows) out += "\x1b[1;" + std::to_string(kRows) + "r";
  int row = std::clamp(pc_row, 1, kRows);
  int col = std::clamp(pc_col, 1, kCols + 1);
  if (col > kCols) {
    if (row < kRows) {
      ++row;
      col = 1;
    } else {
      col = kCols;
    }
  }
  const ScreenPlacement place = place_screen(size);
  out += "\x1b[" + std::to_string(place.top + row - 1) + ";" +
         std::to_string(place.left + col - 1) + "H";
  return out;
}

std::string take_back_bytes(TermSize size) {
  // Resetting the region homes the cursor; the cursor's place is saved around it.
  return size.rows > kRows ? "\x1b"
                             "7\x1b[r\x1b"
                             "8"
                           : "";
}

std::string clear_outside_pc_bytes(TermSize size) {
  std::string out;
  const ScreenPlacement place = place_screen(size);
  if (size.cols > kCols)
    for (int r = 1; r <= std::min(size.rows, kRows); ++r)
      out += "\x1b[" + std::to_string(place.top + r - 1) + ";" +
             std::to_string(place.left + kCols) + "H\x1b[K";
  if (size.rows > kRows) out += "\x1b[" + std::to_string(place.top + kRows) + ";1H\x1b[J";
  if (!out.empty()) out = std::string(ansi::kResetSgr) + out;
  return out;
}

std::string resize_request_bytes(TermSize size, const char* term) {
  if (terminal_fits(size)) return {};
  const std::string t = dos_lower(term != nullptr ? term : "");
  for (const char* no : {"linux", "screen", "tmux"})
    if (t.rfind(no, 0) == 0) return {};
  return "\x1b[8;" + std::to_string(std::max(size.rows, kRows)) + ";" +
         std::to_string(std::max(size.cols, kCols)) + "t";
}

// --- SmallTerminalGuard ---

SmallTerminalGuard::SmallTerminalGuard(std::unique_ptr<InputSource> inner, Clock& clock,
                                       std::function<bool()> too_small,
                                       std::function<void()> on_end_key)
    : inner_(std::move(inner)),
      clock_(clock),
      too_small_(std::move(too_small)),
      on_end_key_(std::move(on_end_key)) {}

std::optional<InputEvent> SmallTerminalGuard::next(std::int64_t timeout_ms) {
  const std::int64_t deadline = timeout_ms < 0 ? -1 : clock_.monotonic_ms() + timeout_ms;
  while (true) {
    const std::int64_t left =
        deadline < 0 ? -1 : std::max<std::int64_t>(deadline - clock_.monotonic_ms(), 0);
    std::optional<InputEvent> event = inner_->next(left);
    if (!event) return event;
    const auto* key = std::get_if<KeyEvent>(&*event);
    const bool input = key != nullptr || std::holds_alternative<MouseEvent>(*event);
    if (!input || !too_small_()) return event;
    if (key != nullptr && key->code == kEndKey && on_end_key_) on_end_key_();
    if (left == 0) return std::nullopt;
  }
}

// --- AnsiTerminal ---

AnsiTerminal::AnsiTerminal(int out_fd, ColourMode colour, TerminalSession* session)
    : RenderingTerminal(colour), out_fd_(out_fd), session_(session) {
  if (session_ != nullptr) resizes_seen_ = session_->resize_count();
}

void AnsiTerminal::emit(std::string_view bytes) {
  if (gone_) return;
  if (!write_fully(out_fd_, bytes)) gone_ = true;
}

TermSize AnsiTerminal::query_size() const {
  return query_terminal_size(out_fd_);
}

void AnsiTerminal::skip_resizes_so_far() {
  if (session_ != nullptr) resizes_seen_ = session_->resize_count();
}

void AnsiTerminal::before_present() {
  if (session_ == nullptr) return;
  const unsigned resizes = session_->resize_count();
  if (resizes != resizes_seen_) {
    // A terminal may reflow or drop what it showed when its window changes size, even if
    // it ends at the old size: draw everything again.
    resizes_seen_ = resizes;
    force_redraw();
  }
}

// --- TerminalSession ---

TerminalSession::TerminalSession(int in_fd, int out_fd, Options options, ColourMode colour)
    : in_fd_(in_fd), out_fd_(out_fd), options_(options), colour_(colour) {}

std::unique_ptr<TerminalSession> TerminalSession::open(int in_fd, int out_fd, Options options) {
  if (::isatty(in_fd) != 1) throw TerminalError("standard input is not a terminal");
  if (::isatty(out_fd) != 1) throw TerminalError("standard output is not a terminal");
  if (g_session != nullptr) throw std::logic_error("this process already has a terminal session");
  if (const std::string why = terminal_refusal(std::getenv("TERM")); !why.empty())
    throw TerminalError(why);

  const char* term = std::getenv("TERM");
  const TerminalAbilities described =
      options.erase_chars && options.column_moves && options.colour && options.scroll_moves
          ? TerminalAbilities{}
          : described_terminal(term);
  const ColourMode colour =
      choose_colour_mode(options.colour, term, std::getenv("COLORTERM"), described.colours);
  std::unique_ptr<TerminalSession> s(new TerminalSession(in_fd, out_fd, options, colour));
  if (::tcgetattr(in_fd, &s->saved_) != 0)
    throw TerminalError(std::string("cannot read the terminal's modes: ") + std::strerror(errno));
  if (::pipe2(s->resize_pipe_, O_NONBLOCK | O_CLOEXEC) != 0)
    throw TerminalError(std::string("cannot create the resize pipe: ") + std::strerror(errno));
  s->output_ = std::make_unique<AnsiTerminal>(out_fd, s->colour_, s.get());
  s->output_->set_glyph_set(options.glyphs ? *options.glyphs : detect_glyph_set());
  s->output_->set_erase_chars(options.erase_chars.value_or(described.erase_chars));
  s->output_->set_column_moves(options.column_moves.value_or(described.column_moves));
  s->output_->set_scroll_moves(options.scroll_moves.value_or(described.scrolls));
  g_session = s.get();

  s->prepare_emergency_restore();
  g_resize_pipe_write = s->resize_pipe_[1];
  if (options.install_handlers) install_handlers();
  s->acquire();
  return s;
}

TerminalSession::~TerminalSession() {
  if (g_session == this) {
    if (acquired_ || in_alternate_)
      release(options_.enter_alternate ? Leave::LeaveAlternate : Leave::StayInAlternate);
    g_restore.armed = 0;
    g_resize_pipe_write = -1;
    if (options_.install_handlers) remove_handlers();
    g_session = nullptr;
  }
  for (int& fd : resize_pipe_)
    if (fd >= 0) ::close(fd);
}

void TerminalSession::prepare_emergency_restore() {
  emergency_bytes_.clear();
  emergency_bytes_ += ansi::kResetSgr;
  // A signal may come while a host program has the terminal, its scrolling region set.
  emergency_bytes_ += "\x1b[r";
  emergency_bytes_ += ansi::kMouseOff;
  emergency_bytes_ += ansi::kShowCursor;
  if (options_.enter_alternate) emergency_bytes_ += ansi::kLeaveAlternate;

  g_restore.armed = 0;
  g_restore.in_fd = in_fd_;
  g_restore.out_fd = out_fd_;
  g_restore.saved = saved_;
  g_restore.length = std::min(emergency_bytes_.size(), sizeof g_restore.bytes);
  std::memcpy(g_restore.bytes, emergency_bytes_.data(), g_restore.length);
  g_restore.armed = 1;
}

namespace {

// The modes a foreign program may have left changed, set back to the machine's.
std::string foreign_mode_resets() {
  std::string resets;
  resets += "\x0f\x1b(B";     // G0 selected and ASCII (no line-drawing set left on)
  resets += "\x1b[4l";        // replace, not insert
  resets += "\x1b[?6l";       // absolute cursor addressing
  resets += "\x1b[r";         // scrolling region: the whole screen
  resets += "\x1b[?7h";       // auto-wrap on
  resets += "\x1b[?1l\x1b>";  // normal cursor keys and keypad
  resets += ansi::kMouseOff;
  resets += ansi::kResetSgr;
  return resets;
}

}  // namespace

void TerminalSession::write_all(std::string_view bytes) {
  if (output_->gone()) return;
  write_fully(out_fd_, bytes);
}

void TerminalSession::acquire() {
  termios raw = saved_;
  ::cfmakeraw(&raw);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  // At once, keeping keys typed ahead (a DOS keyboard buffer does too). Nothing waits
  // for the terminal to read what was written before: the line discipline treated those
  // bytes by the old modes when they were written.
  if (::tcsetattr(in_fd_, TCSANOW, &raw) != 0)
    throw TerminalError(std::string("cannot set the terminal to raw mode: ") +
                        std::strerror(errno));
  acquired_ = true;
  if (options_.enter_alternate && !in_alternate_) {
    write_all(ansi::kEnterAlternate);
    in_alternate_ = true;
  }
  output_->forget_cursor();
  // A size that differs from the one the screen was drawn for still redraws it all.
  output_->skip_resizes_so_far();
}

void TerminalSession::release(Leave leave, std::string_view ahead) {
  // A scroll region the screen kept set goes back first: setting it homes the cursor,
  // and `ahead` and the program that follows expect the region a program is handed.
  std::string bytes = output_->restore_scroll_region();
  bytes += ahead;
  bytes += ansi::kResetSgr;
  bytes += ansi::kMouseOff;
  bytes += ansi::kShowCursor;
  if (leave == Leave::LeaveAlternate) {
    bytes += "\x1b[r";
    bytes += ansi::kLeaveAlternate;
    in_alternate_ = false;
  }
  write_all(bytes);
  termios modes = saved_;
  // Handed to a program inside the machine, the suspend key is an ordinary key: a stop
  // would stop that program while the machine waits for it to end.
  if (leave == Leave::StayInAlternate) modes.c_cc[VSUSP] = _POSIX_VDISABLE;
  ::tcsetattr(in_fd_, TCSANOW, &modes);
  acquired_ = false;
  // The cursor is shown now, whatever the video memory says.
  output_->forget_cursor();
}

std::optional<TerminalPosition> TerminalSession::query_cursor_position(int timeout_ms) {
  if (!acquired_ || output_->gone()) return std::nullopt;
  write_all(ansi::kQueryCursor);
  using Steady = std::chrono::steady_clock;
  const auto deadline = Steady::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
  std::string reply;
  while (true) {
    const auto left_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now()).count();
    pollfd p{in_fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(std::max<long long>(left_ms, 0)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || (p.revents & POLLIN) == 0) break;
    char c = 0;
    const ssize_t n = ::read(in_fd_, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // The reply is ESC [ digits ; digits R; anything that does not fit is a typed key.
    const bool fits = (reply.empty() && c == '\x1b') || (reply.size() == 1 && c == '[') ||
                      (reply.size() >= 2 && ((c >= '0' && c <= '9') || c == ';' || c == 'R'));
    if (!fits) {
      pending_input_ += reply;
      reply.clear();
      if (c == '\x1b') {
        reply += c;
      } else {
        pending_input_ += c;
      }
      continue;
    }
    reply += c;
    if (c == 'R') {
      if (auto pos = parse_cursor_report(reply)) return pos;
      pending_input_ += reply;
      reply.clear();
    }
  }
  pending_input_ += reply;
  return std::nullopt;
}

std::string TerminalSession::take_pending_input() {
  std::string out;
  out.swap(pending_input_);
  return out;
}

std::optional<PcPosition> TerminalSession::reassert_after_foreign(int timeout_ms) {
  return_to_alternate();
  // Ask before the resets: resetting origin mode and the scrolling region homes the
  // cursor.
  const std::optional<TerminalPosition> where = query_cursor_position(timeout_ms);
  reset_modes_after_foreign();
  if (!where) return std::nullopt;
  return pc_position_from_terminal(size(), where->row, where->col);
}

void TerminalSession::return_to_alternate() {
  write_all(ansi::kReturnToAlternate);
  in_alternate_ = in_alternate_ || options_.enter_alternate;
  output_->forget_cursor();
}

void TerminalSession::reset_modes_after_foreign() {
  write_all(foreign_mode_resets());
  output_->forget_cursor();
}

void TerminalSession::return_and_reset_after_foreign(std::string_view between,
                                                     std::string_view after) {
  std::string bytes(ansi::kReturnToAlternate);
  bytes += between;
  bytes += foreign_mode_resets();
  bytes += after;
  write_all(bytes);
  in_alternate_ = in_alternate_ || options_.enter_alternate;
  output_->forget_cursor();
}

bool TerminalSession::take_resized() {
  bool any = false;
  char buf[64];
  while (true) {
    const ssize_t n = ::read(resize_pipe_[0], buf, sizeof buf);
    if (n > 0) {
      any = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  return any;
}

unsigned TerminalSession::resize_count() const {
  return g_resizes.load(std::memory_order_relaxed);
}

}  // namespace kp
