// kivopane: the menu shell. Runs only inside the virtual PC, whose terminal it takes;
// started anywhere else it says in one line how to start the system and ends.
#include <cstdio>
#include <exception>

#include "platform/keyboard.h"
#include "platform/kpdos/pc.h"
#include "shell/logon.h"
#include "shell/main_menu.h"
#include "shell/startup.h"

int main() {
  auto pc = kp::Pc::attach("kivopane");
  kp::ShellDevices devices{pc->screen(), pc->keyboard(), pc->mouse(), pc->dos(), pc->graphics()};
  kp::NoLogon logon;
  kp::ExitLineMenu menu;
  try {
    return kp::Shell(devices, logon, menu).run();
  } catch (const kp::TerminalGone&) {
    return 1;
  } catch (const std::exception& e) {
    pc.reset();  // the terminal back in its normal state before the message
    std::fprintf(stderr, "kivopane: %s\n", e.what());
    return 1;
  }
}
