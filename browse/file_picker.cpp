// Stand-in until the picker's screen is built: nothing is chosen.
#include "browse/file_picker.h"

namespace kp {

PickResult pick_file(ScreenEnv&, PickerKind, PickerFrame, std::string_view) {
  return {};
}

}  // namespace kp
