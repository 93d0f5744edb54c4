// The shell's control flow in types: where the shell goes on after a step (Next), the
// statements the global error table tells apart (Site) and where it resumes (Resume), a
// DOS failure tagged with its statement (SiteError), the places a hotkey action jumps to,
// and the action codes the main menu hands the dispatcher besides a line number.
//
// These are shared by the start-up, the dispatcher, the hotkey actions and the menu
// screen; keeping them here lets each of those include this header instead of the others.
#pragma once

#include "platform/core/errors.h"
#include "platform/terminal/keyboard.h"

namespace kp {

// Where the shell goes on after a step: the cold start (the program entered afresh), the
// warm restart, or the end of the program.
enum class Next { ColdStart, WarmRestart, End };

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

// A DOS failure and the statement it happened in.
class SiteError : public DosError {
 public:
  SiteError(Site site, const DosError& error) : DosError(error), site_(site) {}
  Site site() const { return site_; }

 private:
  Site site_;
};

// Where a hotkey action's HotkeyJump leads: the shell's loop catches it and goes on with
// the warm restart or the cold start.
enum class JumpTarget : int { WarmRestart = 1, ColdStart = 2 };

// The jump that goes on with `next` (the cold start, else the warm restart).
inline HotkeyJump jump_to(Next next) {
  const JumpTarget target =
      next == Next::ColdStart ? JumpTarget::ColdStart : JumpTarget::WarmRestart;
  return HotkeyJump{static_cast<int>(target)};
}
// Where the shell goes on after a jump: the cold start for its target, else the warm restart.
inline Next next_after(const HotkeyJump& jump) {
  return jump.target == static_cast<int>(JumpTarget::ColdStart) ? Next::ColdStart
                                                                : Next::WarmRestart;
}

// Screen line 2 is the exit line (line A); item k is line k + 2. As an action code it is
// also Esc.
inline constexpr int kExitLine = 2;
// Action codes besides the line numbers 1-18.
inline constexpr int kActionSaverTimeout = -1;
// T: load the main menu. Outside the line numbers and below-zero codes, so a dispatcher
// that does not know it treats it as no line at all.
inline constexpr int kActionLoadMainMenu = 19;
// The line of a choice that names no line (T, W, the saver time-out).
inline constexpr int kNoLine = 0;

}  // namespace kp
