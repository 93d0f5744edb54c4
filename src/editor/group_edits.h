// The menu editor's changes to a group file, as record algorithms on the file's bytes in
// memory, and the one way such a change reaches the disk.
//
// Each command of SETUP that moves records (add, delete, insert, move, sort, copying an
// item or a group, creating a group) is done record by record on a `RecordImage`, exactly
// as it would be done on the file, so the bytes that result are those of the record
// algorithm, growth past the last counted record included. `GroupStore::commit` then
// writes the whole new content beside the group file and puts it in the file's place in
// one step: a program killed at any moment leaves the file as it was or as it is after
// the command, never with an item lost or doubled.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "data/menu_group.h"

namespace kp {

class Dos;

// The bytes of a random-access file of 114-byte records, read and written as the file
// is: a record past the end reads as zero bytes, a write past the end extends the bytes
// (the gap zeros).
class RecordImage {
 public:
  RecordImage() = default;
  explicit RecordImage(std::string bytes) : bytes_(std::move(bytes)) {}

  std::string raw(std::int64_t record) const;
  void put_raw(std::int64_t record, std::string_view bytes);
  MenuRecord read(std::int64_t record) const { return decode_menu_record(raw(record)); }
  void write(std::int64_t record, const MenuRecord& fields) {
    put_raw(record, encode_menu_record(fields));
  }
  // Record `from` copied over record `to`, byte for byte.
  void copy(std::int64_t from, std::int64_t to) { put_raw(to, raw(from)); }

  const std::string& bytes() const { return bytes_; }
  bool operator==(const RecordImage&) const = default;

 private:
  std::string bytes_;
};

// The group already holds kMaxGroupItems items: nothing was added.
class GroupFull : public std::runtime_error {
 public:
  GroupFull() : std::runtime_error("the group holds 200 items") {}
};

// The records the header counts, header included; a header that counts none (a new,
// empty file) stands for the header alone, one that counts more than 200 items for a full
// group (201).
std::int64_t record_count(const RecordImage& image);
int item_count(const RecordImage& image);

// The header as the editor rewrites it: the title, blank path and program, pause 0, the
// count.
MenuRecord header_record(std::string_view title, std::int64_t count);

// The record algorithms. Item numbers are 1-based (item k is record k + 1); a number out
// of range changes nothing and returns false. Adding to a full group throws GroupFull.
void append_item(RecordImage& image, std::string_view title, const MenuRecord& item);
bool delete_item(RecordImage& image, std::string_view title, int item);
// Position 1 .. items + 1 (one past the last: at the end).
bool insert_item(RecordImage& image, std::string_view title, int position, const MenuRecord& item);
// The item's record appended, the header's count raised by one (its other fields kept).
bool copy_item(RecordImage& image, int item);
// The item moved to `target` (1 .. items, not itself); the header is not rewritten.
bool move_item(RecordImage& image, int item, int target);

// The sort keys of the SETUP-SORT menu.
enum class SortKey { Description, Type, Path, Filename };
// The key of an item: its fields at their full stored widths in the key's order,
// upper-cased, then stripped of blanks at both ends.
std::string sort_key(SortKey key, const MenuRecord& item, std::string_view program_dir);
// The order of the items (1-based item numbers) the system's one sort gives.
std::vector<int> sort_order(const RecordImage& image, SortKey key, std::string_view program_dir);
// The items rewritten in `order`: record 1 + order[i-1] of the copy taken before the
// sort (`before`) becomes record i + 1.
void apply_order(RecordImage& group, const RecordImage& before, const std::vector<int>& order);

// A new group file: record 1 the title (at most 28 characters, count 1), records 2 to 200
// blank with count 0.
inline constexpr int kNewGroupRecords = 200;
RecordImage new_group_image(std::string_view title);
// The records `source` counts (all 201 of a full group) copied one by one, record 1 with
// `title` as description (and a count above a full group's cut to it); the records after
// them up to 200 blank, as in a new group.
RecordImage copied_group_image(const RecordImage& source, std::string_view title);

// The item type code of the item list: D, M, B or S, then X for pause (not for S) and P
// for a password.
std::string item_type_code(const MenuRecord& item, std::string_view program_dir);

// The justify toggle of a description: the text without trailing blanks reversed and put
// at the right of 28 characters; a description that began with a blank loses its leading
// blanks afterwards, so toggling twice gives the description back.
std::string justified_description(std::string_view stored);

// A group file of the program directory read and replaced whole.
class GroupStore {
 public:
  // The file SETUP writes its new content to before it takes the group's place.
  static constexpr char kTempFile[] = "KPEDIT.TMP";

  GroupStore(Dos& dos, std::string_view program_dir, std::string_view file_name);

  // The file's bytes (a missing file is created empty, as every group read does).
  RecordImage load();
  // The new content written to `temp_name` in the program directory, put in the group
  // file's place in one step, the temporary file removed. DOS errors propagate (a
  // read-only group file: PermissionDenied), the group file then unchanged.
  void commit(const RecordImage& image, std::string_view temp_name = kTempFile);
  // A new file of its own written the same way (the name must not be taken).
  void write_new(const RecordImage& image) { commit(image); }

  const std::string& file_name() const { return file_name_; }

 private:
  Dos& dos_;
  std::string program_dir_;
  std::string file_name_;
};

// A text file of the program directory replaced by lines the same way: written whole
// beside it, then put in its place.
void replace_lines(Dos& dos, std::string_view program_dir, std::string_view name,
                   const std::vector<std::string>& lines);

}  // namespace kp
