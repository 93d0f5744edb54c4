// The sub-menus of the configuration screen: CONFIG-OPTIONS (key bar, function-key box,
// saver and alarm, saver time-out, the companion's directory, date format, layout, main
// menu clock), CONFIG-BOOT (reboot program, boot drive) and CONFIG-MAIN (a new main
// group, another one, its title).
#include <algorithm>

#include "config/config_session.h"
#include "data/file_commit.h"
#include "data/menu_group.h"
#include "data/record_codec.h"
#include "data/settings.h"
#include "platform/core/dos_path.h"
#include "platform/dos/dos.h"
#include "platform/terminal/keyboard.h"
#include "platform/video/screen.h"
#include "ui/draw.h"
#include "ui/message.h"
#include "ui/screen_env.h"

namespace kp {

namespace {

// Runs three menu bars and turns the index of the chosen entry into a change of a setup record or
// of a main group file. Records with several settings are read, altered in memory and written
// back, so their other fields survive. A menu method that returns a ConfigMenu names the menu to
// show next, while a cancelled question in CONFIG-OPTIONS stays inside that menu's loop. In
// CONFIG-MAIN a newly named group and a picked one both end in make_main_group, which stores the
// name in two records.
constexpr MenuBarEntry kOptionEntries[] = {
    {"Keys", "Toggle Keys Display ENABLED / ? Hotkey       "},
    {"Fbox", "Toggle Function Key Box ENABLED / DISABLED   "},
    {"cS", "Select Standard Clock Screen Saver           "},
    {"cL", "Select Multi-Colored Clock Screen Saver      "},
    {"cK", "Select Multi-Colored Slinkies Screen Saver   "},
    {"Alarm", "Toggle Alarm ON/OFF (Clock Screen Saver ONLY)"},
    {"aTime", "Set Alarm Time                               "},
    {"timeOut", "Set Screen Saver Timeout (0-99 min)          "},
    {"kpWin", "Specify Location of KIVO PANE for Windows    "},
    {"Dopt", "Date toggle MM-DD-YY <--> DD-MM-YY          "},
    {"Mopt", "Toggle Main Menu orientation (L/R-justified)"},
    {"Copt", "Toggle Main Menu Clock ON/OFF               "},
    {"eXit", "Return to Config Menu                       "},
};
// The values are positions in kOptionEntries, so both lists must change together. The eXit entry,
// position 12, has no name here and falls to the default case of options_menu.
enum OptionEntry {
  kKeys,
  kFbox,
  kStandardClock,
  kColouredClock,
  kSlinkies,
  kAlarm,
  kAlarmTime,
  kTimeout,
  kCompanion,
  kDateFormat,
  kLayout,
  kClock,
};

// boot_menu compares the choice with the bare positions 0, 1 and 2, so reordering these entries
// changes what they do. Position 3, eXit, matches no branch and nothing is written.
constexpr MenuBarEntry kBootEntries[] = {
    {"Manual", "Select Manual (CTRL+ALT+DEL) Reboot        "},
    {"Auto", "Select Auto Reboot, with ext reboot pgm    "},
    {"Drive", "Select Drive to copy boot files to (A or C)"},
    {"eXit", "Return to Config Menu                      "},
};

// The cases 0, 1 and 2 in main_menu are positions in this table; eXit takes the default case.
constexpr MenuBarEntry kMainEntries[] = {
    {"New", "Create New MAIN Menu Group           "},
    {"Change", "Change MAIN Menu Group               "},
    {"Title", "Modify MAIN Menu Group Title         "},
    {"eXit", "Return to Config Menu               "},
};

constexpr int kNoticeRow = 5;
constexpr int kNoticeCol = 3;
// Eight characters of name, the dot and three of extension.
constexpr std::size_t kRebootWidth = 12;
constexpr std::size_t kCompanionWidth = 30;
constexpr char kNewGroupTitle[] = "Kivo Pane Main Menu";

// Any value other than 0 becomes 0, so a stray 5 in a file is switched off first and reaches 1
// only at the next toggle.
std::int16_t flipped(std::int16_t value) {
  return value == 0 ? 1 : 0;
}

}  // namespace

// Builds the whole group in memory and hands it to commit_file in one piece. It doesn't ask
// whether the file exists; new_main_group checks that before it calls.
void create_main_group_file(Dos& dos, std::string_view program_dir, std::string_view file,
                            std::string_view password) {
  // The bytes the record writes would give, one record after another.
  RecordBytes group(MenuRecord::kBytes, {});
  MenuRecord header = blank_menu_record();
  header.description = kNewGroupTitle;
  header.count = 1;
  header.password = std::string(password);
  group.write(1, encode_menu_record(header));
  const std::string empty = encode_menu_record(blank_menu_record());
  // Record 1 is the header, so the blank records start at 2. The bound is inclusive:
  // kMaxGroupItems is the highest record number, with the header counted in.
  for (int record = 2; record <= kMaxGroupItems; ++record) group.write(record, empty);
  commit_file(dos, program_dir, file, group.bytes());
}

// Turns the typed name into a file name, or gives nullopt when DOS couldn't use it as a file. An
// empty answer or "0" gives "KP.CFG", "games " gives "GAMES.CFG", and "longnamehere" is cut to
// eight characters and gives "LONGNAME.CFG".
std::optional<std::string> main_group_name_from(std::string_view answer) {
  std::string name =
      answer.empty() || answer == "0"
          ? std::string("KP")
          : dos_upper(trim_right(answer.substr(0, std::min<std::size_t>(8, answer.size()))));
  const std::string file = name + ".CFG";
  // A device name stays a device under DOS whatever its extension: "CON.CFG" would reach the
  // console, not a file.
  if (!is_valid_83(file) || dos_device(file) != DosDevice::None) return std::nullopt;
  return file;
}

// --- CONFIG-OPTIONS --------------------------------------------------------------------------

ConfigMenu ConfigSession::options_menu() {
  Setup6Dat setup6 = read_setup6_dat(dos_, dir_);
  Setup8Dat setup8 = read_setup8_dat(dos_, dir_);
  MenuBar bar = make_bar("CONFIG-OPTIONS", kOptionEntries);
  while (true) {
    const int choice = run_bar(bar);
    switch (choice) {
      case kKeys:
        setup6.key_bar = flipped(setup6.key_bar);
        write_setup6_dat(dos_, dir_, setup6);
        // env_ holds its own copy of this setting, which has to follow the record just written.
        env_.key_bar = setup6.key_bar == 1 ? 1 : 0;
        return ConfigMenu::Options;
      case kFbox:
        setup6.key_box = flipped(setup6.key_box);
        write_setup6_dat(dos_, dir_, setup6);
        return ConfigMenu::Options;
      case kStandardClock:
      case kColouredClock:
      case kSlinkies:
      case kAlarm:
        // The other values as they stand now, not as they stood when the menu opened.
        setup8 = read_setup8_dat(dos_, dir_);
        if (choice == kStandardClock) {
          // Kind 0 is a clock, and clock_style then tells which: 1 the standard one, 0 the
          // multi-coloured one.
          setup8.saver_kind = 0;
          setup8.clock_style = 1;
        } else if (choice == kColouredClock) {
          setup8.saver_kind = 0;
          setup8.clock_style = 0;
        } else if (choice == kSlinkies) {
          // clock_style keeps its value, since it has no say while the kind is above 0.
          setup8.saver_kind = 1;
        } else {
          setup8.alarm_on = flipped(setup8.alarm_on);
        }
        write_setup8_dat(dos_, dir_, setup8);
        return ConfigMenu::Options;
      case kAlarmTime:
        // The ask_ methods return false when nothing was stored. The switch is then left by break,
        // and the loop clears the prompt and runs the same bar again.
        if (ask_alarm_time()) return ConfigMenu::Options;
        break;
      case kTimeout:
        if (ask_saver_timeout()) return ConfigMenu::Options;
        break;
      case kCompanion:
        if (ask_companion_dir()) return ConfigMenu::Options;
        break;
      case kDateFormat:
      case kLayout:
      case kClock:
        // The three toggles must stay next to each other and in this order: positions 9, 10 and 11
        // become 0, 1 and 2, the indexes toggle_extopt uses.
        toggle_extopt(choice - kDateFormat);
        return ConfigMenu::Options;
      default:
        return ConfigMenu::Config;
    }
    // A cancelled question: the menu again, without a redraw.
    clear_prompt_area();
  }
}

// Asks for hour, minute and half of the day, and stores them as one number, hour x 100 + minute on
// a 24-hour clock. A bad hour or minute returns false before the record is read, so the old alarm
// time stays.
bool ConfigSession::ask_alarm_time() {
  const NumberAnswer hour = ask_number_answer("Set Alarm Time", "Enter Hour (1-12): ");
  if (hour.kind != NumberAnswer::Kind::Number || hour.value < 1 || hour.value > 12) return false;
  const NumberAnswer minute = ask_number_answer("Set Alarm Time", "Enter Minute (0-59): ");
  if (minute.kind != NumberAnswer::Kind::Number || minute.value < 0 || minute.value > 59)
    return false;
  const std::string half =
      dos_upper(trim_blanks(ask("Set Alarm Time", "Enter AM/PM (A or P): ", 10)));
  // An answer other than P, the empty one included, means the morning.
  const bool pm = half == "P";
  // Hour 12 is noon with P and the hour after midnight with A, as a 24-hour clock reads them.
  const int hour24 = hour.value % 12 + (pm ? 12 : 0);
  // 7, 5 and P give 19 * 100 + 5 = 1905; 12, 30 and A give 0 * 100 + 30 = 30.
  const int time = hour24 * 100 + minute.value;
  Setup8Dat setup8 = read_setup8_dat(dos_, dir_);
  // 12:00 AM works out as 0, but a stored 0 is shown as "N/A" by alarm_text. Midnight therefore
  // has a value of its own; 12:01 AM is stored as plain 1.
  setup8.alarm_time = static_cast<std::int16_t>(time == 0 ? kAlarmAtMidnight : time);
  write_setup8_dat(dos_, dir_, setup8);
  return true;
}

bool ConfigSession::ask_saver_timeout() {
  const NumberAnswer answer =
      ask_number_answer("Enter Screen Saver Timeout (0-99 minutes)", "Time (0 to disable)===> ");
  if (answer.kind != NumberAnswer::Kind::Number) return false;
  // A number out of range is not refused but becomes one minute: 120 gives 1. An entered 0 stays 0
  // and disables the saver.
  const int minutes = answer.value < 0 || answer.value > 99 ? 1 : answer.value;
  Setup1Dat setup1 = read_setup1_dat(dos_, dir_);
  setup1.saver_timeout_min = static_cast<std::int16_t>(minutes);
  write_setup1_dat(dos_, dir_, setup1);
  return true;
}

bool ConfigSession::ask_companion_dir() {
  const std::string answer =
      trim_right(ask("Enter FULL PATH Where KIVO PANE for Windows is Located:",
                     "(e.g. D:\\KIVOWIN): ", static_cast<int>(kCompanionWidth)));
  // A blank answer counts as cancelled and keeps the stored directory. Otherwise the path is
  // stored as typed, less its trailing blanks, with no check that it exists.
  if (answer.empty()) return false;
  write_setup9_dat(dos_, dir_, Setup9Dat{answer});
  return true;
}

// Flips one of three settings, then shows the new state until Enter is pressed. The parameter must
// be 0, 1 or 2, as it indexes the array below unchecked.
void ConfigSession::toggle_extopt(int which) {
  ExtOptsDat ext = read_extopts_dat(dos_, dir_);
  std::int16_t* values[] = {&ext.date_format, &ext.mirrored, &ext.clock_hidden};
  // A reference into ext, so the new value is part of what write_extopts_dat stores.
  std::int16_t& value = *values[which];
  // 0 becomes 1; 1 and anything above it become 0.
  value = static_cast<std::int16_t>(value + 1 > 1 ? 0 : value + 1);
  write_extopts_dat(dos_, dir_, ext);
  // The text tells the value after the flip. The third setting is clock_hidden, so there 0 reads
  // as "ON".
  std::string status;
  if (which == 0)
    status = std::string("Current Date Format: ") + (value == 0 ? "MM-DD-YY" : "DD-MM-YY");
  else if (which == 1)
    status = std::string("Current Main Menu Status: ") +
             (value == 0 ? "LEFT-Justified" : "RIGHT-Justified");
  else
    status = std::string("Current Main Menu Clock Status: ") + (value == 0 ? "ON" : "OFF");
  clear_prompt_area();
  put_text(screen_, 2, 3, status, attr(Entry::Text));
  screen_.color(palette_.resolve(Entry::Text), palette_.background());
  put_prompt(screen_, 3, 3, "Press Enter to Continue", attr(Entry::Text));
  wait_for_enter(keyboard_);
}

// --- CONFIG-BOOT -----------------------------------------------------------------------------

void ConfigSession::boot_menu() {
  MenuBar bar = make_bar("CONFIG-BOOT", kBootEntries);
  const int choice = run_bar(bar);
  // Manual and Auto share the write below. For Manual the program stays empty, and the status
  // panel reads an empty name as a manual reboot. For Auto up to 20 characters can be typed, of
  // which 12 are kept.
  if (choice == 0 || choice == 1) {
    std::string program;
    if (choice == 1) {
      const std::string answer = ask("Enter External Reboot Program (e.g. reboot.exe)",
                                     "Program Name (12 characters MAX, including extension): ",
                                     static_cast<int>(kRebootWidth) + 8);
      // Blank, or beginning with a space, both mean a manual reboot and are kept as typed.
      program = answer.empty() || answer[0] == ' '
                    ? answer
                    : dos_upper(trim_right(answer.substr(0, kRebootWidth)));
    }
    Setup1Dat setup1 = read_setup1_dat(dos_, dir_);
    setup1.reboot_program = program;
    write_setup1_dat(dos_, dir_, setup1);
  } else if (choice == 2) {
    const std::string drive =
        dos_upper(ask("Enter Drive to copy boot files to (A or C)", "Drive Letter: ", 10));
    // The whole answer must be the letter: "c" is accepted as "C", while "C:" leaves the stored
    // drive as it was.
    if (drive == "A" || drive == "C") {
      Setup2Dat setup2 = read_setup2_dat(dos_, dir_);
      setup2.boot_drive = drive;
      write_setup2_dat(dos_, dir_, setup2);
    }
  }
}

// --- CONFIG-MAIN -----------------------------------------------------------------------------

ConfigMenu ConfigSession::main_menu() {
  MenuBar bar = make_bar("CONFIG-MAIN", kMainEntries);
  switch (run_bar(bar)) {
    case 0:
      return new_main_group();
    case 1: {
      // A picker supplied in inputs_ takes precedence over the built-in file picker.
      const PickResult picked = inputs_.pick_main_group
                                    ? inputs_.pick_main_group(env_)
                                    : pick_file(env_, PickerKind::MainGroup, PickerFrame::Block);
      if (!picked.chosen) return ConfigMenu::Config;
      const std::string file = dos_upper(trim_right(picked.name));
      // The name is tested before it is stored, so that the settings name a group file present in
      // the program directory. The upper-casing above matters here, because ends_with compares
      // case exactly.
      if (!is_valid_83(file) || !file.ends_with(".CFG") || dos_device(file) != DosDevice::None ||
          !dos_.exists(dos_file_in(dir_, file)))
        return ConfigMenu::Config;
      return make_main_group(file);
    }
    case 2:
      set_main_title();
      return ConfigMenu::Config;
    default:
      return ConfigMenu::Config;
  }
}

ConfigMenu ConfigSession::new_main_group() {
  std::optional<std::string> file;
  // The question repeats until the name is usable. Plain Enter also ends it, since an empty answer
  // stands for KP.CFG.
  while (!file) {
    const std::string answer =
        ask("Enter MAIN Menu File Name", "(8 LETTERS <A thru Z ONLY> MAX, 0=default)===> ", 20);
    file = main_group_name_from(answer);
    if (!file) notice(kNoticeRow, kNoticeCol, kBadGroupNameText);
  }
  clear_notice(kNoticeRow, kNoticeCol);
  // An existing file is taken over with its contents; only a missing one goes on to be created.
  if (dos_.exists(dos_file_in(dir_, *file))) return make_main_group(*file);
  clear_prompt_area();
  put_text(screen_, 2, 3, "MAIN Menu Group File " + *file + " Does Not Exist", attr(Entry::Text));
  const Ink ink{palette_.resolve(Entry::Text), palette_.background()};
  const bool create = ask_yes_no(screen_, keyboard_,
                                 Question{.row = 3,
                                          .col = 3,
                                          .text = "Do You Wish To Create? (y or n) ",
                                          .text_ink = ink,
                                          .answer_ink = ink,
                                          .max_len = 10});
  if (!create) return ConfigMenu::Config;
  // The new group inherits the password of the current main group. The file is made before
  // make_main_group runs, so the settings don't name a group that isn't there yet.
  create_main_group_file(dos_, dir_, *file, settings_.main_header.password);
  return make_main_group(*file);
}

// Stores the group as the main one in setup2 and as the current one in setup1, so the two agree
// afterwards. The caller is sent to ConfigMenu::Main.
ConfigMenu ConfigSession::make_main_group(const std::string& file) {
  Setup2Dat setup2 = read_setup2_dat(dos_, dir_);
  setup2.main_group = file;
  write_setup2_dat(dos_, dir_, setup2);
  Setup1Dat setup1 = read_setup1_dat(dos_, dir_);
  setup1.current_group = file;
  write_setup1_dat(dos_, dir_, setup1);
  return ConfigMenu::Main;
}

void ConfigSession::set_main_title() {
  const std::string& file = settings_.main_group_file;
  if (!dos_.exists(dos_file_in(dir_, file))) {
    notice(kNoticeRow, kNoticeCol, "MAIN Menu Group File " + file + " Does Not Exist");
    return;
  }
  GroupFile group(dos_, dir_, file);
  // The full header is read first and only its description replaced, which keeps the group's count
  // and password.
  MenuRecord header = group.read_record(1);
  const std::string title = trim_right(ask("Modify MAIN Menu Title", "Enter NEW MAIN Menu Title: ",
                                           static_cast<int>(MenuRecord::kDescriptionWidth)));
  // A blank answer keeps the old title.
  if (title.empty()) return;
  header.description = title;
  group.write_record(1, header);
}

}  // namespace kp
