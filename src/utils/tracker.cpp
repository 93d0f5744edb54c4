// The tracker.
#include "utils/tracker.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "data/record_codec.h"
#include "data/selection_sort.h"
#include "log/activity_log.h"
#include "platform/core/errors.h"
#include "platform/core/key_code.h"
#include "platform/dos/dos.h"
#include "platform/terminal/keyboard.h"
#include "platform/video/screen.h"
#include "ui/draw.h"
#include "ui/key_bar.h"

namespace kp {

namespace {

std::string trim_blanks(std::string_view s) {
  const auto first = s.find_first_not_of(std::string_view(" \0", 2));
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(std::string_view(" \0", 2));
  return std::string(s.substr(first, last - first + 1));
}

std::int64_t number_in(std::string_view text) {
  std::int64_t n = 0;
  bool digits = false;
  for (char c : text) {
    if (c == ' ' && !digits) continue;
    if (c < '0' || c > '9') break;
    digits = true;
    n = n * 10 + (c - '0');
    if (n > 100000000) break;
  }
  return n;
}

}  // namespace

std::vector<TrackedEntry> tally_activity(Dos& dos) {
  if (!dos.exists(kActivityDat)) return {};
  auto file = dos.open(kActivityDat, OpenMode::Random, static_cast<int>(ActivityRecord::kBytes));
  const std::int64_t whole = file->length() / static_cast<std::int64_t>(ActivityRecord::kBytes);
  const std::int64_t last =
      std::min(whole, number_in(decode_activity_record(file->read_record(1)).text));
  std::vector<TrackedEntry> entries;
  std::map<std::string, std::size_t> index;
  for (std::int64_t r = 2; r <= last; ++r) {
    const ActivityRecord rec = decode_activity_record(file->read_record(r));
    std::string text = trim_blanks(rec.text);
    if (text.empty()) continue;
    auto [it, added] = index.emplace(text, entries.size());
    if (added) entries.push_back(TrackedEntry{text, 0, {}, {}});
    TrackedEntry& e = entries[it->second];
    ++e.count;
    e.last_date = trim_blanks(rec.date);
    e.last_time = trim_blanks(rec.time);
  }
  // Most frequent first: the key puts a larger count before a smaller one.
  selection_sort(entries, [](const TrackedEntry& e) {
    char key[24];
    std::snprintf(key, sizeof key, "%010lld", 9999999999LL - static_cast<long long>(e.count));
    return std::string(key) + e.text;
  });
  return entries;
}

void run_tracker(Screen& screen, Keyboard& keyboard, Dos& dos) {
  std::vector<TrackedEntry> entries;
  std::string problem;
  try {
    entries = tally_activity(dos);
  } catch (const DosError& e) {
    problem = "ACTIVITY.DAT cannot be read";
  }
  const int pages = std::max<int>(
      1, static_cast<int>((entries.size() + kTrackerRowsPerPage - 1) / kTrackerRowsPerPage));
  int page = 0;
  const std::uint8_t text = make_attr(15, 1), hot = make_attr(14, 1), frame = make_attr(10, 1);
  screen.show_cursor(false);
  for (;;) {
    screen.color(15, 1);
    screen.cls();
    draw_frame(screen, Box{1, 1, 25, 80}, FrameStyle::Double, frame);
    const std::string title = " KIVO PANE TRACKER ";
    put_text(screen, 1, centred_col(static_cast<int>(title.size())), title, hot);
    put_text(screen, 3, 3, "Times", hot);
    put_text(screen, 3, 11, "Last Started", hot);
    put_text(screen, 3, 33, "Entry", hot);
    fill(screen, 4, 2, 79, glyph::kRule, frame);
    if (!problem.empty() || entries.empty()) {
      put_text(screen, 6, 3, problem.empty() ? "Nothing has been started yet." : problem, text);
    }
    for (int i = 0; i < kTrackerRowsPerPage; ++i) {
      const std::size_t n = static_cast<std::size_t>(page * kTrackerRowsPerPage + i);
      if (n >= entries.size()) break;
      const TrackedEntry& e = entries[n];
      const int row = kTrackerFirstRow + i;
      put_text(screen, row, 3, std::to_string(e.count), text);
      put_text(screen, row, 11, e.last_date + " " + e.last_time, text);
      put_text(screen, row, 33, e.text, text, 79);
    }
    fill(screen, 24, 2, 79, glyph::kRule, frame);
    const std::string keys = " PgUp PgDn  Esc ends   page " + std::to_string(page + 1) + " of " +
                             std::to_string(pages) + " ";
    KeyBar(keys, 25, centred_col(static_cast<int>(keys.size())), true, KeyBar::Style{hot})
        .draw(screen);
    const KeyCode key = keyboard.wait(-1);
    if (key == kKeyEsc || key == kKeyEnter || key == "q" || key == "Q") break;
    if (key == kKeyPgDn || key == kKeyDown) page = (page + 1) % pages;
    if (key == kKeyPgUp || key == kKeyUp) page = (page + pages - 1) % pages;
  }
  screen.color(7, 0);
  screen.cls();
  screen.show_cursor(true);
}

}  // namespace kp
