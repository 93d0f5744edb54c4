// The function-key actions of the shell core: what F1 to F12 do when pressed during any
// wait of the shell (or clicked in the main menu's function-key box). Each action first
// disables the function keys so it cannot be entered again, and ends in the warm
// restart, the cold start (the saver restart) or a hand-over to DOS.
//
// F1 opens the configuration screen, F2 the menu editor; F3 shows the product
// information; F4, F5 and F11 hand over to the calculator, the organizer and the tracker;
// F6 is the saver restart; F7 the DOS shell; F8 runs or views a file through the file
// browser; F9 the command line; F10 backup and restore; F12 loads a group through the
// picker.
#pragma once

#include <string_view>

#include "shell/dispatch.h"

namespace kp {

struct Devices;
struct ShellState;

// Runs the action of function key 1-12; returns where the shell goes on (it does not
// return when the action hands over to DOS). A key outside 1-12: the warm restart.
Next run_function_key(Devices& devices, ShellState& state, int function_key);

// Gives every function key its handler, which runs the action and leaves the current
// wait with HotkeyJump for the place the action ends in. The start-up enables the keys
// allowed at the user's level.
void install_hotkey_actions(Devices& devices, ShellState& state);

// F9: the command line at row 6. An empty answer puts the menu back (warm restart);
// otherwise KPCLI.BAT runs the command in the shell's place.
Next command_line(Devices& devices, ShellState& state);

// F10: the BACKUP screen; Backup and Restore end in a hand-over to the batch file they
// wrote, everything else in the warm restart.
Next backup_and_restore(Devices& devices, ShellState& state);

// F3: the product information screen, until a key.
void show_info_screen(Devices& devices, const ShellState& state);
inline constexpr char kInfoTitle[] = "KIVO PANE";

}  // namespace kp
