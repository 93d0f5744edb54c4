// The dispatch of a menu choice and the ways out of the shell.
#include "shell/dispatch.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "config/access.h"
#include "data/record_codec.h"
#include "data/settings.h"
#include "data/tolerant.h"
#include "launch/boot_switch.h"
#include "launch/handoff.h"
#include "platform/dos/dos.h"
#include "platform/dos/program_starter.h"
#include "platform/terminal/keyboard.h"
#include "platform/video/graphics.h"
#include "platform/video/screen.h"
#include "shell/flow.h"
#include "shell/link_file.h"
#include "shell/shell_log.h"
#include "shell/shell_state.h"
#include "ui/draw.h"
#include "ui/message.h"
#include "ui/palette.h"
#include "ui/prompt.h"

namespace kp {

namespace {

// The mirrored layout reads right to left: the text reversed, its arrow turned round.
std::string mirrored(std::string_view text, std::size_t lead_spaces) {
  std::string line(lead_spaces, ' ');
  for (auto it = text.rbegin(); it != text.rend(); ++it) line += *it == '>' ? '<' : *it;
  return line;
}

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

}  // namespace

std::string build_exit_line(const ShellState& state) {
  const bool mirror = state.ext_opts.mirrored == 1;
  const auto layout = [&](std::string_view text, std::size_t lead) {
    return mirror ? mirrored(text, lead) : std::string(text);
  };
  const std::string plain_exit = layout(kExitText, 24);
  std::string line = plain_exit;
  const std::string current = upper_cp437(state.current_group_file);
  if (ends_with(current, "CFG") && current != upper_cp437(state.main_group_file))
    line = layout(kPreviousMenuText, 15);
  if (current == upper_cp437(state.user_group_file)) line = plain_exit;
  if (exit_goes_to_saver(state.access_level) && line == plain_exit)
    line = layout(kExitToSaverText, 8);
  return line;
}

bool is_exit_line(std::string_view line) {
  // The mirrored layout is right-aligned: its exit lines end in "TIXE <A", the saver
  // form as well as the plain one.
  return line.substr(0, 7) == kExitText || ends_with(trim_right(line), "TIXE <A");
}

std::string exit_entry(const ShellState& state) {
  const std::string_view identity = state.user_identity;
  const std::string_view name = identity.size() > 1 ? identity.substr(1, 27) : std::string_view{};
  return upper_cp437(trim_right(name)) + " EXIT";
}

void throw_site_error(const LaunchError& error) {
  const Site site = error.stage() == LaunchStage::EnterDirectory ? Site::EnterItemDirectory
                                                                 : Site::StartChosenProgram;
  throw SiteError(site, error);
}

void hand_over_from_shell(Devices& devices, std::string_view drive, std::string_view directory,
                          std::string_view command, CommandCase how) {
  try {
    hand_over(devices, drive, directory, command, how);
  } catch (const LaunchError& e) {
    throw_site_error(e);
  }
}

std::string item_entry(const ShellState& state, std::string_view description) {
  const std::string lead = state.user_identity == kUndefinedIdentity ? " Kivo Pane " : " ";
  return lead + trim(description);
}

bool ask_item_password(Devices& devices, const ShellState& state, std::string_view password) {
  const Palette palette(state.colours, state.background);
  // The answer fits the row: what is typed after that is not taken.
  const Question question{.row = kPasswordRow,
                          .col = kPasswordCol,
                          .text = kPasswordPrompt,
                          .text_ink = Ink{palette.resolve(Entry::Warning), state.background},
                          .answer_ink = Ink{0, 0},
                          .visible = false,
                          .max_len = kCols - kPasswordAnswerCol,
                          .answer_col = kPasswordAnswerCol};
  const std::string answer = ask_text(devices.screen, devices.keyboard, question);
  // The prompt's place goes back to the blocks of the menu's background.
  fill(devices.screen, kPasswordRow, kPasswordCol, kPasswordCol + 39, glyph::kFullBlock,
       palette.attr(kBackground, kBackground));
  return upper_cp437(trim_right(answer)) == upper_cp437(trim_right(password));
}

void push_group_stack(Dos& dos, const ShellState& state) {
  Setup3Dat stack = read_setup3_dat(dos, state.program_dir);
  const int depth = std::clamp<int>(stack.depth, 0, kMaxStackedGroups);
  if (depth >= kMaxStackedGroups) return;  // the text is full: the push is not recorded
  std::string text = pad_text(stack.stack, Setup3Dat::kStackWidth)
                         .substr(0, static_cast<std::size_t>(depth) * Setup3Dat::kNameWidth);
  text += pad_text(upper_cp437(trim(group_field_from_file(state.current_group_file))),
                   Setup3Dat::kNameWidth);
  stack.stack = text;
  stack.depth = static_cast<std::int16_t>(depth + 1);
  write_setup3_dat(dos, state.program_dir, stack);
}

void reset_group_stack(Dos& dos, std::string_view program_dir) {
  Setup3Dat stack = read_or_blank([&] { return read_setup3_dat(dos, program_dir); });
  stack.depth = 0;
  write_setup3_dat(dos, program_dir, stack);
}

void set_current_group(Dos& dos, ShellState& state, std::string_view group_file) {
  Setup1Dat setup1 = read_setup1_dat(dos, state.program_dir);
  setup1.current_group = std::string(group_file);
  write_setup1_dat(dos, state.program_dir, setup1);
  state.current_group_file = std::string(group_file);
}

Next load_main_menu(Devices& devices, ShellState& state, bool returning_written) {
  if (!returning_written) write_or_skip([&] { write_kp_dat(devices.dos, state.program_dir, 1); });
  write_or_skip([&] { reset_group_stack(devices.dos, state.program_dir); });
  state.group_depth = 0;
  write_or_skip([&] { set_current_group(devices.dos, state, state.main_group_file); });
  const int title = Palette(state.colours, state.background).resolve(Entry::Title);
  devices.screen.color(title, state.background == 0 ? 0 : title);
  log_event(devices.dos, state.program_dir, " Load Main Menu");
  return Next::WarmRestart;
}

Next companion_handoff(Devices& devices, ShellState& state) {
  const std::string companion =
      read_or_blank([&] { return read_setup9_dat(devices.dos, state.program_dir); }).companion_dir;
  if (companion.empty()) return Next::WarmRestart;
  write_or_skip([&] { write_kp_dat(devices.dos, state.program_dir, 1); });
  log_event(devices.dos, state.program_dir, " Run KIVO PANE for Windows");
  const std::string drive = companion.substr(0, 1) + ":";
  const std::string directory = companion.size() > 2 ? companion.substr(2) : std::string{};
  if (directory.empty()) return Next::WarmRestart;
  write_link_dos(devices.dos, state.program_dir, state.user_identity);
  devices.screen.color(0, 0);
  devices.screen.cls();
  // COPY is the interpreter's own command: it is run as it is.
  devices.screen.flush();
  write_or_skip([&] {
    devices.programs.run("copy " + dos_file_in(state.program_dir, kLinkDos) + " " + drive +
                         directory);
  });
  devices.screen.cls();
  hand_over_from_shell(devices, drive, directory, "KIVOWIN");
}

namespace {

// The item chosen on line L (item k = L - 2), or null for line A and for a line past the
// group's items.
const MenuRecord* chosen_item(const ShellState& state, int line) {
  const int k = line - kExitLine;
  if (k < 1 || k > static_cast<int>(state.group.items.size())) return nullptr;
  return &state.group.items[static_cast<std::size_t>(k - 1)];
}

// `returning_written`: kp.dat = 1 is on the disk already, written by the dispatch of
// this choice (nothing writes it in between).
Next enter_sub_group(Dos& dos, ShellState& state, const MenuRecord& item, bool returning_written) {
  std::string group;
  try {
    // A group is a file of the program directory: a name with a drive or directory in
    // it names no group of the shell.
    group = upper_cp437(checked_file_name(trim(item.program)));
  } catch (const DosError& e) {
    throw SiteError(Site::StartChosenProgram, e);
  }
  Setup7Dat setup7;
  setup7.user_group = state.user_group_file;
  setup7.in_subgroup = 1;
  write_or_skip([&] { write_setup7_dat(dos, state.program_dir, setup7); });
  if (!returning_written) write_or_skip([&] { write_kp_dat(dos, state.program_dir, 1); });
  write_or_skip([&] { push_group_stack(dos, state); });
  set_current_group(dos, state, group);
  return Next::WarmRestart;
}

Next run_parameter_item(Devices& devices, ShellState& state, const MenuRecord& item) {
  const std::string prompt = parameter_prompt(item.path, item.program);
  const std::size_t room = kMaxCommandLine - std::min(kMaxCommandLine, kPromptWidth + 1);
  const std::string input = ask_command_line(devices, prompt, room);
  const ResolvedCommand resolved = resolve_parameter_command(devices.dos, prompt, input);
  const std::string& command = resolved.text;
  // The command must start from KPCLI.BAT: its program is looked for now, while the shell
  // can still say that it is missing. KPCLI.BAT holds it as the user's DOS text.
  if (!resolved.program)
    throw SiteError(Site::StartChosenProgram, DosError(ErrorCode::FileNotFound, command));
  write_kpcli_bat(devices.dos, state.program_dir, command);
  log_event(devices.dos, state.program_dir, " " + command);
  hand_over_from_shell(devices, std::string(1, state.boot_drive) + ":", state.program_dir,
                       kKpCliCommand);
}

Next run_boot_files(Devices& devices, ShellState& state, const MenuRecord& item) {
  BootSwitch boot;
  boot.program_dir = state.program_dir;
  boot.main_group_file = state.main_group_file;
  boot.boot_drive = state.boot_drive;
  boot.reboot_program = state.reboot_program;
  boot.colours = state.colours;
  boot.background = state.background;
  state.group_depth = 0;
  switch_boot_files(devices, boot, item.path, upper_cp437(trim(item.program)));
  state.current_group_file = state.main_group_file;
  state.skip_logon = true;
  return Next::WarmRestart;
}

Next run_item(Devices& devices, ShellState& state, const MenuRecord& item, bool returning_written) {
  switch (item_kind(item.program)) {
    case ItemKind::SubGroup:
      return enter_sub_group(devices.dos, state, item, returning_written);
    case ItemKind::Parameter:
      return run_parameter_item(devices, state, item);
    case ItemKind::BootFiles:
      return run_boot_files(devices, state, item);
    case ItemKind::Batch:
    case ItemKind::Program:
      break;
  }
  if (!returning_written) write_or_skip([&] { write_kp_dat(devices.dos, state.program_dir, 1); });
  const std::string directory = item_directory(item.path);
  // The program field is kept as typed: a host program gets its arguments in that case,
  // a DOS program or batch file the line in upper case (worked out from the item's
  // directory, by the search that finds its program).
  const std::string command = item_command(item.path, item.program);
  if (item_kind(item.program) == ItemKind::Batch) {
    try {
      if (directory.empty()) throw DosError(ErrorCode::PathNotFound, directory);
      devices.dos.chdir(directory);
    } catch (const DosError& e) {
      throw SiteError(Site::EnterItemDirectory, e);
    }
    try {
      run_as_child(devices, command, CommandCase::AsHandedOn);
    } catch (const LaunchError& e) {
      throw_site_error(e);
    }
    // The shell stayed loaded: the pause the item asks for comes now, over what the
    // batch left, and the marker is spent (a later start must not pause for it).
    if (item.pause == 1) {
      devices.screen.color(15, 0);
      wait_prompt(devices.screen, devices.keyboard, 25);
      write_or_skip([&] {
        const std::string hak = dos_file_in(state.program_dir, kKpHak);
        if (devices.dos.exists(hak)) devices.dos.kill(hak);
      });
    }
    return Next::WarmRestart;
  }
  devices.screen.cls();
  const std::string drive = directory.empty() ? std::string{} : directory.substr(0, 1) + ":";
  hand_over_from_shell(devices, drive, directory, command, CommandCase::AsHandedOn);
}

}  // namespace

Next dispatch(Devices& devices, ShellState& state, const MenuChoice& choice) {
  // W on the menu: the companion hand-off.
  if (choice.companion_request) {
    state.pause_marker.reset();
    return companion_handoff(devices, state);
  }
  // A choice was made: the link is spent, and the next start is a return.
  state.link = false;
  const bool returning_written =
      write_or_skip([&] { write_kp_dat(devices.dos, state.program_dir, 1); });
  // The saver time-out (only when a time-out is set), and T for the main menu.
  if (choice.action < 0) {
    if (state.saver_timeout_min <= 0) return Next::WarmRestart;
    log_event(devices.dos, state.program_dir, kSaverTimeoutEntry);
    return saver_restart(devices, state);
  }
  if (choice.action == kActionLoadMainMenu)
    return load_main_menu(devices, state, returning_written);
  // Esc is line A.
  const int line = choice.action == kExitLine ? kExitLine : choice.line;
  const MenuRecord* item = chosen_item(state, line);
  if (line != kExitLine && item == nullptr) return Next::WarmRestart;  // no such line
  const bool exit_chosen = line == kExitLine && is_exit_line(state.exit_line);
  // The exit line writes its entry unless it was chosen by its position (Esc or the
  // first line of the page), and never for the levels that go to the saver instead
  // (Leaving writes theirs).
  bool exit_logged = false;
  if (exit_chosen) {
    if (choice.action != kExitLine && !exit_goes_to_saver(state.access_level) &&
        state.exit_line.compare(3, 4, "EXIT") == 0) {
      log_event(devices.dos, state.program_dir, exit_entry(state));
      exit_logged = true;
    }
  } else if (item != nullptr && state.ext_opts.mirrored == 0 &&
             upper_cp437(trim(item->description)).starts_with("EXIT")) {
    // An item whose line reads "EXIT" is logged as an exit.
    log_event(devices.dos, state.program_dir, exit_entry(state));
  } else {
    log_event(devices.dos, state.program_dir, item_entry(state, item ? item->description : ""));
  }
  // kp.hak asks the next start for the pause prompt.
  if (item != nullptr && item->pause == 1) {
    state.pause_marker.reset();
    write_or_skip([&] { write_marker(devices.dos, state.program_dir, kKpHak); });
  } else {
    remove_pause_marker(devices.dos, state);
  }
  // The exit line leaves.
  if (exit_chosen) return leave(devices, state, exit_logged);
  // The item's password, when it has one: a wrong answer restarts without a log-on.
  if (item != nullptr && !trim(item->password).empty()) {
    state.skip_logon = true;
    if (!ask_item_password(devices, state, item->password)) return Next::WarmRestart;
    state.skip_logon = false;
  }
  // Line A that is not an exit goes back to the previous menu; a line that names no
  // item shows the menu again.
  if (item == nullptr) {
    if (is_previous_menu_line(state.exit_line)) return previous_menu(devices.dos, state);
    return Next::WarmRestart;
  }
  // The item by its kind.
  return run_item(devices, state, *item, returning_written);
}

void remove_pause_marker(Dos& dos, ShellState& state) {
  const std::optional<bool> known = std::exchange(state.pause_marker, std::nullopt);
  write_or_skip([&] {
    const std::string hak = dos_file_in(state.program_dir, kKpHak);
    if (known ? *known : dos.exists(hak)) dos.kill(hak);
  });
}

bool is_previous_menu_line(std::string_view line) {
  return line.substr(0, 7) == "A> Prev" || ends_with(trim_right(line), "verP <A");
}

std::string pop_group_stack(Dos& dos, const ShellState& state) {
  Setup3Dat stack = read_setup3_dat(dos, state.program_dir);
  const int names = static_cast<int>(Setup3Dat::kStackWidth) / Setup3Dat::kNameWidth;
  const int depth = std::clamp<int>(stack.depth, 0, names);
  const std::string top = top_group_file(stack);
  std::string result = starts_with_letter(top) ? top : state.main_group_file;
  // The bottom name stays: popping an empty stack gives the main group again.
  stack.depth = static_cast<std::int16_t>(std::max(depth - 1, 1));
  stack.stack.resize(std::min<std::size_t>(
      stack.stack.size(), static_cast<std::size_t>(stack.depth) * Setup3Dat::kNameWidth));
  write_setup3_dat(dos, state.program_dir, stack);
  return result;
}

Next previous_menu(Dos& dos, ShellState& state) {
  const std::string group = pop_group_stack(dos, state);
  Setup1Dat setup1 = read_setup1_dat(dos, state.program_dir);
  setup1.current_group = group;
  write_setup1_dat(dos, state.program_dir, setup1);
  state.current_group_file = group;
  return Next::WarmRestart;
}

Next leave(Devices& devices, ShellState& state, bool exit_logged) {
  state.skip_logon = true;
  if (exit_goes_to_saver(state.access_level)) {
    log_event(devices.dos, state.program_dir, exit_entry(state));
    return saver_restart(devices, state);
  }
  if (state.logon_again) return Next::WarmRestart;
  // Every orderly end leaves an entry ending in EXIT, so the next log-on does not report
  // an improper exit.
  if (!exit_logged) log_event(devices.dos, state.program_dir, exit_entry(state));
  return leave_for_good(devices, state);
}

void show_exit_failure(Devices& devices, const ShellState& state, const DosError& error) {
  devices.graphics.ensure_text_mode();
  devices.screen.color(Palette(state.colours, state.background).resolve(Entry::Warning),
                       state.background);
  devices.screen.cls();
  const auto centred = [&](int row, std::string_view text) {
    const std::string line(text.substr(0, std::min<std::size_t>(text.size(), kCols - 2)));
    devices.screen.locate(row, centred_col(static_cast<int>(line.size())));
    devices.screen.print(line);
  };
  centred(11, kCannotExitText);
  centred(13, std::string(kKpDos) + " cannot be written in " + state.program_dir + ": " +
                  error_text(error.code()));
  wait_prompt(devices.screen, devices.keyboard);
}

Next leave_for_good(Devices& devices, ShellState& state) {
  write_or_skip([&] { devices.dos.chdir(state.program_dir); });
  // Without KP.DOS the batch loop would only start the shell again: the user is told why
  // the shell stays, and gets the menu back.
  try {
    write_marker(devices.dos, state.program_dir, kKpDos);
  } catch (const DosError& e) {
    show_exit_failure(devices, state, e);
    return Next::WarmRestart;
  }
  write_or_skip([&] { write_kp_dat(devices.dos, state.program_dir, 0); });
  devices.screen.color(15, 0);
  devices.graphics.ensure_text_mode();
  devices.screen.cls();
  write_or_skip([&] { write_kp1_dat(devices.dos, 0); });
  // The prompt is cosmetic: an interpreter that cannot be started keeps nobody in.
  write_or_skip([&] { devices.programs.run(kRestorePromptCommand); });
  devices.screen.color(15, 0);
  devices.screen.cls();
  devices.screen.flush();
  return Next::End;
}

Next saver_restart(Devices& devices, ShellState& state) {
  const std::string& dir = state.program_dir;
  const std::string hak = dos_file_in(dir, kKpHak);
  write_or_skip([&] {
    if (devices.dos.exists(hak)) devices.dos.kill(hak);
  });
  write_or_skip([&] {
    Setup3Dat stack = read_setup3_dat(devices.dos, dir);
    stack.depth = 0;
    write_setup3_dat(devices.dos, dir, stack);
  });
  state.group_depth = 0;
  write_or_skip([&] {
    Setup7Dat setup7;
    setup7.user_group = state.user_group_file;
    setup7.in_subgroup = 0;
    write_setup7_dat(devices.dos, dir, setup7);
  });
  write_or_skip([&] { write_kp_dat(devices.dos, dir, 0); });
  return Next::ColdStart;
}

}  // namespace kp
