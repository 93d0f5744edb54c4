// The options of the backup screen and the command lines they make: the backup command
// for the archiver of ZIP files, the restore, unzip and LZH unpack commands, the rules
// that turn typed answers into paths, and the two batch files the screen leaves for the
// batch loop to run. Pure rules, apart from writing the batch files and counting the
// files a Wipe or Format would erase.
//
// Options live while the screen is open and start from their defaults each time: no
// format, wipe on, no verify, subdirectories and paths on, compression 2 (normal), the
// archive KPBACKUP.ZIP on the configured floppy drive. Formatting and wiping belong to
// floppy disks: they can be switched on only while the target is on drive A or B.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kp {

class Dos;

struct BackupOptions {
  bool quick_format = false;
  bool unconditional_format = false;
  bool low_density = false;
  bool wipe = true;
  bool verify = false;
  bool subdirs = true;
  bool paths = true;
  int compression = 2;  // 1 extra, 2 normal, 3 fast, 4 super fast, 5 none
  std::string zip_name = "KPBACKUP";
  std::string target = "A:\\";  // upper case, ends with a backslash
};

inline constexpr char kDefaultZipName[] = "KPBACKUP";
inline constexpr int kDefaultCompression = 2;
inline constexpr int kCompressionTypes = 5;
inline constexpr std::size_t kMaxZipNameLength = 8;

// The defaults with the target on the floppy drive ('A' or 'B'; anything else gives A).
BackupOptions default_backup_options(char floppy_drive);

// The options in panel order (rows 9 to 15).
enum class BackupOption {
  QuickFormat,
  UnconditionalFormat,
  LowDensity,
  Wipe,
  Verify,
  Subdirs,
  Paths
};
inline constexpr int kBackupOptionCount = 7;
bool option_on(const BackupOptions& options, BackupOption option);

// True when the target is on drive A or B.
bool target_is_floppy(const BackupOptions& options);

// Switches an option over by the screen's rules: the four floppy options do nothing
// while the target is not a floppy; Quick Format on switches Unconditional Format and
// Wipe off, Unconditional Format on switches Quick Format and Wipe off, Wipe on switches
// both formats off.
void toggle_option(BackupOptions& options, BackupOption option);

// True when the backup empties the target floppy before it writes (a Wipe, a Quick or
// an Unconditional Format).
bool backup_empties_target(const BackupOptions& options);
// The files that emptying a drive erases: those DOS finds on it, in every directory.
std::size_t files_on_drive(Dos& dos, char drive);
// What the confirmation screen says a Wipe or Format erases: "WIPE ERASES ALL 31 FILES ON
// A:" ("FORMAT ..."); empty when the backup erases nothing.
std::string erase_warning(const BackupOptions& options, std::size_t files);

// The archiver's switch of a compression type (" -ex" .. " -e0"); type 2 for any other.
std::string_view compression_switch(int compression);

// "PKZIP <target><name>.ZIP" and the switches: subdirectories, format or wipe, verify,
// compression, path, then " @" and the backup set file.
std::string backup_command(const BackupOptions& options, std::string_view set_file);
// "PKUNZIP <source>*.ZIP -D <target>".
std::string restore_command(std::string_view source, std::string_view target);
// "PKUNZIP <source><archive> -D <destination>".
std::string unzip_command(std::string_view source, std::string_view archive,
                          std::string_view destination);
// "\" when the source is shorter than 3 characters ("A:"), else nothing.
std::string_view unpack_separator(std::string_view source);
// "lha x <source><separator><archive> <destination>".
std::string lha_command(std::string_view source, std::string_view archive,
                        std::string_view destination);

// The target path of an answer: upper case and trimmed, "X:\" for fewer than 3
// characters, a backslash added when it has none; nothing for an empty answer.
std::optional<std::string> target_from_answer(std::string_view answer);
// The restore source: the same rules as the target.
std::optional<std::string> restore_source_from_answer(std::string_view answer);
// The archive directory of unZip and unlhA: the answer upper case and trimmed with "\"
// added; "X:" when that is shorter than 3 characters. Nothing for an empty answer.
std::optional<std::string> unpack_source_from_answer(std::string_view answer);
// The destination before the directory is made: the answer upper case and trimmed;
// nothing for an empty answer.
std::optional<std::string> unpack_target_from_answer(std::string_view answer);
// The destination path: "X:\" for fewer than 3 characters, else the target with "\".
std::string unpack_destination(std::string_view target);
// The ZIP file name: the first 8 characters of the answer, upper case and trimmed;
// nothing for an empty answer (the name stays).
std::optional<std::string> zip_name_from_answer(std::string_view answer);
// A compression type 1-5 from an answer; nothing for anything else.
std::optional<int> compression_from_answer(std::string_view answer);

// Sets the target; a target off drives A and B switches the four floppy options off.
void set_target(BackupOptions& options, std::string target);

// True when a path the user typed is a DOS path a command line can carry: a drive
// letter or none, names of the 8.3 rule, no character DOS forbids (which the command
// interpreter would also take as a redirection or a pipe).
bool is_usable_dos_path(std::string_view path);
// True when a ZIP file name is a valid 8.3 name part (no extension).
bool is_usable_zip_name(std::string_view name);

// The batch files the batch loop runs after the shell has ended.
inline constexpr char kBackupBat[] = "KPBACKUP.BAT";
inline constexpr char kBackupProgram[] = "KPBACKUP";
inline constexpr char kRestoreBat[] = "KPRESTOR.BAT";
inline constexpr char kRestoreProgram[] = "KPRESTOR";
// The four lines of either: "@ECHO OFF", "CLS", the command, "PAUSE".
std::array<std::string, 4> batch_lines(std::string_view command);
// Replaces `<program_dir>\<file>` whole with those lines (an old file that cannot be
// deleted is left to the write, which reports what fails).
void write_backup_batch(Dos& dos, std::string_view program_dir, std::string_view file,
                        std::string_view command);

}  // namespace kp
