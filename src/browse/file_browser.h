// The file browser: drive selection, the directory tree of one drive and the file list of
// one directory, by which the user picks a program file (or, for a backup, a set of
// directories) anywhere on the machine's drives without typing a path. Used by F8
// (run/view), SETUP's Pgm and Ins, the editor option and BACKUP.
//
// On leaving, always: the program directory's drive and directory are current again, the
// screen is cleared in colour table entry 15 and every hotkey the browser used is put
// back.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace kp {

struct ScreenEnv;

enum class BrowseMode : int {
  AddItem = 0,  // add or insert a menu item (title "ADD" or "INSERT")
  Editor = 2,   // choose the external editor ("EDITOR")
  RunView = 3,  // run or view a file (F8, "RUN/VIEW")
  Backup = 4,   // choose directories for a backup (the backup screen's title)
};

struct BrowseResult {
  // Modes 0, 2, 3: the directory (mode 0 "C:\" for a root; modes 2 and 3 "C:" for it);
  // mode 4: the backup set file written in the program directory ("KPBACKUP.SET").
  std::string path;
  // Modes 0, 2, 3: the file taken (mode 0 "**.EXT" for a boot file AUTOEXEC.EXT or
  // CONFIG.EXT; mode 3 may be a typed command line).
  std::string file_name;
  std::string description;  // mode 0
  std::string password;     // mode 0, upper case
  int pause = 0;            // mode 0
  // Mode 3: file_name is a command line typed at F7, to be run as typed in `path`.
  bool command_line = false;
};

// True when the user left without a choice: an empty description (mode 0), an empty
// file name (modes 2, 3) or an empty path (mode 4).
bool browse_cancelled(BrowseMode mode, const BrowseResult& result);

BrowseResult run_browser(ScreenEnv& env, BrowseMode mode, std::string_view mode_title);

// What the browser calls outside itself, so a test can stand in for it: showing a file
// (the text viewer by default) with its DOS path and shown name.
struct BrowserHooks {
  std::function<void(ScreenEnv&, std::string_view, std::string_view)> view;
};
BrowseResult run_browser(ScreenEnv& env, BrowseMode mode, std::string_view mode_title,
                         const BrowserHooks& hooks);

}  // namespace kp
