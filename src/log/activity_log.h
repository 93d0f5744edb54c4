// The activity log, kept twice in the program directory: ACTIVITY.LOG, a text file for
// people (a header line, a line holding a single space, then one line per event), and
// ACTIVITY.DAT, 68-byte records for the tracker program and for the shell's own test of
// whether its previous use ended properly. Record 1 of ACTIVITY.DAT is the count record:
// the time and date of the latest entry and, as text, the number of the last record
// used; records 2 to that number are the entries in the order written.
//
// The entry texts are made by the parts of the shell that log the events; this file only
// writes them down and reads them back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kp {

class Dos;

inline constexpr char kActivityLog[] = "ACTIVITY.LOG";
inline constexpr char kActivityDat[] = "ACTIVITY.DAT";

// The entry the log-on writes before the user's own when the previous use of the shell
// did not end through one of its orderly ways out.
inline constexpr char kImproperExitEntry[] = "**ERROR - IMPROPER KIVO PANE EXIT PREVIOUSLY**";

// One record of ACTIVITY.DAT, texts as stored.
struct ActivityRecord {
  static constexpr std::size_t kBytes = 68;
  static constexpr std::size_t kTimeWidth = 8;   // hh:mm:ss
  static constexpr std::size_t kDateWidth = 10;  // mm-dd-yyyy
  static constexpr std::size_t kTextWidth = 50;

  std::string time;
  std::string date;
  std::string text;  // entry text padded or cut to 50; record 1: the last record's number

  bool operator==(const ActivityRecord&) const = default;
};

ActivityRecord decode_activity_record(std::string_view bytes);
std::string encode_activity_record(const ActivityRecord& record);

// The lines of ACTIVITY.LOG (without their CR LF).
std::string activity_log_header(std::string_view time, std::string_view date);
inline constexpr char kActivityLogSpacerLine[] = " ";
std::string activity_log_line(std::string_view time, std::string_view date,
                              std::string_view entry_text);

// The count record's text for record number n: "1" when the count is first set, later
// numbers with a leading space (" 2", " 17").
inline constexpr char kFirstCountText[] = "1";
std::string activity_count_text(std::int64_t n);

// True when an entry text marks an orderly end of a use of the shell: with trailing
// spaces removed it ends in "EXIT", "Saver Timeout", "REBOOT" or "Screen Saver", or, with
// leading spaces removed, it begins with "TIXE" (an exit line of the mirrored layout).
bool is_orderly_exit(std::string_view entry_text);

enum class PreviousExit {
  NoEntries,  // the log holds no entry: nothing to judge
  Proper,
  Improper,
};

class ActivityLog {
 public:
  // Logs one event: the time and date are read once from the DOS clock and used for both
  // files. ACTIVITY.LOG is created with its header and spacer line when missing (or
  // found empty: a start killed after creating it), and the event line is appended; in
  // ACTIVITY.DAT the entry goes into the record after the last one used and record 1 is
  // updated. A count record that holds no number (text, a fresh file) starts the count
  // again at 1; one that names a record the file does not hold is taken as the file's
  // last whole record, so a damaged count never makes the file grow by more than one
  // record. DOS errors propagate.
  static void append(Dos& dos, std::string_view program_dir, std::string_view entry_text);

  // Record `record` of ACTIVITY.DAT as stored; a missing file or record reads as zeros.
  static ActivityRecord read_record(Dos& dos, std::string_view program_dir, std::int64_t record);

  // The number of the last record used (the count record's number, limited to the
  // records the file holds); 0 when the file is missing or its count holds no number.
  static std::int64_t last_record(Dos& dos, std::string_view program_dir);

  // The proper-exit test of the log-on: judges the last entry when there is one.
  static PreviousExit check_previous_exit(Dos& dos, std::string_view program_dir);
};

}  // namespace kp
