// The status panel of the configuration screen.
#include "config/status_panel.h"

#include <algorithm>
#include <cstdio>

#include "data/record_codec.h"
#include "data/tolerant.h"
#include "platform/dos/dos.h"
#include "platform/dos/machine_facts.h"
#include "platform/video/screen.h"
#include "ui/draw.h"

namespace kp {

namespace {

// Collects the stored settings and the facts about the machine, and draws them as one panel.
// read_config_settings fills a ConfigSettings from the files, summarize_machine fills a
// MachineSummary from BIOS and driver calls, and draw_status_panel paints from these two and its
// StatusInputs without reading files or hardware itself. Small text functions in between turn
// stored numbers into words. Numbers that pick a name from a table are brought into the table's
// range first.
constexpr int kLabelCol = 4;
constexpr int kValueCol = 27;
constexpr int kWideLineCol = 22;  // a port line naming a third port starts further left
constexpr int kListCol = 52;
constexpr int kListNameCol = 56;
constexpr int kListColourNameCol = 62;

// Label i goes to row 7 + i, the last of the 17 to row 23. The values are drawn at literal row
// numbers, so a label inserted or moved here needs its value's row changed as well.
constexpr const char* kLabels[] = {
    "Current Video Mode:",
    "Current Printer:",
    "Mouse Status:",
    "Math Coprocessor:",
    "CPU Type:",
    "Alarm Status/Time:",
    "Keys Display:",
    "Function Box Display:",
    "Current Main Menu:",
    "Password Status:",
    "Scrn Saver Time/Type:",
    "Boot Option:",
    "Deflt Floppy/Boot Drv:",
    "Serial Port(s):",
    "Parallel Port(s):",
    "KIVO PANE for Windows:",
    "Current User/Level:",
};
constexpr int kFirstLabelRow = 7;

// Indexed by video type - 1. The list of supported modes uses the same table, so its numbering
// matches the stored types.
constexpr const char* kVideoNames[] = {"MONO AT&T", "MONO CGA",         "CGA", "AT&T DEB", "EGA",
                                       "VGA",       "MDA (No Graphics)"};
constexpr const char* kPrinterNames[] = {"Generic Dot Matrix", "Epson LQ Series",
                                         "HP Laserjet 2/3/4"};
constexpr const char* kLevelNames[] = {"Expert", "Advanced", "Standard", "Basic", "Restricted"};

// The letters C O L O R before a colour video type, each in its own entry.
constexpr char kColourWord[] = "COLOR";
// One palette entry for each letter of kColourWord, by position.
constexpr int kColourWordEntries[] = {12, 10, 9, 14, 13};

// Writes text on the panel's background. It keeps references only, so the screen and the palette
// must outlive it.
class Painter {
 public:
  Painter(Screen& screen, const Palette& palette) : screen_(screen), palette_(palette) {}
  void text(int row, int col, std::string_view text, Colour fg) {
    put_text(screen_, row, col, text, palette_.attr(fg, kBackground));
  }
  // Takes five columns. Callers put the type's name six columns on, which leaves one blank: 56 + 6
  // is kListColourNameCol.
  void colour_word(int row, int col) {
    for (int i = 0; i < 5; ++i)
      text(row, col + i, std::string_view(&kColourWord[i], 1), entry(kColourWordEntries[i]));
  }

 private:
  Screen& screen_;
  const Palette& palette_;
};

// A number as the panel prints it: a sign position and a trailing space (" 640 ").
std::string spaced(int value) {
  return (value < 0 ? "-" : " ") + std::to_string(value < 0 ? -value : value) + " ";
}

// Brings a 64-bit size into int range before narrowing it; a negative size becomes 0.
int memory_int(std::int64_t value) {
  return static_cast<int>(std::clamp<std::int64_t>(value, 0, 1 << 30));
}

}  // namespace

// Each setup file has its own read_or_blank, so one that can't be read doesn't keep the others
// from being loaded.
ConfigSettings read_config_settings(Dos& dos, std::string_view program_dir) {
  ConfigSettings s;
  s.setup = read_or_blank([&] { return read_setup_dat(dos, program_dir); });
  s.setup1 = read_or_blank([&] { return read_setup1_dat(dos, program_dir); });
  s.setup2 = read_or_blank([&] { return read_setup2_dat(dos, program_dir); });
  s.setup6 = read_or_blank([&] { return read_setup6_dat(dos, program_dir); });
  s.setup8 = read_or_blank([&] { return read_setup8_dat(dos, program_dir); });
  s.setup9 = read_or_blank([&] { return read_setup9_dat(dos, program_dir); });
  s.ext_opts = read_or_blank([&] { return read_extopts_dat(dos, program_dir); });
  const std::string& main = s.setup2.main_group;
  // Only the first character is tested, and it must be a capital letter. "KP.CFG" is used, while
  // an empty name or one starting with a blank or a digit falls back to the default file.
  const bool named = !main.empty() && main[0] >= 'A' && main[0] <= 'Z';
  s.main_group_file = named ? main : std::string(kDefaultMainGroupFile);
  // The blank header stands when the group file is missing, so the title and password have defined
  // values either way.
  s.main_header = blank_menu_record();
  const std::string path = dos_file_in(program_dir, s.main_group_file);
  if (read_or_blank([&] { return dos.exists(path); }))
    s.main_header = GroupFile(dos, program_dir, s.main_group_file).read_record(1);
  return s;
}

// Repairs values that are out of range instead of refusing them: a colour outside 0 to 31 becomes
// 7, a background outside 0 to 15 becomes 0. Element 0 of the table is not taken from the setup
// and stays 0.
Palette palette_of(const SetupDat& setup) {
  std::array<int, 16> table{};
  for (std::size_t i = 1; i < 16; ++i) {
    const int c = setup.colours[i];
    table[i] = c >= 0 && c <= 31 ? c : 7;
  }
  const int bg = setup.background >= 0 && setup.background <= 15 ? setup.background : 0;
  return Palette(table, bg);
}

MachineSummary summarize_machine(const MachineFacts* facts) {
  MachineSummary m;
  // Without facts the summary keeps its initial values, and the panel can still be drawn from it.
  if (facts == nullptr) return m;
  m.processor_class = facts->processor_class();
  // The BIOS data area at segment 40h begins with four words of serial port addresses, followed at
  // offset 8 by the parallel ones. A zero word means no port.
  for (int i = 0; i < 4; ++i) m.com_ports[i] = facts->peek_word(0x40, 2 * i);
  for (int i = 0; i < 3; ++i) m.lpt_ports[i] = facts->peek_word(0x40, 8 + 2 * i);
  Regs regs;
  // Interrupt 12h returns the conventional memory in KB in AX.
  facts->interrupt(0x12, regs);
  m.conventional_kb = regs.ax;
  // Adding 512 rounds to the nearest KB: 1535 bytes give 1, 1536 give 2.
  m.free_kb = memory_int((facts->free_bytes() + 512) / 1024);
  // EMMXXXX0 is the device name of an expanded memory manager. Finding it is enough to set
  // ems_present; the sizes need the further checks below.
  if (const auto attr = facts->device_attribute("EMMXXXX0")) {
    m.ems_present = true;
    if (*attr == 0x40) {
      Regs ems;
      ems.ax = 0x4200;
      facts->interrupt(0x67, ems);
      // AH is 0 when the call succeeded. DX then holds the total and BX the free pages of 16 KB
      // each, so 256 pages make 4096 KB.
      if ((ems.ax >> 8) == 0) {
        m.ems_total_kb = 16 * ems.dx;
        m.ems_free_kb = 16 * ems.bx;
      }
    }
  }
  Regs xms;
  xms.ax = 0x4300;
  facts->interrupt(0x2F, xms);
  // AL is 80h when an XMS driver is installed. The driver may be called only after this check; its
  // function 8 returns the total free extended memory in KB in DX.
  if ((xms.ax & 0xFF) == 0x80) {
    m.xms_present = true;
    Regs call;
    call.ax = 0x0800;
    facts->xms(call);
    m.xms_free_kb = call.dx;
  }
  return m;
}

// Upper-case hexadecimal without leading zeros: 0x3F8 gives "3F8". The mask limits it to four
// digits, which fit the buffer.
std::string port_address_text(int address) {
  char text[8];
  std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(address & 0xFFFF));
  return text;
}

std::string port_line(std::string_view name, const int* addresses, int count) {
  std::string line = "NONE";
  for (int i = 0; i < count; ++i) {
    // A missing port is skipped but keeps its number: addresses 0x3F8, 0, 0x3E8, 0 give "COM1: 3F8
    // COM3: 3E8".
    if (addresses[i] == 0) continue;
    const std::string port = std::string(name) + std::to_string(i + 1) + ": ";
    if (i == 0)
      line = port + port_address_text(addresses[i]);
    else
      line += " " + port + port_address_text(addresses[i]);
  }
  return line;
}

// The reverse of the number ask_alarm_time stores: 1905 gives "7:05 PM", 30 gives "12:30 AM" and
// 1230 gives "12:30 PM". The on/off part is shown even when no time is set.
std::string alarm_text(int alarm_on, int alarm_time) {
  std::string text = alarm_on != 0 ? "ON / " : "OFF / ";
  if (alarm_time == 0) return text + "N/A";
  if (alarm_time == kAlarmAtMidnight) return text + "12:00 AM";
  int t = alarm_time;
  // The suffix must be chosen before 1200 is taken off, or 1905 would turn into 705 and read as
  // morning.
  const char* suffix = t >= 1200 ? " PM" : " AM";
  if (t >= 1300) t -= 1200;
  if (t < 0) t = 0;
  int hour = t / 100;
  if (hour == 0) hour = 12;  // the first hour after midnight (or noon)
  char clock[16];
  std::snprintf(clock, sizeof clock, "%d:%02d", hour, t % 100);
  return text + clock + suffix;
}

// The kind is looked at before the clock style, which counts only for a clock. 1, 0, 1 gives "1
// minute / Clock"; 5 with kind 1 gives "5 minutes / Slinkies".
std::string saver_text(int timeout_min, int saver_kind, int clock_style) {
  if (timeout_min <= 0) return "Disabled";
  std::string text = std::to_string(timeout_min) + " minute";
  if (timeout_min > 1) text += "s";
  if (saver_kind > 0)
    text += " / Slinkies";
  else if (clock_style == 0)
    text += " / Clock-1";
  else
    text += " / Clock";
  return text;
}

// Empty for a level outside 1 to 5; user_level_text shows that as "N/A".
std::string level_name(int level) {
  return level >= 1 && level <= 5 ? kLevelNames[level - 1] : "";
}

// The identity is a level digit followed by up to 27 characters of name, of which 14 are shown:
// "3OFFICE" gives "OFFICE / Standard".
std::string user_level_text(std::string_view user_identity) {
  const std::string_view name =
      user_identity.size() > 1 ? user_identity.substr(1, 27) : std::string_view{};
  std::string text = trim_right(name).substr(0, 14);
  // A first character that isn't a digit gives a number outside 1 to 5, and so "N/A".
  const int level = user_identity.empty() ? 0 : user_identity[0] - '0';
  const std::string levels = level_name(level);
  text += " / " + (levels.empty() ? std::string("N/A") : levels);
  return text.substr(0, 30);
}

void draw_status_panel(Screen& screen, const ConfigSettings& s, const MachineSummary& m,
                       const StatusInputs& in) {
  const Palette palette = palette_of(s.setup);
  // Clearing has to come first, as everything after it is painted into this box.
  clear_box(screen, Box{}, palette.attr(Entry::Normal, kBackground));
  Painter p(screen, palette);
  for (int i = 0; i < static_cast<int>(std::size(kLabels)); ++i)
    p.text(kFirstLabelRow + i, kLabelCol, kLabels[i], Entry::Frame);

  p.text(23, kValueCol, user_level_text(in.user_identity), Entry::Text);

  // An unknown type is shown as type 1, which also keeps the table index valid. Types 1 and 2 are
  // drawn in the mono entry, 7 as plain text, and 3 to 6 get the word COLOR in front.
  const int video = s.setup.video_type >= 1 && s.setup.video_type <= 7 ? s.setup.video_type : 1;
  if (video <= 2) {
    p.text(7, kValueCol, kVideoNames[video - 1], Entry::Mono);
  } else if (video == 7) {
    p.text(7, kValueCol, kVideoNames[6], Entry::Text);
  } else {
    p.colour_word(7, kValueCol);
    p.text(7, kValueCol + 6, kVideoNames[video - 1], Entry::Text);
  }
  const int printer =
      s.setup.printer_type >= 1 && s.setup.printer_type <= 3 ? s.setup.printer_type : 1;
  p.text(8, kValueCol, kPrinterNames[printer - 1], Entry::Text);
  p.text(12, kValueCol, alarm_text(s.setup8.alarm_on, s.setup8.alarm_time), Entry::Text);
  p.text(13, kValueCol, s.setup6.key_bar == 1 ? "Enabled     " : "Use ? Hotkey", Entry::Text);
  // The sense is opposite to the key bar's above: here 0 means enabled.
  p.text(14, kValueCol, s.setup6.key_box == 0 ? "Enabled " : "Disabled", Entry::Text);
  p.text(15, kValueCol, trim_right(s.main_header.description), Entry::Text);
  // Passwords are in force at 0 or below; at 1 run_logon returns without a prompt.
  p.text(16, kValueCol, s.setup1.logon_switch <= 0 ? "Enabled" : "Disabled", Entry::Text);
  p.text(17, kValueCol,
         saver_text(s.setup1.saver_timeout_min, s.setup8.saver_kind, s.setup8.clock_style),
         Entry::Text);
  const std::string reboot = trim_right(s.setup1.reboot_program);
  // The same rule as in boot_menu: an empty name or one starting with a space means a manual
  // reboot.
  const bool manual = reboot.empty() || reboot[0] == ' ';
  p.text(18, kValueCol, manual ? std::string("CTRL+ALT+DEL or RESET") : "use program: " + reboot,
         Entry::Text);
  p.text(19, kValueCol, trim_right(s.setup1.floppy_drive) + " / " + s.setup2.boot_drive,
         Entry::Text);
  p.text(24, 63, in.version_text + " / " + in.date_text, Entry::Text);

  // One index picks both the processor name and the coprocessor text, so class 2 shows "80286"
  // and, if a coprocessor is flagged, "80287 PASSED".
  const int cpu = m.processor_class >= 1 && m.processor_class <= 3 ? m.processor_class : 1;
  constexpr const char* kCpuNames[] = {"86/88/186", "80286", "386/486/Pentium"};
  constexpr const char* kPassed[] = {"8087 PASSED", "80287 PASSED", "PASSED"};
  p.text(11, kValueCol, kCpuNames[cpu - 1], Entry::Text);
  p.text(10, kValueCol, in.coprocessor_flag <= 0 ? "not present" : kPassed[cpu - 1], Entry::Text);

  const char* mouse = s.setup.mouse == 2   ? "MOUSE OFF"
                      : s.setup.mouse == 1 ? "MOUSE ON"
                                           : "NO MOUSE/DRIVER";
  p.text(9, kValueCol, mouse, Entry::Text);

  p.text(7, kListCol, "VIDEO MODES SUPPORTED:", Entry::Frame);
  for (int n = 1; n <= 7; ++n) {
    p.text(7 + n, kListCol, std::to_string(n), Entry::Text);
    p.text(7 + n, kListCol + 1, " - ", Entry::Text);
  }
  p.text(8, kListNameCol, kVideoNames[0], Entry::Mono);
  p.text(9, kListNameCol, kVideoNames[1], Entry::Mono);
  // Types 3 to 6, on rows 10 to 13, are the ones with the colour word.
  for (int n = 3; n <= 6; ++n) {
    p.colour_word(7 + n, kListNameCol);
    p.text(7 + n, kListColourNameCol, kVideoNames[n - 1], Entry::Text);
  }
  p.text(14, kListNameCol, kVideoNames[6], Entry::Highlight);

  p.text(15, kListCol, "PRINTERS SUPPORTED:", Entry::Frame);
  for (int n = 1; n <= 3; ++n) {
    p.text(15 + n, kListCol, std::to_string(n), Entry::Text);
    p.text(15 + n, kListCol + 1, " - ", Entry::Text);
  }

  std::string product = "\x04";
  product += " Kivo Pane STANDARD MODE ";
  p.text(24, kLabelCol, product, Entry::Warning);
  p.text(24, kListCol, "Version:", Entry::Warning);

  const std::string lpt = port_line("LPT", m.lpt_ports.data(), 3);
  // Three ports such as "LPT1: 378 LPT2: 278 LPT3: 3BC" take 29 columns. From column 27 they would
  // run to 55, into the list at 52; from 22 they end at 50.
  p.text(21, m.lpt_ports[2] != 0 ? kWideLineCol : kValueCol, lpt, Entry::Text);
  const std::string com = port_line("COM", m.com_ports.data(), 4);
  p.text(20, m.com_ports[2] != 0 ? kWideLineCol : kValueCol, com, Entry::Text);

  // The memory block, heading included, only with an expanded memory manager's device.
  if (m.ems_present) {
    p.text(19, kListCol, "SYSTEM MEMORY:", Entry::Frame);
    p.text(20, kListCol, "DOS:" + spaced(m.conventional_kb) + "KB," + spaced(m.free_kb) + "KB Free",
           Entry::Text);
    p.text(21, kListCol,
           "EMS:" + spaced(m.ems_total_kb) + "KB," + spaced(m.ems_free_kb) + "KB Free",
           Entry::Text);
    p.text(22, kListCol,
           m.xms_present ? "XMS: Present," + spaced(m.xms_free_kb) + "KB Free"
                         : std::string("XMS:NONE"),
           Entry::Text);
  }

  // Rows 16 to 18, beside the numbers already drawn under the printer heading.
  for (int n = 0; n < 3; ++n) p.text(16 + n, kListNameCol, kPrinterNames[n], Entry::Text);
  const std::string& companion = s.setup9.companion_dir;
  p.text(22, kValueCol, companion.empty() ? std::string("Not Defined") : companion, Entry::Text);
}

}  // namespace kp
