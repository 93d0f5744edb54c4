// The status panel under the CONFIG menu bars: every setting the configuration menus
// change, read afresh from the settings files at each redraw, and what the shell knows of
// the machine (processor, coprocessor, serial and parallel ports, conventional, expanded
// and extended memory). Labels at column 4 of rows 7-23, values at column 27, the lists
// of video modes and printers and the memory block from column 52.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "data/menu_group.h"
#include "data/settings.h"
#include "ui/palette.h"

namespace kp {

class Screen;
class Dos;
class MachineFacts;

// The main group when setup2.dat names none.
inline constexpr char kDefaultMainGroupFile[] = "KP.CFG";

// The settings files one redraw reads (all of them, so each change shows at once).
struct ConfigSettings {
  SetupDat setup;
  Setup1Dat setup1;
  Setup2Dat setup2;
  Setup6Dat setup6;
  Setup8Dat setup8;
  Setup9Dat setup9;
  ExtOptsDat ext_opts;
  std::string main_group_file;  // from setup2.dat; KP.CFG when it names none
  MenuRecord main_header;       // record 1 of the main group file (blank when missing)
};

// Reads them from the program directory (setup2.dat from the current directory). A file
// that cannot be read shows as missing; a main group file that does not exist is not
// created by the look.
ConfigSettings read_config_settings(Dos& dos, std::string_view program_dir);

// The colours of setup.dat as the screens use them: entry 0 is 0; a colour the screen
// cannot show (a damaged file) reads as 7, a background outside 0-15 as 0.
Palette palette_of(const SetupDat& setup);

// What the panel shows of the machine.
struct MachineSummary {
  int processor_class = 1;         // 1 8086/8088/80186, 2 80286, 3 80386 and later
  std::array<int, 4> com_ports{};  // base addresses, 0 = none
  std::array<int, 3> lpt_ports{};
  int conventional_kb = 0;   // interrupt 12h
  int free_kb = 0;           // the shell's largest free block, rounded to whole KB
  bool ems_present = false;  // the device EMMXXXX0 exists
  int ems_total_kb = 0;      // 16 KB pages x 16; 0 when the device is not a manager's
  int ems_free_kb = 0;
  bool xms_present = false;
  int xms_free_kb = 0;
};
// From the BIOS data area, interrupts 12h, 67h and 2Fh and the extended memory driver;
// no facts (a platform without them) gives an 8086 with nothing attached.
MachineSummary summarize_machine(const MachineFacts* facts);

// What the panel shows from the shell's memory.
struct StatusInputs {
  std::string user_identity;  // level digit followed by the user's name
  int coprocessor_flag = 0;   // above 0: a coprocessor answered the probe
  std::string version_text;
  std::string date_text;
};

// The texts of single values.
std::string port_address_text(int address);  // 0x3F8 -> "3F8"
// "COM1: 3F8 COM2: 2F8"; "NONE" when the first port is absent, the others still named.
std::string port_line(std::string_view name, const int* addresses, int count);
std::string alarm_text(int alarm_on, int alarm_time);  // "ON / 6:30 PM", "OFF / N/A"
std::string saver_text(int timeout_min, int saver_kind, int clock_style);
std::string user_level_text(std::string_view user_identity);  // "Mary Smith / Standard"
std::string level_name(int level);                            // "" outside 1-5

// Clears the screen (entry 0 on the background) and draws the panel.
void draw_status_panel(Screen& screen, const ConfigSettings& settings,
                       const MachineSummary& machine, const StatusInputs& inputs);

}  // namespace kp
