// The directory scan, the tree's order and lines, and X.kp.
#include "browse/dir_tree.h"

#include <algorithm>
#include <cstdint>

#include "data/file_commit.h"
#include "data/record_codec.h"
#include "platform/core/dos_path.h"
#include "platform/dos/dos.h"

namespace kp {

namespace {

// A find-first that admits every kind of entry but the volume label.
constexpr std::uint8_t kAllEntries = kAttrDirectory | kAttrHidden | kAttrSystem;

struct ScannedDir {
  std::string name;
  std::string path;  // "C:\DOS\SUB"
  int parent = -1;   // index in the level above; -1 below the root
};

// The entries of one directory, read whole before the next listing starts (a search is
// one at a time). "." and ".." are no entries of the tree.
std::vector<DirEntry> list_dir(Dos& dos, const std::string& path) {
  std::vector<DirEntry> out;
  for (auto e = dos.find_first(path + "\\*.*", kAllEntries); e; e = dos.find_next())
    if (e->name != "." && e->name != "..") out.push_back(std::move(*e));
  return out;
}

bool is_tree_directory(const DirEntry& e) {
  return e.attr == kAttrDirectory;
}

}  // namespace

int DirTree::directories() const {
  return static_cast<int>(std::count_if(entries.begin(), entries.end(),
                                        [](const TreeEntry& e) { return !e.placeholder(); }));
}

DirTree scan_drive(Dos& dos, char drive, const std::function<void(std::string_view)>& on_test) {
  const std::string root = std::string(1, drive) + ":";
  std::vector<std::vector<ScannedDir>> levels(kTreeLevels);
  int total = 0;
  const auto test = [&](const std::string& path, const DirEntry& e) {
    if (on_test && (e.attr & kAttrDirectory)) on_test(path);
    return is_tree_directory(e);
  };

  // Level 0: a directory among the first entries goes first, else the placeholder.
  const std::vector<DirEntry> root_entries = list_dir(dos, root);
  std::size_t next = 0;
  bool first_found = false;
  for (; next < root_entries.size() && next < kRootEntriesForFirst; ++next) {
    const DirEntry& e = root_entries[next];
    if (test(root + "\\" + e.name, e)) {
      levels[0].push_back({e.name, root + "\\" + e.name, -1});
      first_found = true;
      ++next;
      break;
    }
  }
  if (!first_found) levels[0].push_back({"", root, -1});
  ++total;
  const std::size_t examine_end =
      std::min(root_entries.size(), next + static_cast<std::size_t>(kMaxLevelEntries - 1));
  for (; next < examine_end && total < kMaxTreeEntries; ++next) {
    const DirEntry& e = root_entries[next];
    if (test(root + "\\" + e.name, e)) {
      levels[0].push_back({e.name, root + "\\" + e.name, -1});
      ++total;
    }
  }

  // Levels 1-3, each from the list of the level above, in its order.
  for (int level = 1; level < kTreeLevels && total < kMaxTreeEntries; ++level) {
    const std::vector<ScannedDir>& above = levels[level - 1];
    std::vector<ScannedDir>& here = levels[level];
    for (std::size_t p = 0; p < above.size(); ++p) {
      if (above[p].name.empty()) continue;  // the placeholder has no children
      if (total >= kMaxTreeEntries || static_cast<int>(here.size()) >= kMaxLevelEntries) break;
      dos.long_work_check();
      // Below the root only directories matter: their files are not looked at.
      std::vector<DirEntry> entries;
      try {
        entries = dos.subdirectories(above[p].path);
      } catch (const DosError&) {
        continue;  // gone or unreadable since the level above was listed
      }
      for (const DirEntry& e : entries) {
        if (total >= kMaxTreeEntries || static_cast<int>(here.size()) >= kMaxLevelEntries) break;
        const std::string path = above[p].path + "\\" + e.name;
        if (test(path, e)) {
          here.push_back({e.name, path, static_cast<int>(p)});
          ++total;
        }
      }
    }
  }

  // Depth first: each entry followed by its children, which come in listing order.
  std::vector<std::vector<std::vector<int>>> children(kTreeLevels);
  for (int level = 0; level + 1 < kTreeLevels; ++level) {
    children[level].resize(levels[level].size());
    for (std::size_t i = 0; i < levels[level + 1].size(); ++i)
      children[level][static_cast<std::size_t>(levels[level + 1][i].parent)].push_back(
          static_cast<int>(i));
  }
  DirTree tree;
  tree.drive = drive;
  tree.entries.reserve(static_cast<std::size_t>(total));
  const std::function<void(int, int)> emit = [&](int level, int index) {
    tree.entries.push_back({level, levels[level][static_cast<std::size_t>(index)].name});
    if (level + 1 < kTreeLevels)
      for (const int child : children[level][static_cast<std::size_t>(index)])
        emit(level + 1, child);
  };
  for (std::size_t i = 0; i < levels[0].size(); ++i) emit(0, static_cast<int>(i));
  return tree;
}

std::string tree_entry_path(const DirTree& tree, int index) {
  const std::string root = std::string(1, tree.drive) + ":";
  if (index < 0 || index >= static_cast<int>(tree.entries.size()) ||
      tree.entries[static_cast<std::size_t>(index)].placeholder())
    return root + "\\";
  std::vector<std::string> names;
  int level = tree.entries[static_cast<std::size_t>(index)].level;
  names.push_back(tree.entries[static_cast<std::size_t>(index)].name);
  for (int i = index - 1; i >= 0 && level > 0; --i) {
    const TreeEntry& e = tree.entries[static_cast<std::size_t>(i)];
    if (e.level == level - 1) {
      names.push_back(e.name);
      level = e.level;
    }
  }
  std::string out = root;
  for (auto it = names.rbegin(); it != names.rend(); ++it) out += "\\" + *it;
  return out;
}

std::vector<TreeLines> tree_lines(const DirTree& tree) {
  const std::size_t n = tree.entries.size();
  std::vector<TreeLines> lines(n);
  // From the end: whether a later sibling of each level is still to come before the
  // branch closes (an entry of a lower level ends every deeper branch).
  std::vector<bool> sibling_below(kTreeLevels, false);
  for (std::size_t i = n; i-- > 0;) {
    const int level = std::clamp(tree.entries[i].level, 0, kTreeLevels - 1);
    lines[i].has_next_sibling = sibling_below[static_cast<std::size_t>(level)];
    lines[i].open.assign(sibling_below.begin(), sibling_below.begin() + level);
    sibling_below[static_cast<std::size_t>(level)] = true;
    for (int deeper = level + 1; deeper < kTreeLevels; ++deeper)
      sibling_below[static_cast<std::size_t>(deeper)] = false;
  }
  return lines;
}

std::string tree_file_name(char drive) {
  return std::string(1, drive) + ".kp";
}

std::optional<DirTree> read_tree_file(Dos& dos, std::string_view program_dir, char drive) {
  const std::string path = dos_file_in(program_dir, tree_file_name(drive));
  if (!dos.exists(path)) return std::nullopt;
  const auto file = dos.open(path, OpenMode::Random, kTreeRecordBytes);
  const std::int64_t records = file->length() / kTreeRecordBytes;
  const std::int64_t count = text_number(trim(file->read_record(1)));
  DirTree tree;
  tree.drive = drive;
  int previous_level = -1;
  for (std::int64_t r = 2; r <= count + 1 && r <= records && r <= kMaxTreeEntries + 1; ++r) {
    const std::string record = file->read_record(r);
    const char digit = record[0];
    if (digit < '0' || digit > '0' + kTreeLevels - 1) break;
    const int level = digit - '0';
    if (level > previous_level + 1) break;
    const std::string name = upper_cp437(trim(std::string_view(record).substr(1)));
    if (!name.empty() && (!is_valid_83(name) || name == "." || name == "..")) break;
    // Only the first entry may be the placeholder.
    if (name.empty() && (level != 0 || !tree.entries.empty())) break;
    tree.entries.push_back({level, name});
    previous_level = level;
  }
  return tree;
}

void write_tree_file(Dos& dos, std::string_view program_dir, const DirTree& tree) {
  std::string bytes = pad_text(std::to_string(tree.entries.size()), kTreeRecordBytes);
  for (const TreeEntry& e : tree.entries)
    bytes += pad_text(std::string(1, static_cast<char>('0' + e.level)) + e.name, kTreeRecordBytes);
  // Written whole in one write: a record at a time would cost a host call each, and a
  // shorter tree must not keep the records of a longer one; a program killed on the way
  // leaves the old tree or the new one.
  commit_file(dos, program_dir, tree_file_name(tree.drive), bytes);
}

}  // namespace kp
