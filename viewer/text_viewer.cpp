// Stand-in until the viewer's screen is built: shows nothing and returns.
#include "viewer/text_viewer.h"

namespace kp {

void view_text_file(ScreenEnv&, std::string_view, std::string_view) {}

}  // namespace kp
