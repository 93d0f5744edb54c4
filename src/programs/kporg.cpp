// ORG.EXE: starts the host organizer machine.ini names (F5 of the shell).
#include "platform/core/machine_settings.h"
#include "platform/pc.h"
#include "platform/terminal/keyboard.h"
#include "programs/programs.h"
#include "utils/host_tool.h"

int kp::programs::kporg(int, char**) {
  auto pc = kp::Pc::attach("kporg");
  try {
    return kp::run_host_tool(*pc, "organizer", pc->settings().organizer);
  } catch (const kp::TerminalGone&) {
    return 1;
  }
}
