// One kpdos process of a machine, put together: the DOS services, the shared video memory
// and kernel state, the terminal (when there is one), the console, the launcher and the
// interpreter. It either boots the machine (the root process: alternate screen for the
// life of the machine, C:\AUTOEXEC.BAT, the prompt, virtual resets) or serves as
// COMMAND.COM inside it (one command line, a batch file, or an interactive prompt).
//
// A process without a terminal (standard input or output not a terminal), and a /C run
// from outside a booted machine, draw nothing. A run from a Linux shell (not a program of
// a running machine) or with standard output not a terminal also writes its console
// output to standard output as UTF-8 text and DOS's messages to standard error, and
// exits non-zero when its last command failed the DOS way. Beside a booted machine such a
// run works in an outside session (OutsideSession, machine.h), never on the machine's
// screen or current directories.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kpdos/machine.h"
#include "platform/core/machine_settings.h"

namespace kp {

class MachineProcess {
 public:
  enum class Role {
    Root,     // boots the machine
    Command,  // COMMAND.COM: a command line, a batch file or a prompt inside the machine
  };

  // Opens the machine's services. `inside` says whether a Command process is a program of
  // the running machine (inside_running_machine, which the caller has asked already);
  // the root ignores it. Throws MachineError (or TerminalError for a root without a
  // usable terminal) with a message for the user.
  MachineProcess(const MachinePaths& machine, Role role, bool inside = false);
  ~MachineProcess();
  MachineProcess(const MachineProcess&) = delete;
  MachineProcess& operator=(const MachineProcess&) = delete;

  // Root: boots and runs until EXIT at the top-level prompt or the end of the keyboard;
  // a virtual reset boots again, after `before_reboot` (the machine's files put right, as
  // the start of kpdos does). Returns the exit status of kpdos.
  int boot(const std::function<void()>& before_reboot = {});
  // Command: returns the ERRORLEVEL afterwards.
  int run_command(std::string_view line);
  // The host folder of the floppy A: as this process's settings map it ("" for none).
  std::filesystem::path floppy_folder() const;
  int run_batch(std::string_view dos_path, const std::vector<std::string>& args);
  int interactive();

  bool has_terminal() const;

  // For a program of this program file run in this process in the place of the one it
  // would exec (after the launcher's hand-back): lets go of the PC (the terminal session,
  // the shared memories, the drives' descriptors) and the terminal's descriptors, as the
  // exec would; nothing of this process is used afterwards.
  void let_go_for_program();

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

// The PC's start-up line shown at every boot: "Kivo Pane virtual PC  640K memory OK  Starting
// from drive C:".
std::string boot_banner(const MachineSettings& settings);

// Whether this process descends from a live root process of the machine (it is a
// program of the booted machine rather than a command run from outside).
bool inside_running_machine(const MachinePaths& machine);

}  // namespace kp
