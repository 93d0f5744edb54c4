// Stand-in until the savers are built: returns at once.
#include "savers/screen_saver.h"

namespace kp {

void start_screen_saver(Devices&, const SaverInputs&) {}

}  // namespace kp
