// The distribution's files as data-layer records, the floppy's writer, and the program
// directory as the installer leaves it.
#include "dist/program_dir.h"

#include <algorithm>
#include <initializer_list>

#include "dist/documents.h"
#include "install/installer.h"
#include "kpdos/machine.h"
#include "logo/start_picture.h"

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
      item("Tools", "C:\\KIVOPANE", "KP2.CFG", 0),
      item("Alternate Start-up Files", "C:\\KIVOPANE", "**.ALT", 0),
      item("Standard Start-up Files", "C:\\KIVOPANE", "**.STD", 0),
  };
}

std::vector<MenuRecord> tools_items() {
  return {
      item("Who Am I", "C:\\", "WHOAMI", 1),
      item("Free Memory", "C:\\", "FREE", 1),
      item("System Name", "C:\\", "UNAME", 1),
  };
}

std::string lines_text(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

// The start picture is drawn once per process.
const std::string& start_picture() {
  static const std::string bytes = start_picture_file();
  return bytes;
}

}  // namespace

std::string kp_bat_text(char drive, std::string_view dir) {
  return lines_text(kp_bat_lines(drive, dir));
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
  constexpr int kColourDisplay = 3;
  return installer_setup_dat(installer_colour_table(kColourDisplay), kColourDisplay);
}

Setup1Dat ready_setup1_dat() {
  Setup1Dat v;
  v.floppy_drive = "A";
  v.logon_switch = 1;
  v.current_group = "KP.CFG";
  return v;
}

Setup2Dat ready_setup2_dat() {
  return installer_setup2_dat("C:\\" + std::string(kShellFolder));
}

Setup6Dat ready_setup6_dat() {
  Setup6Dat v;
  v.key_bar = 1;
  v.key_box = 0;
  return v;
}

std::vector<DistFile> distribution_files() {
  Setup4Dat setup4;
  setup4.next_subgroup = 3;  // KP2.CFG is taken by the tools
  return {
      {"KP.CFG", group_file_bytes("Main Menu", main_menu_items())},
      {"KP2.CFG", group_file_bytes("Tools", tools_items())},
      {"SETUP1.DAT", encode_setup1_dat(ready_setup1_dat())},
      {"SETUP3.DAT", encode_setup3_dat(Setup3Dat{})},
      {"SETUP4.DAT", encode_setup4_dat(setup4)},
      {"SETUP5.DAT", encode_setup5_dat(Setup5Dat{})},
      {"SETUP6.DAT", encode_setup6_dat(ready_setup6_dat())},
      {"EXTOPTS.DAT", encode_extopts_dat(ExtOptsDat{})},
      {"KP.DAT", std::string(2, '\0')},
      {"SYSINFO.BAT",
       crlf_lines({"@ECHO OFF", "CLS", "ECHO System summary", "ECHO.", "VER", "uname -a", "ECHO.",
                   "uptime", "ECHO.", "df -h .", "ECHO.", "PAUSE"})},
      {"AUTOEXEC.STD", default_autoexec_bat("Standard")},
      {"CONFIG.STD", default_config_sys()},
      {"AUTOEXEC.ALT", default_autoexec_bat("Alternate")},
      {"CONFIG.ALT", crlf_lines({"FILES=40", "BUFFERS=30"})},
      {"DIRC.BAT", crlf_lines({"@ECHO OFF", "DIR C:\\ %1"})},
      {"DIRD.BAT", crlf_lines({"@ECHO OFF", "DIR D:\\ %1"})},
      {"README.DOC", readme_doc_text()},
      {"QUICKREF.DOC", quickref_doc_text()},
      {"LATEST.NFO", latest_nfo_text()},
      {"KPS1.DAT", start_picture()},
  };
}

void write_distribution(const fs::path& drive_a, const fs::path&) {
  make_machine_folder(drive_a);
  for (const DistFile& file : distribution_files())
    create_file_if_missing(drive_a / file.name, file.bytes, file.executable);
}

std::vector<DistFile> ready_program_dir_files() {
  const char drive = 'C';
  const std::string dir(kShellFolder);
  std::vector<DistFile> out = {
      {"KP.BAT", kp_bat_text(drive, dir)},
      {"SETUP.DAT", encode_setup_dat(ready_setup_dat())},
      {"SETUP2.DAT", encode_setup2_dat(ready_setup2_dat())},
      {"X87.DAT", std::string(2, '\0')},
  };
  const std::vector<DistFile> floppy = distribution_files();
  auto take = [&](std::span<const std::string_view> names) {
    for (std::string_view name : names) {
      const auto it = std::find_if(floppy.begin(), floppy.end(),
                                   [&](const DistFile& f) { return f.name == name; });
      const bool made =
          std::any_of(out.begin(), out.end(), [&](const DistFile& f) { return f.name == name; });
      if (it != floppy.end() && !made) out.push_back(*it);
    }
  };
  take(installer_copies());
  take(installer_extra_copies());
  take(installer_confirmed_copies());
  return out;
}

void write_ready_program_dir(const fs::path& drive_c, const fs::path& programs) {
  const fs::path dir = drive_c / kShellFolder;
  make_machine_folder(dir);
  std::error_code ec;
  // The marker cleanup: the built program, or until it exists a host script that removes
  // the logo marker as it does (a batch file would not do: KP.BAT would not go on after
  // it).
  if (!fs::is_regular_file(programs / "kpo", ec))
    create_file_if_missing(dir / "KPO.COM", marker_cleanup_stand_in_text(), true);
  // The programs the installer copies, as stubs of those that were built.
  for (const DistributionProgram& program : distribution_programs()) {
    const auto copied = installer_copies();
    if (std::find(copied.begin(), copied.end(), program.dos_name) == copied.end()) continue;
    if (fs::is_regular_file(programs / program.host_name, ec))
      place_program_stub(dir / program.dos_name, programs / program.host_name);
  }
  for (const DistFile& file : ready_program_dir_files())
    create_file_if_missing(dir / file.name, file.bytes, file.executable);
}

}  // namespace kp
