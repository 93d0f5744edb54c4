// The file list's names, colours, cursor and taking rules.
#include "browse/file_list.h"

#include <algorithm>

#include "data/record_codec.h"
#include "data/selection_sort.h"
#include "platform/core/dos_path.h"
#include "platform/dos/dos.h"
#include "platform/dos/program_search.h"

namespace kp {

namespace {

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Counts characters from the end without looking for a dot; a name shorter than three is returned
// whole.
std::string last_three(std::string_view name) {
  return upper_cp437(name.size() >= 3 ? name.substr(name.size() - 3) : name);
}

}  // namespace

// Gives at most limit names, upper-cased and sorted. The limit applies in search order, before the
// sort, so a cut list is not necessarily the alphabetically first names.
std::vector<std::string> list_plain_files(Dos& dos, std::string_view dir, std::string_view pattern,
                                          int limit) {
  std::vector<std::string> names;
  std::string search(dir);
  // Accepts a directory with or without its closing backslash: "C:\" and "C:\DOS" both get exactly
  // one before the pattern.
  if (search.empty() || search.back() != '\\') search += '\\';
  search += pattern;
  try {
    for (auto e = dos.find_first(search, 0); e && static_cast<int>(names.size()) < limit;
         e = dos.find_next()) {
      if (e->attr & (kAttrDirectory | kAttrHidden | kAttrSystem | kAttrVolume | kAttrDevice))
        continue;
      names.push_back(upper_cp437(trim_right(e->name)));
    }
  } catch (const DosError&) {
    // An error halfway drops the names already found, so the caller gets an empty list rather than
    // a partial one.
    names.clear();
  }
  selection_sort(names);
  return names;
}

Entry file_colour(std::string_view name) {
  Entry colour = Entry::Text;
  const std::string upper = upper_cp437(name);
  const std::string ext = last_three(upper);
  if (ext == "COM" || ext == "EXE") colour = Entry::Hot;
  if (ext == "BAT") colour = Entry::Frame;
  // Comes last to override the extension's colour: AUTOEXEC.BAT is first Frame, then Highlight.
  if (starts_with(upper, "CONFIG") || starts_with(upper, "AUTOEXEC")) colour = Entry::Highlight;
  return colour;
}

// The order of the tests decides: AUTOEXEC.BAT is a Program by its extension before its stem is
// looked at, while CONFIG.SYS, if not host-executable, is a View in RunView mode and a BootFile in
// the others.
TakeKind take_kind(BrowseMode mode, std::string_view name, bool host_executable) {
  const std::string ext = last_three(name);
  if (ext == "EXE" || ext == "COM" || ext == "BAT") return TakeKind::Program;
  if (host_executable) return TakeKind::Program;
  if (mode == BrowseMode::RunView) return TakeKind::View;
  const std::string upper = upper_cp437(name);
  if (starts_with(upper, "CONFIG") || starts_with(upper, "AUTOEXEC")) return TakeKind::BootFile;
  return TakeKind::View;
}

bool runs_as_host_program(Dos& dos, std::string_view dir, std::string_view name) {
  const HostPrograms& host = host_programs();
  if (!host.allowed) return false;
  std::string path(dir);
  if (path.empty() || path.back() != '\\') path += '\\';
  path += name;
  try {
    const std::optional<FoundProgram> found = find_program(dos, path, "", host);
    return found && found->kind == ProgramKind::HostFile;
  } catch (const DosError&) {
    return false;  // a file that cannot be looked at is viewed, which says why
  }
}

// The dot belongs to the stem, so "CONFIG.SYS" becomes "**.SYS" but "CONFIG2.SYS" stays as it is.
// Case is ignored in the match, yet the extension keeps the case it came with.
std::string item_file_name(std::string_view name) {
  const std::string upper = upper_cp437(name);
  for (const std::string_view stem : {std::string_view("AUTOEXEC."), std::string_view("CONFIG.")})
    if (starts_with(upper, stem)) return "**." + std::string(name.substr(stem.size()));
  return std::string(name);
}

int FileCursor::on_page() const {
  return list_.rows_on_page();
}

int FileCursor::index() const {
  return list_.item() - 1;
}

void FileCursor::down() {
  list_.next_item();
}

void FileCursor::up() {
  list_.previous_item();
}

// Right and left keep the row and move to the next column holding a name, round the page.
void FileCursor::right() {
  const int count = on_page();
  if (count == 0) return;
  // Positions count from 1 down each column in turn, so position kFileRows + 1 is row 0 of column
  // 1.
  const int row = (position() - 1) % kFileRows;
  int column = (position() - 1) / kFileRows;
  // A column too short for this row is refused by select and passed over; the last of the
  // kFileColumns steps comes back to the starting column, which ends the search.
  for (int step = 0; step < kFileColumns; ++step) {
    column = (column + 1) % kFileColumns;
    if (list_.select(column * kFileRows + row + 1)) return;
  }
}

void FileCursor::left() {
  const int count = on_page();
  if (count == 0) return;
  const int row = (position() - 1) % kFileRows;
  int column = (position() - 1) / kFileRows;
  for (int step = 0; step < kFileColumns; ++step) {
    // Adding kFileColumns - 1 steps back one column without a negative remainder, so column 0
    // wraps to the last.
    column = (column + kFileColumns - 1) % kFileColumns;
    if (list_.select(column * kFileRows + row + 1)) return;
  }
}

void FileCursor::page_down() {
  list_.next_page();
}

void FileCursor::page_up() {
  list_.previous_page();
}

// Takes the same position on the page, counted from 1, that left and right work out.
bool FileCursor::choose(int position) {
  return list_.select(position);
}

}  // namespace kp
