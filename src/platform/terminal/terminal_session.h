// The real terminal of one process: raw mode, the alternate screen, putting the terminal
// back on every way out (normal end, exit(), an uncaught exception, a terminating signal,
// a crash), window resizes, and the AnsiTerminal that draws the video memory on it.
//
// Every program of the machine opens one session on its standard input and output. The
// machine's root process enters the alternate screen for the life of the machine and
// leaves it at the end; the programs it runs find the terminal already there and stay in
// it. Before a child runs, the parent releases the terminal (cooked mode, cursor shown,
// colours reset, mouse reporting off) and acquires it again afterwards.
#pragma once

#include <termios.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/core/clock.h"
#include "platform/terminal/ansi_renderer.h"
#include "platform/terminal/input_source.h"
#include "platform/terminal/rendering_terminal.h"

namespace kp {

// The terminal cannot be used: standard input or output is not a terminal, or the
// terminal refused a mode. The message is ready for the user.
class TerminalError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The glyphs for a locale's character set (nl_langinfo(CODESET)): UTF-8 as it is,
// anything else through the line-drawing set. Null means unknown (UTF-8).
GlyphSet glyph_set_for_codeset(const char* codeset);
// The same, from this process's LC_CTYPE locale as the environment sets it.
GlyphSet detect_glyph_set();

// What the renderer may use of a terminal, as its terminfo description says (nothing for
// a name without a description): erasing characters (ECH, in its usual form) fills them
// with the background colour last selected; the cursor goes to a column by its number
// (CHA, in its usual form); the colours it has: direct colour by the RGB or Tc flag, a
// setrgbf string or 2^24 colours, 256 by at least 256 colours, otherwise the 16 ANSI ones;
// how rows of a scroll region move, where it has one (csr), each in its usual form: by a
// count (indn and rin), else by deleting and inserting lines with a count (dl and il) or
// one at a time (dl1 and il1), else by index and reverse index (ind, ri).
struct TerminalAbilities {
  bool erase_chars = false;
  bool column_moves = false;
  ColourMode colours = ColourMode::Ansi16;
  ScrollMoves scrolls = ScrollMoves::None;
};
TerminalAbilities terminal_abilities(const char* term);
// The same, taken from the value of KPDOS_TERMINAL when it was found for this TERM
// (machine_names.h); otherwise read from the description and put there, for the programs
// this one starts.
TerminalAbilities described_terminal(const char* term);
// KPDOS_TERMINAL's value for abilities found for `term` ("11cS:xterm-256color": the erase
// and column flags, the colours as a for 16, c for 256, d for direct, the scroll moves as
// n none, i index, l lines, L counted lines, S counted), and the abilities a value gives
// for `term` (nothing when it was found for another terminal or is not such a value, as
// the values of earlier versions, without the colours or the scroll moves, are not).
std::string terminal_variable(TerminalAbilities abilities, std::string_view term);
std::optional<TerminalAbilities> abilities_from_variable(const char* value, std::string_view term);

// The colours the renderer sends, in this order: the machine's setting when it names
// them; the 16 ANSI colours on the Linux console (TERM "linux"), whose palette is the
// PC's; direct colour when COLORTERM says "truecolor" or "24bit"; what the description
// offers (`described`); direct colour for a TERM naming a "direct" colour terminal that
// has no description here; otherwise the 16 ANSI colours. Null means unset.
ColourMode choose_colour_mode(std::optional<ColourMode> setting, const char* term,
                              const char* colorterm, ColourMode described);

// Why the terminal named by TERM cannot show the PC's screen (a dumb terminal has no
// cursor addressing or colours), or empty when it can.
std::string terminal_refusal(const char* term);

// A cell of the terminal, 1-based (not of the PC screen: see pc_position_from_terminal).
struct TerminalPosition {
  int row = 1;
  int col = 1;
  bool operator==(const TerminalPosition&) const = default;
};

// Parses a cursor position report "ESC [ row ; col R". Nothing for anything else.
std::optional<TerminalPosition> parse_cursor_report(std::string_view reply);

class TerminalSession;

// What hands the terminal to a host program so that its output follows the PC's screen:
// on a terminal taller than the PC screen, scrolling kept to the PC's 25 rows; then the
// terminal cursor at the PC cursor (`pc_col` 81, the wrap pending at the end of a row,
// is the start of the next row). Sent after the video memory is on the terminal.
std::string hand_over_bytes(TermSize size, int pc_row, int pc_col);
// What takes it back: the whole screen scrolls again (the cursor is left alone).
std::string take_back_bytes(TermSize size);
// Erases what a host program wrote outside the PC screen on a larger terminal (right of
// column 80 and below row 25), keeping what it wrote inside, so none of it stays around
// the PC's screen later. Empty for an 80x25 terminal.
std::string clear_outside_pc_bytes(TermSize size);

// Draws the video memory on the session's terminal. Writes are complete (retried on
// EINTR and short writes); when the terminal has gone (EIO, EPIPE, a closed descriptor)
// it is marked gone and later output is dropped, so no write loops on a dead terminal.
class AnsiTerminal final : public RenderingTerminal {
 public:
  AnsiTerminal(int out_fd, ColourMode colour, TerminalSession* session = nullptr);

  bool gone() const { return gone_; }
  // The resizes so far are not this terminal's to redraw for: they came while another
  // program held the terminal (and drew for them, or left it unknown).
  void skip_resizes_so_far();

 protected:
  void emit(std::string_view bytes) override;
  TermSize query_size() const override;
  void before_present() override;

 private:
  int out_fd_;
  TerminalSession* session_;
  unsigned resizes_seen_ = 0;
  bool gone_ = false;
};

// The xterm window-size request (CSI 8 ; rows ; cols t) that makes a terminal smaller than
// 80x25 large enough, keeping a larger dimension as it is; empty when the terminal fits or
// is one that cannot be resized this way (the Linux console, and tmux or screen, which
// resize with their own client). It has no reply: nothing waits for it.
std::string resize_request_bytes(TermSize size, const char* term);

// Input while the terminal is too small for the PC's screen and shows the notice instead:
// keys and mouse reports are dropped rather than acted on unseen; the reset key, the end
// of the terminal and wake-ups (a resize) pass. The notice's own key (Ctrl+Q) calls
// `on_end_key`, which ends the machine. `too_small` is asked at every event.
class SmallTerminalGuard final : public InputSource {
 public:
  static constexpr std::string_view kEndKey = "\x11";  // Ctrl+Q

  SmallTerminalGuard(std::unique_ptr<InputSource> inner, Clock& clock,
                     std::function<bool()> too_small, std::function<void()> on_end_key);

  std::optional<InputEvent> next(std::int64_t timeout_ms) override;

 private:
  std::unique_ptr<InputSource> inner_;
  Clock& clock_;
  std::function<bool()> too_small_;
  std::function<void()> on_end_key_;
};

// Terminal size by TIOCGWINSZ; a terminal that reports no size (0 rows or columns, or
// not a terminal) counts as 80x25.
TermSize query_terminal_size(int fd);

class TerminalSession {
 public:
  struct Options {
    // Enter the alternate screen on acquire when not yet in it; only the machine's root
    // process sets this, and it then also leaves the alternate screen when it ends.
    bool enter_alternate = false;
    // Colours; empty = from TERM, COLORTERM and the terminal's description
    // (choose_colour_mode without a setting).
    std::optional<ColourMode> colour;
    // Characters; empty = from the locale.
    std::optional<GlyphSet> glyphs;
    // Runs of blanks sent as erases, and columns reached by number; when not given, as
    // the terminal's description says.
    std::optional<bool> erase_chars;
    std::optional<bool> column_moves;
    std::optional<ScrollMoves> scroll_moves;
    // Handlers for terminating signals and crashes, SIGWINCH, exit() and terminate().
    bool install_handlers = true;
  };

  enum class Leave { StayInAlternate, LeaveAlternate };

  // Takes over the terminal on in_fd/out_fd (both must be terminals) and acquires it.
  // Throws TerminalError, before anything is written, when either is not a terminal, TERM
  // names one that cannot show the screen (terminal_refusal), or its modes cannot be set;
  // std::logic_error when this process already has a session.
  static std::unique_ptr<TerminalSession> open(int in_fd, int out_fd, Options options);
  static std::unique_ptr<TerminalSession> open(int in_fd, int out_fd) {
    return open(in_fd, out_fd, Options{});
  }

  // Releases the terminal (leaving the alternate screen when this session entered it)
  // and removes the handlers.
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // Raw mode: no echo, no line editing, no signals from keys (Ctrl+C and Ctrl+\ arrive as
  // bytes 3 and 28), no flow control (Ctrl+S, Ctrl+Q arrive too), 8-bit bytes, no output
  // processing; enters the alternate screen when the options ask and it is not entered.
  void acquire();
  // Puts the terminal back as it was found: the scroll region a program expects (when the
  // screen kept another set), colours reset, mouse reporting off, cursor shown, the saved
  // modes; with LeaveAlternate also leaves the alternate screen. Staying
  // in the alternate screen (handing the terminal to a program of the machine), the
  // suspend key (Ctrl+Z) is turned off: it arrives as a byte, not as a stop.
  // `ahead` (a cursor move for the program that follows) goes after the region, in the
  // same write.
  void release(Leave leave = Leave::StayInAlternate, std::string_view ahead = {});
  bool acquired() const { return acquired_; }
  bool in_alternate() const { return in_alternate_; }

  // After a foreign program had the terminal: back into the alternate screen (CSI ?1047h,
  // which xterm and VTE obey without clearing and tmux ignores when already there, so
  // what a program like `ls` printed stays visible), asks where the terminal cursor is,
  // then resets the modes a program may have left changed (character set, insert mode,
  // origin mode, scrolling region, auto-wrap, cursor keys, mouse reporting). Returns the
  // PC cell under the terminal cursor when the terminal answered within `timeout_ms`.
  // Call it after acquire(); the caller marks the video memory unknown.
  std::optional<PcPosition> reassert_after_foreign(int timeout_ms = 200);
  // The two halves of reassert_after_foreign, for a caller that asks where the cursor is
  // only when it needs to know (it saves the cursor in the terminal between them, as the
  // resets home it).
  void return_to_alternate();
  void reset_modes_after_foreign();
  // Both halves without the question, as one write: `between` goes after the return to
  // the alternate screen (a cursor save), `after` after the resets.
  void return_and_reset_after_foreign(std::string_view between, std::string_view after);

  // Asks the terminal where its cursor is (CSI 6n) and waits at most `timeout_ms` for the
  // reply, reading byte by byte up to its end so no key typed after it is taken. Keys
  // that arrive before the reply are kept for take_pending_input(). Needs raw mode
  // (acquired); nothing when released or when no reply came in time.
  std::optional<TerminalPosition> query_cursor_position(int timeout_ms);
  // Bytes read from the keyboard while waiting for a reply, oldest first; cleared.
  std::string take_pending_input();

  // Readable after the window was resized (a self-pipe written by the SIGWINCH handler),
  // for a key loop's poll(). take_resized() empties it and says whether a resize came.
  // A resize also makes the next present clear the terminal and redraw.
  int resize_fd() const { return resize_pipe_[0]; }
  bool take_resized();
  // Resizes seen since the session opened.
  unsigned resize_count() const;

  TermSize size() const { return query_terminal_size(out_fd_); }
  ColourMode colour_mode() const { return colour_; }
  int in_fd() const { return in_fd_; }
  int out_fd() const { return out_fd_; }

  // The terminal the screen presents to.
  AnsiTerminal& output() { return *output_; }

  // The bytes written when the terminal is put back in a hurry (signal, crash, exit).
  const std::string& emergency_restore_bytes() const { return emergency_bytes_; }

 private:
  TerminalSession(int in_fd, int out_fd, Options options, ColourMode colour);
  void write_all(std::string_view bytes);
  void prepare_emergency_restore();

  int in_fd_;
  int out_fd_;
  Options options_;
  ColourMode colour_;
  termios saved_{};
  bool acquired_ = false;
  bool in_alternate_ = false;
  int resize_pipe_[2] = {-1, -1};
  std::string pending_input_;
  std::string emergency_bytes_;
  std::unique_ptr<AnsiTerminal> output_;
};

}  // namespace kp
