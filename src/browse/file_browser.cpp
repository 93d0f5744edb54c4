// The file browser: its screens one after another, and what every way out of it leaves.
#include "browse/file_browser.h"

#include "browse/browser_screens.h"
#include "platform/dos/dos.h"
#include "platform/video/screen.h"
#include "ui/hotkey_scope.h"
#include "ui/screen_env.h"

namespace kp {

namespace {

using browser::BrowserState;
using browser::BrowserStep;

BrowseResult run_screens(ScreenEnv& env, BrowseMode mode, std::string_view title,
                         const BrowserHooks& hooks) {
  BrowserState state(env, mode, title, hooks);
  BrowserStep step = BrowserStep::Drives;
  while (step != BrowserStep::Leave) {
    switch (step) {
      case BrowserStep::Drives:
        step = browser::run_drive_screen(env, state);
        break;
      case BrowserStep::Tree:
        step = browser::run_tree_screen(env, state);
        break;
      case BrowserStep::Files:
        step = browser::run_file_screen(env, state);
        break;
      case BrowserStep::Leave:
        break;
    }
  }
  return state.result;
}

// Whatever way the browser ends: the program directory's drive and directory current,
// the screen cleared in colour table entry 15, the mouse pointer's count put back.
class LeaveBrowser {
 public:
  explicit LeaveBrowser(ScreenEnv& env) : env_(env) {
    if (env_.mouse) env_.devices.mouse.show();
  }
  ~LeaveBrowser() {
    if (env_.mouse) env_.devices.mouse.hide();
    Dos& dos = env_.devices.dos;
    try {
      if (!env_.program_dir.empty()) {
        dos.set_current_drive(env_.program_dir[0]);
        dos.chdir(env_.program_dir);
      }
    } catch (const DosError&) {
      // The shell's own start finds the program directory again.
    }
    Screen& screen = env_.devices.screen;
    screen.color(env_.palette.resolve(Entry::Text), env_.palette.background());
    screen.cls();
  }
  LeaveBrowser(const LeaveBrowser&) = delete;
  LeaveBrowser& operator=(const LeaveBrowser&) = delete;

 private:
  ScreenEnv& env_;
};

}  // namespace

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

BrowseResult run_browser(ScreenEnv& env, BrowseMode mode, std::string_view mode_title) {
  return run_browser(env, mode, mode_title, BrowserHooks{});
}

BrowseResult run_browser(ScreenEnv& env, BrowseMode mode, std::string_view mode_title,
                         const BrowserHooks& hooks) {
  LeaveBrowser leave(env);
  // The browser's keys arrive as keys, not as the caller's hotkeys, and the caller's
  // hotkeys are as they were when it ends.
  HotkeyScope hotkeys(env.devices.keyboard);
  for (int n = Keyboard::kFirstHotkey; n <= Keyboard::kLastHotkey; ++n) hotkeys.disable(n);
  env.devices.screen.show_cursor(false);
  return run_screens(env, mode, mode_title, hooks);
}

}  // namespace kp
