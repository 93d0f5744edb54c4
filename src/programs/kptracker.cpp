// TRACKER.EXE: how often each item was started and when last (F11 of the shell).
#include "platform/pc.h"
#include "platform/terminal/keyboard.h"
#include "programs/programs.h"
#include "utils/tracker.h"

int kp::programs::kptracker(int, char**) {
  auto pc = kp::Pc::attach("kptracker");
  try {
    kp::run_tracker(pc->screen(), pc->keyboard(), pc->dos());
    pc->present();
  } catch (const kp::TerminalGone&) {
    return 1;
  }
  return 0;
}
