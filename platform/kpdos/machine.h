// The machine directory of one virtual PC: where it lives, what a new one holds (the
// settings, drive C: with AUTOEXEC.BAT, CONFIG.SYS and COMMAND.COM, drive A: with the
// distribution) and the set-up every process of the machine does when it starts.
//
// The built programs stand in the DOS world as small host scripts ("program stubs")
// that exec the program beside kpdos in the build: a stub lies inside its drive's
// folder (the DOS services refuse links that lead out of a drive), survives a rebuild
// of the program (the stub names its path, not its contents) and is refreshed at every
// boot when the programs have moved. A file that is not a stub of ours is never touched.
#pragma once

#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kp {

// The host variable that tells every process of the machine which machine it is in.
inline constexpr const char* kMachineVariable = "KPDOS_MACHINE";

// A machine directory that cannot be made or used; the message is ready for the user.
class MachineError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The default machine: $KPDOS_MACHINE when set, else $XDG_DATA_HOME/kivopane, else
// ~/.local/share/kivopane. MachineError when none of HOME, XDG_DATA_HOME is set.
std::filesystem::path default_machine_dir();

// The folder of the running executable: the other built programs live beside it.
std::filesystem::path program_dir();

// A built program as it appears in the distribution on drive A:.
struct DistributionProgram {
  std::string_view dos_name;   // "KIVOPANE.EXE"
  std::string_view host_name;  // "kivopane", beside kpdos
};
std::span<const DistributionProgram> distribution_programs();

// The host program of the command interpreter, beside the other programs.
inline constexpr std::string_view kInterpreterProgram = "kpdos";

// Text of the files of a new drive C: (CR LF line ends). AUTOEXEC.BAT's first line is
// "REM <environment>", which the shell shows as the environment text.
std::string default_autoexec_bat(std::string_view environment_name = "Standard");
std::string default_config_sys();

// The stub that runs a host program; is_program_stub tells ours from anything else.
// The host script that stands in for the logo-marker cleanup program until it is built:
// it removes the marker and draws nothing.
std::string marker_cleanup_stand_in_text();

std::string program_stub_text(const std::filesystem::path& host_program);
bool is_program_stub(std::string_view text);

// The files of one machine directory.
struct MachinePaths {
  std::filesystem::path dir;  // absolute
  std::filesystem::path settings() const { return dir / "machine.ini"; }
  std::filesystem::path video() const { return dir / "video.mem"; }
  std::filesystem::path kernel() const { return dir / "kernel.mem"; }
  // Held locked by the machine's root process for its life: one boot per machine.
  std::filesystem::path root_lock() const { return dir / "root.lock"; }
};

// What a new machine holds besides DOS: nothing (the installer puts the shell in place),
// or the shell's program directory C:\KIVOPANE ready to run.
enum class NewMachine { Bare, WithShell };

// Creates what is missing of a machine in `dir` (never overwriting a file the user may
// have changed): machine.ini, the folders of drives C: and A:, AUTOEXEC.BAT, CONFIG.SYS,
// COMMAND.COM and the distribution programs found in `programs`; for a machine made now
// WithShell also the program directory (prepare_program_directory). Stubs of ours that
// name other programs are rewritten. Returns the paths; MachineError on failure.
MachinePaths prepare_machine(const std::filesystem::path& dir,
                             const std::filesystem::path& programs,
                             NewMachine contents = NewMachine::Bare);

// The shell's program directory as the installer leaves it, under drive C:'s folder:
// KP.BAT (the batch loop), a KPO.BAT stand-in for the marker cleanup, KIVOPANE.EXE,
// the settings files, and a main menu KP.CFG whose items try every kind of item on the
// host's own tools (programs, a multi-line command, a replaceable parameter, a sub-group
// KP1.CFG, two boot environments in BOOT\). Files already there are left alone.
inline constexpr std::string_view kShellFolder = "KIVOPANE";
void prepare_program_directory(const std::filesystem::path& drive_c,
                               const std::filesystem::path& programs);

// The ten lines of the batch loop for a program directory (drive letter, path without
// drive and leading backslash).
std::string kp_bat_text(char drive, std::string_view dir);

// The paths of an existing machine without creating anything: MachineError when `dir`
// holds no machine.ini.
MachinePaths existing_machine(const std::filesystem::path& dir);

// Process-wide set-up of a process of the machine: KPDOS_MACHINE names the machine for
// the programs it starts.
void setup_machine_process(const MachinePaths& machine);

}  // namespace kp
