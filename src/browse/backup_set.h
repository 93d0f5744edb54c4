// The backup selection of the browser's mode 4 and the backup set file NAME.SET it ends
// in: up to 99 directory paths ("C:\DOS", "C:\" for the whole root), each written as the
// path and "\*.*" ("C:\*.*" for a root), one line each with CR LF.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kp {

class Dos;

inline constexpr int kMaxBackupPaths = 99;
inline constexpr int kBackupRows = 19;  // shown per column of the right panel
inline constexpr int kBackupSetNameMax = 8;
inline constexpr char kDefaultBackupSet[] = "kpbackup";
inline constexpr char kBackupSetPrompt[] =
    "Enter Backup Set Name, 8 characters MAX (Enter Only=Default): ";
inline constexpr char kBadSetNameText[] =
    "Bad Set Name: 1 to 8 letters or digits, no dot or blank - Press Enter";

// Adds the path, or removes it when it is selected already (the rest move up). A
// selection of 99 paths takes no more. True when the path is selected afterwards.
bool toggle_backup_path(std::vector<std::string>& selection, std::string_view path);

// The set file's name for a typed answer: trimmed, "kpbackup" when empty, cut to its
// first 8 characters, ".SET" appended, upper case. nullopt when those 8 are no DOS name (a
// dot, a blank inside, a wildcard, a character DOS refuses, a device name such as PRN).
std::optional<std::string> backup_set_file_name(std::string_view typed);

// The selection's line for a path: "C:\DOS\*.*", "C:\*.*".
std::string backup_set_line(std::string_view path);
void write_backup_set(Dos& dos, std::string_view program_dir, std::string_view file_name,
                      const std::vector<std::string>& selection);

}  // namespace kp
