// The menu editor's record algorithms on a group file's bytes, and their commit.
#include "editor/group_edits.h"

#include <algorithm>
#include <memory>
#include <numeric>

#include "data/record_codec.h"
#include "data/selection_sort.h"
#include "data/settings.h"
#include "data/tolerant.h"
#include "platform/core/errors.h"
#include "platform/dos/dos.h"

namespace kp {

namespace {

// Edits a menu group held in memory as a run of fixed-size records, then puts it back on disk.
// Record 1 is the header, whose count n includes itself, so item i lives in record i + 1 and a
// group has n - 1 items. GroupStore::load fills a RecordImage, the edit functions shift, add or
// reorder its records, and GroupStore::commit writes the result to a temporary file that is copied
// over the group file. Nothing reaches the disk before that commit.
constexpr std::size_t kRecord = MenuRecord::kBytes;

std::size_t offset_of(std::int64_t record) {
  // Record 1 starts at offset 0. A record below 1 would wrap round to a huge unsigned offset, so
  // raw and put_raw test for it first.
  return static_cast<std::size_t>(record - 1) * kRecord;
}

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// The temporary file copied over the target, then removed; when the copy fails the target
// is as it was and the temporary file goes too.
void put_in_place(Dos& dos, const std::string& temp, const std::string& target) {
  try {
    dos.copy(temp, target);
  } catch (const DosError&) {
    write_or_skip([&] { dos.kill(temp); });  // the copy's own error is the one reported
    throw;
  }
  // Reached only once the target holds the new bytes; a DosError from this removal still goes to
  // the caller.
  dos.kill(temp);
}

}  // namespace

std::string RecordImage::raw(std::int64_t record) const {
  std::string out(kRecord, '\0');
  if (record < 1) return out;
  const std::size_t at = offset_of(record);
  // A record cut short by the end of the image keeps zero bytes in its missing part, and one
  // wholly past the end is all zeros.
  if (at < bytes_.size()) bytes_.copy(out.data(), std::min(kRecord, bytes_.size() - at), at);
  return out;
}

void RecordImage::put_raw(std::int64_t record, std::string_view bytes) {
  if (record < 1) throw DosError(ErrorCode::BadRecordNumber);
  const std::size_t at = offset_of(record);
  // Writing past the end fills the gap with zero bytes: record 5 put into a one-record image
  // leaves records 2 to 4 zero.
  if (bytes_.size() < at + kRecord) bytes_.resize(at + kRecord, '\0');
  std::string rec(bytes.substr(0, kRecord));
  // Exactly one record's length goes in, so the replace below cannot shift the records after it.
  rec.resize(kRecord, '\0');
  bytes_.replace(at, kRecord, rec);
}

// The lower bound makes a count of zero or less read as 1, a group with a header and no items, so
// item_count never goes negative.
std::int64_t record_count(const RecordImage& image) {
  // A header that counts more than the group can hold stands for a full group: its first
  // 200 items, the records past them ignored.
  return std::clamp<std::int64_t>(image.read(1).count, 1, kMaxGroupItems + 1);
}

int item_count(const RecordImage& image) {
  return static_cast<int>(record_count(image) - 1);
}

MenuRecord header_record(std::string_view title, std::int64_t count) {
  MenuRecord h;
  h.description = trim_right(title);
  h.count = static_cast<std::int16_t>(count);
  return h;
}

void append_item(RecordImage& image, std::string_view title, const MenuRecord& item) {
  const std::int64_t n = record_count(image);
  if (n - 1 >= kMaxGroupItems) throw GroupFull();
  image.write(n + 1, item);
  // The header is built afresh from the title and count, so its other fields go back to their
  // defaults; copy_item instead keeps them.
  image.write(1, header_record(title, n + 1));
}

bool delete_item(RecordImage& image, std::string_view title, int item) {
  const std::int64_t n = record_count(image);
  if (item < 1 || item > n - 1) return false;
  if (item < n - 1) {
    // With n = 5, deleting item 2 copies record 4 to 3 and then 5 to 4. Record 5 keeps its old
    // bytes but lies outside the new count of 4.
    for (std::int64_t r = item + 1; r < n; ++r) image.copy(r + 1, r);
  } else {
    MenuRecord empty;  // empty texts, zero numbers
    image.write(n, empty);
  }
  image.write(1, header_record(title, n - 1));
  return true;
}

bool insert_item(RecordImage& image, std::string_view title, int position, const MenuRecord& item) {
  const std::int64_t n = record_count(image);
  // Position n is allowed and means after the last item; the shifting loop then does not run.
  if (position < 1 || position > n) return false;
  if (n - 1 >= kMaxGroupItems) throw GroupFull();
  // Runs from the highest record down, because going upwards would overwrite each record before it
  // had been copied.
  for (std::int64_t r = n; r >= position + 1; --r) image.copy(r, r + 1);
  image.write(position + 1, item);
  image.write(1, header_record(title, n + 1));
  return true;
}

bool copy_item(RecordImage& image, int item) {
  const std::int64_t n = record_count(image);
  if (item < 1 || item > n - 1) return false;
  if (n - 1 >= kMaxGroupItems) throw GroupFull();
  // The duplicate goes to the end of the group, not next to its original.
  image.copy(item + 1, n + 1);
  MenuRecord header = image.read(1);
  header.count = static_cast<std::int16_t>(n + 1);
  image.write(1, header);
  return true;
}

bool move_item(RecordImage& image, int item, int target) {
  const std::int64_t n = record_count(image);
  // Refused moves change nothing. A move that goes ahead leaves the header alone too, since the
  // count stays the same.
  if (item < 1 || item > n - 1 || target < 1 || target > n - 1 || item == target) return false;
  const std::int64_t f = item + 1;
  const std::int64_t t = target + 1;
  // (1) room at t: records t .. N+1 one place down, from the highest.
  for (std::int64_t r = n + 1; r >= t; --r) image.copy(r, r + 1);
  // (2) the moved record, from where step 1 left it, into the room.
  const std::int64_t read_from = t > f ? f : f + 1;
  // A move down lands after the target and a move up lands before it, so either way the item ends
  // at the target's number. With items A B C D (n = 5), moving 1 to 3 has f = 2 and t = 4: record
  // 2 is copied to 5, and closing the gap at 2 gives B C A D. Moving 3 to 1 reads record 5, writes
  // record 2 and gives C A B D.
  const std::int64_t write_to = t < f ? t : t + 1;
  image.copy(read_from, write_to);
  // (3) the gap it left closed: every record after it one place up.
  for (std::int64_t r = read_from; r <= n; ++r) image.copy(r + 1, r);
  return true;
}

std::string item_type_code(const MenuRecord& item, std::string_view program_dir) {
  const std::string program = upper_cp437(trim_right(item.program));
  const std::string path = upper_cp437(trim_right(item.path));
  const std::string dir = upper_cp437(trim_right(program_dir));
  std::string code = "D";
  // Later tests override earlier ones, so a program starting with ** is B even if it ends in BAT.
  // The empty check matters because every path starts with an empty string.
  if (!dir.empty() && path.starts_with(dir) && ends_with(program, "BAT")) code = "M";
  if (program.starts_with("**")) code = "B";
  if (ends_with(program, "CFG")) code = "S";
  // A sub-group never gets the X, whatever its pause. A batch file in the program directory with a
  // pause and a password gives MXP.
  if (code != "S" && item.pause > 0) code += 'X';
  if (!trim_right(item.password).empty()) code += 'P';
  return code;
}

std::string sort_key(SortKey key, const MenuRecord& item, std::string_view program_dir) {
  // Padding to full width keeps the fields in fixed columns, so a short description is not
  // compared against another item's path.
  const std::string d = pad_text(item.description, MenuRecord::kDescriptionWidth);
  const std::string p = pad_text(item.path, MenuRecord::kPathWidth);
  const std::string f = pad_text(item.program, MenuRecord::kProgramWidth);
  std::string text;
  switch (key) {
    case SortKey::Description:
      text = d + p + f;
      break;
    case SortKey::Type:
      // The blanks after the code make shorter codes sort first: "D   " comes before "DX   " at
      // the second character, whatever the file names are.
      text = item_type_code(item, program_dir) + "   " + f + p + d;
      break;
    case SortKey::Path:
      text = p + f + d;
      break;
    case SortKey::Filename:
      text = f + p + d;
      break;
  }
  // Blanks only: NUL characters of a never-written record stay part of the key.
  text = upper_cp437(text);
  // Dropping leading blanks lets a description stored with blanks in front sort by its first
  // visible character.
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::vector<int> sort_order(const RecordImage& image, SortKey key, std::string_view program_dir) {
  std::vector<int> order(static_cast<std::size_t>(item_count(image)));
  std::iota(order.begin(), order.end(), 1);
  std::vector<std::string> keys;
  keys.reserve(order.size());
  for (int i : order) keys.push_back(sort_key(key, image.read(i + 1), program_dir));
  // Keys are looked up by item number, not by place in the order, so they stay right while the
  // sort rearranges the numbers.
  selection_sort(
      order, [&keys](int i) -> std::string_view { return keys[static_cast<std::size_t>(i - 1)]; });
  return order;
}

void apply_order(RecordImage& group, const RecordImage& before, const std::vector<int>& order) {
  // The order {3, 1, 2} fills records 2, 3 and 4 from records 4, 2 and 3 of the earlier image.
  // That image must be a separate copy, or records would be read after being overwritten.
  for (std::size_t i = 0; i < order.size(); ++i)
    group.put_raw(static_cast<std::int64_t>(i) + 2, before.raw(order[i] + 1));
}

RecordImage new_group_image(std::string_view title) {
  RecordImage image;
  // A count of 1 means no items yet; the blank records that follow are not counted.
  image.write(1, header_record(trim_right(title).substr(0, MenuRecord::kDescriptionWidth), 1));
  for (int r = 2; r <= kNewGroupRecords; ++r) image.write(r, MenuRecord{});
  return image;
}

RecordImage copied_group_image(const RecordImage& source, std::string_view title) {
  // Every counted record (a full group has 201), then blank records up to the 200 of a
  // new group, as Create writes them.
  const std::int64_t n = record_count(source);
  RecordImage image;
  for (std::int64_t r = 1; r <= n; ++r) image.put_raw(r, source.raw(r));
  for (std::int64_t r = n + 1; r <= kNewGroupRecords; ++r) image.write(r, MenuRecord{});
  MenuRecord header = image.read(1);
  header.description = trim_right(title);
  // A source header claiming 500 records has only 201 copied, so the new header is brought down to
  // 201.
  if (header.count > n) header.count = static_cast<std::int16_t>(n);
  image.write(1, header);
  return image;
}

std::string justified_description(std::string_view stored) {
  const std::string d = trim_right(stored);
  if (d.empty()) return std::string(stored);
  const bool right = d.front() == ' ';
  const std::size_t width = MenuRecord::kDescriptionWidth;
  std::string out(width > d.size() ? width - d.size() : 0, ' ');
  out.append(d.rbegin(), d.rend());
  if (right) out = trim_left(out);
  return out;
}

GroupStore::GroupStore(Dos& dos, std::string_view program_dir, std::string_view file_name)
    : dos_(dos), program_dir_(program_dir), file_name_(checked_file_name(file_name)) {}

RecordImage GroupStore::load() {
  auto file =
      dos_.open(dos_file_in(program_dir_, file_name_), OpenMode::Random, static_cast<int>(kRecord));
  const std::int64_t length = file->length();
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(length));
  for (std::int64_t r = 1; static_cast<std::int64_t>(bytes.size()) < length; ++r)
    bytes += file->read_record(r);
  // The last record read can run past the end of the file, so the image is cut back to the file's
  // true length.
  bytes.resize(static_cast<std::size_t>(length));
  return RecordImage(std::move(bytes));
}

void GroupStore::commit(const RecordImage& image, std::string_view temp_name) {
  const std::string temp = dos_file_in(program_dir_, checked_file_name(temp_name));
  {
    // The inner block ends the output file's life before the copy reads it.
    auto out = dos_.open(temp, OpenMode::Output);
    out->write(image.bytes());
  }
  // The copy takes the group file's place whole (it is written beside it and renamed).
  put_in_place(dos_, temp, dos_file_in(program_dir_, file_name_));
}

void replace_lines(Dos& dos, std::string_view program_dir, std::string_view name,
                   const std::vector<std::string>& lines) {
  // The name goes through its check before the temporary file is written.
  const std::string target = dos_file_in(program_dir, checked_file_name(name));
  write_lines(dos, program_dir, GroupStore::kTempFile, lines, lines.size());
  put_in_place(dos, dos_file_in(program_dir, GroupStore::kTempFile), target);
}

}  // namespace kp
