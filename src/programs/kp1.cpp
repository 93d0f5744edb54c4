// KP1: the start picture, shown once after each start of the batch loop.
#include "logo/picture_display.h"
#include "platform/pc.h"
#include "platform/terminal/keyboard.h"
#include "programs/programs.h"

int kp::programs::kp1(int, char**) {
  auto pc = kp::Pc::attach("kp1");
  try {
    kp::show_start_picture(pc->dos(), pc->screen(), pc->graphics(), pc->keyboard());
    pc->present();
  } catch (const kp::TerminalGone&) {
  }
  return 0;
}
