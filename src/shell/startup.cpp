// The cold start, the warm restart and the global error handler's table.
#include "shell/startup.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "data/file_commit.h"
#include "data/menu_group.h"
#include "data/record_codec.h"
#include "data/settings.h"
#include "data/tolerant.h"
#include "data/user_file.h"
#include "log/activity_log.h"
#include "platform/dos/dos.h"
#include "platform/dos/program_starter.h"
#include "platform/peripherals/mouse.h"
#include "platform/terminal/keyboard.h"
#include "platform/video/graphics.h"
#include "platform/video/screen.h"
#include "shell/dispatch.h"
#include "shell/hotkeys.h"
#include "shell/link_file.h"
#include "shell/logon.h"
#include "shell/main_menu.h"
#include "shell/shell_log.h"
#include "ui/draw.h"
#include "ui/hotkey_scope.h"
#include "ui/message.h"
#include "ui/palette.h"

namespace kp {

namespace {

constexpr char kInstaller[] = "install.exe";
constexpr char kKpBat[] = "KP.BAT";
constexpr char kAutoexecBat[] = "AUTOEXEC.BAT";
constexpr int kScreenIntactRow = 25;
constexpr int kScreenIntactCol = 8;

// The current drive and directory, as "C:\KIVOPANE".
std::string current_place(Dos& dos) {
  return std::string(1, dos.current_drive()) + ":" + dos.current_dir();
}

// The record of user number n, when n names one of the user records 2 to N; nullopt
// for any other number and for a record that cannot be read (it reads as blank).
std::optional<UserRecord> read_logged_on_user(Dos& dos, std::string_view dir, std::int64_t n) {
  if (n < 2) return std::nullopt;
  try {
    auto file = dos.open(dos_file_in(dir, kUserDat), OpenMode::Random,
                         static_cast<int>(UserRecord::kBytes));
    const std::int64_t count = decode_user_record(file->read_record(1)).record_count;
    if (n > count) return std::nullopt;
    return decode_user_record(file->read_record(n));
  } catch (const DosError& e) {
    if (resume_point(Site::ReadUserRecord, e.code()) != Resume::BlankRecord) throw;
    return std::nullopt;
  }
}

}  // namespace

Resume resume_point(Site site, ErrorCode code) {
  switch (site) {
    case Site::OpenLinkFile:
      return Resume::AfterLinkTakeOver;
    case Site::OpenAutoexec:
      return Resume::EmptyEnvironment;
    case Site::ReadGroupRecord:
    case Site::ReadUserRecord:
      return Resume::BlankRecord;
    default:
      break;
  }
  if (code == ErrorCode::DeviceIoError) return Resume::PrinterRecovery;
  switch (site) {
    case Site::StartChosenProgram:
      return Resume::ProgramNotFound;
    case Site::EnterItemDirectory:
      return Resume::DirectoryNotFound;
    default:
      return Resume::WarmRestart;
  }
}

Next recover(Devices& devices, ShellState& state, Resume resume) {
  switch (resume) {
    case Resume::ProgramNotFound:
    case Resume::DirectoryNotFound: {
      const bool directory = resume == Resume::DirectoryNotFound;
      show_message(
          devices.screen, devices.keyboard, kProgramNotFoundText, 12, 31,
          directory ? Ink{kErrorHotColour, kErrorColour} : Ink{kErrorColour, state.background});
      if (directory) {
        write_or_skip([&] {
          if (starts_with_letter(state.program_dir))
            devices.dos.set_current_drive(state.program_dir[0]);
        });
        write_or_skip([&] { devices.dos.chdir(state.program_dir); });
      }
      return Next::WarmRestart;
    }
    case Resume::PrinterRecovery:  // no printing in progress got it
    default:
      return Next::WarmRestart;
  }
}

Shell::Shell(Devices devices, Logon& logon, MainMenu& menu)
    : devices_(devices), logon_(logon), menu_(menu) {}

int Shell::run() {
  // What the cold start left to finish is done however the shell ends.
  struct FinishStart {
    Shell& shell;
    ~FinishStart() {
      try {
        shell.finish_start();
      } catch (...) {
      }
    }
  } finish_at_end{*this};
  Next next = Next::ColdStart;
  int failed_starts = 0;
  while (next != Next::End) {
    try {
      next = next == Next::ColdStart ? cold_start() : warm_restart();
      failed_starts = 0;
    } catch (const HotkeyJump& jump) {
      finish_start();
      next = next_after(jump);
    } catch (const SiteError& error) {
      finish_start();  // before whatever the recovery logs or writes
      next = recover(devices_, state_, resume_point(error.site(), error.code()));
    } catch (const DosError& error) {
      finish_start();
      if (!menu_reached_ && ++failed_starts >= kMaxFailedStarts) {
        give_up(error);
        return 1;
      }
      next = recover(devices_, state_, resume_point(Site::Anywhere, error.code()));
    }
  }
  return 0;
}

Next Shell::give_up(const DosError& error) {
  devices_.screen.color(15, 0);
  devices_.screen.cls();
  devices_.screen.locate(12, 1);
  devices_.screen.print(std::string("Kivo Pane cannot start: ") + error.what());
  wait_prompt(devices_.screen, devices_.keyboard);
  // The batch loop ends only on KP.DOS; without it the shell would be started again.
  write_or_skip([&] { leave_for_good(devices_, state_); });
  return Next::End;
}

Next Shell::cold_start() {
  menu_reached_ = false;
  cold_files_.reset();
  ColdStartFiles kept;
  // Installed only where the installer left the batch loop: elsewhere the installer
  // runs in the shell's place.
  if (!devices_.dos.exists(kKpBat)) {
    devices_.screen.flush();
    devices_.mouse.release();
    devices_.programs.exec(kInstaller);
  }
  // Where the shell lives: setup2.dat of the current directory.
  kept.setup2_dir = current_place(devices_.dos);
  start_dir_ = kept.setup2_dir;
  kept.setup2 = read_or_blank([&] { return read_setup2_dat(devices_.dos); });
  const ProgramLocation loc = program_location(kept.setup2);
  state_.program_dir = loc.program_dir;
  state_.main_group_file = loc.main_group_file;
  state_.boot_drive = loc.boot_drive;
  const std::string& dir = state_.program_dir;
  // kp.hak: the previous program asked for a pause; the prompt goes over what it left.
  // Only a return from something the shell launched has such a program: a marker found
  // at a boot (a reset after a paused item) is stale and goes.
  try {
    kept.kp_dat = read_kp_dat(devices_.dos, dir);
  } catch (const DosError&) {
    // Unreadable: taken as 0 here, and read again by the warm restart.
  }
  const bool returning = kept.kp_dat.value_or(0) == 1;
  // What is then known of the marker saves the menu's choice looking for it again.
  const std::string hak = dos_file_in(dir, kKpHak);
  try {
    kept.pause_marker = devices_.dos.exists(hak);
  } catch (const DosError&) {
    // Not known: the choice looks again.
  }
  if (kept.pause_marker.value_or(false)) {
    if (returning) {
      devices_.screen.color(15, 0);
      wait_prompt(devices_.screen, devices_.keyboard, 25);
    } else if (write_or_skip([&] { devices_.dos.kill(hak); })) {
      kept.pause_marker = false;
    } else {
      kept.pause_marker.reset();
    }
  }
  // The mouse driver reset, a clear screen, and the driver-present flag into setup.dat.
  state_.mouse_present = devices_.mouse.reset();
  devices_.screen.cls();
  bool mouse_switched_off = false;
  try {
    // One handle reads the whole record and writes it back only where the flag changed
    // it (or the file is short of a whole record); most starts change nothing.
    const auto file = devices_.dos.open(dos_file_in(dir, kSetupDat), OpenMode::Random,
                                        static_cast<int>(SetupDat::kWriteBytes));
    const std::string stored = file->read_record(1);
    SetupDat setup = decode_setup_dat(stored);
    // The driver-present flag replaces the setting, except that a user's "switched
    // off" stays while there is a driver to switch off.
    if (!state_.mouse_present)
      setup.mouse = 0;
    else if (setup.mouse != 2)
      setup.mouse = 1;
    mouse_switched_off = setup.mouse == 2;
    const std::string bytes = encode_setup_dat(setup);
    const bool unchanged =
        bytes == stored && file->length() >= static_cast<std::int64_t>(SetupDat::kWriteBytes);
    // Kept as reading the file back would give it.
    if (unchanged || write_or_skip([&] { file->write_record(1, bytes); }))
      kept.setup = decode_setup_dat(bytes);
  } catch (const DosError&) {
    // An unreadable setup.dat is not written back: its colours would be lost.
  }
  if (state_.mouse_present) devices_.mouse.hide();
  // Switched off by the user: reporting goes off too, so the terminal's own text
  // selection works while the shell runs.
  if (mouse_switched_off) devices_.mouse.release();
  enter_program_dir();
  // What an interrupted change or an earlier exit left, and the return in the activity
  // log, once the menu is shown (finish_start).
  left_to_finish_ = StartLeftovers{dir, returning};
  kept.program_dir = dir;
  cold_files_ = std::move(kept);
  return Next::WarmRestart;
}

void Shell::finish_start() {
  if (!left_to_finish_) return;
  const StartLeftovers left = std::move(*left_to_finish_);
  left_to_finish_.reset();
  const std::string& dir = left.program_dir;
  Dos& dos = devices_.dos;
  // What a change of a file killed on the way left (the copy on its way, the temporary
  // files) goes; the files themselves are each whole, old or new. TMP.CFG stays when a
  // setting names it as a group.
  remove_interrupted_commits(dos, dir, [&] {
    return std::vector<std::string>{
        state_.main_group_file,
        read_or_blank([&] { return read_setup1_dat(dos, dir); }).current_group,
        read_or_blank([&] { return read_setup7_dat(dos, dir); }).user_group};
  });
  // The batch loop ends on KP.DOS: none may be left from an earlier exit.
  write_or_skip([&] {
    const std::string marker = dos_file_in(dir, kKpDos);
    if (dos.exists(marker)) dos.kill(marker);
  });
  // Back from something the shell launched: the activity log says so.
  if (left.log_return) log_event(dos, dir, kReturnEntry);
}

Setup2Dat Shell::read_setup2() {
  Dos& dos = devices_.dos;
  const std::string& dir = state_.program_dir;
  if (!dir.empty()) {
    try {
      if (auto there = read_setup2_dat_if_there(dos, dir)) return *there;
    } catch (const DosError&) {
      return Setup2Dat{};  // there, but unreadable: read as missing
    }
  }
  return read_or_blank([&] { return read_setup2_dat(dos, start_dir_); });
}

void Shell::enter_program_dir() {
  // A program directory that cannot be entered leaves the current one; every file of the
  // shell is named with the program directory, so nothing is written elsewhere. Its drive
  // becomes the current drive too: a hand-over that failed leaves the program's drive
  // current, and the files of the current directory (kp1.dat) are the program
  // directory's.
  // Already there (the batch loop changes to it before every start): nothing to do.
  const std::string& dir = state_.program_dir;
  if (read_or_blank([&] { return current_place(devices_.dos); }) == dir) return;
  if (dir.size() >= 2 && dir[1] == ':' && starts_with_letter(dir))
    write_or_skip([&] { devices_.dos.set_current_drive(dir[0]); });
  write_or_skip([&] { devices_.dos.chdir(dir); });
}

Next Shell::warm_restart() {
  ShellState& s = state_;
  // The version and date texts; the in-memory group stack starts empty.
  s.version_text = kVersionText;
  s.date_text = kDateText;
  s.group_depth = 0;
  setup7_written_.reset();
  // What the cold start just before kept.
  std::optional<ColdStartFiles> cold;
  cold.swap(cold_files_);
  // setup2.dat again (the cold start's reading while the current directory is the one it
  // read it in), of the program directory (read_setup2). A program directory that is no
  // drive path falls back to C:\KIVOPANE on drive C.
  const ProgramLocation loc = program_location(
      cold && cold->setup2_dir == current_place(devices_.dos) ? cold->setup2 : read_setup2());
  s.program_dir = loc.program_dir;
  s.main_group_file = loc.main_group_file;
  s.boot_drive = loc.boot_drive;
  if (loc.fallback) write_or_skip([&] { devices_.dos.set_current_drive(kDefaultBootDrive); });
  const std::string& dir = s.program_dir;
  // The rest the cold start kept is of its program directory.
  if (cold && cold->program_dir != dir) cold.reset();
  s.pause_marker = cold ? cold->pause_marker : std::nullopt;
  // kp.dat = 0 (the menu was showing) clears the skip-log-on flag. The returning flag
  // comes from the same kp.dat, read once: nothing writes it in between.
  enter_program_dir();
  const int returning = cold && cold->kp_dat
                            ? *cold->kp_dat
                            : read_or_blank([&] { return read_kp_dat(devices_.dos, dir); });
  if (returning == 0) s.skip_logon = false;
  // The key bar settings, the colours and video type, the user and group settings.
  const Setup6Dat setup6 = read_or_blank([&] { return read_setup6_dat(devices_.dos, dir); });
  s.key_bar = setup6.key_bar;
  s.key_box = setup6.key_box;
  apply_setup_dat(s, cold && cold->setup ? *cold->setup : read_or_blank([&] {
                    return read_setup_dat(devices_.dos, dir);
                  }));
  apply_setup1_dat(s, read_or_blank([&] { return read_setup1_dat(devices_.dos, dir); }));
  // No user group until the user is looked up; no link until one is taken over.
  s.user_group_file.clear();
  s.returning = returning;
  s.link = false;
  // (The program directory is entered above, and nothing since has left it.)
  // KPLINK.DAT from the companion program, then colour 15 on 0.
  take_over_link();
  devices_.screen.color(15, 0);
  // The log-on, unless the shell is returning or must skip it.
  run_logon();
  // The user record, the access level and the user identity.
  look_up_user();
  // A freshly logged-on user starts in the group setup7.dat names (as the log-on or the
  // user lookup just wrote it, when one of them did).
  if (s.returning == 0) {
    const Setup7Dat setup7 =
        setup7_written_ ? *setup7_written_
                        : read_or_blank([&] { return read_setup7_dat(devices_.dos, dir); });
    if (!trim(setup7.user_group).empty())
      s.current_group_file = upper_cp437(trim(setup7.user_group));
  }
  // From here on the shell counts as returning (in memory only).
  s.returning = 1;
  // The current group, or KP.CFG when its name is not a file of the shell.
  load_group();
  // The function keys the access level allows.
  s.function_keys = function_keys_for_level(s.access_level);
  bind_function_keys(s.function_keys);
  // Text mode, the background, and the screen kept when the main menu's key bar is
  // still on it (the character at row 25, column 8 is "A").
  s.skip_logon = false;
  devices_.graphics.ensure_text_mode();
  devices_.screen.color(Palette(s.colours, s.background).resolve(Entry::Normal), s.background);
  s.screen_intact_char = devices_.screen.char_at(kScreenIntactRow, kScreenIntactCol);
  if (s.screen_intact_char != 'A') devices_.screen.cls();
  // The outer frame, the layout options and the exit line.
  draw_frame();
  s.ext_opts = read_or_blank([&] { return read_extopts_dat(devices_.dos, dir); });
  s.exit_line = build_exit_line(s);
  // The environment text from the boot drive's AUTOEXEC.BAT.
  read_environment_text();
  menu_reached_ = true;
  // Once the menu is on the screen: what the cold start left to finish, then kp.dat = 0
  // (the menu is showing: a power cut from now on means a log-on at the next start).
  bool shown = false;
  const auto once_shown = [&] {
    shown = true;
    finish_start();
    write_or_skip([&] { write_kp_dat(devices_.dos, dir, 0); });
  };
  // The main menu, then what the choice leads to.
  const MenuChoice choice = menu_.run(devices_, s, once_shown);
  if (!shown) once_shown();
  return dispatch(devices_, s, choice);
}

void Shell::take_over_link() {
  try {
    if (const auto link = kp::take_over_link(devices_.dos, state_.program_dir)) {
      state_.link = true;
      state_.returning = 1;
      state_.access_level = link->access_level;
      state_.user_identity = link->user_identity;
    }
  } catch (const DosError& e) {
    if (resume_point(Site::OpenLinkFile, e.code()) != Resume::AfterLinkTakeOver) throw;
  }
}

void Shell::run_logon() {
  ShellState& s = state_;
  if (s.returning != 0 || s.skip_logon) return;
  // The log-on may run programs (the start picture, a saver): kp.hak is looked for again.
  s.pause_marker.reset();
  do {
    bind_function_keys(FunctionKeys{});
    s.logon_again = logon_.run(devices_, s, s.logon_switch);
    bind_function_keys(FunctionKeys{}.set());
  } while (s.logon_again);
  Setup7Dat setup7;
  setup7.user_group = s.main_group_file;
  write_setup7(setup7);
}

void Shell::write_setup7(const Setup7Dat& setup7) {
  setup7_written_.reset();
  if (write_or_skip([&] { write_setup7_dat(devices_.dos, state_.program_dir, setup7); }))
    setup7_written_ = decode_setup7_dat(encode_setup7_dat(setup7));
}

void Shell::look_up_user() {
  ShellState& s = state_;
  const std::string& dir = s.program_dir;
  if (s.link) return;
  s.access_level = kLevelExpert;
  s.user_identity = kUndefinedIdentity;
  const std::int64_t number = text_number(s.user_number_text);
  s.user_number = static_cast<int>(std::clamp<std::int64_t>(number, std::numeric_limits<int>::min(),
                                                            std::numeric_limits<int>::max()));
  std::optional<UserRecord> user;
  if (number >= 1) {
    user = read_logged_on_user(devices_.dos, dir, number);
    const std::string own_group = user ? user_group_file(*user) : std::string{};
    s.user_group_file = own_group.empty() ? s.main_group_file : own_group;
    Setup7Dat setup7 = setup7_written_
                           ? *setup7_written_
                           : read_or_blank([&] { return read_setup7_dat(devices_.dos, dir); });
    setup7.user_group = s.user_group_file;
    write_setup7(setup7);
    if (s.main_group_file != s.user_group_file && setup7.in_subgroup == 0) s.returning = 0;
    write_or_skip([&] { write_kp_dat(devices_.dos, dir, static_cast<std::int16_t>(s.returning)); });
  }
  int level = user ? user_access_level(*user) : 0;
  // A user whose record holds no access level gets the fewest rights, never all of them.
  if (user && !is_access_level(level)) level = kLevelRestricted;
  if (is_access_level(level)) {
    s.access_level = level;
    s.user_identity = user_identity_for(level, user->user_text);
  } else if (s.returning == 0) {
    log_event(devices_.dos, dir, kLogonEntry);
  }
}

void Shell::load_group() {
  ShellState& s = state_;
  s.group = MenuGroup{};
  s.current_group_file = group_file_or_default(s.current_group_file);
  try {
    s.group = GroupFile(devices_.dos, s.program_dir, s.current_group_file).load_group();
  } catch (const DosError& e) {
    if (resume_point(Site::ReadGroupRecord, e.code()) != Resume::BlankRecord) throw;
  }
}

void Shell::bind_function_keys(const FunctionKeys& keys) {
  for (int f = 1; f <= 12; ++f) {
    const int n = hotkey_of_function_key(f);
    if (keys.test(static_cast<std::size_t>(f - 1)))
      devices_.keyboard.enable_hotkey(n);
    else
      devices_.keyboard.disable_hotkey(n);
  }
}

void Shell::draw_frame() {
  draw_outer_frame(devices_.screen, Palette(state_.colours, state_.background));
}

void Shell::read_environment_text() {
  state_.environment_text.clear();
  const std::string path = std::string(1, state_.boot_drive) + ":\\" + kAutoexecBat;
  try {
    // A missing file is one of the failures that leave the text empty.
    auto file = devices_.dos.open(path, OpenMode::Input);
    if (file->eof()) return;  // empty
    state_.environment_text = environment_text_from(file->read_line());
  } catch (const DosError& e) {
    if (resume_point(Site::OpenAutoexec, e.code()) != Resume::EmptyEnvironment) throw;
    state_.environment_text.clear();
  }
}

}  // namespace kp
