// The boot environment switch and the reboot.
#include "launch/boot_switch.h"

#include "data/record_codec.h"
#include "data/settings.h"
#include "log/activity_log.h"
#include "platform/dos.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "ui/draw.h"
#include "ui/palette.h"
#include "ui/prompt.h"

namespace kp {

namespace {

// A step whose failure must not stop the switch: the start-up files are already being
// replaced, and the user still needs the reboot screen.
template <class Step>
void tolerant(Step&& step) {
  try {
    step();
  } catch (const DosError&) {
  }
}

std::string in_dir(std::string_view dir, std::string_view name) {
  std::string out(dir);
  if (!out.empty() && out.back() != '\\') out += '\\';
  return out + std::string(name);
}

}  // namespace

std::vector<std::string> boot_file_commands(std::string_view directory, std::string_view extension,
                                            char boot_drive) {
  // The extension text ends in one space: it separates the source from the target.
  const std::string ext = trim(extension) + " ";
  const std::string drive(1, boot_drive);
  return {
      "del \\autoexec.bat",
      "del \\config.sys",
      "copy " + in_dir(directory, "autoexec.") + ext + drive + ":\\autoexec.bat",
      "copy " + in_dir(directory, "config.") + ext + drive + ":\\config.sys",
  };
}

std::string reboot_command(std::string_view program_dir, std::string_view reboot_program) {
  if (reboot_program.empty() || reboot_program[0] == ' ' || trim(reboot_program).empty()) return {};
  return dos_file_in(program_dir, trim(reboot_program));
}

void switch_boot_files(LaunchDevices& devices, const BootSwitch& boot, std::string_view path,
                       std::string_view program) {
  Dos& dos = devices.dos;
  Screen& screen = devices.screen;
  const std::string& dir = boot.program_dir;
  const int bg = boot.background;
  const Palette palette(boot.colours, bg);
  const auto fresh_screen = [&] {
    screen.cls();
    draw_outer_frame(screen, palette);
  };
  // 1.
  tolerant([&] { dos.run(kHidePromptCommand); });
  // 2. The machine comes back in the main group.
  tolerant([&] { write_setup3_dat(dos, dir, Setup3Dat{}); });
  tolerant([&] {
    Setup1Dat setup1 = read_setup1_dat(dos, dir);
    setup1.current_group = boot.main_group_file;
    write_setup1_dat(dos, dir, setup1);
  });
  // 3-4. The commands are not checked: a missing AUTOEXEC.<ext> leaves the boot drive
  // without AUTOEXEC.BAT, as the copy reports on the screen.
  const std::string extension = trim(program.substr(std::min<std::size_t>(3, program.size())));
  for (const std::string& command :
       boot_file_commands(trim_right(path), extension, boot.boot_drive)) {
    fresh_screen();
    screen.color(bg, bg);
    screen.locate(2, 2);
    screen.flush();
    tolerant([&] { dos.run(command); });
  }
  // 5. kp.dat = 0: the machine comes back up with a log-on.
  fresh_screen();
  tolerant([&] { ActivityLog::append(dos, dir, kBootFilesEntry); });
  tolerant([&] { write_kp_dat(dos, dir, 0); });
  // 6.
  if (const std::string reboot = reboot_command(dir, boot.reboot_program); !reboot.empty()) {
    screen.cls();
    tolerant([&] { write_kp1_dat(dos, 0); });
    screen.color(palette.resolve(Plain{kRebootColour}), bg);
    screen.locate(12, 31);
    screen.print(kRebootInProgressText, true);
    screen.flush();
    tolerant([&] { dos.run(reboot); });
  }
  // 7. Still here: the user resets the machine, or presses Enter.
  fresh_screen();
  const std::uint8_t warning = palette.attr(Entry::Warning, kBackground);
  for (const ManualRebootLine& line : kManualRebootLines)
    put_text(screen, line.row, line.col, line.text, warning);
  Question question;
  question.answer_ink = Ink{palette.resolve(Entry::Warning), bg};
  question.max_len = 5;
  ask_number(screen, devices.keyboard, question);
  // 8. Aborted: back to the menu without a log-on; the new files wait for the next boot.
  tolerant([&] { write_kp_dat(dos, dir, 1); });
  tolerant([&] { write_kp1_dat(dos, 1); });
  tolerant([&] { dos.run(kRestorePromptCommand); });
}

}  // namespace kp
