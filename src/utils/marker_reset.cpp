// The marker cleanup.
#include "utils/marker_reset.h"

#include "data/settings.h"
#include "data/tolerant.h"
#include "platform/core/errors.h"
#include "platform/dos/dos.h"
#include "platform/video/screen.h"

namespace kp {

void reset_logo_marker(Screen& screen, Dos& dos) {
  screen.cls();
  try {
    dos.kill(kKp1Dat);
    return;
  } catch (const DosError&) {
    // not in the current directory: the default place is tried
  }
  write_or_skip([&] { dos.kill(kDefaultMarkerPath); });  // no marker anywhere: none to reset
}

}  // namespace kp
