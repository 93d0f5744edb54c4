// The PC a program of the system runs on: its screen, keyboard, mouse, printer, sound,
// graphics, DOS services and machine facts, put together once per process.
//
// attach() is for real runs: the process is a program inside a virtual PC (kpdos tells
// it which machine through KPDOS_MACHINE); it maps the machine's shared video memory and
// kernel state and takes the terminal. headless() is the same platform for tests: video
// memory in process memory, a recording terminal, scripted keys and a clock the test
// moves; everything else is the same code.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/clock.h"
#include "platform/core/process.h"
#include "platform/core/regs.h"
#include "platform/devices.h"
#include "platform/dos/dos.h"
#include "platform/dos/program_starter.h"
#include "platform/video/screen.h"

namespace kp {

class Keyboard;
class Mouse;
class Printer;
class Sound;
class Graphics;
class MachineFacts;
class MachineSettings;
class VideoMemory;
class TerminalSession;
class RecordingTerminal;
class ScriptedInputSource;
class FakeClock;
class HeadlessPc;
class GraphicsRenderer;
class GraphicsMirror;
class InputSource;
class HostDos;

// How the PC of a running machine is put together. attach() builds a program's so, and
// each kpdos process its own with the hooks that are its own.
struct MachinePcOptions {
  std::filesystem::path machine_dir;  // absolute
  // The machine's paths as this process works on them (process_machine_paths of
  // machine_dir), where the caller has found them already.
  std::optional<MachinePaths> paths{};
  // The terminal's descriptors, the caller's to close after the PC has gone; -1: no
  // terminal (the PC draws into the video memory only and its keyboard has ended).
  int terminal_in = -1;
  int terminal_out = -1;
  // The root process keeps the terminal in the alternate screen for the machine's life.
  bool enter_alternate = false;
  // A program stub of ours that the DOS services start runs its target directly.
  bool resolve_program_stubs = false;
  // The reset key; unset: the root process is asked for a virtual reset.
  std::function<void()> on_reset_key;
  // The key that ends the machine from the too-small-terminal notice; unset: the root
  // process is asked to end the machine.
  std::function<void()> on_end_key;
  // Puts a source of its own between the terminal's keys (already guarded while the
  // terminal is too small) and the keyboard.
  std::function<std::unique_ptr<InputSource>(std::unique_ptr<InputSource>)> wrap_input;
  // Around a host program the DOS services start; unset: the screen is presented, the
  // mouse turned off and the terminal handed over, then taken back and the video memory
  // stamped with this process's id.
  std::function<void()> before_handoff;
  std::function<void()> after_handoff;
};

// A program takes the terminal on `fd`: when the video memory's shown copy was drawn on
// another terminal (another device, or the same device under another session), the next
// present clears it and draws everything; the copy then belongs to this terminal.
void adopt_terminal(VideoState& vs, int fd);

class Pc {
 public:
  virtual ~Pc();
  Pc(const Pc&) = delete;
  Pc& operator=(const Pc&) = delete;

  // For a program of the system started inside the machine. Outside one (no
  // KPDOS_MACHINE, or standard input/output not a terminal) it prints one line saying
  // how to start the system to standard error and ends the process with status 2,
  // without touching the terminal. The process's id is stamped into the video memory so
  // the interpreter knows it ran a program of the system.
  static std::unique_ptr<Pc> attach(const std::string& program_name);
  // The headless platform over a machine whose drive C: is `drive_c_root` (created when
  // missing); the current directory is C:\.
  static std::unique_ptr<HeadlessPc> headless(const std::filesystem::path& drive_c_root);
  // The PC of a running machine, from its machine directory: the settings, the shared
  // video memory and kernel state (an outside session's own, for its processes), the terminal
  // session (or none), the guarded keys and every device. Throws what fails (TerminalError for the
  // terminal, runtime_error for the machine's files) with a message for the user.
  static std::unique_ptr<Pc> build(const MachinePcOptions& options);

  Screen& screen() { return *screen_; }
  Keyboard& keyboard() { return *keyboard_; }
  Mouse& mouse() { return *mouse_; }
  Printer& printer() { return *printer_; }
  Sound& sound() { return *sound_; }
  Graphics& graphics() { return *graphics_; }
  Dos& dos() { return *dos_; }
  ProgramStarter& programs() { return *programs_; }
  Clock& clock() { return *clock_; }
  MachineFacts& facts() { return *facts_; }
  const MachineSettings& settings() const { return *settings_; }
  VideoMemory& video() { return *video_; }
  // A built PC's DOS services over the machine's drives (null for the headless PC).
  HostDos* machine_dos() { return machine_dos_; }
  // The terminal session; null without a terminal.
  TerminalSession* session() { return session_.get(); }
  // Every device in one value, for the screens and actions of a program.
  Devices devices() {
    return Devices{*screen_,   *keyboard_,     *mouse_,      *dos_,        *programs_,
                   *graphics_, printer_.get(), sound_.get(), clock_.get(), facts_.get()};
  }

  // Brings the terminal up to date: the text cells, or the graphics frame in a graphics
  // mode. The keyboard does this before it waits.
  void present();

  // Interrupt services with registers in and out: 33h the mouse driver, 12h, 67h and 2Fh
  // the memory services. Others: DosError IllegalFunctionCall.
  void interrupt(int number, Regs& regs);

 protected:
  Pc();
  void wire();  // connects the parts once they exist

  std::unique_ptr<MachineSettings> settings_;
  std::unique_ptr<Clock> clock_;
  std::unique_ptr<VideoMemory> video_;
  std::unique_ptr<TerminalOutput> headless_out_;
  std::unique_ptr<TerminalSession> session_;
  TerminalOutput* out_ = nullptr;
  std::unique_ptr<InputSource> input_;
  std::unique_ptr<Screen> screen_;
  // The mouse outlives the keyboard, which holds on to it.
  std::unique_ptr<Mouse> mouse_;
  std::unique_ptr<Keyboard> keyboard_;
  std::unique_ptr<Printer> printer_;
  std::unique_ptr<Sound> sound_;
  std::unique_ptr<Graphics> graphics_;
  std::unique_ptr<GraphicsRenderer> graphics_renderer_;
  // The shared copy of the graphics frame shown, mapped at the first graphics frame.
  std::filesystem::path graphics_mirror_file_;
  std::unique_ptr<GraphicsMirror> graphics_mirror_;
  bool graphics_mirror_tried_ = false;
  std::unique_ptr<Dos> dos_;
  ProgramStarter* programs_ = nullptr;  // the DOS services' own (dos_)
  HostDos* machine_dos_ = nullptr;
  std::unique_ptr<MachineFacts> facts_;
  // Whether the mouse was in use when a program of DOS took the terminal.
  bool mouse_in_use_before_handoff_ = false;
};

// The headless platform, with the handles a test needs.
class HeadlessPc : public Pc {
 public:
  ~HeadlessPc() override;
  ScriptedInputSource& script() { return *script_; }
  RecordingTerminal& terminal();
  FakeClock& fake_clock();

 private:
  friend class Pc;
  HeadlessPc();
  ScriptedInputSource* script_ = nullptr;  // the input source
};

}  // namespace kp
