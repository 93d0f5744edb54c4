// What the distribution floppy A: of a new machine holds and what the installer makes
// of it: the default menus (KP.CFG and its sub-group KP2.CFG), the settings files the
// installer copies, the example multi-line command and boot environments, the documents
// (README.DOC, QUICKREF.DOC, LATEST.NFO) and the start picture KPS1.DAT; the stubs of
// the built programs are placed beside them by machine creation.
//
// A new machine gets its floppy through write_distribution and boots into the installer.
// Tests and benchmarks that want a machine ready at once write the program directory with
// write_ready_program_dir: the same files the installer leaves after Enter at both
// questions (its batch loop, settings and copy lists), written straight to the host.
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

// The ten lines of the batch loop for a program directory (drive letter, name), CR LF
// line ends.
std::string kp_bat_text(char drive, std::string_view dir);

// A whole group file: the header (title, record count = items + 1) and the items.
std::string group_file_bytes(std::string_view title, const std::vector<MenuRecord>& items);

// One file, named relative to the folder it goes into.
struct DistFile {
  std::string name;
  std::string bytes;
  bool executable = false;
};

// The settings of the distribution: floppy A, no saver time-out, nobody logs on, group
// KP, no user, manual reboot; key bar and function-key box shown.
Setup1Dat ready_setup1_dat();
Setup6Dat ready_setup6_dat();
// What the installer writes for a colour display (video type 3) into C:\KIVOPANE.
SetupDat ready_setup_dat();
Setup2Dat ready_setup2_dat();

// The data and text files of the distribution floppy, in the order they are written
// (without the program stubs, which depend on what was built).
std::vector<DistFile> distribution_files();

// Writes the distribution's files into drive A:'s folder `drive_a` where they are
// missing (a file of that name already there is left alone). MachineError on failure.
void write_distribution(const std::filesystem::path& drive_a,
                        const std::filesystem::path& programs);

// The files of the program directory C:\KIVOPANE after an installation with the
// defaults (the program stubs aside): what the installer writes, then every file of its
// copy lists that the distribution holds.
std::vector<DistFile> ready_program_dir_files();

// Writes the program directory C:\KIVOPANE under drive C:'s folder `drive_c` as the
// installer leaves it, with the stubs of the programs found in `programs` (the marker
// cleanup as a host script that removes the logo marker until it is built). A file
// already there is left alone. MachineError on failure.
void write_ready_program_dir(const std::filesystem::path& drive_c,
                             const std::filesystem::path& programs);

}  // namespace kp
