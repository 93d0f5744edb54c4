// The directory tree of one drive: the scan to four levels below the root, its entries in
// display order (each level-0 directory followed by its children, depth first), the full
// path of an entry, the connector lines the tree screen draws, and the drive tree file
// X.kp of the program directory that keeps a tree between runs.
//
// The scan counts an entry as a directory when its attribute is exactly 16 (the
// directory bit and no other): hidden, system, read-only or archive directories are left
// out. The first twelve root entries are looked at for a directory to put first; when
// none of them is one, an empty placeholder entry stands first instead, for the root. It
// has no children and is not counted as a directory.
//
// X.kp is a file of 13-byte records: record 1 the number of entries as decimal text,
// records 2 to n+1 the entries (level digit and name), space padded.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kp {

class Dos;

inline constexpr int kTreeLevels = 4;            // level 0 (below the root) to level 3
inline constexpr int kMaxTreeEntries = 1000;     // entries of one tree
inline constexpr int kMaxLevelEntries = 1000;    // directories of one level
inline constexpr int kRootEntriesForFirst = 12;  // root entries looked at for the first entry
inline constexpr int kTreeRecordBytes = 13;

struct TreeEntry {
  int level = 0;     // 0-3
  std::string name;  // 8.3, upper case; empty for the placeholder
  bool placeholder() const { return name.empty(); }
  bool operator==(const TreeEntry&) const = default;
};

struct DirTree {
  char drive = 0;  // 0: no tree
  std::vector<TreeEntry> entries;
  // The directories (the placeholder not counted).
  int directories() const;
};

// Scans the drive's directories. `on_test` is told the full path of each entry tested.
// Directories that vanish or cannot be read while the scan runs are passed over; the
// drive's root that cannot be read (not ready, unmapped) is the DosError of its listing.
DirTree scan_drive(Dos& dos, char drive, const std::function<void(std::string_view)>& on_test = {});

// "C:\DOS\SUB": the drive, a colon and the names of the entry's ancestors and its own,
// found by walking back to the nearest entry of each lower level. The placeholder (and
// an index outside the tree) gives the root, "C:\".
std::string tree_entry_path(const DirTree& tree, int index);

// For drawing entry `index`: for each level 0..level-1 whether the branch of that level
// goes on below (a vertical line), and whether the entry has a following sibling (a tee)
// or is the last child (a corner).
struct TreeLines {
  std::vector<bool> open;  // size = entry level
  bool has_next_sibling = false;
};
std::vector<TreeLines> tree_lines(const DirTree& tree);

// X.kp: "C.kp" in the program directory.
std::string tree_file_name(char drive);
// The tree read back. A damaged file gives the entries up to the first record that does
// not make sense (a count beyond 1000 or the file's end, a level that is not 0-3 or
// jumps more than one below the entry before it, a name that is not 8.3). nullopt when
// the file is missing.
std::optional<DirTree> read_tree_file(Dos& dos, std::string_view program_dir, char drive);
void write_tree_file(Dos& dos, std::string_view program_dir, const DirTree& tree);

}  // namespace kp
