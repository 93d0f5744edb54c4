// USER.DAT records.
#include "data/user_file.h"

#include "data/record_codec.h"
#include "platform/core/errors.h"
#include "platform/dos/dos.h"

namespace kp {

// Turns the 98-byte records of USER.DAT into UserRecord values and back, and moves them between
// memory and disk by record number. Decoder and encoder walk the fields in the same order and
// widths (2 + 2 + 13 + 68 + 4 + 4 + 5 = 98), so a change to one needs the same change in the
// other. Reading turns a bad number or a DosError into nullopt; writing lets the error reach its
// caller.
UserRecord decode_user_record(std::string_view bytes) {
  RecordReader in(bytes.substr(0, UserRecord::kBytes));
  UserRecord r;
  r.user_number = in.int16();
  r.record_count = in.int16();
  r.password = in.text(UserRecord::kPasswordWidth);
  r.user_text = in.text(UserRecord::kUserTextWidth);
  r.level = in.real32();
  r.reserved = in.real32();
  r.reserved_text = in.text(UserRecord::kReservedTextWidth);
  return r;
}

std::string encode_user_record(const UserRecord& record) {
  RecordWriter out;
  out.int16(record.user_number);
  out.int16(record.record_count);
  out.text(record.password, UserRecord::kPasswordWidth);
  out.text(record.user_text, UserRecord::kUserTextWidth);
  out.real32(record.level);
  out.real32(record.reserved);
  out.text(record.reserved_text, UserRecord::kReservedTextWidth);
  return out.bytes();
}

int user_access_level(const UserRecord& record) {
  // The comparison is exact, with no rounding: 3.0 gives 3, while 2.5 or NaN equals none of the
  // five and falls through to 0.
  for (int level = 1; level <= 5; ++level) {
    if (record.level == static_cast<float>(level)) return level;
  }
  return 0;
}

std::string user_name(const UserRecord& record) {
  return trim_right(std::string_view(record.user_text).substr(0, UserRecord::kNameWidth));
}

std::string user_group_file(const UserRecord& record) {
  const std::string_view text(record.user_text);
  // Column 60 counts from 1, so the group starts at index 59; a text of 59 characters or fewer has
  // no group part.
  if (text.size() < UserRecord::kGroupColumn) return {};
  return upper_cp437(trim(text.substr(UserRecord::kGroupColumn - 1, UserRecord::kGroupWidth)));
}

std::optional<UserRecord> read_user_record(Dos& dos, std::string_view program_dir,
                                           std::int64_t record) {
  if (record < 1 || record > kMaxRecordNumber) return std::nullopt;
  try {
    auto file = dos.open(dos_file_in(program_dir, kUserDat), OpenMode::Random,
                         static_cast<int>(UserRecord::kBytes));
    return decode_user_record(file->read_record(record));
  } catch (const DosError&) {
    return std::nullopt;
  }
}

void write_user_record(Dos& dos, std::string_view program_dir, std::int64_t record,
                       const UserRecord& value) {
  // Checked before the open, so a bad number never touches the disk.
  if (record < 1 || record > kMaxRecordNumber) throw DosError(ErrorCode::BadRecordNumber);
  auto file = dos.open(dos_file_in(program_dir, kUserDat), OpenMode::Random,
                       static_cast<int>(UserRecord::kBytes));
  file->write_record(record, encode_user_record(value));
}

}  // namespace kp
