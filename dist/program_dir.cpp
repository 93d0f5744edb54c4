// The ready program directory: its files as data-layer records, and the writer.
#include "dist/program_dir.h"

#include <initializer_list>

#include "kpdos/machine.h"

namespace kp {
namespace fs = std::filesystem;

namespace {

MenuRecord item(std::string_view description, std::string_view path, std::string_view program,
                int pause) {
  MenuRecord r;
  r.description = std::string(description);
  r.path = std::string(path);
  r.program = std::string(program);
  r.pause = static_cast<std::int16_t>(pause);
  return r;
}

// The main menu: every kind of item, on the host's own tools (a program DOS does not have
// is started by its name on the host); a pause keeps the output of the short ones on the
// screen.
std::vector<MenuRecord> main_menu_items() {
  return {
      item("Directory Listing", "C:\\KIVOPANE", "LS", 1),
      item("Disk Space", "C:\\", "DF", 1),
      item("Up Time", "C:\\", "UPTIME", 1),
      item("Process Monitor (q quits)", "C:\\", "TOP", 0),
      item("System Summary", "C:\\KIVOPANE", "SYSINFO.BAT", 0),
      item("Factor a Number", "C:\\", "FACTOR @", 0),
      item("Tools", "C:\\KIVOPANE", "KP1.CFG", 0),
      item("Alternate Start-up Files", "C:\\KIVOPANE\\BOOT", "**.ALT", 0),
      item("Standard Start-up Files", "C:\\KIVOPANE\\BOOT", "**.STD", 0),
  };
}

std::vector<MenuRecord> tools_items() {
  return {
      item("Who Am I", "C:\\", "WHOAMI", 1),
      item("Free Memory", "C:\\", "FREE", 1),
      item("System Name", "C:\\", "UNAME", 1),
  };
}

}  // namespace

std::string kp_bat_text(char drive, std::string_view dir) {
  const std::string drive_line = std::string(1, drive) + ":";
  const std::string cd_line = "cd \\" + std::string(dir);
  return crlf_lines({"@echo off", "kpo", ":loop1", drive_line, cd_line, "KIVOPANE",
                     "set file=kp.dos", "if exist %file% goto end", "goto loop1", ":end"});
}

std::string group_file_bytes(std::string_view title, const std::vector<MenuRecord>& items) {
  MenuRecord header = blank_menu_record();
  header.description = std::string(title);
  header.count = static_cast<std::int16_t>(items.size() + 1);
  std::string bytes = encode_menu_record(header);
  for (const MenuRecord& r : items) bytes += encode_menu_record(r);
  return bytes;
}

SetupDat ready_setup_dat() {
  SetupDat v;
  for (std::size_t entry = 1; entry < v.colours.size(); ++entry)
    v.colours[entry] = static_cast<std::int16_t>(entry);
  v.video_type = 3;
  v.printer_type = 1;
  v.mouse = 0;
  v.background = 1;
  return v;
}

Setup1Dat ready_setup1_dat() {
  Setup1Dat v;
  v.floppy_drive = "A";
  v.logon_switch = 1;
  v.current_group = "KP.CFG";
  return v;
}

Setup2Dat ready_setup2_dat() {
  Setup2Dat v;
  v.main_group = "KP.CFG";
  v.boot_drive = "C";
  v.program_dir = "C:\\" + std::string(kShellFolder);
  return v;
}

Setup6Dat ready_setup6_dat() {
  Setup6Dat v;
  v.key_bar = 1;
  v.key_box = 0;
  return v;
}

std::vector<DistFile> ready_program_dir_files() {
  return {
      {"KP.BAT", kp_bat_text('C', kShellFolder)},
      {"SETUP2.DAT", encode_setup2_dat(ready_setup2_dat())},
      {"SETUP.DAT", encode_setup_dat(ready_setup_dat())},
      {"SETUP1.DAT", encode_setup1_dat(ready_setup1_dat())},
      {"SETUP6.DAT", encode_setup6_dat(ready_setup6_dat())},
      {"EXTOPTS.DAT", encode_extopts_dat(ExtOptsDat{})},
      {"SYSINFO.BAT",
       crlf_lines({"@ECHO OFF", "CLS", "ECHO System summary", "ECHO.", "VER", "uname -a", "ECHO.",
                   "uptime", "ECHO.", "df -h .", "ECHO.", "PAUSE"})},
      {"KP.CFG", group_file_bytes("Main Menu", main_menu_items())},
      {"KP1.CFG", group_file_bytes("Tools", tools_items())},
      {"BOOT/AUTOEXEC.STD", default_autoexec_bat("Standard")},
      {"BOOT/CONFIG.STD", default_config_sys()},
      {"BOOT/AUTOEXEC.ALT", default_autoexec_bat("Alternate")},
      {"BOOT/CONFIG.ALT", crlf_lines({"FILES=40", "BUFFERS=30"})},
  };
}

void write_ready_program_dir(const fs::path& drive_c, const fs::path& programs) {
  const fs::path dir = drive_c / kShellFolder;
  make_machine_folder(dir);
  make_machine_folder(dir / "BOOT");
  std::error_code ec;
  // The marker cleanup: the built program, or until it exists a host script that removes
  // the logo marker as it does (a batch file would not do: KP.BAT would not go on after
  // it).
  if (fs::is_regular_file(programs / "kpo", ec))
    place_program_stub(dir / "KPO.EXE", programs / "kpo");
  else
    create_file_if_missing(dir / "KPO.COM", marker_cleanup_stand_in_text(), true);
  if (fs::is_regular_file(programs / "kivopane", ec))
    place_program_stub(dir / "KIVOPANE.EXE", programs / "kivopane");
  for (const DistFile& file : ready_program_dir_files())
    create_file_if_missing(dir / file.name, file.bytes, file.executable);
}

}  // namespace kp
