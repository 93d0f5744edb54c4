// The DOS services of the virtual PC on the host: DOS paths resolved through the drive
// map onto host folders, files in their DOS open modes, directory search, the machine's
// clock, and programs run through the command interpreter named by COMSPEC.
//
// Paths: each name matches the host names of its directory without regard to case (a
// host name that is not 8.3 appears under its short name, dos_path.h); new files and
// directories are created with upper-case names; ".." stays at a drive's root. Every path
// is resolved from a descriptor of the drive's folder one name at a time, each step
// relative to the directory already open and never through a symbolic link, and every
// operation (open, create, delete, rename, make and remove directory, search, change
// directory) acts by name on the directory so reached: another host process that swaps
// a directory for a link meanwhile cannot lead it outside the drive. A symbolic link
// below the drive's folder is neither listed nor followed (naming it is
// PermissionDenied); the configured folder itself may be reached through links. An
// unmapped drive is DeviceUnavailable; a mapped drive whose folder is missing (a floppy
// drive with no disk) is DiskNotReady.
//
// The DOS devices NUL, CON, PRN, LPT1-LPT3, AUX and COM1-COM4 are names in every
// directory (with any extension): they are opened as the device and never made into
// files or directories. PRN and LPT1 go to the machine's printer destination, LPT2, LPT3
// and the serial ports to the destinations of machine.ini's [devices] section; a port
// without one fails with the words DOS shows (DosDeviceError).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/dos_path.h"
#include "platform/core/kernel_state.h"
#include "platform/core/machine_settings.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_environment.h"
#include "platform/dos/program_starter.h"

namespace kp {

namespace host_fs {
class Fd;
}

// How the host names of the copies that Dos::copy writes beside its targets begin
// (".kpcopy-<process>-<serial>"); each stays locked (flock) until it has its place.
inline constexpr char kCopyTempPrefix[] = ".kpcopy-";

class HostDos final : public Dos, public ProgramStarter {
 public:
  HostDos(MachineSettings settings, std::unique_ptr<KernelMemory> kernel, Clock& clock,
          DosEnvironment environment);
  ~HostDos() override;

  std::filesystem::path host_path(std::string_view dos_path) override;
  std::string full_path(std::string_view dos_path) override;
  bool exists(std::string_view dos_path) override;

  std::unique_ptr<DosFile> open(std::string_view dos_path, OpenMode mode,
                                int record_length = 128) override;
  void kill(std::string_view pattern) override;
  void rename(std::string_view from, std::string_view to) override;
  void copy(std::string_view from, std::string_view to) override;
  // The unlocked host files whose names start with kCopyTempPrefix.
  void remove_unfinished_copies(std::string_view dir) override;
  std::optional<DirEntry> find_first(std::string_view pattern, std::uint8_t mask) override;
  std::optional<DirEntry> find_next() override;
  // Only the directories are looked at on the host beyond their kind.
  std::vector<DirEntry> subdirectories(std::string_view dir) override;
  void chdir(std::string_view dos_path) override;
  void mkdir(std::string_view dos_path) override;
  void rmdir(std::string_view dos_path) override;
  std::uint64_t free_space(char drive) override;
  std::string volume_label(char drive) override;

  char current_drive() override;
  void set_current_drive(char drive) override;
  std::string current_dir(char drive = 0) override;
  bool drive_mapped(char drive) override;

  std::string date() override;
  std::string time() override;
  double timer() override;
  void randomize(double seed) override;
  double rnd() override;

  std::string getenv(std::string_view name) override;

  int run(std::string_view command_line) override;
  [[noreturn]] void exec(std::string_view command_line) override;
  void set_handoff_hooks(std::function<void()> before, std::function<void()> after) override;
  void long_work_check() override {
    if (long_work_check_) long_work_check_();
  }
  // The host's wall clock that the short-name listings read their directories' times
  // against (those times are the host's, whatever the machine's clock shows): the
  // system clock unless set. Tests move one instead of waiting for a folder to settle.
  void set_listing_clock(const Clock& clock) { listing_clock_ = &clock; }
  // What long_work_check does (the machine process looks for its reset there).
  void set_long_work_check(std::function<void()> check) { long_work_check_ = std::move(check); }
  // The host program to start in place of the interpreter's file (the machine's program
  // stubs name a built program), so no host shell stands between; nothing = the file.
  void set_program_resolver(
      std::function<std::optional<std::filesystem::path>(const std::filesystem::path&)> resolve) {
    resolve_program_ = std::move(resolve);
  }

  // A descriptor (the caller closes it) of an existing file or directory, reached as
  // every DOS path is (from the drive's folder, never through a link): for starting a
  // program or setting a child's working directory without naming the host path again
  // (fchdir, execveat with AT_EMPTY_PATH). The root of a drive gives its folder. Errors as
  // for open: FileNotFound/PathNotFound, PermissionDenied for a link, PathFileAccessError
  // for a device.
  int open_host_fd(std::string_view dos_path);

  // The machine behind the services.
  const MachineSettings& settings() const { return settings_; }
  // Takes settings read anew (a virtual reset reads machine.ini again): the drive map,
  // device destinations and the rest apply from the next call on.
  void reload_settings(MachineSettings settings);
  KernelState& kernel() { return kernel_->state(); }
  DosEnvironment& environment() { return environment_; }
  void set_environment(DosEnvironment env) { environment_ = std::move(env); }

 private:
  struct Resolved;
  // What resolve does with the path's last name once it is neither a pattern nor a
  // device: looks it up, or leaves that to the caller, who opens it by that name first
  // and looks it up (look_up_last) only when the open does not find a plain file.
  enum class LastName { LookUp, Defer };
  // `same_call`: a path this call has resolved just before, whose drive's folder and
  // directory are taken as they were found instead of being looked at again.
  Resolved resolve(std::string_view dos_path, bool allow_wildcards,
                   LastName last = LastName::LookUp, const Resolved* same_call = nullptr);
  // The entry of the last name of `r` (whose look-up was deferred); `exact_missing`: the
  // host name that is the DOS name itself was just found missing.
  void look_up_last(Resolved& r, bool exact_missing);
  // Opens an existing plain file of `r` (whose last name is deferred) by the host name
  // that is its DOS name, in `mode`, as open would find and open it; nothing when the
  // look-up must decide (then `exact_missing` tells whether the name was missing).
  std::unique_ptr<DosFile> open_named(Resolved& r, OpenMode mode, int record_length,
                                      bool& exact_missing);
  // Sets the drive's canonical host folder (and how it stands now) in `r`, whose drive is
  // set: DeviceUnavailable when unmapped, DiskNotReady when the folder is missing.
  void locate_root(Resolved& r);
  std::filesystem::path drive_host_root(char drive);
  char drive_or_current(char drive);
  // The interpreter's arguments; `cwd_fd` gets a descriptor of the DOS current directory,
  // which the caller closes.
  std::vector<std::string> command_argv(std::string_view command_line,
                                        std::filesystem::path& program, int& cwd_fd);
  // Where a printer or serial port's bytes go; nothing when machine.ini gives none.
  std::optional<PrinterDestination> device_destination(DosDevice device) const;
  std::unique_ptr<DosFile> open_device(DosDevice device, OpenMode mode);
  std::vector<std::string> child_environment();

  // The canonical form of each drive's folder as last worked out, with the identity of
  // the folder it was worked out for and a descriptor of it (closed with the entry).
  // The directories below it that look-ups passed through are kept open too, by their
  // DOS path without the drive ("\KIVOPANE"): the next look-up checks each by one look
  // at its name instead of opening it again.
  struct KeptDir;
  struct DriveRoot {
    std::string configured;
    std::string canonical;
    std::uint64_t dev = 0;
    std::uint64_t ino = 0;
    int fd = -1;
    std::map<std::string, std::shared_ptr<const KeptDir>> kept_dirs;
  };
  void forget_root(char drive);
  // The directory that the last name of `r` (an existing directory) leads to, reached as
  // each step of a path is: the one kept open when the name still shows it, else opened
  // now (and kept). Nothing, with errno set, when it cannot be opened.
  std::shared_ptr<const host_fs::Fd> last_dir(const Resolved& r);
  // Keeps `dir` open as `dos_dir` of `root`, within a bound on all drives together.
  void keep_dir(DriveRoot& root, const std::string& dos_dir, std::shared_ptr<const KeptDir> dir);
  std::map<char, DriveRoot> drive_roots_;

  MachineSettings settings_;
  std::unique_ptr<KernelMemory> kernel_;
  std::function<std::optional<std::filesystem::path>(const std::filesystem::path&)>
      resolve_program_;
  Clock& clock_;
  const Clock* listing_clock_;
  DosEnvironment environment_;
  std::vector<DirEntry> found_;  // the matches of the last find_first, in order
  std::size_t found_next_ = 0;
  std::uint64_t rnd_state_ = 0x4b50'4b50'5345'4544ULL;
  // Numbers the temporary files of COPY (apart from the random numbers, which a copy
  // must not move on).
  std::uint32_t copy_serial_ = 0;
  std::function<void()> before_handoff_;
  std::function<void()> long_work_check_;
  std::function<void()> after_handoff_;
};

// Drops the directory listings this process keeps in memory (those stored in a machine
// directory stay): the next look-up is as a new program's would be.
void forget_kept_listings();

// A DOS for tests: drive C: is the folder given, current directory C:\, the kernel state
// in process memory, the default DOS environment.
std::unique_ptr<HostDos> make_test_dos(const std::filesystem::path& drive_c_root, Clock& clock);

// The DOS of a machine directory with its settings read (machine.ini): its shared kernel
// state (kernel.mem, or that of the outside session the process belongs to), the DOS
// environment inherited through KPDOS_ENV.
std::unique_ptr<HostDos> make_machine_dos(MachineSettings settings, Clock& clock);

}  // namespace kp
