// Whole-file commits and the clean-up after an interrupted one.
#include "data/file_commit.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "data/record_codec.h"
#include "data/tolerant.h"
#include "platform/core/errors.h"
#include "platform/dos/dos.h"

namespace kp {

std::string RecordBytes::read(std::int64_t record) const {
  // The part of a record that the bytes do not reach keeps these NULs: with 150 bytes held and a
  // length of 114, record 2 gets 36 stored bytes and 78 NULs.
  std::string out(length_, '\0');
  if (record < 1) return out;
  const std::size_t at = static_cast<std::size_t>(record - 1) * length_;
  if (at < bytes_.size()) bytes_.copy(out.data(), std::min(length_, bytes_.size() - at), at);
  return out;
}

void RecordBytes::write(std::int64_t record, std::string_view bytes) {
  if (record < 1 || record > kMaxRecordNumber) throw DosError(ErrorCode::BadRecordNumber);
  const std::size_t at = static_cast<std::size_t>(record - 1) * length_;
  // The bytes only ever grow here; a write in the middle leaves the size and the later records as
  // they are.
  if (bytes_.size() < at + length_) bytes_.resize(at + length_, '\0');
  // Cut and then padded to exactly one record, so the replace below never shifts the records
  // behind it.
  std::string rec(bytes.substr(0, length_));
  rec.resize(length_, '\0');
  bytes_.replace(at, length_, rec);
}

RecordBytes load_record_file(Dos& dos, std::string_view program_dir, std::string_view name,
                             int record_length) {
  auto file =
      dos.open(dos_file_in(program_dir, checked_file_name(name)), OpenMode::Random, record_length);
  const std::int64_t length = file->length();
  // Rounded up so a partial last record is read too: 250 bytes at length 114 give (250 + 113) /
  // 114 = 3 records.
  const std::int64_t records = (length + record_length - 1) / record_length;
  std::string bytes = records > 0 ? file->read_records(1, records) : std::string();
  // Brings the buffer to the file's own length, so a short last record does not come back from a
  // commit padded out to full size.
  bytes.resize(static_cast<std::size_t>(length));
  return RecordBytes(static_cast<std::size_t>(record_length), std::move(bytes));
}

void commit_file(Dos& dos, std::string_view program_dir, std::string_view name,
                 std::string_view bytes, std::string_view temp_name) {
  const std::string target = dos_file_in(program_dir, checked_file_name(name));
  const std::string temp = dos_file_in(program_dir, checked_file_name(temp_name));
  try {
    // The handle is a temporary that is gone at the end of this statement, before the copy opens
    // the same file.
    dos.open(temp, OpenMode::Output)->write(bytes);
    // The copy takes the file's place whole (it is written beside it and renamed).
    dos.copy(temp, target);
  } catch (const DosError&) {
    write_or_skip([&] { dos.kill(temp); });  // the write's own error is the one reported
    throw;
  }
  dos.kill(temp);
}

void remove_interrupted_commits(Dos& dos, std::string_view program_dir,
                                const std::function<std::vector<std::string>()>& groups) {
  // What cannot be removed now is removed at the next start.
  write_or_skip([&] { dos.remove_unfinished_copies(program_dir); });
  // Empty until the groups have been asked for, which differs from an answer that lists none; this
  // is how both names share one call.
  std::optional<std::vector<std::string>> named;
  for (std::string_view name :
       {std::string_view(kCommitTempFile), std::string_view(kSortTempFile)}) {
    const std::string path = dos_file_in(program_dir, name);
    if (!read_or_blank([&] { return dos.exists(path); })) continue;
    if (!named) named = groups ? groups() : std::vector<std::string>{};
    const bool used = std::any_of(named->begin(), named->end(), [&](const std::string& g) {
      // Both constants are in upper case, so only the setting's text is folded: "tmp.cfg " with
      // its padding still protects TMP.CFG.
      return upper_cp437(trim(g)) == name;
    });
    if (!used) write_or_skip([&] { dos.kill(path); });
  }
}

}  // namespace kp
