// KPO: the marker cleanup the batch loop runs once at its start.
#include "platform/pc.h"
#include "utils/marker_reset.h"

int main() {
  auto pc = kp::Pc::attach("kpo");
  kp::reset_logo_marker(pc->screen(), pc->dos());
  pc->present();
  return 0;
}
