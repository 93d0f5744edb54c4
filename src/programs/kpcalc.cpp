// CALC.EXE: starts the host calculator machine.ini names (F4 of the shell).
#include "platform/core/machine_settings.h"
#include "platform/pc.h"
#include "platform/terminal/keyboard.h"
#include "programs/programs.h"
#include "utils/host_tool.h"

int kp::programs::kpcalc(int, char**) {
  auto pc = kp::Pc::attach("kpcalc");
  try {
    return kp::run_host_tool(*pc, "calculator", pc->settings().calculator);
  } catch (const kp::TerminalGone&) {
    return 1;
  }
}
