#include "platform/pc.h"

#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/core/machine_settings.h"
#include "platform/core/process.h"
#include "platform/core/video_memory.h"
#include "platform/dos/host_dos.h"
#include "platform/dos/machine_facts.h"
#include "platform/peripherals/mouse.h"
#include "platform/peripherals/printer.h"
#include "platform/peripherals/sound.h"
#include "platform/terminal/ansi_renderer.h"
#include "platform/terminal/input_source.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/recording_terminal.h"
#include "platform/terminal/terminal_session.h"
#include "platform/video/graphics.h"
#include "platform/video/graphics_mirror.h"
#include "platform/video/graphics_renderer.h"

namespace kp {

namespace {

[[noreturn]] void refuse(const std::string& program, const std::string& why) {
  std::fprintf(stderr, "%s: %s; start Kivo Pane with `kpdos` (scripts/start) and run it there.\n",
               program.c_str(), why.c_str());
  std::exit(2);
}

}  // namespace

Pc::Pc() = default;
Pc::~Pc() = default;
HeadlessPc::HeadlessPc() = default;
HeadlessPc::~HeadlessPc() = default;

RecordingTerminal& HeadlessPc::terminal() {
  return static_cast<RecordingTerminal&>(*out_);
}

FakeClock& HeadlessPc::fake_clock() {
  return static_cast<FakeClock&>(*clock_);
}

void Pc::present() {
  if (out_ == nullptr) return;
  if (video_->state().mode != 0) {
    graphics_renderer_->present_if_changed();
    if (!graphics_mirror_tried_ && !graphics_mirror_file_.empty()) {
      graphics_mirror_tried_ = true;
      graphics_mirror_ = GraphicsMirror::open_for_writing(graphics_mirror_file_);
    }
    if (graphics_mirror_) graphics_mirror_->publish(*graphics_);
  } else {
    if (graphics_mirror_) graphics_mirror_->withdraw();
    // A graphics frame left on the terminal is erased, and with it the text screen the
    // terminal showed before the frame: the whole text screen is drawn again.
    if (graphics_renderer_->present() != 0) forget_shown(video_->state());
    screen_->flush();
  }
  // The PC's screen stands at the terminal's top-left corner, the mouse's own origin: no
  // terminal size is asked for here.
}

void adopt_terminal(VideoState& vs, int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return;
  const auto tty = static_cast<std::uint64_t>(st.st_rdev);
  const auto session = static_cast<std::int32_t>(::tcgetsid(fd));
  if (vs.shown_tty == tty && vs.shown_tty_session == session) return;
  // Another terminal (a new window, a new link after one that dropped) shows none of
  // what the copy says; one closed under a program that never ended its screen left the
  // copy as it was then.
  force_full_redraw(vs);
  vs.shown_tty = tty;
  vs.shown_tty_session = session;
}

void Pc::interrupt(int number, Regs& regs) {
  if (number == 0x33) {
    mouse_->interrupt(regs);
    return;
  }
  facts_->interrupt(number, regs);
}

void Pc::wire() {
  screen_ = std::make_unique<Screen>(*video_, out_);
  graphics_ = std::make_unique<Graphics>(video_.get());
  if (out_ != nullptr) {
    const ColourMode colours = session_ != nullptr ? session_->colour_mode() : ColourMode::Ansi16;
    graphics_renderer_ = std::make_unique<GraphicsRenderer>(*graphics_, *out_, colours);
  }
  sound_ = std::make_unique<Sound>(out_, *clock_);
  keyboard_ = std::make_unique<Keyboard>(*input_, *clock_);
  keyboard_->set_mouse(mouse_.get());
  keyboard_->set_before_wait([this] { present(); });
  keyboard_->set_wait_marker(&video_->state());
  facts_ = std::make_unique<MachineFacts>(*settings_);
}

namespace {

// The keys of a PC without a terminal: none will ever come.
class NoInput final : public InputSource {
 public:
  std::optional<InputEvent> next(std::int64_t) override { return EofEvent{}; }
};

}  // namespace

std::unique_ptr<Pc> Pc::build(const MachinePcOptions& options) {
  const MachinePaths machine =
      options.paths ? *options.paths : process_machine_paths(options.machine_dir);
  std::unique_ptr<Pc> pc(new Pc);
  pc->settings_ = std::make_unique<MachineSettings>(MachineSettings::load(machine.dir));
  pc->clock_ = std::make_unique<SystemClock>();
  auto dos = make_machine_dos(*pc->settings_, *pc->clock_);
  KernelState* kernel = &dos->kernel();
  pc->video_ = VideoMemory::map_file(machine.video());
  pc->graphics_mirror_file_ = machine.graphics();
  const bool terminal = options.terminal_in >= 0 && options.terminal_out >= 0;
  if (terminal) {
    TerminalSession::Options session_options;
    session_options.enter_alternate = options.enter_alternate;
    switch (pc->settings_->terminal_colours) {
      case MachineSettings::Colours::Auto:
        break;
      case MachineSettings::Colours::Ansi16:
        session_options.colour = ColourMode::Ansi16;
        break;
      case MachineSettings::Colours::Colour256:
        session_options.colour = ColourMode::Colour256;
        break;
      case MachineSettings::Colours::Direct:
        session_options.colour = ColourMode::TrueColour;
        break;
    }
    pc->session_ =
        TerminalSession::open(options.terminal_in, options.terminal_out, session_options);
    pc->out_ = &pc->session_->output();
  }
  TerminalSession* session = pc->session_.get();
  VideoMemory* video = pc->video_.get();
  if (session != nullptr) adopt_terminal(video->state(), session->out_fd());

  pc->mouse_ = std::make_unique<Mouse>(true);
  if (session != nullptr)
    pc->mouse_->set_reporting([session](bool on) {
      session->output().write_raw(on ? "\x1b[?1000h\x1b[?1002h\x1b[?1006h" : ansi::kMouseOff);
    });
  pc->printer_ = std::make_unique<Printer>(lpt1_destination(*pc->settings_));
  if (options.resolve_program_stubs) {
    // COMMAND.COM is a stub naming kpdos: start kpdos itself, without a host shell between.
    dos->set_program_resolver(
        [](const std::filesystem::path& file) { return program_stub_target(file); });
  }
  pc->machine_dos_ = dos.get();
  pc->programs_ = dos.get();
  pc->dos_ = std::move(dos);

  if (session != nullptr) {
    auto keys = std::make_unique<FdInputSource>(options.terminal_in, *pc->clock_);
    keys->set_wake_fd(session->resize_fd());
    // While the terminal is too small and shows its notice, keys are not acted on
    // unseen; the notice's key ends the machine.
    std::function<void()> end_key = options.on_end_key;
    if (!end_key) {
      const std::filesystem::path lock = machine.root_lock();
      end_key = [kernel, lock] { request_machine_end(*kernel, lock); };
    }
    pc->input_ = std::make_unique<SmallTerminalGuard>(
        std::move(keys), *pc->clock_,
        [session, video] { return video->state().mode == 0 && !terminal_fits(session->size()); },
        std::move(end_key));
    if (options.wrap_input) pc->input_ = options.wrap_input(std::move(pc->input_));
  } else {
    pc->input_ = std::make_unique<NoInput>();
  }
  pc->wire();

  if (options.on_reset_key) {
    pc->keyboard_->set_reset_handler(options.on_reset_key);
  } else {
    const std::filesystem::path lock = machine.root_lock();
    pc->keyboard_->set_reset_handler([kernel, lock] { request_virtual_reset(*kernel, lock); });
  }
  if (options.before_handoff || options.after_handoff) {
    pc->programs_->set_handoff_hooks(options.before_handoff, options.after_handoff);
  } else if (session != nullptr) {
    Pc* self = pc.get();
    pc->programs_->set_handoff_hooks(
        [self, session] {
          self->present();
          self->mouse_in_use_before_handoff_ = self->mouse_->in_use();
          self->mouse_->release();
          session->release();
        },
        [self, session] {
          session->acquire();
          // The program goes on using the mouse it used before: its reporting comes back.
          if (self->mouse_in_use_before_handoff_) self->mouse_->resume();
          // A foreign program may have drawn since; the next present redraws what is
          // known.
          self->video_->state().owner_pid = static_cast<std::int32_t>(getpid());
        });
  }
  return pc;
}

std::unique_ptr<Pc> Pc::attach(const std::string& program_name) {
  const char* machine = std::getenv(kMachineVariable);
  // Only the boot's own token says this runs inside it: KPDOS_MACHINE alone may have
  // been exported by hand to choose the default machine.
  bool held = false;
  MachinePcOptions options;
  if (machine != nullptr && *machine != '\0') {
    options.machine_dir = std::filesystem::absolute(machine);
    options.paths = process_machine_paths(options.machine_dir, &held);
  }
  if (!held) refuse(program_name, "this is a program of the virtual PC");
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO))
    refuse(program_name, "standard input and output must be the machine's terminal");

  options.terminal_in = STDIN_FILENO;
  options.terminal_out = STDOUT_FILENO;
  options.resolve_program_stubs = true;
  std::unique_ptr<Pc> pc;
  try {
    pc = build(options);
  } catch (const std::exception& e) {
    refuse(program_name, e.what());
  }
  pc->video_->state().owner_pid = static_cast<std::int32_t>(getpid());
  return pc;
}

std::unique_ptr<HeadlessPc> Pc::headless(const std::filesystem::path& drive_c_root) {
  std::filesystem::create_directories(drive_c_root);
  std::unique_ptr<HeadlessPc> pc(new HeadlessPc);
  pc->settings_ =
      std::make_unique<MachineSettings>(MachineSettings::defaults(drive_c_root.parent_path()));
  auto clock = std::make_unique<FakeClock>();
  FakeClock& fake = *clock;
  pc->clock_ = std::move(clock);
  pc->video_ = VideoMemory::in_process();
  pc->headless_out_ = std::make_unique<RecordingTerminal>();
  pc->out_ = pc->headless_out_.get();
  auto script = std::make_unique<ScriptedInputSource>(fake);
  pc->script_ = script.get();
  pc->input_ = std::move(script);
  pc->mouse_ = std::make_unique<Mouse>(true);
  PrinterDestination printer;
  printer.kind = PrinterDestination::Kind::File;
  printer.target = (drive_c_root.parent_path() / "printer.txt").string();
  pc->printer_ = std::make_unique<Printer>(printer);
  std::unique_ptr<HostDos> dos = make_test_dos(drive_c_root, fake);
  pc->programs_ = dos.get();
  pc->dos_ = std::move(dos);
  pc->wire();
  return pc;
}

}  // namespace kp
