// The boot environment switch and the reboot.
#include "launch/boot_switch.h"

#include <optional>

#include "data/record_codec.h"
#include "data/settings.h"
#include "data/tolerant.h"
#include "log/activity_log.h"
#include "platform/dos/dos.h"
#include "platform/dos/program_starter.h"
#include "platform/terminal/keyboard.h"
#include "platform/video/screen.h"
#include "ui/draw.h"
#include "ui/palette.h"
#include "ui/prompt.h"

namespace kp {

namespace {

std::string in_dir(std::string_view dir, std::string_view name) {
  std::string out(dir);
  if (!out.empty() && out.back() != '\\') out += '\\';
  return out + std::string(name);
}

// True when `source` is a file (not a directory) that the copy can take. A failure to
// look counts as missing: nothing is deleted for a file that may not be there.
bool source_present(Dos& dos, const std::string& source) {
  try {
    const std::optional<DirEntry> entry = dos.find_first(source, 0);
    return entry && (entry->attr & kAttrDirectory) == 0;
  } catch (const DosError&) {
    return false;
  }
}

}  // namespace

std::string boot_file_source(std::string_view directory, BootFile file,
                             std::string_view extension) {
  return in_dir(directory, file == BootFile::Autoexec ? "autoexec." : "config.") + trim(extension);
}

std::vector<std::string> boot_file_commands(std::string_view directory, std::string_view extension,
                                            char boot_drive, BootFilesPresent present) {
  const std::string drive(1, boot_drive);
  std::vector<std::string> commands;
  if (present.autoexec) commands.push_back("del \\autoexec.bat");
  if (present.config) commands.push_back("del \\config.sys");
  if (present.autoexec)
    commands.push_back("copy " + boot_file_source(directory, BootFile::Autoexec, extension) + " " +
                       drive + ":\\autoexec.bat");
  if (present.config)
    commands.push_back("copy " + boot_file_source(directory, BootFile::Config, extension) + " " +
                       drive + ":\\config.sys");
  return commands;
}

std::string reboot_command(std::string_view program_dir, std::string_view reboot_program) {
  if (reboot_program.empty() || reboot_program[0] == ' ' || trim(reboot_program).empty()) return {};
  return dos_file_in(program_dir, trim(reboot_program));
}

void switch_boot_files(Devices& devices, const BootSwitch& boot, std::string_view path,
                       std::string_view program) {
  // The steps go through write_or_skip: a failure must not stop the switch, as the
  // start-up files are already being replaced and the user still needs the reboot screen.
  Dos& dos = devices.dos;
  Screen& screen = devices.screen;
  const std::string& dir = boot.program_dir;
  const int bg = boot.background;
  const Palette palette(boot.colours, bg);
  const auto fresh_screen = [&] {
    screen.cls();
    draw_outer_frame(screen, palette);
  };
  // The prompt is hidden while the copies run.
  write_or_skip([&] { devices.programs.run(kHidePromptCommand); });
  // The machine comes back in the main group, the group stack empty.
  write_or_skip([&] { write_setup3_dat(dos, dir, Setup3Dat{}); });
  write_or_skip([&] {
    Setup1Dat setup1 = read_setup1_dat(dos, dir);
    setup1.current_group = boot.main_group_file;
    write_setup1_dat(dos, dir, setup1);
  });
  // The copies: the boot drive's AUTOEXEC.BAT and CONFIG.SYS deleted and replaced by the
  // item's pair. A kind whose file the item's directory does not hold is left as it is,
  // so a missing AUTOEXEC.<ext> never costs the user the AUTOEXEC.BAT that is there.
  const std::string extension = trim(program.substr(std::min<std::size_t>(3, program.size())));
  const std::string directory = trim_right(path);
  const BootFilesPresent present{
      source_present(dos, boot_file_source(directory, BootFile::Autoexec, extension)),
      source_present(dos, boot_file_source(directory, BootFile::Config, extension))};
  for (const std::string& command :
       boot_file_commands(directory, extension, boot.boot_drive, present)) {
    fresh_screen();
    screen.color(bg, bg);
    screen.locate(2, 2);
    screen.flush();
    write_or_skip([&] { devices.programs.run(command); });
  }
  // Logged, and kp.dat = 0: the machine comes back up with a log-on.
  fresh_screen();
  write_or_skip([&] { ActivityLog::append(dos, dir, kBootFilesEntry); });
  write_or_skip([&] { write_kp_dat(dos, dir, 0); });
  // The external reboot program, when one is set.
  if (const std::string reboot = reboot_command(dir, boot.reboot_program); !reboot.empty()) {
    screen.cls();
    write_or_skip([&] { write_kp1_dat(dos, 0); });
    screen.color(palette.resolve(Plain{kRebootColour}), bg);
    screen.locate(12, 31);
    screen.print(kRebootInProgressText, true);
    screen.flush();
    write_or_skip([&] { devices.programs.run(reboot); });
  }
  // The manual reboot (also when the reboot program returned): the user resets the
  // machine, or presses Enter.
  fresh_screen();
  const std::uint8_t warning = palette.attr(Entry::Warning, kBackground);
  for (const ManualRebootLine& line : kManualRebootLines)
    put_text(screen, line.row, line.col, line.text, warning);
  put_text(screen, kManualRebootResetKeyLine.row, kManualRebootResetKeyLine.col,
           kManualRebootResetKeyLine.text, warning);
  // Enter (anything typed before it is not looked at) aborts.
  ask_text(screen, devices.keyboard,
           Question{.answer_ink = Ink{palette.resolve(Entry::Warning), bg}, .max_len = 5});
  // Aborted: back to the menu without a log-on; the new files wait for the next boot.
  write_or_skip([&] { write_kp_dat(dos, dir, 1); });
  write_or_skip([&] { write_kp1_dat(dos, 1); });
  write_or_skip([&] { devices.programs.run(kRestorePromptCommand); });
}

}  // namespace kp
