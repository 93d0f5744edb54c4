// Menu group files: record bytes, record operations and the group loader.
#include "data/menu_group.h"

#include <memory>

#include "data/record_codec.h"
#include "data/record_layout.h"
#include "platform/core/errors.h"
#include "platform/dos/dos.h"

namespace kp {

namespace {

using M = MenuRecord;
// The order of the fields here is their order in the stored record, so swapping two of them would
// misread every existing group file.
constexpr auto kMenuLayout = record_layout<M>(
    text_field(&M::description, M::kDescriptionWidth), text_field(&M::path, M::kPathWidth),
    text_field(&M::program, M::kProgramWidth), int16_field(&M::pause), int16_field(&M::count),
    text_field(&M::password, M::kPasswordWidth));
// 28 + 54 + 20 + 2 + 2 + 8 = 114; a changed width stops the build instead of shifting the records.
static_assert(kMenuLayout.width() == M::kBytes);

}  // namespace

MenuRecord decode_menu_record(std::string_view bytes) {
  return kMenuLayout.decode(bytes);
}

std::string encode_menu_record(const MenuRecord& record) {
  return kMenuLayout.encode(record);
}

MenuRecord blank_menu_record() {
  MenuRecord r;
  // Full-width spaces rather than empty strings, because the record comparison is by exact text
  // and stored texts carry their padding.
  r.description = std::string(MenuRecord::kDescriptionWidth, ' ');
  r.path = std::string(MenuRecord::kPathWidth, ' ');
  r.program = std::string(MenuRecord::kProgramWidth, ' ');
  r.password = std::string(MenuRecord::kPasswordWidth, ' ');
  return r;
}

MenuGroup load_group_records(const std::function<MenuRecord(std::int64_t)>& read_record) {
  MenuGroup group;
  const MenuRecord header = read_record(1);
  group.title = header.description;
  group.record_count = header.count;
  // The limit is 201 because the count includes the header. On refusal the title and the count are
  // already filled in, so a caller can still show them.
  if (header.count > kMaxGroupItems + 1) {
    group.count_refused = true;
    return group;
  }
  // A count of 3 reads records 2 and 3 into items[0] and items[1]; a count of 1, 0 or below never
  // enters the loop.
  for (std::int64_t r = 2; r <= header.count; ++r) group.items.push_back(read_record(r));
  return group;
}

GroupFile::GroupFile(Dos& dos, std::string_view program_dir, std::string_view file_name)
    : dos_(dos) {
  // A bad name does not throw from the constructor. It leaves name_ok_ false, which makes reads
  // come out blank and writes throw.
  try {
    path_ = dos_file_in(program_dir, checked_file_name(file_name));
    name_ok_ = true;
  } catch (const DosError&) {
    path_ = std::string(file_name);  // kept for messages only; never opened
  }
}

MenuRecord GroupFile::read_record(std::int64_t record) {
  // Returns before the open, since opening in random mode would create a missing file.
  if (!name_ok_ || record < 1) return blank_menu_record();
  try {
    auto file = dos_.open(path_, OpenMode::Random, static_cast<int>(MenuRecord::kBytes));
    return decode_menu_record(file->read_record(record));
  } catch (const DosError&) {
    return blank_menu_record();
  }
}

void GroupFile::write_record(std::int64_t record, const MenuRecord& fields) {
  // Unlike a read, a write reports the bad name: a blank result can stand in for a record, but
  // nothing can stand in for a lost change.
  if (!name_ok_) throw DosError(ErrorCode::BadFileName, "not a plain file name: " + path_);
  if (record < 1) throw DosError(ErrorCode::BadRecordNumber);
  auto file = dos_.open(path_, OpenMode::Random, static_cast<int>(MenuRecord::kBytes));
  file->write_record(record, encode_menu_record(fields));
}

MenuGroup GroupFile::load_group() {
  // One open for the whole group: the shell loads a group at every restart. A file that
  // cannot be opened reads as blank records.
  std::unique_ptr<DosFile> file;
  try {
    if (name_ok_) file = dos_.open(path_, OpenMode::Random, static_cast<int>(MenuRecord::kBytes));
  } catch (const DosError&) {
    // no file: every record reads blank
  }
  // The header alone, then its items in one read; a read that fails reads them one by
  // one, so only the records that cannot be read come out blank.
  std::string items;
  // Relies on load_group_records asking for record 1 first: that call fills `items`, which the
  // later calls read from.
  return load_group_records([&](std::int64_t r) {
    if (!file) return blank_menu_record();
    try {
      if (r == 1) {
        MenuRecord header = decode_menu_record(file->read_record(1));
        // Checked before the bulk read, so a count of 1 or less never becomes a zero or negative
        // number of records, and a refused count costs no read.
        if (header.count >= 2 && header.count <= kMaxGroupItems + 1) {
          try {
            items = file->read_records(2, header.count - 1);
          } catch (const DosError&) {
            // Caught here so that a failed item read does not reach the outer handler, which would
            // turn the good header blank and lose the whole group.
            items.clear();
          }
        }
        return header;
      }
      // Item bytes start at record 2, so record 4 lies at (4 - 2) * 114 = 228.
      const auto at = static_cast<std::size_t>(r - 2) * MenuRecord::kBytes;
      // A record not wholly inside the bulk bytes, as when that read failed, is fetched by a read
      // of its own.
      if (at + MenuRecord::kBytes <= items.size())
        return decode_menu_record(std::string_view(items).substr(at, MenuRecord::kBytes));
      return decode_menu_record(file->read_record(r));
    } catch (const DosError&) {
      return blank_menu_record();
    }
  });
}

ItemKind item_kind(std::string_view program) {
  const std::string name = upper_cp437(trim_right(program));
  auto ends_with = [&](std::string_view tail) {
    return name.size() >= tail.size() &&
           name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
  };
  // The first match wins: "**.CFG" is a subgroup and "**.BAT" is boot files. The tails carry no
  // dot, so "MYCFG" is a subgroup as well.
  if (ends_with("CFG")) return ItemKind::SubGroup;
  if (name.find('@') != std::string::npos) return ItemKind::Parameter;
  if (name.starts_with("**.")) return ItemKind::BootFiles;
  if (ends_with("BAT")) return ItemKind::Batch;
  return ItemKind::Program;
}

std::string boot_extension(std::string_view program) {
  if (item_kind(program) != ItemKind::BootFiles) return {};
  // The kind check above guarantees the three leading characters, so substr cannot throw; a bare
  // "**." gives an empty extension.
  return upper_cp437(trim_right(program)).substr(3);
}

}  // namespace kp
