// Menu group files (KP.CFG, KPn.CFG, the users' groups): random-access files of 114-byte
// records in the program directory. Record 1 is the header (group title and the record
// count N, header included); items are records 2 to N. The record bytes, the two record
// operations, loading a whole group into the shell's item tables, and the item kinds that
// follow from the program field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kp {

class Dos;

// One record of a group file; texts as stored (space padded to their width).
struct MenuRecord {
  static constexpr std::size_t kBytes = 114;
  static constexpr std::size_t kDescriptionWidth = 28;  // item text, or the group title
  static constexpr std::size_t kPathWidth = 54;
  static constexpr std::size_t kProgramWidth = 20;
  static constexpr std::size_t kPasswordWidth = 8;

  std::string description;
  std::string path;
  std::string program;
  std::int16_t pause = 0;  // 1 = pause after the program
  std::int16_t count = 0;  // header: records in the file, header included; items: unused
  std::string password;    // blank = none

  bool operator==(const MenuRecord&) const = default;
};

// Bytes <-> record. Decoding reads exactly kBytes (a short input reads as padded with
// zeros); encoding pads and cuts each text to its width.
MenuRecord decode_menu_record(std::string_view bytes);
std::string encode_menu_record(const MenuRecord& record);

// A record of blank texts (spaces) and zero integers: what a failed read returns.
MenuRecord blank_menu_record();

// The most items a group holds: the shell's item tables have entries 1 to 200.
inline constexpr int kMaxGroupItems = 200;

struct MenuGroup {
  std::string title;              // record 1's description, as stored
  std::int16_t record_count = 0;  // record 1's count, as stored
  std::vector<MenuRecord> items;  // item k is items[k - 1] (record k + 1)
  // The header's count named more than kMaxGroupItems items: nothing was loaded.
  bool count_refused = false;
};

// Loads a group from a record source (record 1, then 2 .. N). A count below 2 means no
// items; a count above kMaxGroupItems + 1 is refused (a damaged header is never followed
// into thousands of reads).
MenuGroup load_group_records(const std::function<MenuRecord(std::int64_t)>& read_record);

// One group file of a program directory. Every call opens the file, transfers one record
// (or the whole group, through one open) and closes it again. The file name must be a plain 8.3
// name; anything else (a drive, a directory, "..") is DosError BadFileName, so a name taken from a
// record cannot reach a file outside the program directory.
class GroupFile {
 public:
  GroupFile(Dos& dos, std::string_view program_dir, std::string_view file_name);

  // The record as stored. A missing file is created empty by this read; a record past
  // the end reads as zero bytes. Any DOS error while reading (the bad name included)
  // gives blank_menu_record() instead: a group with an unreadable record still shows.
  MenuRecord read_record(std::int64_t record);
  // Writes the record at its number (the file grows when it lies past the end). DOS
  // errors propagate.
  void write_record(std::int64_t record, const MenuRecord& fields);
  // Record 1, then records 2 .. N into the item tables (see load_group_records).
  MenuGroup load_group();

  const std::string& path() const { return path_; }

 private:
  Dos& dos_;
  std::string path_;
  bool name_ok_ = false;
};

// What activating an item does, decided from its program field (trailing blanks removed,
// upper case) in this order of precedence.
enum class ItemKind {
  SubGroup,   // ends in CFG: opens that group
  Parameter,  // contains @: asks for the replaceable parameter
  BootFiles,  // starts with **.: switches AUTOEXEC/CONFIG to that extension
  Batch,      // ends in BAT: run through the command interpreter as a child
  Program,    // anything else: handed over in place of the shell
};

ItemKind item_kind(std::string_view program);

// The environment extension of a boot-files item ("**.NET" -> "NET"); empty for others.
std::string boot_extension(std::string_view program);

}  // namespace kp
