// The shell's start-up: the cold start (every start from the batch loop), the warm
// restart that most actions end in, and the global error handler's table, which decides
// by where a failure happened and its error number where the shell resumes.
//
// Control flow: every step returns the Next place to go (cold start, warm restart, end)
// and Shell::run() is the one loop that goes there. A failure deep inside an action
// travels up as a DosError (or a SiteError naming where it happened) to that loop, which
// asks the table; a hotkey action leaves for a fixed place with HotkeyJump and one of
// the jump targets (shell/flow.h, with the other flow types). Failures the table resumes
// in place (the link file, AUTOEXEC.BAT, a group or user record) are caught at their
// statement.
#pragma once

#include <optional>
#include <string>

#include "platform/core/errors.h"
#include "shell/flow.h"
#include "shell/shell_state.h"
#include "ui/message.h"

namespace kp {

class Logon;
class MainMenu;

// The error table. A device I/O error goes to the printer recovery wherever the site is
// not one of the shell's own files; those resume as their row says.
Resume resume_point(Site site, ErrorCode code);

// Carries out a resume point that leaves the statement (the Program Not Found screens and
// the restarts) and says where to go on.
Next recover(Devices& devices, ShellState& state, Resume resume);

class Shell {
 public:
  // The start-up gives up after this many restarts in a row that fail before the menu is
  // shown (a machine whose disk fails at every step).
  static constexpr int kMaxFailedStarts = 3;

  Shell(Devices devices, Logon& logon, MainMenu& menu);

  // From the cold start until the shell ends; the process's exit status.
  int run();

  // Every start from the batch loop: the pause prompt of kp.hak, the mouse reset; the
  // stale KP.DOS removed and the return logged once the menu is shown. Returns
  // WarmRestart, or does not return when the shell is not installed in the current
  // directory (the installer runs in its place).
  Next cold_start();
  // The settings reread, the link take-over, the log-on and user lookup, the group
  // loaded, the function keys bound, the frame drawn; then the menu, and what the choice
  // leads to.
  Next warm_restart();

  ShellState& state() { return state_; }
  Devices& devices() { return devices_; }

 private:
  // setup2.dat of the program directory the shell has, or of the directory the cold
  // start read it in while the program directory holds none (or cannot be reached): a
  // hand-over that failed may have left the current directory anywhere, and nothing is
  // read or created there.
  Setup2Dat read_setup2();
  void enter_program_dir();
  void take_over_link();
  void run_logon();
  void look_up_user();
  // setup7.dat written, and kept as reading it back would give it (nothing when the write
  // failed) for the steps of the same restart that read it next.
  void write_setup7(const Setup7Dat& setup7);
  void load_group();
  void bind_function_keys(const FunctionKeys& keys);
  void draw_frame();
  void read_environment_text();
  Next give_up(const DosError& error);

  Devices devices_;
  Logon& logon_;
  MainMenu& menu_;
  ShellState state_;
  bool menu_reached_ = false;
  // What the cold start read or wrote itself in the program directory, for the warm
  // restart that follows it at once (nothing runs in between to change them); any other
  // warm restart reads the files again.
  struct ColdStartFiles {
    std::string program_dir;
    // setup2.dat as read from the current directory, and which directory that was.
    std::string setup2_dir;
    Setup2Dat setup2;
    std::optional<SetupDat> setup;
    std::optional<int> kp_dat;
    // Whether kp.hak is there once the cold start has dealt with it; nothing when unknown.
    std::optional<bool> pause_marker;
  };
  std::optional<ColdStartFiles> cold_files_;
  // What this warm restart wrote to setup7.dat (write_setup7).
  std::optional<Setup7Dat> setup7_written_;
  // Where the last cold start read setup2.dat (where KP.BAT is), as "C:\KIVOPANE".
  std::string start_dir_;
  // What the cold start leaves to the menu's first drawing, as nothing on the screen
  // waits for it: in its program directory, what interrupted changes left (the copies
  // on their way, the temporary files), a KP.DOS of an earlier exit, and the return in
  // the activity log. finish_start does it once the menu is shown, or before anything
  // else the shell does when the menu is not reached (a recovery, the end).
  struct StartLeftovers {
    std::string program_dir;
    bool log_return = false;
  };
  std::optional<StartLeftovers> left_to_finish_;
  void finish_start();
};

}  // namespace kp
