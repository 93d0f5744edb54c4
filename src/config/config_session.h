// The configuration screen while it is open: the probe's answer, the settings of the last
// redraw and the colours they give, and the steps every CONFIG menu shares (the redraw,
// the menu bars with their clock, the questions of the prompt area). The CONFIG menu and
// its colours (config_screen.cpp) and the three sub-menus of options.cpp are its methods.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "config/config_screen.h"
#include "config/status_panel.h"
#include "ui/menu_bar.h"
#include "ui/palette.h"
#include "ui/prompt.h"
#include "ui/screen_env.h"

namespace kp {

struct ScreenEnv;
class Screen;
class Keyboard;
class Dos;

// Which menu follows the next redraw of the status panel.
enum class ConfigMenu { Config, Main, User, Options, Leave };

// A number question's answer: Enter alone, a whole number, or something else.
struct NumberAnswer {
  enum class Kind { Empty, Number, NotANumber } kind = Kind::Empty;
  int value = 0;
};
// Blanks around it allowed, an optional sign, decimal digits only; beyond the 16-bit
// range the value is held at its edge (so range checks still refuse it).
NumberAnswer parse_number_answer(std::string_view text);

// The name a CONFIG-MAIN answer gives: Enter alone or "0" is KP, anything else its first
// 8 characters, trailing spaces removed, in upper case; then ".CFG". nullopt when that is
// no plain DOS file name (a blank, a dot, a wildcard, a device name).
std::optional<std::string> main_group_name_from(std::string_view answer);

// A new main group file of the program directory: record 1 the title "Kivo Pane Main
// Menu" with count 1 and `password`, records 2 to 200 blank; written whole, so a program
// killed on the way leaves the whole file or none. DOS errors propagate.
void create_main_group_file(Dos& dos, std::string_view program_dir, std::string_view file,
                            std::string_view password);

inline constexpr char kNotANumberText[] = "Please type a whole number.";
inline constexpr char kBadGroupNameText[] =
    "Not a DOS file name: use 1 to 8 letters or digits, no spaces or dots.";

class ConfigSession : ScreenBase {
 public:
  ConfigSession(ScreenEnv& env, const ConfigInputs& inputs);

  void run();

 private:
  // Entry and the redraw.
  void hardware_test();
  void redraw();

  // The CONFIG menu and its actions (config_screen.cpp).
  ConfigMenu config_menu();
  void choose_video_type();
  void choose_colours();
  void draw_colours_screen(const SetupDat& setup);
  void draw_background_line(int background);
  void ask_background_colour(SetupDat& setup);
  void ask_foreground_colours(SetupDat& setup);
  void choose_printer_type();
  void toggle_mouse();
  void toggle_floppy_drive();
  void set_date_or_time(bool date);
  ConfigMenu user_menu();

  // The sub-menus (options.cpp).
  ConfigMenu options_menu();
  void boot_menu();
  ConfigMenu main_menu();
  bool ask_alarm_time();
  bool ask_saver_timeout();
  bool ask_companion_dir();
  void toggle_extopt(int which);
  ConfigMenu new_main_group();
  ConfigMenu make_main_group(const std::string& file);
  void set_main_title();

  // Shared steps.
  MenuBar make_bar(std::string_view title, std::span<const MenuBarEntry> entries) const;
  int run_bar(MenuBar& bar);
  void clear_prompt_area();
  void clear_work_area();
  void hide_mouse();
  // The heading at row 2, column 3, and the question on row 3 with the answer after it,
  // kept within the row (and within max_len); the prompt area cleared first.
  std::string ask(std::string_view heading, std::string_view prompt, int max_len);
  // The same for a number: NotANumber shows a one-line notice on row 5 and asks again.
  NumberAnswer ask_number_answer(std::string_view heading, std::string_view prompt);
  void notice(int row, int col, std::string_view text);
  void clear_notice(int row, int col);
  // Waits for a key among "1".."n" (or the key codes 1..n) and Enter; 0 for Enter.
  int wait_for_choice(int n);
  std::uint8_t attr(Colour fg) const { return palette_.attr(fg, kBackground); }

  const ConfigInputs& inputs_;
  std::string dir_;
  MachineSummary machine_;
  int coprocessor_flag_ = 0;
  ConfigSettings settings_;
  bool mouse_on_ = false;
};

}  // namespace kp
