// The activity log: ACTIVITY.LOG lines, ACTIVITY.DAT records and the proper-exit test.
#include "log/activity_log.h"

#include <algorithm>

#include "data/record_codec.h"
#include "data/record_layout.h"
#include "platform/core/errors.h"
#include "platform/dos/dos.h"

namespace kp {

namespace {

// Appends each event to a text log and to a file of fixed-size records, and judges from the last
// record whether the previous use ended in an orderly way. Record 1 of the record file holds the
// count, so entries start at record 2. Appending, asking for the last record and the exit test all
// pass that count through the same limiting step before relying on it. Nothing is kept in memory
// between calls: each one opens the files afresh.
constexpr int kRecordBytes = static_cast<int>(ActivityRecord::kBytes);

using A = ActivityRecord;
// The order here is the byte order on disk: time in bytes 0 to 7, date in 8 to 17, text in 18 to
// 67.
constexpr auto kActivityLayout =
    record_layout<A>(text_field(&A::time, A::kTimeWidth), text_field(&A::date, A::kDateWidth),
                     text_field(&A::text, A::kTextWidth));
static_assert(kActivityLayout.width() == A::kBytes);

std::unique_ptr<DosFile> open_dat(Dos& dos, std::string_view program_dir) {
  return dos.open(dos_file_in(program_dir, kActivityDat), OpenMode::Random, kRecordBytes);
}

// The last record used, from the count record's number: below 1 means none; a number
// past the file's whole records is taken as the last whole record.
std::int64_t usable_count(DosFile& file) {
  // The count shares the text field with ordinary entries, so it is parsed from text.
  const std::int64_t n = text_number(decode_activity_record(file.read_record(1)).text);
  if (n < 1) return 0;
  const std::int64_t records = file.length() / kRecordBytes;
  // With 340 bytes on disk there are 5 whole records, so a count of 17 becomes 5 and the next
  // entry goes into record 6. The lower bound of 1 covers a file shorter than one record.
  return std::max<std::int64_t>(1, std::min(n, records));
}

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

}  // namespace

ActivityRecord decode_activity_record(std::string_view bytes) {
  return kActivityLayout.decode(bytes);
}

std::string encode_activity_record(const ActivityRecord& record) {
  return kActivityLayout.encode(record);
}

std::string activity_log_header(std::string_view time, std::string_view date) {
  std::string line(17, ' ');
  line += "ACTIVITY LOG CREATED:  ";
  line += time;
  line += "  ";
  line += date;
  return line;
}

std::string activity_log_line(std::string_view time, std::string_view date,
                              std::string_view entry_text) {
  std::string line = "  ";
  line += time;
  line += "  ";
  line += date;
  line += ":   ";
  line += entry_text;
  return line;
}

std::string activity_count_text(std::int64_t n) {
  return " " + std::to_string(n);
}

// The match is case-sensitive. Stored texts are cut to 50 characters, so an ending must lie within
// those to be recognised when read back.
bool is_orderly_exit(std::string_view entry_text) {
  const std::string tail = trim_right(entry_text);
  for (std::string_view end : {"EXIT", "Saver Timeout", "REBOOT", "Screen Saver"}) {
    if (ends_with(tail, end)) return true;
  }
  return trim_left(entry_text).starts_with("TIXE");
}

void ActivityLog::append(Dos& dos, std::string_view program_dir, std::string_view entry_text) {
  const std::string time = dos.time();
  const std::string date = dos.date();

  // One open: a log with nothing in it (new, or left empty by a start killed right after
  // creating it) gets its header and spacer line in the same write as the event line.
  auto log = dos.open(dos_file_in(program_dir, kActivityLog), OpenMode::Append);
  std::string lines;
  if (log->length() == 0) {
    lines += activity_log_header(time, date) + "\r\n";
    lines += std::string(kActivityLogSpacerLine) + "\r\n";
  }
  lines += activity_log_line(time, date, entry_text);
  log->write_line(lines);
  log.reset();

  auto dat = open_dat(dos, program_dir);
  std::int64_t n = usable_count(*dat);
  if (n < 1) {
    // A fresh file gets "1" in record 1, the entry in record 2, then " 2" in record 1.
    dat->write_record(1, encode_activity_record({time, date, kFirstCountText}));
    n = 1;
  }
  ++n;
  dat->write_record(n, encode_activity_record({time, date, std::string(entry_text)}));
  // Written after the entry, so a stop between the two writes leaves the count on the older entry,
  // and the next append reuses the record.
  dat->write_record(1, encode_activity_record({time, date, activity_count_text(n)}));
}

ActivityRecord ActivityLog::read_record(Dos& dos, std::string_view program_dir,
                                        std::int64_t record) {
  if (record < 1 || record > kMaxRecordNumber) throw DosError(ErrorCode::BadRecordNumber);
  return decode_activity_record(open_dat(dos, program_dir)->read_record(record));
}

std::int64_t ActivityLog::last_record(Dos& dos, std::string_view program_dir) {
  if (!dos.exists(dos_file_in(program_dir, kActivityDat))) return 0;
  return usable_count(*open_dat(dos, program_dir));
}

PreviousExit ActivityLog::check_previous_exit(Dos& dos, std::string_view program_dir) {
  if (!dos.exists(dos_file_in(program_dir, kActivityDat))) return PreviousExit::NoEntries;
  auto dat = open_dat(dos, program_dir);
  const std::int64_t n = usable_count(*dat);
  // A count of 1 means only the count record itself exists.
  if (n < 2) return PreviousExit::NoEntries;
  const ActivityRecord last = decode_activity_record(dat->read_record(n));
  return is_orderly_exit(last.text) ? PreviousExit::Proper : PreviousExit::Improper;
}

}  // namespace kp
