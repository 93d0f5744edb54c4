// The BACKUP screen (F10): a menu bar titled "BACKUP" over the backup options panel, from
// which the user backs up chosen directories into one ZIP archive, restores ZIP
// archives, unpacks a single ZIP or LZH archive, loads or views a backup set, and sets
// the options in the submenu BACKUP-OPTIONS. The shell compresses nothing itself: Backup
// and Restore write KPBACKUP.BAT or KPRESTOR.BAT and ask the caller to hand over to it
// (the shell ends, the batch loop runs the archiver and starts the shell again); unZip
// and unlhA run the archiver at once as a child and come back to the menu.
//
// The screen takes what it needs as explicit inputs; the browser, the picker, the viewer
// and the child run are function objects that default to the real calls, so tests can
// stand in for a chosen backup set or archive.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "backup/backup_options.h"
#include "browse/file_browser.h"
#include "browse/file_picker.h"

namespace kp {

struct ScreenEnv;
class Screen;
class Palette;

struct BackupInputs {
  char floppy_drive = 'A';           // the default target drive (setup1.dat)
  char boot_drive = 'C';             // the drive KPRESTOR.BAT is handed over on (setup2.dat)
  std::string version_text = "6.0";  // the product line of the confirmation screen

  // The browser's backup mode: the backup set file it wrote, empty when cancelled.
  std::function<BrowseResult(ScreenEnv&, BrowseMode, std::string_view)> browse =
      [](ScreenEnv& env, BrowseMode mode, std::string_view title) {
        return run_browser(env, mode, title);
      };
  std::function<PickResult(ScreenEnv&, PickerKind, PickerFrame, std::string_view)> pick = pick_file;
  std::function<void(ScreenEnv&, std::string_view, std::string_view)> view = view_text_file_call;
  // Runs a command line through the command interpreter as a child and waits: its exit
  // code. Throws what the real run throws when the program is found nowhere.
  std::function<int(ScreenEnv&, std::string_view)> run_command = run_command_as_child;

  static void view_text_file_call(ScreenEnv& env, std::string_view path, std::string_view name);
  static int run_command_as_child(ScreenEnv& env, std::string_view command);
};

// What the caller does after the screen: nothing more (back to the main menu), or hand
// over to DOS with the drive ("C:"), the directory and the command.
struct BackupHandOver {
  std::string drive;
  std::string directory;
  std::string command;
};

// The BACKUP screen until eXit (or Esc), or until Backup or Restore wrote its batch file.
std::optional<BackupHandOver> run_backup_screen(ScreenEnv& env, const BackupInputs& inputs);

// The backup options panel over the work area (rows 7-24 blanked first).
void draw_backup_panel(Screen& screen, const Palette& palette, const BackupOptions& options);

// The texts of the screen.
inline constexpr char kBackupTitle[] = "BACKUP";
inline constexpr char kBackupOptionsTitle[] = "BACKUP-OPTIONS";
inline constexpr char kBackupBanner[] = "===> BACKUP <===";
inline constexpr char kRestoreBanner[] = "===> RESTORE <===";
inline constexpr char kBackupQuestion[] = "CONTINUE WITH BACKUP (Y/N)? ";
inline constexpr char kRestoreQuestion[] = "CONTINUE WITH RESTORE (Y/N)? ";
inline constexpr char kInvalidPathText[] = "Invalid Drive/Path - Press Any Key";
inline constexpr char kInvalidNameText[] = "Invalid File Name - Press Any Key";

}  // namespace kp
