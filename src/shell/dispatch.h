// What the shell does with the choice the main menu returns, and the exit line (line A)
// it builds before each display: leaving the shell (for good, or to the saver restart for
// the levels that may not leave), the previous menu and sub-groups through the group
// stack of setup3.dat, item passwords, replaceable parameters, boot files, batch items run
// as children and programs handed over in place of the shell; also the main-menu key T,
// the companion hand-off and the saver time-out.
#pragma once

#include <string>
#include <string_view>

#include "launch/handoff.h"
#include "shell/flow.h"
#include "shell/main_menu.h"

namespace kp {

class Dos;
struct Devices;
struct ShellState;

inline constexpr char kExitText[] = "A> EXIT";
inline constexpr char kPreviousMenuText[] = "A> Previous Menu";
inline constexpr char kExitToSaverText[] = "A> EXIT to Screen Saver";

// The exit line for the current group, level and layout (extopts.dat).
std::string build_exit_line(const ShellState& state);
// True for an exit line: "A> EXIT..." in the normal layout, "...TIXE <A" in the
// mirrored one.
bool is_exit_line(std::string_view line);
// The activity entry of an exit: characters 2-28 of the user identity, upper case, then
// " EXIT".
std::string exit_entry(const ShellState& state);

Next dispatch(Devices& devices, ShellState& state, const MenuChoice& choice);

// The activity entry of a chosen line (before the exit rules): " " + the item's
// description trimmed, a single space for line A; " Kivo Pane " in place of the leading
// space while no user is known.
std::string item_entry(const ShellState& state, std::string_view description);

// The item password prompt at row 6: typing stays invisible. True when the answer equals
// the password (trailing blanks removed, upper case).
inline constexpr char kPasswordPrompt[] = "ENTER PASSWORD:    ";
inline constexpr int kPasswordRow = 6;
inline constexpr int kPasswordCol = 30;
inline constexpr int kPasswordAnswerCol = 46;
bool ask_item_password(Devices& devices, const ShellState& state, std::string_view password);

// Pushes the current group onto the group stack of setup3.dat; a stack that holds 10
// names already keeps them and drops the new one.
inline constexpr int kMaxStackedGroups = 10;
void push_group_stack(Dos& dos, const ShellState& state);
// Depth 0: the next Previous Menu gives the main group.
void reset_group_stack(Dos& dos, std::string_view program_dir);
// Makes a group the current group in setup1.dat and the state.
void set_current_group(Dos& dos, ShellState& state, std::string_view group_file);

// T: the main group again, the stack emptied. `returning_written`: kp.dat = 1 is on the
// disk already (the dispatch of the key wrote it).
Next load_main_menu(Devices& devices, ShellState& state, bool returning_written = false);
// W: KPLINK.DOS copied to the companion's directory, then the companion in the shell's
// place. Nothing happens when setup9.dat names no directory.
Next companion_handoff(Devices& devices, ShellState& state);

// A launch failure as the error table knows it: SiteError StartChosenProgram or
// EnterItemDirectory.
[[noreturn]] void throw_site_error(const LaunchError& error);
// Hand over with the failures turned into the error table's sites.
[[noreturn]] void hand_over_from_shell(Devices& devices, std::string_view drive,
                                       std::string_view directory, std::string_view command,
                                       CommandCase how = CommandCase::AsGiven);

// kp.hak removed where an earlier item left it (a function key, an item without a pause),
// looked for only when the start has not already found whether it is there.
void remove_pause_marker(Dos& dos, ShellState& state);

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
Next leave(Devices& devices, ShellState& state, bool exit_logged);

// Ends the shell: KP.DOS for the batch loop, kp.dat = 0, kp1.dat = 0, the prompt
// command, a clear screen. When KP.DOS cannot be written (a full disk, a program
// directory that cannot be reached) the shell cannot end: show_exit_failure says so and
// the warm restart follows.
Next leave_for_good(Devices& devices, ShellState& state);

// The message that the shell cannot end: kCannotExitText and the reason on the warning
// colour, then the wait prompt.
inline constexpr char kCannotExitText[] = "Kivo Pane Cannot Exit!";
void show_exit_failure(Devices& devices, const ShellState& state, const DosError& error);

// Back to the log-on (and the screen saver before it): kp.hak removed, the group stack
// reset, setup7.dat with the user's group and flag 0, kp.dat = 0, then the cold start.
Next saver_restart(Devices& devices, ShellState& state);

}  // namespace kp
