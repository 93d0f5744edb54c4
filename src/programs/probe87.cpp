// PROBE87: tells its caller through x87.dat whether a numeric coprocessor is present.
#include "platform/pc.h"
#include "programs/programs.h"
#include "utils/coprocessor_probe.h"

int kp::programs::probe87(int, char**) {
  auto pc = kp::Pc::attach("probe87");
  const bool written =
      kp::run_coprocessor_probe(pc->dos(), pc->screen(), kp::host_has_coprocessor());
  pc->present();
  return written ? 0 : 1;
}
