// kivopane: the menu shell. Runs only inside the virtual PC, whose terminal it takes;
// started anywhere else it says in one line how to start the system and ends.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <utility>
#include "programs/programs.h"

#include "launch/handoff.h"
#include "platform/core/machine_settings.h"
#include "platform/core/process.h"
#include "platform/dos/program_search.h"
#include "platform/pc.h"
#include "platform/terminal/keyboard.h"
#include "shell/hotkeys.h"
#include "shell/logon.h"
#include "shell/menu_screen.h"
#include "shell/startup.h"

int kp::programs::kivopane(int, char**) {
  auto pc = kp::Pc::attach("kivopane");
  // Handing over to the interpreter, which is this same program file, runs it in this
  // process: the PC goes first (the terminal session, the shared memories, the drives'
  // descriptors), as the exec would drop them, and no new image starts up. The shell's
  // own objects are left as they are: the process ends with the interpreter.
  kp::set_in_place_starter([&pc](kp::InPlaceStart start) {
    pc.reset();
    kp::run_in_place(std::move(start), kp::programs::run_named);
  });
  kp::Devices devices = pc->devices();
  // Menu items may start host programs when the machine lets DOS commands do so.
  kp::set_host_programs(kp::host_programs_of_process(pc->settings().host_programs));
  kp::UserLogon logon;
  kp::Devices* shell_devices = nullptr;
  kp::ShellState* shell_state = nullptr;
  kp::MenuScreen menu(pc->clock(), [&](int function_key) {
    const kp::Next next = kp::run_function_key(*shell_devices, *shell_state, function_key);
    throw kp::jump_to(next);
  });
  try {
    kp::Shell shell(devices, logon, menu);
    shell_devices = &shell.devices();
    shell_state = &shell.state();
    kp::install_hotkey_actions(shell.devices(), shell.state());
    return shell.run();
  } catch (const kp::TerminalGone&) {
    return 1;
  } catch (const std::exception& e) {
    pc.reset();  // the terminal back in its normal state before the message
    std::fprintf(stderr, "kivopane: %s\n", e.what());
    return 1;
  }
}
