// The shell's program directory as it is put in place: the batch loop KP.BAT, the
// settings files, the main menu KP.CFG and its sub-group KP1.CFG, a multi-line command
// and two boot environments, and the stubs of the built programs. A new machine gets it
// ready to run (kpdos hands machine creation write_ready_program_dir), so its first boot
// goes straight into the menu; the installer builds on the same pieces.
//
// Every record is made by the data layer's encoders, so the files are exactly what the
// shell reads back.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "data/menu_group.h"
#include "data/settings.h"

namespace kp {

// The ten lines of the batch loop for a program directory (drive letter, path without
// drive and leading backslash), CR LF line ends.
std::string kp_bat_text(char drive, std::string_view dir);

// A whole group file: the header (title, record count = items + 1) and the items.
std::string group_file_bytes(std::string_view title, const std::vector<MenuRecord>& items);

// One file of the ready directory, named relative to the program directory ("KP.CFG",
// "BOOT/AUTOEXEC.STD").
struct DistFile {
  std::string name;
  std::string bytes;
  bool executable = false;
};

// The settings of the ready directory: colour table entries as their own colours,
// video type 3 (colour), printer 1, no mouse until the shell finds one, blue background.
SetupDat ready_setup_dat();
// Floppy A, no saver time-out, nobody logs on, group KP, no user, manual reboot.
Setup1Dat ready_setup1_dat();
// Main group KP, boot drive C, the program directory C:\KIVOPANE.
Setup2Dat ready_setup2_dat();
// Key bar shown, function-key box shown.
Setup6Dat ready_setup6_dat();

// The data and text files of the ready directory, in the order they are written (the
// program stubs are not among them: they depend on what was built).
std::vector<DistFile> ready_program_dir_files();

// Writes the ready program directory C:\KIVOPANE under drive C:'s folder `drive_c`:
// its folders, the stubs of the shell and of the marker cleanup found in `programs` (a
// host script that removes the logo marker until the cleanup program is built), and
// every file of ready_program_dir_files(). A file already there is left alone.
// MachineError on failure.
void write_ready_program_dir(const std::filesystem::path& drive_c,
                             const std::filesystem::path& programs);

}  // namespace kp
