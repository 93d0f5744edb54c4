// SETUP, the menu editor: one group file of the program directory shown as a numbered
// item list under the menu bar, with the commands that add, delete, insert, edit, copy,
// move and sort its items, make and load groups, and make, view and edit multi-line
// commands (the line editor SETUP-EDIT=CMD, or the external editor of setup5.dat).
//
// SETUP takes only what it is handed: the screen environment, the group it opens and the
// main group F1 and F11 lead back to, the user's access level (1-2 the full menu, 3 Add,
// Del and eXit) and the main menu's mirrored layout. The file is its only lasting state:
// every change is written at once, through GroupStore's whole-file commit, and the list
// is read again from the file before every menu.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "browse/file_browser.h"
#include "browse/file_picker.h"
#include "viewer/text_viewer.h"

namespace kp {

struct ScreenEnv;

// The screens of other layers SETUP opens; a test stands in for them.
struct SetupCalls {
  std::function<BrowseResult(ScreenEnv&, BrowseMode, std::string_view)> browse =
      [](ScreenEnv& env, BrowseMode mode, std::string_view title) {
        return run_browser(env, mode, title);
      };
  std::function<PickResult(ScreenEnv&, PickerKind)> pick = [](ScreenEnv& env, PickerKind kind) {
    return pick_file(env, kind, PickerFrame::Boxed);
  };
  std::function<void(ScreenEnv&, std::string_view, std::string_view)> view = view_text_file;
};

struct SetupInputs {
  std::string group_file = "KP.CFG";       // the group SETUP opens with
  std::string main_group_file = "KP.CFG";  // where F1 and F11 lead back
  int access_level = 1;
  bool mirrored = false;  // descriptions shown by their last characters
  SetupCalls calls;
};

// Runs SETUP until eXit (or Esc on its top menu). The screen is left as SETUP drew it;
// the caller restarts its own screen.
void run_setup(ScreenEnv& env, const SetupInputs& inputs);

// The notice for a program answer longer than the item's 20-character program field:
// longer command lines are kept in a multi-line command (a .BAT item).
inline constexpr char kProgramTooLong[] =
    "Over 20 Characters: Put A Longer Command Line In A Multi-Line Command";

// The multi-line command file a typed title names: its first 8 characters, upper case,
// without trailing blanks, + ".BAT"; empty when that is not a plain DOS name (a blank, a
// path separator, a dot, a character DOS forbids, a device name).
std::string batch_file_for_title(std::string_view title);

}  // namespace kp
