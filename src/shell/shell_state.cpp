// The rules that turn the settings files into the shell state.
#include "shell/shell_state.h"

#include <algorithm>

#include "config/access.h"
#include "data/record_codec.h"

namespace kp {

bool starts_with_letter(std::string_view text) {
  if (text.empty()) return false;
  const char c = upper_cp437(text.front());
  return c >= 'A' && c <= 'Z';
}

std::string group_file_or_default(std::string_view file) {
  return starts_with_letter(file) ? std::string(file) : std::string(kDefaultGroupFile);
}

ProgramLocation program_location(const Setup2Dat& setup2) {
  ProgramLocation loc;
  const std::string dir = upper_cp437(trim(setup2.program_dir));
  loc.main_group_file = group_file_or_default(setup2.main_group);
  if (!starts_with_letter(dir)) {
    loc.program_dir = kDefaultProgramDir;
    loc.boot_drive = kDefaultBootDrive;
    loc.fallback = true;
    return loc;
  }
  loc.program_dir = dir;
  const std::string drive = trim(setup2.boot_drive);
  loc.boot_drive = drive.empty() ? kDefaultBootDrive : upper_cp437(drive.front());
  return loc;
}

void apply_setup_dat(ShellState& state, const SetupDat& setup) {
  for (std::size_t i = 0; i < state.colours.size(); ++i) {
    const int colour = setup.colours[i];
    state.colours[i] = (colour >= 0 && colour <= kMaxForeground) ? colour : kDefaultForeground;
  }
  state.colours[0] = 0;
  state.video_type = setup.video_type;
  state.printer_type = setup.printer_type;
  state.mouse_setting = setup.mouse;
  // Text mode has eight backgrounds: 8-15 show as their dark forms 0-7.
  state.background = (setup.background >= 0 && setup.background <= kMaxStoredBackground)
                         ? setup.background & kMaxBackground
                         : 0;
}

void apply_setup1_dat(ShellState& state, const Setup1Dat& setup1) {
  const char floppy = setup1.floppy_drive.empty() ? 'A' : setup1.floppy_drive.front();
  state.floppy_drive =
      (floppy == 'A' || floppy == 'B' || floppy == 'a' || floppy == 'b') ? floppy : 'A';
  state.saver_timeout_min = setup1.saver_timeout_min;
  state.logon_switch = setup1.logon_switch;
  state.current_group_file = setup1.current_group;
  state.user_number_text = setup1.user_number;
  state.reboot_program = trim(setup1.reboot_program);
}

bool is_access_level(int level) {
  return is_access_level_number(level);
}

std::string user_identity_for(int level, std::string_view user_text) {
  std::string identity(1, static_cast<char>('0' + level));
  // Untrimmed: the key bar and the exit entry take their own width of it.
  identity += user_text.substr(0, std::min<std::size_t>(26, user_text.size()));
  return identity;
}

FunctionKeys function_keys_for_level(int level) {
  return live_function_keys(level);
}

std::string environment_text_from(std::string_view first_line) {
  const std::string line = trim(first_line);
  if (line.compare(0, 3, "REM") != 0) return {};
  std::string rest = trim_left(std::string_view(line).substr(3));
  if (rest.size() > kEnvironmentTextWidth) rest.resize(kEnvironmentTextWidth);
  return rest;
}

ScreenEnv screen_env(Devices& devices, ShellState& state) {
  return ScreenEnv{.devices = devices,
                   .palette = Palette(state.colours, state.background),
                   .program_dir = state.program_dir,
                   .mouse = state.mouse_setting == 1,
                   .key_bar = state.key_bar,
                   .printer_type = state.printer_type};
}

}  // namespace kp
