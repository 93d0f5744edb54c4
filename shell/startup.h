// The shell's start-up: the cold start (every start from the batch loop), the warm
// restart that most actions end in, and the global error handler's table, which decides
// by where a failure happened and its error number where the shell resumes.
//
// Control flow: every step returns the Next place to go (cold start, warm restart, end)
// and Shell::run() is the one loop that goes there. A failure deep inside an action
// travels up as a DosError (or a SiteError naming where it happened) to that loop, which
// asks the table; a hotkey action leaves for a fixed place with HotkeyJump and one of
// the targets below. Failures the table resumes in place (the link file, AUTOEXEC.BAT,
// a group or user record) are caught at their statement.
#pragma once

#include "platform/errors.h"
#include "shell/dispatch.h"
#include "shell/shell_state.h"
#include "ui/message.h"

namespace kp {

class Logon;
class MainMenu;

// The statements the error table tells apart.
enum class Site {
  Anywhere,
  StartChosenProgram,  // handing over to the chosen program, running a chosen batch item
  EnterItemDirectory,  // changing to the chosen item's directory
  OpenLinkFile,        // KPLINK.DAT
  OpenAutoexec,        // the boot drive's AUTOEXEC.BAT
  ReadGroupRecord,
  ReadUserRecord,
};

// Where the shell resumes.
enum class Resume {
  PrinterRecovery,    // the printing in progress takes it; outside printing, warm restart
  ProgramNotFound,    // "Program Not Found!" on red, then the warm restart
  DirectoryNotFound,  // "Program Not Found!" yellow on red, back to the program directory
  AfterLinkTakeOver,  // go on with the start-up after the take-over
  EmptyEnvironment,   // go on with an empty environment text
  BlankRecord,        // the record reads as blank
  WarmRestart,
};

// The error table. A device I/O error goes to the printer recovery wherever the site is
// not one of the shell's own files; those resume as their row says.
Resume resume_point(Site site, ErrorCode code);

// A DOS failure and the statement it happened in.
class SiteError : public DosError {
 public:
  SiteError(Site site, const DosError& error) : DosError(error), site_(site) {}
  Site site() const { return site_; }

 private:
  Site site_;
};

// HotkeyJump targets of the hotkey actions.
inline constexpr int kJumpWarmRestart = 1;
inline constexpr int kJumpColdStart = 2;

// Carries out a resume point that leaves the statement (the Program Not Found screens and
// the restarts) and says where to go on.
Next recover(ShellDevices& devices, ShellState& state, Resume resume);

class Shell {
 public:
  // The start-up gives up after this many restarts in a row that fail before the menu is
  // shown (a machine whose disk fails at every step).
  static constexpr int kMaxFailedStarts = 3;

  Shell(ShellDevices devices, Logon& logon, MainMenu& menu);

  // From the cold start until the shell ends; the process's exit status.
  int run();

  // Steps 1-10: returns WarmRestart, or does not return when the shell is not installed
  // in the current directory (the installer runs in its place).
  Next cold_start();
  // Steps 11-31: the menu, then what the choice leads to.
  Next warm_restart();

  ShellState& state() { return state_; }
  ShellDevices& devices() { return devices_; }

 private:
  void enter_program_dir();
  void take_over_link();
  void run_logon();
  void look_up_user();
  void load_group();
  void bind_function_keys(const FunctionKeys& keys);
  void draw_frame();
  void read_environment_text();
  Next give_up(const DosError& error);

  ShellDevices devices_;
  Logon& logon_;
  MainMenu& menu_;
  ShellState state_;
  bool menu_reached_ = false;
};

}  // namespace kp
