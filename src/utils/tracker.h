// The tracker (TRACKER.EXE, F11 of the shell): reads ACTIVITY.DAT of the current
// directory and shows on the text screen how often each entry was made (each program
// started, tool opened, log-on) and when last, most frequent first, a page at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kp {

class Dos;
class Screen;
class Keyboard;

struct TrackedEntry {
  std::string text;  // the entry text, blanks trimmed
  std::int64_t count = 0;
  std::string last_date;  // mm-dd-yyyy of the latest
  std::string last_time;  // hh:mm:ss
};

// Every distinct entry of ACTIVITY.DAT (records 2 to the count record's number, never
// past the file's last whole record), most frequent first, equal counts by text. A
// missing or empty file gives none.
std::vector<TrackedEntry> tally_activity(Dos& dos);

inline constexpr int kTrackerFirstRow = 5;
inline constexpr int kTrackerRowsPerPage = 18;

// The tracker's screen until Esc (or Enter, or q): PgDn/PgUp, Down/Up page through.
void run_tracker(Screen& screen, Keyboard& keyboard, Dos& dos);

}  // namespace kp
