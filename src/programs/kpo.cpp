// KPO: the marker cleanup the batch loop runs once at its start.
#include "platform/pc.h"
#include "programs/programs.h"
#include "utils/marker_reset.h"

int kp::programs::kpo(int, char**) {
  auto pc = kp::Pc::attach("kpo");
  kp::reset_logo_marker(pc->screen(), pc->dos());
  pc->present();
  return 0;
}
