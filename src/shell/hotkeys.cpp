// The function-key actions.
#include "shell/hotkeys.h"

#include <array>

#include "backup/backup_screen.h"
#include "browse/file_browser.h"
#include "browse/file_picker.h"
#include "config/config_screen.h"
#include "data/record_codec.h"
#include "data/settings.h"
#include "data/tolerant.h"
#include "editor/setup_screen.h"
#include "launch/boot_switch.h"
#include "launch/handoff.h"
#include "platform/dos/dos.h"
#include "platform/terminal/keyboard.h"
#include "platform/video/screen.h"
#include "shell/shell_log.h"
#include "shell/shell_state.h"
#include "shell/startup.h"
#include "ui/draw.h"
#include "ui/hotkey_scope.h"
#include "ui/message.h"
#include "ui/palette.h"

namespace kp {

namespace {

// The outside programs of F4, F5 and F11: their activity entries and commands.
struct OutsideProgram {
  int key;
  const char* entry;
  const char* command;
};
constexpr std::array<OutsideProgram, 3> kOutsidePrograms{{
    {4, " Kivo Pane Calculator", "calc"},
    {5, " Kivo Pane Personal Organizer", "org"},
    {11, " Kivo Pane Tracker", "tracker"},
}};

void disable_function_keys(Keyboard& keyboard) {
  for (int f = 1; f <= 12; ++f) keyboard.disable_hotkey(hotkey_of_function_key(f));
}

std::string drive_of(std::string_view dir) {
  return dir.empty() ? std::string{} : std::string(1, dir[0]) + ":";
}

}  // namespace

void show_info_screen(Devices& devices, const ShellState& state) {
  const Palette palette(state.colours, state.background);
  devices.screen.color(palette.resolve(Entry::Normal), state.background);
  devices.screen.cls();
  draw_outer_frame(devices.screen, palette);
  const auto centred = [&](int row, std::string_view text, Entry colour) {
    put_text(devices.screen, row, 41 - static_cast<int>(text.size()) / 2, text,
             palette.attr(colour, kBackground));
  };
  centred(5, kInfoTitle, Entry::Hot);
  centred(6, "Version " + state.version_text + "  (" + state.date_text + ")", Entry::Text);
  centred(9, "A menu shell for the DOS personal computer.", Entry::Text);
  centred(11, "Pick an item with the cursor keys, the mouse or its letter;", Entry::Text);
  centred(12, "the shell steps aside while the program runs", Entry::Text);
  centred(13, "and comes back when it ends.", Entry::Text);
  centred(16, "Program directory: " + state.program_dir, Entry::Frame);
  centred(
      17,
      "User: " + state.user_identity.substr(std::min<std::size_t>(1, state.user_identity.size())),
      Entry::Frame);
  devices.screen.color(palette.resolve(Entry::Normal), state.background);
  wait_prompt(devices.screen, devices.keyboard, 22);
}

Next command_line(Devices& devices, ShellState& state) {
  const std::string input =
      ask_command_line(devices, cli_prompt(state.program_dir), kMaxCommandLine);
  const std::string command = cli_command(devices.dos, input);
  if (trim(command).empty()) {
    erase_prompt(devices.screen, state.background);
    return Next::WarmRestart;
  }
  write_kpcli_bat(devices.dos, state.program_dir, command);
  log_event(devices.dos, state.program_dir, " CLI> " + command);
  hand_over_from_shell(devices, std::string(1, state.boot_drive) + ":", state.program_dir,
                       kKpCliCommand);
}

Next backup_and_restore(Devices& devices, ShellState& state) {
  log_event(devices.dos, state.program_dir, " Kivo Pane Backup/Restore");
  ScreenEnv env = screen_env(devices, state);
  BackupInputs inputs;
  inputs.floppy_drive = state.floppy_drive;
  inputs.boot_drive = state.boot_drive;
  inputs.version_text = state.version_text;
  if (const std::optional<BackupHandOver> batch = run_backup_screen(env, inputs))
    hand_over_from_shell(devices, batch->drive, batch->directory, batch->command);
  return Next::WarmRestart;
}

namespace {

// F8: the file browser in run/view mode; a program chosen (or a command typed) runs in
// the shell's place, else the menu comes back.
Next run_view(Devices& devices, ShellState& state) {
  ScreenEnv env = screen_env(devices, state);
  const BrowseResult chosen = run_browser(env, BrowseMode::RunView, "RUN/VIEW");
  log_event(devices.dos, state.program_dir, " Kivo Pane Run/View");
  if (env.mouse) devices.mouse.hide();
  if (chosen.file_name.empty()) return Next::WarmRestart;
  if (!chosen.command_line) {
    hand_over_from_shell(devices, chosen.path.substr(0, 2), chosen.path,
                         chosen.path + "\\" + chosen.file_name);
  }
  // A typed command line runs what the DOS prompt would run (a built-in command, a
  // redirection, a program), as typed, in the directory shown: through KPCLI.BAT, as F9's
  // line does, so its output stays until a key. The hand-over enters a directory but not a
  // root ("C:"): the root is made the drive's current directory here.
  write_kpcli_bat(devices.dos, state.program_dir, chosen.file_name);
  if (chosen.path.size() == 2) write_or_skip([&] { devices.dos.chdir(chosen.path + "\\"); });
  hand_over_from_shell(devices, chosen.path.substr(0, 2), chosen.path,
                       state.program_dir + "\\" + kKpCliCommand);
}

// F12: the picker of the program directory's KP*.CFG groups; a group chosen becomes the
// current group (the one before it pushed onto the group stack), Esc pops the stack.
Next load_group(Devices& devices, ShellState& state) {
  const ProgramLocation loc = program_location(
      read_or_blank([&] { return read_setup2_dat(devices.dos, state.program_dir); }));
  state.program_dir = loc.program_dir;
  state.main_group_file = loc.main_group_file;
  apply_setup_dat(state,
                  read_or_blank([&] { return read_setup_dat(devices.dos, state.program_dir); }));
  devices.screen.color(state.colours[1], state.background == 0 ? 0 : state.colours[1]);
  for (int row = 6; row <= 24; ++row)
    fill(devices.screen, row, 20, 61, ' ', devices.screen.attribute());
  ScreenEnv env = screen_env(devices, state);
  const PickResult picked = pick_file(env, PickerKind::MainGroup, PickerFrame::Block);
  if (picked.chosen && devices.dos.exists(dos_file_in(state.program_dir, picked.name))) {
    push_group_stack(devices.dos, state);
    set_current_group(devices.dos, state, picked.name);
    log_event(devices.dos, state.program_dir, " Load Group");
    return Next::WarmRestart;
  }
  disable_function_keys(devices.keyboard);
  return previous_menu(devices.dos, state);
}

}  // namespace

Next run_function_key(Devices& devices, ShellState& state, int function_key) {
  const std::string& dir = state.program_dir;
  disable_function_keys(devices.keyboard);
  write_or_skip([&] { write_kp_dat(devices.dos, dir, 1); });
  // A function key is no item: the pause an earlier item asked for is spent, so the
  // next start after a hand-over does not wait for a key again.
  remove_pause_marker(devices.dos, state);
  for (const OutsideProgram& program : kOutsidePrograms) {
    if (program.key != function_key) continue;
    log_event(devices.dos, dir, program.entry);
    hand_over_from_shell(devices, drive_of(dir), dir, program.command);
  }
  switch (function_key) {
    case 1: {
      ScreenEnv env = screen_env(devices, state);
      run_config_screen(env, ConfigInputs{.user_identity = state.user_identity,
                                          .version_text = state.version_text,
                                          .date_text = state.date_text});
      return Next::WarmRestart;
    }
    case 2: {
      log_event(devices.dos, dir, " Kivo Pane Setup");
      ScreenEnv env = screen_env(devices, state);
      SetupInputs inputs;
      inputs.group_file = state.main_group_file;
      inputs.main_group_file = state.main_group_file;
      inputs.access_level = state.access_level;
      inputs.mirrored = state.ext_opts.mirrored == 1;
      run_setup(env, inputs);
      if (dir.size() >= 2 && dir[1] == ':') devices.dos.set_current_drive(dir[0]);
      devices.dos.chdir(dir);
      return Next::WarmRestart;
    }
    case 3:
      show_info_screen(devices, state);
      return Next::WarmRestart;
    case 6:
      log_event(devices.dos, dir, " Kivo Pane Screen Saver");
      return saver_restart(devices, state);
    case 7: {
      log_event(devices.dos, dir, " DOS Shell");
      dos_shell(devices, state.boot_drive, dir);
      return Next::WarmRestart;
    }
    case 8:
      return run_view(devices, state);
    case 9:
      return command_line(devices, state);
    case 10:
      return backup_and_restore(devices, state);
    case 12:
      return load_group(devices, state);
    default:
      return Next::WarmRestart;  // no function key
  }
}

void install_hotkey_actions(Devices& devices, ShellState& state) {
  for (int f = 1; f <= 12; ++f) {
    devices.keyboard.on_hotkey(hotkey_of_function_key(f), [&devices, &state, f] {
      const Next next = run_function_key(devices, state, f);
      throw jump_to(next);
    });
  }
}

}  // namespace kp
