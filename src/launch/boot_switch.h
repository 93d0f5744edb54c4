// The switch of boot environments: a boot-files item's AUTOEXEC.<ext> and CONFIG.<ext>
// copied over the boot drive's AUTOEXEC.BAT and CONFIG.SYS by the interpreter's own
// commands, then the reboot: through the external reboot program when one is set, else
// the manual reboot screen, where the user resets the machine or presses Enter to go back
// to the menu (the new start-up files then take effect at the next boot).
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "launch/handoff.h"

namespace kp {

inline constexpr char kBootFilesEntry[] = " AUTOEXEC.BAT & CONFIG.SYS Files Copied For REBOOT";
inline constexpr char kHidePromptCommand[] = "prompt $e[8;30;30m";
// The coloured prompt the shell gives the command interpreter when it leaves it the
// screen: after a boot-file switch and when it ends for good.
inline constexpr char kRestorePromptCommand[] = "prompt $e[32;40m$p$g$e[36;40m";

// The external reboot's notice, blinking light red on the background.
inline constexpr char kRebootInProgressText[] = "REBOOT IN PROGRESS";
inline constexpr int kRebootColour = 28;
// The manual reboot screen, in colour table entry 12 on the background; the answer (a
// number, or Enter alone to abort) is read at row 1, column 1.
struct ManualRebootLine {
  int row;
  int col;
  std::string_view text;
};
inline constexpr ManualRebootLine kManualRebootLines[] = {
    {10, 30, "** MANUAL REBOOT **"},
    {12, 29, "Press CTRL + ALT + DEL"},
    {14, 34, "or Hit RESET"},
    {16, 30, "Enter Only to ABORT"},
};
// Below the fixed lines, centred: the reset key every terminal can send (the terminal may
// keep Ctrl+Alt+Del for itself).
inline constexpr ManualRebootLine kManualRebootResetKeyLine = {
    18, 24, "Reset key on this terminal: Ctrl+\\"};

// What the switch needs of the shell state.
struct BootSwitch {
  std::string program_dir;
  std::string main_group_file;
  char boot_drive = 'C';
  std::string reboot_program;  // as stored; blank = manual reboot
  std::array<int, 16> colours{};
  int background = 0;
};

// The item's start-up file of each kind: "<directory>\autoexec.<extension>" and
// "<directory>\config.<extension>".
enum class BootFile { Autoexec, Config };
std::string boot_file_source(std::string_view directory, BootFile file, std::string_view extension);

// Which of the item's two start-up files exist. A kind whose file is missing is neither
// deleted nor copied: the boot drive keeps its own file of that kind.
struct BootFilesPresent {
  bool autoexec = true;
  bool config = true;
};

// The commands for the boot files in `directory` with extension `extension` ("WIN"): the
// deletes on the current drive's root, then the copies to the boot drive, each for the
// kinds that are present (all four when both are).
std::vector<std::string> boot_file_commands(std::string_view directory, std::string_view extension,
                                            char boot_drive, BootFilesPresent present = {});

// The external reboot program's command, or "" when none is set (blank, or starting with
// a space).
std::string reboot_command(std::string_view program_dir, std::string_view reboot_program);

// Carries out a boot-files item of path `path` and program `program` ("**.WIN"): the
// group stack reset and the main group made current, the copies of the files the item's
// directory holds, the log entry,
// kp.dat = 0, the reboot. Returns when the user aborts at the manual reboot screen, with
// kp.dat = 1 and kp1.dat = 1 (the caller does the warm restart).
void switch_boot_files(Devices& devices, const BootSwitch& boot, std::string_view path,
                       std::string_view program);

}  // namespace kp
