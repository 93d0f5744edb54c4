// The file picker: a small boxed list over the current screen of the files matching one
// pattern in one directory (menu groups, multi-line commands, boot files, backup sets,
// archives), "EXIT" as its first row, pages of 14 rows. Used by F12, SETUP, CONFIG and
// BACKUP.
#pragma once

#include <string>
#include <string_view>

namespace kp {

struct ScreenEnv;

enum class PickerKind : int {
  MainGroup = 0,         // program directory, *.CFG but TMP.CFG, shown by their titles
  MultiLineCommand = 1,  // program directory, *.BAT
  BootFile = 2,          // program directory, AUTOEXEC.*
  BackupSet = 3,         // program directory, *.SET
  ZipArchive = 5,        // archive directory, *.ZIP, and a last entry "*.ZIP"
  LzhArchive = 6,        // archive directory, *.LZH, and a last entry "*.LZH"
};

enum class PickerFrame : int {
  Boxed = 0,  // single-line box with a shadow (SETUP, BACKUP)
  Block = 1,  // block frame with a title line
};

struct PickResult {
  bool chosen = false;
  std::string name;  // the file name without its directory, or "*.ZIP" / "*.LZH"
};

// The pattern a kind lists ("*.CFG") and its title ("Select Main Menu Group").
struct PickerSource {
  std::string_view pattern;
  std::string_view title;
};
PickerSource picker_source(PickerKind kind);

// `archive_dir` is the DOS directory of kinds 5 and 6.
PickResult pick_file(ScreenEnv& env, PickerKind kind, PickerFrame frame,
                     std::string_view archive_dir = {});

}  // namespace kp
