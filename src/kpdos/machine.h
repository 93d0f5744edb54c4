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
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/core/machine_names.h"
#include "platform/core/process.h"

namespace kp {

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
// Text lines with CR LF line ends, as DOS's text files have them.
std::string crlf_lines(std::initializer_list<std::string_view> lines);
std::string default_config_sys();

// The host script that stands in for the logo-marker cleanup program until it is built:
// it removes the marker and draws nothing.
std::string marker_cleanup_stand_in_text();

// Writes the shell's program directory, ready to run, into drive C:'s folder of a new
// machine (`drive_c`), with the built programs in `programs`. The machine layer knows
// nothing of the shell's files: kpdos hands machine creation the distribution layer's
// writer (dist/program_dir.h). MachineError on failure.
using ProgramDirWriter = std::function<void(const std::filesystem::path& drive_c,
                                            const std::filesystem::path& programs)>;

// A new token for this run, its file made and the token put in this process's
// environment (KPDOS_BOOT) for every program it starts; the token issued before by this
// process is withdrawn. Throws MachineError.
void issue_boot_token(const MachinePaths& machine);
// Removes the file of the token this process issued (its run has ended).
void withdraw_boot_token(const MachinePaths& machine);

// The screen and kernel state of a command run from outside a booted machine: a folder
// of the machine's kSessionFolder named by the boot token this process issued (so every
// program the run starts, holding that token, works on them too), with a video memory
// that starts blank and a kernel state as at boot (drive C:, every drive at its root);
// only the clock offset is the machine's, the PC's one clock. Opening it removes the
// folders of runs that ended without removing theirs; the destructor removes its own.
class OutsideSession {
 public:
  // After issue_boot_token. Throws MachineError.
  explicit OutsideSession(const MachinePaths& machine);
  ~OutsideSession();
  OutsideSession(const OutsideSession&) = delete;
  OutsideSession& operator=(const OutsideSession&) = delete;

  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
  std::optional<RootLock> owner_;
};

// Creates what is missing of a machine in `dir` (never overwriting a file the user may
// have changed): machine.ini, the folders of drives C: and A:, AUTOEXEC.BAT, CONFIG.SYS,
// COMMAND.COM and the distribution programs found in `programs`, and through
// `distribution` (given drive A:'s folder) the rest of the distribution floppy; for a
// machine made now, when `ready_shell` is given, also the shell's program directory
// through it (without it the installer puts the shell in place at the first boot). Stubs
// of ours that name other programs are rewritten, also those the installer copied into
// the program directory. Returns the paths; MachineError on failure.
MachinePaths prepare_machine(const std::filesystem::path& dir,
                             const std::filesystem::path& programs,
                             const ProgramDirWriter& ready_shell = {},
                             const ProgramDirWriter& distribution = {});

// Puts the distribution back on drive A: of an existing machine when a program has
// emptied the floppy (its INSTALL.EXE is gone, as after a backup that wiped or formatted
// A:): what prepare_machine writes there, each file only where it is missing, so a backup
// archive or any other file left on the floppy stays. MachineError on failure.
void restore_distribution(const std::filesystem::path& floppy,
                          const std::filesystem::path& programs,
                          const ProgramDirWriter& distribution);

// The folder of the shell's program directory C:\KIVOPANE under drive C:'s folder.
inline constexpr std::string_view kShellFolder = "KIVOPANE";

// Host file steps of a machine's preparation, for the writers of its contents; each
// throws MachineError when the file cannot be written.
// A folder and its parents.
void make_machine_folder(const std::filesystem::path& dir);
// A file with `text` (whole, through a temporary file renamed over it) unless something
// of that name is there already; `executable` sets the execute bits.
void create_file_if_missing(const std::filesystem::path& file, std::string_view text,
                            bool executable = false);
// A stub for `program` at `file` when the file is missing or is a stub of ours for
// another program; anything else is left alone.
void place_program_stub(const std::filesystem::path& file, const std::filesystem::path& program);

// The paths of an existing machine without creating anything: MachineError when `dir`
// holds no machine.ini.
MachinePaths existing_machine(const std::filesystem::path& dir);

// Process-wide set-up of a process of the machine: KPDOS_MACHINE names the machine for
// the programs it starts.
void setup_machine_process(const MachinePaths& machine);

}  // namespace kp
