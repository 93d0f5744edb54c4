// INSTALL.EXE: puts the shell into its program directory.
#include "install/installer.h"
#include "platform/pc.h"
#include "platform/terminal/keyboard.h"
#include "programs/programs.h"

int kp::programs::install(int, char**) {
  auto pc = kp::Pc::attach("install");
  kp::Devices devices = pc->devices();
  try {
    const kp::InstallReport report = kp::run_installer(devices);
    pc->present();
    // Every outcome but Completed gives exit status 1, the same as a lost terminal, so the status
    // alone does not tell the two apart.
    return report.outcome == kp::InstallOutcome::Completed ? 0 : 1;
  } catch (const kp::TerminalGone&) {
    return 1;
  }
}
