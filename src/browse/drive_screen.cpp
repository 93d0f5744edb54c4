// The browser's drive selection: the drives on row 2, Abort first, and RE-SCAN.
#include "browse/browser_screens.h"

#include <algorithm>
#include <optional>

#include "browse/drive_list.h"
#include "data/record_codec.h"
#include "platform/dos/dos.h"

namespace kp::browser {

namespace {

// Shows one visit to the drive selection. The run method fills the drive list on the first visit,
// from the stored file when that still fits the drive map and otherwise by detection, then redraws
// the drive row before each input until one of them settles the step to return. What must outlast
// the visit, such as the list and the chosen drive, is kept in the browser state; the bar's
// position is local and starts afresh.
class DriveScreen : BrowserPane {
 public:
  DriveScreen(ScreenEnv& env, BrowserState& state) : BrowserPane(env, state) {}

  void find_drives() {
    fill(screen_, 3, 3, 17, glyph::kRule, ink(Entry::Rules));
    put_text(screen_, 3, 3, "SCANNING DRIVES", palette_.attr(Plain{kBlinkingYellow}, kBackground));
    // Flushed before detection starts, so the message is on the screen while the letters are being
    // tested.
    screen_.flush();
    state_.drives = detect_drives(dos_);
    // Tells run that the list is fresh, so a floppy chosen from it is not tested a second time.
    state_.detected = true;
    try {
      write_drives_file(dos_, env_.program_dir, state_.drives);
    } catch (const DosError&) {
      // The list still serves this run; the next run detects the drives again.
    }
  }

  void draw_drive_row(int chosen) {
    fill(screen_, 2, 2, kCols - 1, ' ', ink(Entry::Text));
    std::string row = "Abort ";
    for (const char d : state_.drives) row += std::string(" ") + d + " ";
    // "Abort " fills columns 3 to 8 and each drive takes three more, so drive 1 starts at column 9
    // and drive 2 at 12, which is the 3 * chosen + 6 used for the bar.
    put_text(screen_, 2, 3, row, ink(Entry::Hot), kCols - 1);
    put_text(screen_, 2, 4, "bort", ink(Entry::Text));
    if (chosen == 0)
      put_text(screen_, 2, 3, "Abort", bar());
    else
      put_text(screen_, 2, 3 * chosen + 6, std::string(" ") + state_.drives[chosen - 1] + " ",
               bar(), kCols - 1);
  }

  BrowserStep run() {
    draw_frame();
    if (!state_.loaded_drives) {
      // Set before the file is read, so a later visit, such as the one after F9, uses the list in
      // memory.
      state_.loaded_drives = true;
      std::optional<std::vector<char>> stored;
      try {
        // The list is made again when the drive map changed since it was written (a
        // drive added to machine.ini or taken out), not only on RE-SCAN.
        if (drives_file_fits_map(dos_, env_.program_dir))
          stored = read_drives_file(dos_, env_.program_dir);
      } catch (const DosError&) {
        // an unreadable list is made again
      }
      // An empty stored list still counts as a list: only a missing, outdated or unreadable one
      // leads to detection here.
      if (stored)
        state_.drives = *stored;
      else
        find_drives();
    }
    put_text(screen_, 1, 3, "Select FLOPPY/HARD DRIVE", ink(Entry::Text));
    const auto draw_rescan = [&] {
      fill(screen_, 3, 3, 17, glyph::kRule, ink(Entry::Rules));
      draw_key_legend(screen_, 3, 3, "~F9~ RE-SCAN", ink(Entry::Hot), ink(Entry::Text));
    };
    draw_rescan();
    std::string keys = "keys: Esc hotkeys F9 ";
    if (env_.mouse) keys += "MOUSE ";
    keys += glyph::kEnterLeftRightKeys;
    KeyBar bar = key_bar(keys);
    bar.draw(screen_);
    int chosen = state_.drives.empty() ? 0 : 1;
    const int entries = static_cast<int>(state_.drives.size()) + 1;
    while (true) {
      draw_drive_row(chosen);
      const ScreenInput in = state_.input.next();
      // Unset while nothing is taken, 0 for Abort, and k for the drive at index k - 1.
      std::optional<int> take;
      bool rescan = false;
      if (in.button == 1) {
        if (in.row == 3 && within(in.col, 3, 12)) rescan = true;
        if (in.row == 2 && within(in.col, 3, 7)) take = 0;
        if (in.row == 2 && in.col > 7) {
          // Reads the clicked cell and its two neighbours back from the screen. With C at column
          // 10, a click on column 9, 10 or 11 trims to "C", so the blanks beside a letter take it
          // too.
          const std::string around =
              trim(std::string(1, static_cast<char>(screen_.char_at(2, std::max(1, in.col - 1)))) +
                   static_cast<char>(screen_.char_at(2, in.col)) +
                   static_cast<char>(screen_.char_at(2, std::min(kCols, in.col + 1))));
          for (int k = 0; k < static_cast<int>(state_.drives.size()); ++k)
            if (around.size() == 1 && around[0] == state_.drives[static_cast<std::size_t>(k)])
              take = k + 1;
        }
      } else if (in.key == kKeyLeft) {
        // Adding entries - 1 keeps the value from going negative: with three drives there are four
        // entries, and left from Abort (0) gives 3, the last drive.
        chosen = (chosen + entries - 1) % entries;
      } else if (in.key == kKeyRight) {
        chosen = (chosen + 1) % entries;
      } else if (in.key == kKeyEnter) {
        take = chosen;
      } else if (in.key == kKeyEsc) {
        take = 0;
      } else if (in.key == kKeyF9) {
        rescan = true;
      } else if (KeyBar::is_toggle_key(in.key)) {
        toggle(bar);
      } else if (in.key.size() == 1) {
        // A letter only moves the bar to its drive; Enter is still needed to take it.
        const char letter = upper_cp437(in.key[0]);
        const auto it = std::find(state_.drives.begin(), state_.drives.end(), letter);
        if (it != state_.drives.end()) chosen = static_cast<int>(it - state_.drives.begin()) + 1;
      }
      if (rescan) {
        fill(screen_, 2, 2, kCols - 1, ' ', ink(Entry::Text));
        find_drives();
        return BrowserStep::Drives;
      }
      if (!take) continue;
      if (*take == 0) return BrowserStep::Leave;
      const char drive = state_.drives[static_cast<std::size_t>(*take - 1)];
      // A floppy may have been changed since the list was made: tested again.
      if ((drive == 'A' || drive == 'B') && !state_.detected && !drive_present(dos_, drive))
        return BrowserStep::Leave;
      state_.drive = drive;
      return BrowserStep::Tree;
    }
  }
};

}  // namespace

BrowserStep run_drive_screen(ScreenEnv& env, BrowserState& state) {
  return DriveScreen(env, state).run();
}

}  // namespace kp::browser
