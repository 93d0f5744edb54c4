// One kpdos process: booting the machine, or COMMAND.COM inside it.
#include "kpdos/machine_process.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>

#include "kpdos/ansi_console.h"
#include "kpdos/host_text_output.h"
#include "kpdos/interpreter.h"
#include "kpdos/kernel_clock.h"
#include "kpdos/launcher.h"
#include "kpdos/reset.h"
#include "platform/core/clock.h"
#include "platform/core/kernel_state.h"
#include "platform/core/video_memory.h"
#include "platform/dos/dos_environment.h"
#include "platform/dos/host_dos.h"
#include "platform/pc.h"
#include "platform/terminal/ansi_renderer.h"
#include "platform/terminal/input_source.h"
#include "platform/terminal/key_decoder.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/terminal_session.h"
#include "platform/video/screen.h"

namespace kp {
namespace fs = std::filesystem;

namespace {

// The longest line the prompt takes, as DOS's buffered input.
constexpr std::size_t kMaxLineLength = 127;
// How long one wait for a key may last before the reset flag is looked at again (a
// reset signal that lands just before the wait starts would otherwise wait for a key).
constexpr std::int64_t kKeyWaitSliceMs = 500;
// How long console output after a foreign program waits for the terminal to say where
// its cursor is (the batch loop's restart never asks).
constexpr int kCursorReplyWaitMs = 200;
// How long the boot banner stands after a virtual reset.
constexpr std::int64_t kResetBannerMs = 600;
// The terminal's own saved cursor (DECSC, DECRC).
constexpr std::string_view kSaveCursor =
    "\x1b"
    "7";
constexpr std::string_view kRestoreCursor =
    "\x1b"
    "8";

// A descriptor of our own for the terminal, so that redirecting standard input or output
// for a command never sends the terminal's bytes into a file.
int dup_terminal_fd(int fd) {
  return ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
}

pid_t parent_of(pid_t pid) {
  pid_t parent = 0;
  char state = 0;
  return read_process_stat(pid, parent, state) ? parent : 0;
}

}  // namespace

std::string boot_banner(const MachineSettings& settings) {
  return "Kivo Pane virtual PC  " + std::to_string(settings.conventional_kb) +
         "K memory OK  Starting from drive C:";
}

bool inside_running_machine(const MachinePaths& machine) {
  std::unique_ptr<KernelMemory> kernel;
  std::error_code ec;
  if (!holds_boot_token(machine) || !fs::exists(machine.kernel(), ec) ||
      !RootLock::held_by_other(machine.root_lock()))
    return false;
  try {
    kernel = KernelMemory::map_file(machine.kernel());
  } catch (const std::runtime_error&) {
    return false;
  }
  const pid_t root = kernel->state().root_pid;
  if (root <= 0) return false;
  // Walk up the parents: a program of the machine descends from its root.
  pid_t pid = ::getppid();
  for (int depth = 0; pid > 1 && depth < 64; ++depth) {
    if (pid == root) return true;
    pid = parent_of(pid);
  }
  return false;
}

struct MachineProcess::Parts {
  Parts(const MachinePaths& machine, Role role, bool inside);
  ~Parts();

  // Keyboard input for the interpreter, through the keyboard (`keys` its source).
  class MachineKeys;
  template <typename Read>
  auto read_keyboard(Read read);
  std::string read_line();
  int wait_key();
  bool break_pressed();
  // Takes what is typed by now: a reset (key or signal) acts at once, a Ctrl+C is kept in
  // break_pending for break_pressed. Also called between the pieces of a long copy or
  // listing.
  void look_at_typed_keys();
  // After a reset or end request to the root: waits to be ended with the rest.
  void wait_for_the_root();
  bool break_pending = false;
  void on_reset_key();
  void check_reset_signal();

  void release_terminal();
  void acquire_terminal();
  void after_foreign();
  // Brings the terminal up to date before a program gets it.
  void present_for_handover();
  // Before console output or a key wait after a foreign program: the PC cursor goes
  // where the program left the terminal cursor (the terminal is asked).
  void find_foreign_cursor();
  void attach_screen();
  void on_end_key();
  // A run from a Linux shell: console output goes to standard output as text and DOS
  // messages to standard error.
  void send_output_to_host();
  void flush_host_output();
  // The exit status of a command or batch run.
  int exit_status() const;
  // Gives the terminal back for good: this process ends, or becomes a program
  // (`for_program`).
  void hand_back(bool for_program);

  // Root: one boot from C:\AUTOEXEC.BAT to the end of the prompt.
  void run_boot();
  void show_boot_banner(bool after_a_reset);
  bool after_a_reset = false;
  void after_reset();

  MachinePaths machine;
  Role role;
  int term_in = -1;
  int term_out = -1;
  // The PC's devices, built as every program of the machine builds them; the rest point
  // into it.
  std::unique_ptr<Pc> pc;
  Clock* clock = nullptr;
  HostDos* dos = nullptr;
  VideoMemory* video = nullptr;
  TerminalSession* session = nullptr;  // null without a terminal
  MachineKeys* keys = nullptr;         // the keyboard's source; null without a terminal
  Keyboard* keyboard = nullptr;
  Screen* screen = nullptr;
  std::unique_ptr<AnsiConsole> console;
  std::unique_ptr<KernelClockSetter> clock_setter;
  std::unique_ptr<Launcher> launcher;
  std::unique_ptr<Interpreter> interpreter;
  std::optional<RootLock> root_lock;
  std::string last_line;  // for F3, as DOS's template
  // Keys typed while the terminal was asked for its cursor position, taken first. Made
  // when there are some: a command that never reads a key never loads the key tables.
  std::unique_ptr<KeyDecoder> typed_ahead;
  // Keys taken from the keyboard while looking for Ctrl+C between batch lines, oldest
  // first, for the next key wait.
  std::deque<InputEvent> buffered;
  bool own_token = false;  // this command run issued the boot token its programs hold
  // This command run works on an outside session's screen and kernel state: its own
  // (`outside_session`) or that of the run that started it.
  bool in_session = false;
  std::unique_ptr<OutsideSession> outside_session;
  // The machine's own kernel state beside a session's, for the PC's one clock.
  std::unique_ptr<KernelMemory> machine_kernel;
  // A foreign program left the terminal cursor where the terminal saved it, not yet
  // asked for.
  bool foreign_cursor_saved = false;
  // The stamp the parent left in the video memory before it started this process.
  std::int32_t inherited_owner = 0;
  // A /C line that is one program: that program may replace this process.
  bool exec_allowed = false;
  std::unique_ptr<HostTextOutput> host_out;
  std::unique_ptr<HostTextOutput> host_err;
};

// The keys of the prompt and the interpreter's questions: what was taken while looking
// for Ctrl+C and what was typed ahead of the terminal's cursor answer come first; a
// wait lasts at most a slice, so a reset signal is seen between slices.
class MachineProcess::Parts::MachineKeys final : public InputSource {
 public:
  MachineKeys(Parts& parts, std::unique_ptr<InputSource> terminal)
      : p_(parts), terminal_(std::move(terminal)) {}

  // The terminal's keys themselves, for looking ahead without waiting.
  InputSource& terminal() { return *terminal_; }

  std::optional<InputEvent> next(std::int64_t timeout_ms) override {
    p_.check_reset_signal();
    if (!p_.buffered.empty()) {
      InputEvent event = p_.buffered.front();
      p_.buffered.pop_front();
      return event;
    }
    if (p_.typed_ahead) {
      if (auto event = p_.typed_ahead->next(p_.clock->monotonic_ms())) return event;
    }
    const std::int64_t slice_ms =
        timeout_ms < 0 ? kKeyWaitSliceMs : std::min(timeout_ms, kKeyWaitSliceMs);
    return terminal_->next(slice_ms);
  }

 private:
  Parts& p_;
  std::unique_ptr<InputSource> terminal_;
};

MachineProcess::Parts::Parts(const MachinePaths& paths, Role r, bool inside_machine)
    : machine(paths), role(r) {
  const bool terminal = ::isatty(0) == 1 && ::isatty(1) == 1;
  if (role == Role::Root) {
    if (!terminal)
      throw MachineError(
          "cannot boot the machine: standard input and output must be a terminal (use "
          "kpdos /C COMMAND to run one command without a terminal)");
    root_lock = RootLock::acquire(machine.root_lock());
    if (!root_lock)
      throw MachineError("the machine in " + machine.dir.string() + " is already running");
  }
  // A command run from outside a booted machine has no screen of its own on the
  // terminal: it writes the video memory only (beside a booted machine, its session's).
  const bool inside = role == Role::Command && inside_machine;
  if (role == Role::Root) {
    // A boot is the machine's own, whatever run it was started from.
    ::unsetenv(kBootTokenVariable);
  } else if (!inside) {
    // A program of an outside session (its token names the session) works in that
    // session; any other command run from outside is a machine of its own for the
    // programs it starts, and beside a booted machine a session of its own too.
    in_session = !process_machine_paths(machine.dir).session.empty();
    if (!in_session) {
      issue_boot_token(machine);
      own_token = true;
      if (RootLock::held_by_other(machine.root_lock())) {
        outside_session = std::make_unique<OutsideSession>(machine);
        in_session = true;
      }
    }
  }
  const bool draw = terminal && (role == Role::Root || inside);
  MachinePcOptions options;
  options.machine_dir = machine.dir;
  if (draw) {
    term_in = dup_terminal_fd(0);
    term_out = dup_terminal_fd(1);
    options.terminal_in = term_in;
    options.terminal_out = term_out;
  }
  options.enter_alternate = role == Role::Root;
  options.on_reset_key = [this] { on_reset_key(); };
  options.on_end_key = [this] { on_end_key(); };
  options.wrap_input = [this](std::unique_ptr<InputSource> terminal_keys) {
    auto wrapped = std::make_unique<MachineKeys>(*this, std::move(terminal_keys));
    keys = wrapped.get();
    return std::unique_ptr<InputSource>(std::move(wrapped));
  };
  // Whatever else of this process runs a program through the DOS services hands the
  // terminal over the same way as the launcher.
  options.before_handoff = [this] { release_terminal(); };
  options.after_handoff = [this] { acquire_terminal(); };
  try {
    pc = Pc::build(options);
  } catch (const TerminalError&) {
    throw;
  } catch (const std::runtime_error& e) {
    throw MachineError(e.what());
  }
  clock = &pc->clock();
  dos = pc->machine_dos();
  video = &pc->video();
  session = pc->session();
  screen = &pc->screen();
  keyboard = &pc->keyboard();
  keyboard->set_before_wait([this] {
    screen->flush();
    find_foreign_cursor();
  });
  if (outside_session) {
    // The session starts from the machine's boot state: its environment too.
    dos->set_environment(default_dos_environment());
  }
  console = std::make_unique<AnsiConsole>(*screen);
  if (session) console->set_before_output([this] { find_foreign_cursor(); });
  if (session) console->set_bell([this] { session->output().write_raw("\a"); });
  if (role == Role::Command && (!inside || ::isatty(1) != 1)) send_output_to_host();
  if (in_session) {
    try {
      machine_kernel = KernelMemory::map_file(machine.kernel());
    } catch (const std::runtime_error& e) {
      throw MachineError(e.what());
    }
  }
  clock_setter = std::make_unique<KernelClockSetter>(
      dos->kernel(), *clock, machine_kernel ? &machine_kernel->state() : nullptr);

  Launcher::Hooks hooks;
  hooks.release_terminal = [this] { release_terminal(); };
  hooks.acquire_terminal = [this] { acquire_terminal(); };
  hooks.after_foreign = [this] { after_foreign(); };
  hooks.message = [this](std::string_view text) {
    if (interpreter) interpreter->message(text);
  };
  hooks.read_line = [this] { return read_line(); };
  hooks.wait_key = [this] { return wait_key(); };
  hooks.break_pressed = [this] { return break_pressed(); };
  dos->set_long_work_check([this] { look_at_typed_keys(); });
  if (role == Role::Command) {
    // The run that owns an outside session waits for its program, then removes the
    // session.
    hooks.may_exec = [this] {
      return exec_allowed && !outside_session && interpreter && !interpreter->in_batch();
    };
    hooks.before_exec = [this] { hand_back(true); };
  }
  if (role == Role::Root)
    hooks.interrupted = [this] {
      check_reset_signal();
      return false;
    };
  launcher = std::make_unique<Launcher>(*dos, dos->environment(), video, machine.dir,
                                        dos->settings().host_programs, std::move(hooks));
  inherited_owner = video->state().owner_pid;
  // Started in the place of a program of the system (the shell handing over keeps its
  // process id), the stamp is that program's own: the launcher that waits for this
  // process stamped its own id, and this process's parent is that launcher.
  if (inherited_owner == ::getpid()) inherited_owner = ::getppid();
  if (session) attach_screen();
}

MachineProcess::Parts::~Parts() {
  interpreter.reset();
  if (host_out) host_out->finish();
  if (host_err) host_err->finish();
  hand_back(false);
  launcher.reset();
  clock_setter.reset();
  console.reset();
  if (role == Role::Root && dos) dos->kernel().root_pid = 0;
  pc.reset();  // puts the terminal back (leaving the alternate screen for the root)
  machine_kernel.reset();
  outside_session.reset();
  if (own_token) withdraw_boot_token(machine);
  if (term_in >= 0) ::close(term_in);
  if (term_out >= 0) ::close(term_out);
}

void MachineProcess::Parts::hand_back(bool for_program) {
  flush_host_output();
  // The program this process becomes is judged by the parent as any child: the parent's
  // stamp goes back.
  if (for_program) video->state().owner_pid = inherited_owner;
  if (!session) return;
  if (foreign_cursor_saved) {
    // The terminal goes back to the parent as the foreign program left it, cursor
    // included; the parent's stamp says so, and the parent asks if it needs to know.
    foreign_cursor_saved = false;
    session->output().write_raw(kRestoreCursor);
    video->state().owner_pid = inherited_owner;
  } else {
    if (for_program)
      present_for_handover();
    else
      screen->flush();
    // The program this process becomes writes from the PC's cursor, as a child would.
    if (for_program)
      session->output().write_raw(
          hand_over_bytes(session->size(), screen->cursor_row(), video->state().cursor_col));
  }
  if (session->acquired()) session->release(TerminalSession::Leave::StayInAlternate);
}

void MachineProcess::Parts::attach_screen() {
  // kpdos is a program of the system: its id in the video memory tells the parent
  // interpreter that the terminal is in the machine's hands.
  video->state().owner_pid = ::getpid();
}

void MachineProcess::Parts::wait_for_the_root() {
  // The root process ends every program of the machine now, this one too; should it not
  // (it is no ancestor of ours), carry on after a while.
  for (int i = 0; i < 50; ++i) ::usleep(100 * 1000);
}

void MachineProcess::Parts::on_end_key() {
  if (role == Role::Root) throw MachineEnd(0);
  // A prompt inside the machine: the root ends the machine, this process with it.
  if (request_machine_end(dos->kernel(), machine.root_lock()) != ResetRequest::Sent) return;
  wait_for_the_root();
}

void MachineProcess::Parts::send_output_to_host() {
  // The video memory is still written, so what the command leaves on the PC's screen is
  // there as after any run.
  host_out = std::make_unique<HostTextOutput>(STDOUT_FILENO);
  host_err = std::make_unique<HostTextOutput>(STDERR_FILENO);
  console->set_text_copy(
      [this](std::uint8_t byte, bool message) { (message ? host_err : host_out)->put(byte); });
}

void MachineProcess::Parts::flush_host_output() {
  if (host_out) host_out->flush();
  if (host_err) host_err->flush();
}

int MachineProcess::Parts::exit_status() const {
  const int level = interpreter->errorlevel();
  // Inside a machine the status is the ERRORLEVEL, as the program that ran the command
  // expects; from a Linux shell a command that failed the DOS way fails there too.
  if (!host_out || level != 0) return level;
  return interpreter->last_line_failed() ? 1 : 0;
}

namespace {

// Whether the PC's text screen is cleared: every cell a known blank. (A cell left unknown
// by a foreign program shows what that program wrote, which stays.)
bool screen_is_blank(const VideoState& vs) {
  if (vs.mode != 0) return false;
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c) {
      const std::uint8_t ch = vs.cells[r][c].ch;
      if (vs.known[r][c] == 0 || (ch != ' ' && ch != 0 && ch != 255)) return false;
    }
  return true;
}

}  // namespace

void MachineProcess::Parts::present_for_handover() {
  // A cleared PC screen is handed over as a terminal cleared in its own colours (the
  // colours reset before the erase), so a host program's text stands on the terminal's
  // background, not on blanks of the colours the PC cleared with; whoever draws next
  // draws everything.
  if (screen_is_blank(video->state())) {
    forget_shown(video->state());
    std::string clear(ansi::kResetSgr);
    clear += ansi::kClearScreen;
    session->output().write_raw(clear);
  } else {
    screen->flush();
  }
}

void MachineProcess::Parts::release_terminal() {
  // A program started now writes to the same standard output: what came before it goes
  // first.
  flush_host_output();
  if (!session) return;
  // The next program moves the cursor: what the last one left is no longer asked for.
  foreign_cursor_saved = false;
  // Everything written so far is on the terminal, and the terminal's cursor stands at
  // the PC's (shown or not): a host program's output follows the PC's screen.
  present_for_handover();
  session->release(
      TerminalSession::Leave::StayInAlternate,
      hand_over_bytes(session->size(), screen->cursor_row(), video->state().cursor_col));
}

void MachineProcess::Parts::acquire_terminal() {
  if (!session) return;
  try {
    session->acquire();
  } catch (const TerminalError&) {
    // The terminal has gone (a hang-up): nothing to take back; the next key wait ends.
    return;
  }
  session->output().write_raw(take_back_bytes(session->size()));
  // The child may have moved or shown the terminal cursor.
  session->output().forget_cursor();
}

void MachineProcess::Parts::after_foreign() {
  if (!session) return;
  // The terminal keeps where the program left its cursor (DECSC) and is put back in the
  // machine's modes at once; nothing is asked of it yet. When the next thing is a program
  // (the batch loop starting the shell, which draws the whole screen) no answer is ever
  // needed. What it wrote outside the PC's screen is erased, so it never shows around
  // the menu. All of it goes as one write.
  session->return_and_reset_after_foreign(kSaveCursor, clear_outside_pc_bytes(session->size()));
  foreign_cursor_saved = true;
  attach_screen();
}

void MachineProcess::Parts::find_foreign_cursor() {
  if (!foreign_cursor_saved || !session) return;
  foreign_cursor_saved = false;
  // Output is about to go where the foreign program left the terminal cursor: back
  // there, and ask where that is.
  session->output().write_raw(kRestoreCursor);
  if (const auto where = session->query_cursor_position(kCursorReplyWaitMs)) {
    const PcPosition pos = pc_position_from_terminal(session->size(), where->row, where->col);
    screen->locate(pos.row, pos.col);
  }
  // What was typed ahead of the terminal's answer is kept for the next key wait, but for
  // Ctrl+Z: typed while the host program had the terminal it was the suspend key, which
  // the machine does not deliver, not text for the prompt.
  std::string typed = session->take_pending_input();
  std::erase(typed, '\x1a');
  if (!typed.empty()) {
    if (!typed_ahead) typed_ahead = std::make_unique<KeyDecoder>();
    typed_ahead->feed(typed, clock->monotonic_ms());
    typed_ahead->settle();
  }
}

void MachineProcess::Parts::check_reset_signal() {
  if (role != Role::Root) return;
  if (const int sig = end_signal()) throw MachineEnd(sig);
  if (!take_reset_signal()) return;
  // Only a signal that comes with the machine's reset request resets it; a stray
  // SIGUSR1 from elsewhere changes nothing.
  if (dos->kernel().reset_requested == kEndRequested) throw MachineEnd(0);
  if (dos->kernel().reset_requested != 0) throw VirtualReset();
}

void MachineProcess::Parts::on_reset_key() {
  if (role == Role::Root) throw VirtualReset();
  if (request_virtual_reset(dos->kernel(), machine.root_lock()) != ResetRequest::Sent) return;
  wait_for_the_root();
}

template <typename Read>
auto MachineProcess::Parts::read_keyboard(Read read) {
  if (!keys) throw DosError(ErrorCode::InputPastEnd, "no keyboard");
  try {
    return read(*keyboard);
  } catch (const TerminalGone&) {
    throw DosError(ErrorCode::InputPastEnd, "the terminal has gone");
  }
}

std::string MachineProcess::Parts::read_line() {
  Keyboard::LineOptions options;
  options.max_len = kMaxLineLength;
  options.console_echo = [this](std::string_view text) { console->write(text); };
  options.f3_template = &last_line;
  options.broken_line = ProgramRunner::kBrokenLine;
  options.ctrl_z = true;
  std::string line =
      read_keyboard([&](Keyboard& keyboard) { return keyboard.read_line(*screen, options); });
  screen->flush();
  return line;
}

bool MachineProcess::Parts::break_pressed() {
  look_at_typed_keys();
  const bool pressed = break_pending;
  break_pending = false;
  return pressed;
}

void MachineProcess::Parts::look_at_typed_keys() {
  // A reset or the end of the machine is seen here too, so a batch file that loops
  // without end, or a long copy, still answers them.
  check_reset_signal();
  if (!keys) return;
  // What is typed by now, without waiting; keys other than Ctrl+C and the reset key stay
  // in the keyboard buffer for the next read.
  while (std::optional<InputEvent> event = keys->terminal().next(0)) {
    if (std::holds_alternative<ResetEvent>(*event)) {
      on_reset_key();
      continue;
    }
    if (const auto* key = std::get_if<KeyEvent>(&*event); key && key->code == "\x03") {
      break_pending = true;
      continue;
    }
    if (std::holds_alternative<EofEvent>(*event) || std::holds_alternative<WakeEvent>(*event))
      break;
    buffered.push_back(*event);
  }
}

int MachineProcess::Parts::wait_key() {
  const KeyCode code = read_keyboard([](Keyboard& keyboard) { return keyboard.wait(-1); });
  return code.empty() ? 0 : static_cast<unsigned char>(code[0]);
}

void MachineProcess::Parts::after_reset() {
  end_descendant_processes();
  take_reset_signal();
  // A reset starts the machine again as it is set up now: machine.ini edited while it
  // ran (a drive mapped, a printer destination) takes effect.
  try {
    dos->reload_settings(MachineSettings::load(machine.dir));
    if (launcher) launcher->set_host_programs(dos->settings().host_programs);
  } catch (const std::exception&) {
    // An unreadable machine.ini keeps the settings the machine booted with.
  }
  if (session) {
    session->acquire();
    // A program that was ended may have left any mode set; the boot clears the screen,
    // so where it left the cursor does not matter.
    foreign_cursor_saved = false;
    session->return_to_alternate();
    session->reset_modes_after_foreign();
    // A reset empties the keyboard buffer.
    session->take_pending_input();
    typed_ahead.reset();
    buffered.clear();
  }
}

void MachineProcess::Parts::show_boot_banner(bool after_a_reset) {
  // The PC's start-up line, as its firmware would say it; the boot's output follows it.
  console->write(boot_banner(dos->settings()) + "\r\n");
  screen->flush();
  // After a reset the line stands for a moment before the start-up files run (the shell
  // they start clears the screen), so the user sees that the machine started again.
  if (after_a_reset && session) clock->sleep_ms(kResetBannerMs);
}

void MachineProcess::Parts::run_boot() {
  take_reset_signal();
  KernelState& kernel = dos->kernel();
  kernel.root_pid = ::getpid();
  issue_boot_token(machine);
  reset_machine_state(kernel, video->state());
  dos->set_environment(default_dos_environment());
  if (session) {
    session->output().force_redraw();
    attach_screen();
  }
  screen->color(7, 0);
  screen->cls();
  show_boot_banner(after_a_reset);

  interpreter = std::make_unique<Interpreter>(*dos, *console, *launcher, dos->environment(),
                                              clock_setter.get());
  if (dos->exists("C:\\AUTOEXEC.BAT")) interpreter->run_batch("C:\\AUTOEXEC.BAT");
  if (!interpreter->exit_requested()) interpreter->interactive();
}

MachineProcess::MachineProcess(const MachinePaths& machine, Role role, bool inside)
    : parts_(std::make_unique<Parts>(machine, role, inside)) {}

std::filesystem::path MachineProcess::floppy_folder() const {
  return parts_->dos->settings().drive_root('A');
}

MachineProcess::~MachineProcess() = default;

bool MachineProcess::has_terminal() const {
  return parts_->session != nullptr;
}

void MachineProcess::let_go_for_program() {
  Parts& p = *parts_;
  p.session = nullptr;
  p.pc.reset();
  p.machine_kernel.reset();
  for (int* fd : {&p.term_in, &p.term_out}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

int MachineProcess::boot(const std::function<void()>& before_reboot) {
  install_reset_handler();
  become_machine_root();
  if (parts_->session) {
    // A terminal too small for the PC's screen is asked once to grow; until it has (or
    // when it cannot), the screen shows what size is needed.
    parts_->session->output().write_raw(
        resize_request_bytes(parts_->session->size(), std::getenv("TERM")));
  }
  int ended_by = 0;
  while (true) {
    try {
      parts_->run_boot();
      break;
    } catch (const VirtualReset&) {
      parts_->interpreter.reset();
      parts_->after_reset();
      parts_->after_a_reset = true;
      if (before_reboot) before_reboot();
    } catch (const MachineEnd& end) {
      ended_by = end.signal_number();
      break;
    }
  }
  parts_->interpreter.reset();
  // However the machine ends, none of its programs outlives it.
  end_descendant_processes();
  withdraw_boot_token(parts_->machine);
  if (ended_by != 0) {
    parts_.reset();  // the terminal put back as it was found
    ::signal(ended_by, SIG_DFL);
    ::raise(ended_by);
  }
  return 0;
}

namespace {

// A /C line that runs one program and nothing after it: no built-in command (IF, FOR and
// CALL run others), no redirection or pipe (undone or cleaned up afterwards).
bool single_program_line(std::string_view line) {
  if (line.find_first_of("<>|") != std::string_view::npos) return false;
  const CommandWord word = parse_command_word(line);
  return !word.name.empty() && !word.builtin && word.drive == 0;
}

}  // namespace

int MachineProcess::run_command(std::string_view line) {
  Parts& p = *parts_;
  p.interpreter = std::make_unique<Interpreter>(*p.dos, *p.console, *p.launcher,
                                                p.dos->environment(), p.clock_setter.get());
  p.exec_allowed = single_program_line(line);
  p.interpreter->run_command_line(line);
  return p.exit_status();
}

int MachineProcess::run_batch(std::string_view dos_path, const std::vector<std::string>& args) {
  Parts& p = *parts_;
  p.interpreter = std::make_unique<Interpreter>(*p.dos, *p.console, *p.launcher,
                                                p.dos->environment(), p.clock_setter.get());
  p.interpreter->run_batch(dos_path, args);
  return p.exit_status();
}

int MachineProcess::interactive() {
  Parts& p = *parts_;
  p.interpreter = std::make_unique<Interpreter>(*p.dos, *p.console, *p.launcher,
                                                p.dos->environment(), p.clock_setter.get());
  return p.interpreter->interactive();
}

}  // namespace kp
