// The virtual reset: every process of the machine ends and its root process boots again
// from C:\AUTOEXEC.BAT, as the reset keys (Ctrl+Alt+Del, or Ctrl+\ which every terminal
// can send) or REBOOT.COM ask.
//
// How it travels: the process that sees the request sets the kernel state's reset
// request and sends SIGUSR1 to the root process. The root process catches it (the
// handler only sets a flag; blocking calls return EINTR), ends every process descended
// from it (the machine's programs all run as its descendants, in the same process group
// as it: children are never moved to a group of their own, so a reset finds them by
// parentage), restores the machine's state and boots again.
//
// The root process holds root.lock locked for its life: a requester signals only a root
// that is alive (a stale process id in the kernel state is never signalled) and a second
// boot of a running machine is refused.
#pragma once

#include <sys/types.h>

#include <exception>
#include <filesystem>
#include <optional>
#include <vector>

#include "platform/core/kernel_state.h"
#include "platform/core/process.h"
#include "platform/core/video_memory.h"

namespace kp {

// Thrown in the root process when a reset is to happen; the boot loop catches it.
class VirtualReset : public std::exception {
 public:
  const char* what() const noexcept override { return "virtual reset"; }
};

// Root side. Installs the SIGUSR1 handler (without SA_RESTART, so a waiting call sees
// the request at once).
// The parent and state letter of a process from /proc/<pid>/stat ("pid (comm) S ppid ...";
// the command name may hold blanks and parentheses, so the fields start after the last
// ')'); false when it cannot be read.
bool read_process_stat(pid_t pid, pid_t& parent, char& state);

void install_reset_handler();
// Whether a reset was signalled since the last take; clears it.
bool take_reset_signal();
// Whether a reset was signalled (not cleared).
bool reset_signalled();

// Thrown in the root process when the machine is to end by a signal (SIGTERM, SIGHUP):
// the boot loop ends every process of the machine, puts the terminal back and ends by
// the same signal.
class MachineEnd : public std::exception {
 public:
  explicit MachineEnd(int signal_number) : signal_number_(signal_number) {}
  const char* what() const noexcept override { return "machine ended by a signal"; }
  int signal_number() const { return signal_number_; }

 private:
  int signal_number_;
};
// Root side. Makes the root the machine's subreaper (a program whose parent ends is
// handed to the root, not to the host's init, so a reset or the end still finds it) and
// catches SIGTERM and SIGHUP into a flag (no SA_RESTART) instead of ending at once.
// Also ignores the terminal's stop keys for the root itself: Ctrl+Z in a host program
// stops that program (which the root continues), never the whole machine.
void become_machine_root();
// The terminating signal caught since become_machine_root, or 0.
int end_signal();
// Ends every process descended from this one (SIGKILL, children reaped), until none is
// left; returns how many were ended.
int end_descendant_processes();
// The machine as a reset leaves it: the request cleared, drive C: current and every
// drive at its root (the clock offset and the root id stay), the screen blank.
void reset_machine_state(KernelState& kernel, VideoState& video);

// The process ids descended from `root` (children, their children, ...), from the
// process table in /proc; zombies are left out.
std::vector<pid_t> descendant_processes(pid_t root);

}  // namespace kp
