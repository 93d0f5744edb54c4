// The dispatch of a menu choice, as far as the exit line goes, and the ways out of the
// shell.
#include "shell/dispatch.h"

#include <algorithm>

#include "data/record_codec.h"
#include "data/settings.h"
#include "platform/dos.h"
#include "platform/graphics.h"
#include "platform/screen.h"
#include "shell/shell_log.h"
#include "shell/shell_state.h"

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

void text_mode(ShellDevices& devices) {
  if (devices.graphics.in_graphics()) devices.graphics.set_mode(0);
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
  if (state.access_level > 3 && line == plain_exit) line = layout(kExitToSaverText, 8);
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

Next dispatch(ShellDevices& devices, ShellState& state, const MenuChoice& choice) {
  Dos& dos = devices.dos;
  // The companion hand-off is not built yet: the request is dropped.
  state.link = false;
  write_or_skip([&] { write_kp_dat(dos, state.program_dir, 1); });
  if (choice.action < 0 && state.saver_timeout_min > 0) {
    log_event(dos, state.program_dir, kSaverTimeoutEntry);
    return saver_restart(devices, state);
  }
  const int line = choice.action == kExitLine ? kExitLine : choice.line;
  if (line == kExitLine && is_previous_menu_line(state.exit_line)) return previous_menu(dos, state);
  if (line != kExitLine || !is_exit_line(state.exit_line)) {
    // Items and sub-groups are not carried out yet.
    return Next::WarmRestart;
  }
  // The exit line writes its entry unless it was chosen by its position (Esc or the
  // first line of the page), and never for the levels that go to the saver instead.
  bool exit_logged = false;
  if (choice.action != kExitLine && state.access_level <= 3 &&
      state.exit_line.compare(3, 4, "EXIT") == 0) {
    log_event(dos, state.program_dir, exit_entry(state));
    exit_logged = true;
  }
  // Line A has no pause: no kp.hak is left for the next start.
  const std::string hak = dos_file_in(state.program_dir, kKpHak);
  write_or_skip([&] {
    if (dos.exists(hak)) dos.kill(hak);
  });
  return leave(devices, state, exit_logged);
}

bool is_previous_menu_line(std::string_view line) {
  return line.substr(0, 7) == "A> Prev" || ends_with(trim_right(line), "verP <A");
}

std::string pop_group_stack(Dos& dos, const ShellState& state) {
  Setup3Dat stack = read_setup3_dat(dos, state.program_dir);
  const int names = static_cast<int>(Setup3Dat::kStackWidth) / Setup3Dat::kNameWidth;
  const int depth = std::clamp<int>(stack.depth, 0, names);
  const std::string top = depth >= 1 ? stack.top_group : std::string{};
  const std::string result = starts_with_letter(top) ? top : state.main_group_file;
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

Next leave(ShellDevices& devices, ShellState& state, bool exit_logged) {
  state.skip_logon = true;
  if (state.access_level > 3) {
    log_event(devices.dos, state.program_dir, exit_entry(state));
    return saver_restart(devices, state);
  }
  if (state.logon_again) return Next::WarmRestart;
  // Every orderly end leaves an entry ending in EXIT, so the next log-on does not report
  // an improper exit.
  if (!exit_logged) log_event(devices.dos, state.program_dir, exit_entry(state));
  return leave_for_good(devices, state);
}

Next leave_for_good(ShellDevices& devices, ShellState& state) {
  Dos& dos = devices.dos;
  Screen& screen = devices.screen;
  write_or_skip([&] { dos.chdir(state.program_dir); });
  // Without KP.DOS the batch loop would start the shell again: a failure here is not
  // skipped, and the shell goes on through its error handling.
  write_marker(dos, state.program_dir, kKpDos);
  write_or_skip([&] { write_kp_dat(dos, state.program_dir, 0); });
  screen.color(15, 0);
  text_mode(devices);
  screen.cls();
  write_or_skip([&] { write_kp1_dat(dos, 0); });
  // The prompt is cosmetic: an interpreter that cannot be started keeps nobody in.
  write_or_skip([&] { dos.run(kExitPromptCommand); });
  screen.color(15, 0);
  screen.cls();
  screen.flush();
  return Next::End;
}

Next saver_restart(ShellDevices& devices, ShellState& state) {
  Dos& dos = devices.dos;
  const std::string& dir = state.program_dir;
  const std::string hak = dos_file_in(dir, kKpHak);
  write_or_skip([&] {
    if (dos.exists(hak)) dos.kill(hak);
  });
  write_or_skip([&] {
    Setup3Dat stack = read_setup3_dat(dos, dir);
    stack.depth = 0;
    write_setup3_dat(dos, dir, stack);
  });
  state.group_depth = 0;
  write_or_skip([&] {
    Setup7Dat setup7;
    setup7.user_group = state.user_group_file;
    setup7.in_subgroup = 0;
    write_setup7_dat(dos, dir, setup7);
  });
  write_or_skip([&] { write_kp_dat(dos, dir, 0); });
  return Next::ColdStart;
}

}  // namespace kp
