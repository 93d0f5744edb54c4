// The shell state: the one record the start-up rebuilds from the program directory's
// files at every start and hands by reference to every screen and action of the shell,
// the devices the shell runs on, and the pure rules that turn settings into state
// (program location, group file names, access levels and their function keys, the
// environment text of the boot drive's AUTOEXEC.BAT).
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "data/menu_group.h"
#include "data/settings.h"
#include "platform/devices.h"
#include "ui/screen_env.h"

namespace kp {

inline constexpr char kVersionText[] = "6.0";
inline constexpr char kDateText[] = "07-12-94";
inline constexpr char kDefaultProgramDir[] = "C:\\KIVOPANE";
inline constexpr char kDefaultBootDrive = 'C';
inline constexpr char kDefaultGroupFile[] = "KP.CFG";
inline constexpr char kUndefinedIdentity[] = "1not defined";

// Access levels: a larger number is a lower level.
inline constexpr int kLevelExpert = 1;
inline constexpr int kLevelRestricted = 5;

// Function keys F1..F12 as bits 0..11.
using FunctionKeys = std::bitset<12>;

struct ShellState {
  // From setup2.dat.
  std::string program_dir = kDefaultProgramDir;
  std::string main_group_file = kDefaultGroupFile;
  char boot_drive = kDefaultBootDrive;
  // From setup1.dat.
  std::string current_group_file = kDefaultGroupFile;
  char floppy_drive = 'A';
  int saver_timeout_min = 0;
  int logon_switch = 0;          // handed to the log-on procedure
  std::string user_number_text;  // as stored; the log-on procedure may replace it
  std::string reboot_program;
  // From the user record (or the link file).
  std::string user_group_file;
  int user_number = 0;
  int access_level = kLevelExpert;
  std::string user_identity = kUndefinedIdentity;  // level digit + user name
  // From setup.dat.
  std::array<int, 16> colours{};
  int background = 0;
  int video_type = 0;
  int printer_type = 0;
  int mouse_setting = 0;  // 0 no driver, 1 on, 2 switched off by the user
  bool mouse_present = false;
  // From setup6.dat and extopts.dat.
  int key_bar = 0;
  int key_box = 0;
  ExtOptsDat ext_opts;
  // Flags of the restart cycle.
  int returning = 0;         // kp.dat: 1 = handed control away, restart without log-on
  bool skip_logon = false;   // memory only
  bool link = false;         // KPLINK.DAT taken over at this start
  bool logon_again = false;  // the log-on procedure's last "again" result
  // Whether kp.hak is there, as the cold start found or left it, while nothing but the
  // warm restart and the menu has run since; unknown (looked for) otherwise.
  std::optional<bool> pause_marker;
  // Group stack depth in memory (the stack itself lives in setup3.dat).
  int group_depth = 0;
  std::string version_text = kVersionText;
  std::string date_text = kDateText;
  std::string environment_text;  // at most 11 characters
  // The loaded current group, the function keys bound at this level, the character
  // found at row 25, column 8 before the menu ("A": the key bar is still on screen), and
  // the exit line (screen line 2).
  MenuGroup group;
  FunctionKeys function_keys;
  int screen_intact_char = 0;
  std::string exit_line;
};

// Where the shell lives, from setup2.dat as read. A program directory whose first
// character is not a letter A-Z gives the default directory and boot drive C:, and
// `fallback` tells the caller to make C: the current drive.
struct ProgramLocation {
  std::string program_dir;
  std::string main_group_file;
  char boot_drive = kDefaultBootDrive;
  bool fallback = false;
};
ProgramLocation program_location(const Setup2Dat& setup2);

// True when the text's first character is a letter A-Z (either case).
bool starts_with_letter(std::string_view text);
// A group file name, or KP.CFG when its first character is not a letter A-Z (blank,
// ".CFG" of a missing setting, a digit, a path).
std::string group_file_or_default(std::string_view file);

// The state fields of the settings records. A colour the screen cannot show (a damaged
// setup.dat) reads as the default: foreground 7, background 0; a background of 8-15 reads
// as its dark form.
inline constexpr int kMaxForeground = 31;
inline constexpr int kMaxBackground = 7;
inline constexpr int kMaxStoredBackground = 15;  // 8-15 read as their dark forms
inline constexpr int kDefaultForeground = 7;
void apply_setup_dat(ShellState& state, const SetupDat& setup);
void apply_setup1_dat(ShellState& state, const Setup1Dat& setup1);

// The access level a stored level stands for: 1-5, or 0 for none.
bool is_access_level(int level);
// "3ALICE ...": the level digit followed by the first 26 characters of the user text as
// stored (untrimmed).
std::string user_identity_for(int level, std::string_view user_text);

// The function keys that work at an access level (a level outside 1-5 gets none).
FunctionKeys function_keys_for_level(int level);

// The environment text from the first line of AUTOEXEC.BAT: after a leading "REM" (the
// line trimmed), the rest from the fourth character on, left-trimmed, at most 11
// characters; any other line gives an empty text.
inline constexpr std::size_t kEnvironmentTextWidth = 11;
std::string environment_text_from(std::string_view first_line);

// What the screens of the shell are handed: the devices, the colours, the program
// directory, the mouse in use (setting 1), the key bar setting (state.key_bar, toggled in
// place) and the printer type.
ScreenEnv screen_env(Devices& devices, ShellState& state);

}  // namespace kp
