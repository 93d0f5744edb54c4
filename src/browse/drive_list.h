// The machine's drives as the browser lists them: detection of the letters A to Z through
// the drive map (a letter that is not mapped is no drive; a mapped drive whose root holds
// nothing is not listed) and the drives file drives.kp of the program directory, which
// keeps the list between runs so the drives are tested only on RE-SCAN.
//
// drives.kp is a file of 2-byte records: record 1 the number of drives as decimal text
// right-aligned in the two bytes, records 2 to n+1 one letter each, padded with a space.
// Beside it, drivemap.kp holds the letters the machine's drive map had when the list was
// made (one line, "ACD"), so a drive added to machine.ini or taken out of it makes the
// list again without RE-SCAN.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kp {

class Dos;

inline constexpr char kDrivesFile[] = "drives.kp";
inline constexpr char kDriveMapFile[] = "drivemap.kp";
inline constexpr int kDrivesRecordBytes = 2;
inline constexpr int kMaxDrives = 26;

// True when the drive is mapped and its root gives any entry to a search for plain files,
// then hidden, system, volume label, directory and again plain entries.
bool drive_present(Dos& dos, char drive);
// The present drives, A to Z in order.
std::vector<char> detect_drives(Dos& dos);

// The list read back from drives.kp: the count's value, each letter upper-cased without
// its padding. A damaged file gives what it holds that makes sense: a count beyond 26 or
// the file's end, and records that hold no letter, are not followed; letters repeated or
// out of order are kept once in alphabetical order. nullopt when the file is missing.
std::optional<std::vector<char>> read_drives_file(Dos& dos, std::string_view program_dir);
// Writes drives.kp, then drivemap.kp with the drive map's letters now.
void write_drives_file(Dos& dos, std::string_view program_dir, const std::vector<char>& drives);

// The letters A to Z that the drive map maps now ("ACD").
std::string mapped_letters(Dos& dos);
// Whether drives.kp was made for the drive map as it is now: drivemap.kp exists and holds
// its letters. A list without one (as the installer leaves it) is made again once.
bool drives_file_fits_map(Dos& dos, std::string_view program_dir);

}  // namespace kp
