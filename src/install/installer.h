// The installer (INSTALL.EXE): puts the shell into a program directory. It runs from the
// directory that holds the distribution (A:\ of a new machine), which it writes to: it
// asks the video type, the drive and the directory, scans the drives, probes the
// coprocessor, writes setup.dat, setup2.dat, drives.kp and the batch loop KP.BAT there,
// then copies the distribution into the target through the interpreter's COPY, asking
// before it replaces the settings and menus of an earlier installation. F10 ends it at
// any question.
//
// KP.BAT, which makes every later boot go to the menu, is the last file written into the
// target; a run cut off before it (a kill, a power cut) leaves a directory the next run
// finishes.
//
// It says so and stops, leaving nothing the next run cannot repeat, when the directory
// it runs from cannot be written, when the target drive lacks the room for the files,
// or when a copy does not arrive whole (KP.BAT, which makes every later boot go to the
// menu, is then taken away again).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "data/settings.h"

namespace kp {

struct Devices;

// The colour table for a video type: entry i = colour i, or for the monochrome types 1,
// 2 and 7 the monochrome table.
std::array<int, 16> installer_colour_table(int video_type);
bool is_monochrome_video(int video_type);

// setup.dat as the installer writes it: the table, the video type, printer 1, no mouse,
// background 1 and a blank text.
SetupDat installer_setup_dat(const std::array<int, 16>& table, int video_type);
// setup2.dat: main group KP, boot drive C, the target path.
Setup2Dat installer_setup2_dat(std::string_view target_path);

// The directory answer as a name: empty gives KIVOPANE, else the first 8 characters,
// trailing blanks removed, upper case.
std::string installer_dir_name(std::string_view answer);

// "86/88/186", "80286", "386/486" for processor classes 1, 2, 3.
std::string_view processor_class_text(int processor_class);
// "NOT PRESENT" below 1, else "8087 PASSED", "80287 PASSED" or "PASSED" by class.
std::string_view coprocessor_status_text(int probe_value, int processor_class);

// The count record of drives.kp: right-aligned in its 2 bytes (" 5", "12").
std::string drive_count_text(std::size_t count);

// The ten lines of the batch loop KP.BAT for a program directory (drive letter, name):
// the marker cleanup once, then the loop that starts the shell until kp.dos exists.
std::vector<std::string> kp_bat_lines(char drive, std::string_view dir);

// The files copied into the target: first every one of these without asking...
std::span<const std::string_view> installer_copies();
// ...then these, asking before one of an earlier installation is replaced.
std::span<const std::string_view> installer_confirmed_copies();

// ...and the examples of this system's own distribution, copied only where the target
// lacks them (a reinstall keeps the user's own).
std::span<const std::string_view> installer_extra_copies();

// The texts of the screens the tests look for.
inline constexpr char kInstallTitle[] = "Kivo Pane Installation Program";
inline constexpr char kVideoQuestion[] = "Enter Video Type (1-7)";
inline constexpr char kDriveQuestion[] = "Enter DRIVE Where Kivo Pane is to be Installed [C]:";
inline constexpr char kDirQuestion[] = "Enter Subdirectory Name [KIVOPANE]: ";
inline constexpr char kCompletedText[] = " INSTALLATION COMPLETED ";
inline constexpr char kAbortedText[] = "INSTALLATION ABORTED!!!!";
inline constexpr char kOverwriteText[] = "                     Overwrite? (y or n): ";
inline constexpr char kCopyingText[] = "Copying Files...";

// Written into the target before the first copy and taken away just before KP.BAT, the
// last file: a run cut off in between is known as this system's own next time, and
// finished instead of refused as someone else's shell.
inline constexpr char kInstallMarker[] = "KPINST.RUN";

enum class InstallOutcome {
  Completed,
  Quit,     // F10
  Aborted,  // a shell that is not ours in the target
  Refused,  // the run could not be done safely (read-only, no room, a copy failed)
};

struct InstallReport {
  InstallOutcome outcome = InstallOutcome::Quit;
  char drive = 0;
  std::string dir;     // "KIVOPANE"
  std::string reason;  // Refused: what was wrong, as shown
};

// The whole run on the devices; the current directory is the distribution's.
InstallReport run_installer(Devices& devices);

}  // namespace kp
