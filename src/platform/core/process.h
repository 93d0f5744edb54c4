// What a program of the system needs of the machine it runs in, apart from the
// interpreter: which machine it is (the machine directory and the boot token), starting
// a host program as a child or in this process's place, the program stubs that stand
// for the built programs, and asking the machine's root process for a virtual reset.
//
// Children: the child's argv and environment are given whole; a program stub of ours
// starts its target directly (without the host shell between), and a script that lacks
// the execute permission runs through the interpreter its first line names.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/child_process.h"
#include "platform/core/host_executable.h"
#include "platform/core/kernel_state.h"
#include "platform/core/machine_names.h"

namespace kp {

// The files of one machine directory.
struct MachinePaths {
  std::filesystem::path dir;  // absolute
  // The folder of the outside session whose screen and kernel state these paths name;
  // empty: the machine's own.
  std::filesystem::path session{};
  std::filesystem::path settings() const { return dir / kSettingsFile; }
  std::filesystem::path video() const { return state_dir() / kVideoFile; }
  std::filesystem::path kernel() const { return state_dir() / kKernelFile; }
  std::filesystem::path graphics() const { return state_dir() / kGraphicsFile; }
  std::filesystem::path state_dir() const { return session.empty() ? dir : session; }
  std::filesystem::path sessions() const { return dir / kSessionFolder; }
  // Held locked by the machine's root process for its life: one boot per machine.
  std::filesystem::path root_lock() const { return dir / kRootLockFile; }
  std::filesystem::path boot_tokens() const { return dir / kBootTokenFolder; }
};

// Whether this process carries the token of the machine's running boot.
bool holds_boot_token(const MachinePaths& machine);

// The machine's paths as this process works on them: a process of an outside session
// (its boot token names a folder of the machine's kSessionFolder) gets that session's
// video memory and kernel state, any other the machine's own. With `holds_token`, also
// whether this process carries the token of the machine's running boot (holds_boot_token).
MachinePaths process_machine_paths(const std::filesystem::path& dir, bool* holds_token = nullptr);

// The whole of a small host file (a stub, a marker); nothing when it cannot be read or
// is larger than `limit` bytes.
std::optional<std::string> read_small_file(const std::filesystem::path& file, std::size_t limit);

// The stub that runs a host program; is_program_stub tells ours from anything else.
std::string program_stub_text(const std::filesystem::path& host_program);
bool is_program_stub(std::string_view text);

// One child to run.
struct ChildProgram {
  std::filesystem::path file;
  std::vector<std::string> argv;
  std::filesystem::path cwd;
  std::vector<std::string> env;  // "NAME=value"
  // The working directory as an open descriptor (the DOS services reach a drive's folder
  // without following links, and hand it on so); when >= 0 it takes the place of cwd.
  int cwd_fd = -1;
  // What the file held when the caller read its start (read_host_program_head with
  // kMaxStubBytes), so that a stub is told without reading the file again; unset: read
  // when needed.
  std::optional<HostProgramHead> head{};
};

// The environment a program of the machine gets: this process's host environment with
// KPDOS_MACHINE naming `machine_dir` (left out when empty) and KPDOS_ENV holding the
// encoded DOS environment `encoded_dos_env`.
std::vector<std::string> machine_child_environment(const std::filesystem::path& machine_dir,
                                                   std::string_view encoded_dos_env);

// The child that a program stub of ours would start, for starting it without the shell
// in between: the stub's target with the stub's arguments (argv[0] the target's path as
// the stub writes it) in the same directory, and the environment as Debian's /bin/sh
// (dash) hands it on to a program it execs: entries that are not shell variables
// dropped, the last of a repeated name kept, IFS, OPTIND and PPID (where present) set to
// the shell's own values, and PWD kept only when it is an absolute path of the working
// directory (else the directory's physical path). `parent` is the pid the shell would
// have as its parent. Nothing when the file is not a stub of ours, when its target is
// not an executable file (the shell's own error then stands), or when /bin/sh is not
// dash.
std::optional<ChildProgram> program_stub_child(const ChildProgram& child, pid_t parent);

// The built program a stub of ours runs: the file is exactly such a stub and its target an
// executable file. Nothing otherwise. With `head`, the file's start as read already.
std::optional<std::filesystem::path> program_stub_target(const std::filesystem::path& file,
                                                         const HostProgramHead* head = nullptr);

// Starts the child (through the child runner, in this process's group, so the terminal's
// keys reach it) and waits for it, ignoring SIGINT and SIGQUIT meanwhile; the child
// starts with every signal at its default and none blocked. DosError when it cannot be
// started (FileNotFound, PermissionDenied, ...). A program stub of ours starts its
// target directly (program_stub_child). While waiting, `interrupted` is asked
// before the wait and after every signal that breaks it (the reset signal, SIGUSR1, is
// held back except during the wait itself, so none is missed); when it returns true (code -1) or
// throws, the wait ends at once and the child is left running (the caller ends it).
ChildExit run_child(const ChildProgram& child, const std::function<bool()>& interrupted = {});

// Replaces this process with the child (as run_child would start it, every signal at its
// default); a program of this program file runs in this process through the registered
// in-place starter, where there is one. Returns only by throwing DosError when it cannot
// be started; this process is then as it was.
void exec_child(const ChildProgram& child);

// A start of this process's own program file that runs in this process instead of a new
// image of it: what the exec would have been given.
struct InPlaceStart {
  std::vector<std::string> argv;
  std::vector<std::string> env;  // "NAME=value"
  std::filesystem::path file{};  // the program file as the exec names it
};
// The entry point of the program file, choosing the program by argv[0] as main() does.
using ProgramEntry = int (*)(int argc, char** argv);

// A program that can let go of everything it holds registers how it does so and then runs
// the start in place (run_in_place); exec_child takes it (once) when what it would exec is
// this very program file (the interpreter, or a program of ours through its stub). The
// function never returns.
using InPlaceStarter = std::function<void(InPlaceStart)>;
void set_in_place_starter(InPlaceStarter starter);
bool has_in_place_starter();
InPlaceStarter take_in_place_starter();

// Puts this process as an exec of its own program file leaves it (the environment `env`,
// every descriptor marked close-on-exec closed, every signal at its default and none
// blocked, no alternate signal stack, the process named after `file`; the working
// directory is the caller's), runs `entry` with the argv and ends the process with its
// status, as main() returning it would.
[[noreturn]] void run_in_place(InPlaceStart start, ProgramEntry entry);

// The root process's claim on its machine.
class RootLock {
 public:
  // Takes the lock; nullopt when another process holds it (the machine is running).
  static std::optional<RootLock> acquire(const std::filesystem::path& lock_file);
  // Whether a live root process holds the lock.
  static bool held_by_other(const std::filesystem::path& lock_file);

  RootLock(RootLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  RootLock& operator=(RootLock&& other) noexcept;
  RootLock(const RootLock&) = delete;
  ~RootLock();

 private:
  explicit RootLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Asking the root process for a virtual reset or the end of the machine: the request is
// set in the kernel state and the machine's root process is signalled (kResetSignal),
// only while a live root holds root.lock.
enum class ResetRequest {
  Sent,           // the root process was signalled
  NoRootProcess,  // the machine is not running (or its root process is gone)
};
// The values of KernelState::reset_requested.
inline constexpr std::uint32_t kResetRequested = 1;
inline constexpr std::uint32_t kEndRequested = 2;
// `lock_file` is the machine's root.lock.
ResetRequest request_virtual_reset(KernelState& kernel, const std::filesystem::path& lock_file);
// Asks the root process to end the machine as EXIT at its top-level prompt does: every
// program ends, the terminal is put back, kpdos ends with status 0.
ResetRequest request_machine_end(KernelState& kernel, const std::filesystem::path& lock_file);

}  // namespace kp
