// kpreboot: REBOOT.COM of the distribution. Asks the machine it runs in for a virtual
// reset, as the reset keys do: every program of the machine ends (this one too) and the
// machine boots again from C:\AUTOEXEC.BAT. Returns only when the reset did not happen.
#include <unistd.h>
#include "programs/programs.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string_view>

#include "kpdos/machine.h"
#include "kpdos/reset.h"
#include "platform/core/kernel_state.h"

int kp::programs::kpreboot(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      std::puts(
          "Usage: kpreboot\n"
          "Resets the Kivo Pane virtual PC it runs in (the machine named by KPDOS_MACHINE):\n"
          "every program of the machine ends and it boots again from C:\\AUTOEXEC.BAT.");
      return 0;
    }
    if (arg == "-V" || arg == "--version") {
      std::puts("kpreboot (Kivo Pane) 6.0");
      return 0;
    }
    if (arg.starts_with("-")) {
      std::fprintf(stderr, "kpreboot: unknown option %s\nUsage: kpreboot\n", argv[i]);
      return 2;
    }
    // Words after the name (a DOS command tail) change nothing.
  }
  const char* dir = std::getenv(kp::kMachineVariable);
  if (dir == nullptr || *dir == '\0' ||
      !kp::holds_boot_token(kp::MachinePaths{std::filesystem::absolute(dir)})) {
    std::fputs(
        "kpreboot: this is a program of the virtual PC; start Kivo Pane with `kpdos` "
        "(scripts/start) and run it there.\n",
        stderr);
    return 2;
  }
  if (!kp::process_machine_paths(std::filesystem::absolute(dir)).session.empty()) {
    // A command run from outside the machine is a session of its own: it never resets
    // the machine beside it.
    std::fputs("kpreboot: a command run from outside the machine cannot reset it\n", stderr);
    return 1;
  }
  try {
    const kp::MachinePaths machine = kp::existing_machine(dir);
    auto kernel = kp::KernelMemory::map_file(machine.kernel());
    if (kp::request_virtual_reset(kernel->state(), machine.root_lock()) != kp::ResetRequest::Sent) {
      std::fprintf(stderr, "kpreboot: the machine in %s is not running\n", machine.dir.c_str());
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kpreboot: %s\n", e.what());
    return 1;
  }
  // The machine's root process ends this program as part of the reset; a program run
  // from outside the machine is not ended and comes back after a while.
  for (int i = 0; i < 100; ++i) ::usleep(50 * 1000);
  std::fputs("kpreboot: the machine did not reset\n", stderr);
  return 1;
}
