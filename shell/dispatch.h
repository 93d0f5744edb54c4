// What the shell does with the choice the main menu returns, and the exit line (line A)
// it builds before each display. So far the exit path is built: leaving the shell for
// good, or, for the levels that may not leave, the saver restart; the previous-menu line;
// the saver timeout's saver restart. Other choices come back to the warm restart.
#pragma once

#include <string>
#include <string_view>

#include "shell/main_menu.h"

namespace kp {

class Dos;
struct ShellDevices;
struct ShellState;

// Where the shell goes on after a step: the cold start (the program entered afresh), the
// warm restart, or the end of the program.
enum class Next { ColdStart, WarmRestart, End };

inline constexpr char kExitText[] = "A> EXIT";
inline constexpr char kPreviousMenuText[] = "A> Previous Menu";
inline constexpr char kExitToSaverText[] = "A> EXIT to Screen Saver";
// The prompt command the shell leaves the command interpreter with.
inline constexpr char kExitPromptCommand[] = "prompt $e[32;40m$p$g$e[36;40m";

// The exit line for the current group, level and layout (extopts.dat).
std::string build_exit_line(const ShellState& state);
// True for an exit line: "A> EXIT..." in the normal layout, "...TIXE <A" in the
// mirrored one.
bool is_exit_line(std::string_view line);
// The activity entry of an exit: characters 2-28 of the user identity, upper case, then
// " EXIT".
std::string exit_entry(const ShellState& state);

Next dispatch(ShellDevices& devices, ShellState& state, const MenuChoice& choice);

// "A> Previous Menu", or its mirrored form ending in "verP <A".
bool is_previous_menu_line(std::string_view line);
// Pops the group stack of setup3.dat: the group to go back to (the main group when the
// stack is empty); the depth never drops below 1.
std::string pop_group_stack(Dos& dos, const ShellState& state);
// Back to the previous group: it becomes the current group in setup1.dat.
Next previous_menu(Dos& dos, ShellState& state);

// The exit line was chosen: levels above 3 write their exit entry and take the saver
// restart; after a log-on that asked to be called again the warm restart; otherwise the
// shell ends for good.
Next leave(ShellDevices& devices, ShellState& state, bool exit_logged);

// Ends the shell: KP.DOS for the batch loop, kp.dat = 0, kp1.dat = 0, the prompt
// command, a clear screen.
Next leave_for_good(ShellDevices& devices, ShellState& state);

// Back to the log-on (and the screen saver before it): kp.hak removed, the group stack
// reset, setup7.dat with the user's group and flag 0, kp.dat = 0, then the cold start.
Next saver_restart(ShellDevices& devices, ShellState& state);

}  // namespace kp
