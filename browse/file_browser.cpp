// Stand-in until the browser's screens are built: every run is cancelled.
#include "browse/file_browser.h"

namespace kp {

bool browse_cancelled(BrowseMode mode, const BrowseResult& result) {
  switch (mode) {
    case BrowseMode::AddItem:
      return result.description.empty();
    case BrowseMode::Editor:
    case BrowseMode::RunView:
      return result.file_name.empty();
    case BrowseMode::Backup:
      return result.path.empty();
  }
  return true;
}

BrowseResult run_browser(ScreenEnv&, BrowseMode, std::string_view) {
  return {};
}

}  // namespace kp
