// The configuration screen: entry and hardware test, the redraw, the CONFIG menu with its
// video, colour, printer, mouse, floppy, date and time actions, and CONFIG-USER.
#include "config/config_screen.h"

#include <algorithm>
#include <cstdio>

#include "config/config_clock.h"
#include "config/config_session.h"
#include "config/user_database.h"
#include "data/record_codec.h"
#include "data/settings.h"
#include "data/tolerant.h"
#include "log/activity_log.h"
#include "platform/core/dos_path.h"
#include "platform/dos/dos.h"
#include "platform/dos/program_starter.h"
#include "platform/peripherals/mouse.h"
#include "platform/terminal/keyboard.h"
#include "platform/video/graphics.h"
#include "platform/video/screen.h"
#include "ui/draw.h"
#include "ui/message.h"
#include "ui/screen_env.h"

namespace kp {

namespace {

constexpr MenuBarEntry kConfigEntries[] = {
    {"Video", "Select Computer Video Mode                  "},
    {"Color", "Select Alternate Color Set                  "},
    {"Print", "Select Printer Type                         "},
    {"Mouse", "Toggle Mouse ON/OFF                         "},
    {"Fdrv", "Toggle Default FLOPPY DRIVE (A or B)        "},
    {"Date", "Set Computer Date                           "},
    {"Time", "Set Computer Time                           "},
    {"User", "Access User Database                        "},
    {"maiN", "Create, Load, set Title for MAIN Menu Group "},
    {"Boot", "Select Boot Options                        "},
    {"Adv", "Kivo Pane Advanced Setup Options           "},
    {"eXit", "Return to Kivo Pane                        "},
};
enum ConfigEntry { kVideo, kColor, kPrint, kMouse, kFdrv, kDate, kTime, kUser, kMain, kBoot, kAdv };

constexpr MenuBarEntry kColourEntries[] = {
    {"Backgrnd", "Modify Background Color             "},
    {"Foregrnd", "Modify Foreground Colors            "},
    {"eXit", "Return to Config Menu               "},
};

constexpr MenuBarEntry kUserEntries[] = {
    {"User", "Access User Database          "},
    {"Status", "Password ON/OFF Status        "},
    {"eXit", "Return to Config Menu         "},
};

constexpr const char* kColourNames[] = {
    "Blue",       "Green",     "Cyan",          "Red",        "Magenta",
    "Brown",      "White",     "Gray",          "Light Blue", "Light Green",
    "Light Cyan", "Light Red", "Light Magenta", "Yellow",     "High Intensity White",
};

// The row of colour i on the colours screen, and of the background line.
constexpr int colour_row(int i) {
  return 6 + i;
}
constexpr int kBackgroundRow = 22;
constexpr int kColourNoticeRow = 23;
constexpr int kNoticeRow = 5;
constexpr int kNoticeCol = 3;

// A foreground colour answer: Enter alone, or the number the answer starts with as the
// shell reads numbers (an answer without digits is 0).
NumberAnswer colour_answer(std::string_view text) {
  if (trim_blanks(text).empty()) return {};
  return {NumberAnswer::Kind::Number, answer_number(text)};
}

std::string two_wide(int n) {
  char text[16];
  std::snprintf(text, sizeof text, "%2d", n);
  return text;
}

}  // namespace

NumberAnswer parse_number_answer(std::string_view text) {
  const std::string_view t = trim_blanks(text);
  if (t.empty()) return {};
  std::size_t i = 0;
  if (t[0] == '-' || t[0] == '+') i = 1;
  if (i == t.size()) return {NumberAnswer::Kind::NotANumber, 0};
  for (std::size_t j = i; j < t.size(); ++j)
    if (t[j] < '0' || t[j] > '9') return {NumberAnswer::Kind::NotANumber, 0};
  const std::int32_t value = std::clamp<std::int32_t>(answer_number(t), -32768, 32767);
  return {NumberAnswer::Kind::Number, value};
}

ConfigSession::ConfigSession(ScreenEnv& env, const ConfigInputs& inputs)
    : ScreenBase(env),
      inputs_(inputs),
      dir_(env.program_dir),
      machine_(summarize_machine(env.devices.facts)),
      mouse_on_(env.mouse) {}

void run_config_screen(ScreenEnv& env, const ConfigInputs& inputs) {
  ConfigSession(env, inputs).run();
}

void ConfigSession::run() {
  write_or_skip([&] { ActivityLog::append(dos_, dir_, kConfigLogEntry); });
  write_or_skip([&] { write_kp_dat(dos_, dir_, 1); });
  hide_mouse();
  hardware_test();
  ConfigMenu next = ConfigMenu::Config;
  while (next != ConfigMenu::Leave) {
    redraw();
    switch (next) {
      case ConfigMenu::Config:
        next = config_menu();
        break;
      case ConfigMenu::Main:
        next = main_menu();
        break;
      case ConfigMenu::User:
        next = user_menu();
        break;
      case ConfigMenu::Options:
        next = options_menu();
        break;
      case ConfigMenu::Leave:
        break;
    }
  }
  write_or_skip([&] { dos_.chdir(dir_); });
}

void ConfigSession::hardware_test() {
  env_.devices.graphics.ensure_text_mode();
  screen_.color(palette_.resolve(Entry::Normal), palette_.background());
  clear_box(screen_, Box{}, attr(Entry::Normal));
  clear_prompt_area();
  clear_work_area();
  put_text(screen_, 12, 32, "Testing Hardware", attr(Plain{31}));
  coprocessor_flag_ = 0;
  const bool probed = read_or_blank([&] {
    write_x87_dat(dos_, dir_, 0);
    // A probe that is not there would only leave the interpreter's complaint on screen.
    if (!dos_.exists(dos_file_in(dir_, kProbeProgram))) return false;
    screen_.flush();
    env_.devices.programs.run(std::string(dir_) + "\\probe87.exe");
    return true;
  });
  if (probed) coprocessor_flag_ = read_or_blank([&] { return read_x87_dat(dos_, dir_); });
  clear_prompt_area();
  clear_work_area();
}

void ConfigSession::redraw() {
  settings_ = read_config_settings(dos_, dir_);
  env_.palette = palette_of(settings_.setup);
  mouse_on_ = settings_.setup.mouse == 1 && env_.devices.mouse.present();
  draw_status_panel(screen_, settings_, machine_,
                    StatusInputs{inputs_.user_identity, coprocessor_flag_, inputs_.version_text,
                                 inputs_.date_text});
}

// --- shared steps --------------------------------------------------------------------------

MenuBar ConfigSession::make_bar(std::string_view title,
                                std::span<const MenuBarEntry> entries) const {
  MenuBarOptions options{.top_menu = false,
                         .mouse_present = mouse_on_,
                         .key_bar_shown = env_.key_bar == 1,
                         .while_waiting = [this](Screen& screen) {
                           return draw_config_clock(screen, dos_, palette_,
                                                    settings_.ext_opts.date_format);
                         }};
  return MenuBar(palette_, title, entries, std::move(options));
}

int ConfigSession::run_bar(MenuBar& bar) {
  const MenuBarChoice choice =
      bar.run(screen_, keyboard_, mouse_on_ ? &env_.devices.mouse : nullptr);
  env_.key_bar = bar.key_bar_shown() ? 1 : 0;
  hide_mouse();
  return choice.entry;
}

void ConfigSession::hide_mouse() {
  if (mouse_on_) env_.devices.mouse.hide();
}

void ConfigSession::clear_prompt_area() {
  const std::uint8_t a = attr(Entry::Text);
  fill(screen_, MenuBar::kPromptRow, 2, kCols - 1, ' ', a);
  fill(screen_, MenuBar::kAnswerRow, 2, kCols - 1, ' ', a);
}

void ConfigSession::clear_work_area() {
  clear_box(screen_, Box{MenuBar::kWorkTop, 2, MenuBar::kWorkBottom, kCols - 1}, attr(Entry::Text));
}

std::string ConfigSession::ask(std::string_view heading, std::string_view prompt, int max_len) {
  clear_prompt_area();
  put_text(screen_, MenuBar::kPromptRow, MenuBar::kFirstCol, heading, attr(Entry::Text));
  const Ink ink{palette_.resolve(Entry::Text), palette_.background()};
  const int answer_col = std::min(MenuBar::kFirstCol + static_cast<int>(prompt.size()), kCols - 2);
  // Typing past the row's end would wrap and scroll the screen.
  const int room = kCols - 1 - answer_col;
  return ask_text(screen_, keyboard_,
                  Question{.row = MenuBar::kAnswerRow,
                           .col = MenuBar::kFirstCol,
                           .text = prompt,
                           .text_ink = ink,
                           .answer_ink = ink,
                           .max_len = std::clamp(max_len, 0, room),
                           .answer_row = MenuBar::kAnswerRow,
                           .answer_col = answer_col});
}

NumberAnswer ConfigSession::ask_number_answer(std::string_view heading, std::string_view prompt) {
  while (true) {
    const NumberAnswer answer = parse_number_answer(ask(heading, prompt, 12));
    if (answer.kind != NumberAnswer::Kind::NotANumber) {
      clear_notice(kNoticeRow, kNoticeCol);
      return answer;
    }
    notice(kNoticeRow, kNoticeCol, kNotANumberText);
  }
}

void ConfigSession::notice(int row, int col, std::string_view text) {
  clear_notice(row, col);
  put_text(screen_, row, col, text, attr(Entry::Warning), kCols - 1);
}

void ConfigSession::clear_notice(int row, int col) {
  fill(screen_, row, col, kCols - 1, ' ', attr(Entry::Text));
}

int ConfigSession::wait_for_choice(int n) {
  while (true) {
    const KeyCode key = keyboard_.wait(-1);
    if (key == kKeyEnter) return 0;
    if (key.size() != 1) continue;
    const int c = static_cast<unsigned char>(key[0]);
    if (c >= '1' && c < '1' + n) return c - '0';
    if (c >= 1 && c <= n) return c;
  }
}

// --- the CONFIG menu ---------------------------------------------------------------------

ConfigMenu ConfigSession::config_menu() {
  MenuBar bar = make_bar("CONFIG", kConfigEntries);
  switch (run_bar(bar)) {
    case kVideo:
      choose_video_type();
      break;
    case kColor:
      choose_colours();
      break;
    case kPrint:
      choose_printer_type();
      break;
    case kMouse:
      toggle_mouse();
      break;
    case kFdrv:
      toggle_floppy_drive();
      break;
    case kDate:
      set_date_or_time(true);
      break;
    case kTime:
      set_date_or_time(false);
      break;
    case kUser:
      return ConfigMenu::User;
    case kMain:
      return ConfigMenu::Main;
    case kBoot:
      boot_menu();
      break;
    case kAdv:
      return ConfigMenu::Options;
    default:
      return ConfigMenu::Leave;
  }
  return ConfigMenu::Config;
}

void ConfigSession::choose_video_type() {
  clear_prompt_area();
  put_text(screen_, 2, 3, "Enter Computer Video Mode from list below", attr(Entry::Text));
  put_text(screen_, 3, 3, "Mode Number [ - ]: ", attr(Entry::Text));
  put_text(screen_, 3, 16, "1", attr(Entry::Hot));
  put_text(screen_, 3, 18, "7", attr(Entry::Hot));
  const int type = wait_for_choice(7);
  if (type == 0) return;
  clear_prompt_area();
  SetupDat setup = read_setup_dat(dos_, dir_);
  for (int i = 0; i < 16; ++i)
    setup.colours[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(i);
  if (type == 1 || type == 2 || type == 7) {
    // The monochrome types: text in white, the rest in grey, entries 0 and 8 black.
    for (int i = 0; i < 16; ++i) {
      const int c = i == 0 || i == 8 ? 0 : (i >= 2 && i <= 7 ? 7 : 15);
      setup.colours[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(c);
    }
  }
  setup.video_type = static_cast<std::int16_t>(type);
  write_setup_dat(dos_, dir_, setup);
}

void ConfigSession::choose_colours() {
  SetupDat setup = read_setup_dat(dos_, dir_);
  if (setup.video_type < 3) return;
  clear_prompt_area();
  clear_work_area();
  setup.colours[0] = 0;
  draw_colours_screen(setup);
  screen_.color(15, palette_.background());
  MenuBar bar = make_bar("CONFIG-COLORS", kColourEntries);
  const int choice = run_bar(bar);
  if (choice == 0 || choice == 1) {
    if (choice == 0)
      ask_background_colour(setup);
    else
      ask_foreground_colours(setup);
    screen_.color(palette_.resolve(Entry::Text), palette_.background());
    put_prompt(screen_, 24, kWaitPromptCol, kWaitPromptText, attr(Entry::Text));
    wait_for_any_key(keyboard_);
    // The rest of setup.dat as it stands now.
    SetupDat stored = read_setup_dat(dos_, dir_);
    stored.colours = setup.colours;
    stored.background = setup.background;
    write_setup_dat(dos_, dir_, stored);
  }
  fill(screen_, 5, 5, 74, ' ', attr(Entry::Text));
  fill(screen_, 25, 5, 74, ' ', attr(Entry::Text));
}

void ConfigSession::draw_colours_screen(const SetupDat& setup) {
  const std::uint8_t heading = attr(Plain{15});
  put_text(screen_, 5, 5, "New:", heading);
  put_text(screen_, 5, 25, "Current:", heading);
  put_text(screen_, 5, 45, "#:  Color Description:", heading);
  for (int i = 1; i <= 15; ++i) {
    const int row = colour_row(i);
    const std::uint8_t own = palette_.attr(Plain{i}, Plain{0});
    put_text(screen_, row, 45, two_wide(i), own);
    put_text(screen_, row, 49, kColourNames[i - 1], own);
    const std::uint8_t current = palette_.attr(entry(i), Entry::Normal);
    put_text(screen_, row, 25, "Color", current);
    put_text(screen_, row, 31, two_wide(i), current);
  }
  draw_background_line(setup.background);
}

void ConfigSession::draw_background_line(int background) {
  // The background colour as a foreground, on white (on black when it is not black).
  const std::uint8_t a = make_attr(background & 15, background == 0 ? 15 : 0);
  put_text(screen_, kBackgroundRow, 5, "Background Color:", a);
  put_text(screen_, kBackgroundRow, 31, two_wide(background), a);
}

void ConfigSession::ask_background_colour(SetupDat& setup) {
  clear_prompt_area();
  const Ink ink{palette_.resolve(Entry::Text), palette_.background()};
  const NumberAnswer answer =
      parse_number_answer(ask_text(screen_, keyboard_,
                                   Question{.row = 3,
                                            .col = 3,
                                            .text = "Enter NEW Background Color (0 to 15): ",
                                            .text_ink = ink,
                                            .answer_ink = ink,
                                            .max_len = 12}));
  if (answer.kind == NumberAnswer::Kind::Number && answer.value >= 0 && answer.value <= 15)
    setup.background = static_cast<std::int16_t>(answer.value);
  clear_prompt_area();
  draw_background_line(setup.background);
}

void ConfigSession::ask_foreground_colours(SetupDat& setup) {
  const Ink ink{palette_.resolve(Entry::Text), palette_.background()};
  for (int i = 1; i <= 15; ++i) {
    int value = i;  // Enter alone: the colour of the entry's own number
    while (true) {
      clear_prompt_area();
      put_text(screen_, 3, 3, "Color # " + std::to_string(i) + ":", attr(Entry::Text));
      const NumberAnswer answer = colour_answer(ask_text(
          screen_, keyboard_, Question{.row = 3, .col = 14, .answer_ink = ink, .max_len = 12}));
      if (answer.kind == NumberAnswer::Kind::Empty) break;
      if (answer.kind == NumberAnswer::Kind::Number && answer.value >= 0 && answer.value <= 15) {
        value = answer.value;
        break;
      }
      notice(kColourNoticeRow, 5, "Colours go from 0 to 15.");
    }
    clear_notice(kColourNoticeRow, 5);
    clear_prompt_area();
    const std::uint8_t a = palette_.attr(Plain{value}, Entry::Normal);
    put_text(screen_, colour_row(i), 5, "Color", a);
    put_text(screen_, colour_row(i), 11, two_wide(i), a);
    setup.colours[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(value);
  }
}

void ConfigSession::choose_printer_type() {
  clear_prompt_area();
  put_text(screen_, 2, 3, "Enter Printer Type # from list below", attr(Entry::Text));
  put_text(screen_, 3, 3, "Type # [ - ]:", attr(Entry::Text));
  put_text(screen_, 3, 11, "1", attr(Entry::Hot));
  put_text(screen_, 3, 13, "3", attr(Entry::Hot));
  const int type = std::max(1, wait_for_choice(3));
  clear_prompt_area();
  SetupDat setup = read_setup_dat(dos_, dir_);
  setup.printer_type = static_cast<std::int16_t>(type);
  write_setup_dat(dos_, dir_, setup);
  env_.printer_type = type;
}

void ConfigSession::toggle_mouse() {
  Mouse& mouse = env_.devices.mouse;
  if (!mouse.reset()) return;
  mouse.show();
  SetupDat setup = read_setup_dat(dos_, dir_);
  setup.mouse = setup.mouse == 2 ? 1 : 2;
  write_setup_dat(dos_, dir_, setup);
  if (setup.mouse == 2) mouse.hide();
  env_.mouse = setup.mouse == 1;
}

void ConfigSession::toggle_floppy_drive() {
  Setup1Dat setup1 = read_setup1_dat(dos_, dir_);
  setup1.floppy_drive = trim_right(setup1.floppy_drive) == "B" ? "A" : "B";
  write_setup1_dat(dos_, dir_, setup1);
}

void ConfigSession::set_date_or_time(bool date) {
  clear_prompt_area();
  put_text(screen_, 2, 31, date ? "Set Computer DATE" : "Set Computer TIME", attr(Entry::Hot));
  clear_box(screen_, Box{MenuBar::kWorkTop, 2, MenuBar::kWorkBottom, kCols - 1},
            attr(Entry::Highlight));
  screen_.color(palette_.resolve(Entry::Highlight), palette_.background());
  screen_.locate(14, 5);
  screen_.flush();
  // The interpreter asks for the new value and sets the machine's clock, never the host's.
  env_.devices.programs.run(date ? "date" : "time");
  for (int row = 8; row <= 22; ++row) screen_.put(row, 1, 179, attr(Entry::Rules));
}

// --- CONFIG-USER ---------------------------------------------------------------------------

ConfigMenu ConfigSession::user_menu() {
  MenuBar bar = make_bar("CONFIG-USER", kUserEntries);
  switch (run_bar(bar)) {
    case 0:
      if (inputs_.user_database)
        inputs_.user_database(env_);
      else
        run_user_database(env_);  // hides the pointer as it leaves
      return ConfigMenu::User;
    case 1: {
      Setup1Dat setup1 = read_setup1_dat(dos_, dir_);
      setup1.logon_switch = setup1.logon_switch == 0 ? 1 : 0;
      write_setup1_dat(dos_, dir_, setup1);
      return ConfigMenu::User;
    }
    default:
      return ConfigMenu::Config;
  }
}

}  // namespace kp
