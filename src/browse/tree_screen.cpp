// The browser's tree of one drive, and the backup selection of mode 4 beside it.
#include "browse/browser_screens.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include "browse/backup_set.h"
#include "data/record_codec.h"
#include "data/tolerant.h"
#include "platform/core/dos_path.h"
#include "platform/dos/dos.h"
#include "ui/paged_list.h"
#include "ui/prompt.h"

namespace kp::browser {

namespace {

class TreeScreen : BrowserPane {
 public:
  TreeScreen(ScreenEnv& env, BrowserState& state) : BrowserPane(env, state) {}

  // The tree of the chosen drive: the one in memory, X.kp, or a scan.
  bool load_tree() {
    if (state_.tree.drive == state_.drive) return true;
    state_.tree = {};
    state_.chosen_entry = 0;
    // An unreadable tree file is scanned again.
    std::optional<DirTree> stored =
        read_or_blank([&] { return read_tree_file(dos_, env_.program_dir, state_.drive); });
    if (stored && !stored->entries.empty()) {
      state_.tree = std::move(*stored);
      return true;
    }
    return scan();
  }

  bool scan() {
    draw_frame();
    put_text(screen_, 2, 3, "SCANNING:", ink(Entry::Text));
    screen_.flush();
    // The path tested is shown as it changes, brought to the terminal a few times a
    // second so a long scan shows where it is without costing a write per directory.
    auto shown_at = std::chrono::steady_clock::now();
    const auto on_test = [&](std::string_view path) {
      fill(screen_, 2, 13, 71, ' ', ink(Entry::Text));
      put_text(screen_, 2, 13, path, ink(Entry::Text), 71);
      const auto now = std::chrono::steady_clock::now();
      if (now - shown_at >= std::chrono::milliseconds(kScanShowMs)) {
        screen_.flush();
        shown_at = now;
      }
    };
    try {
      state_.tree = scan_drive(dos_, state_.drive, on_test);
    } catch (const DosError&) {
      // The drive cannot be read (not ready, gone): back to the drive list.
      fill(screen_, 2, 2, kCols - 1, ' ', ink(Entry::Text));
      put_text(screen_, 2, 3, std::string("Drive ") + state_.drive + ": Not Ready - Press Enter",
               ink(Entry::Warning));
      wait_enter();
      state_.tree = {};
      return false;
    }
    if (!state_.tree.entries.empty()) {
      write_or_skip([&] { write_tree_file(dos_, env_.program_dir, state_.tree); });
    }
    return true;
  }

  int tree_size() const { return static_cast<int>(state_.tree.entries.size()); }
  // The tree as a paged list of 20 rows a page, the bar on the chosen entry: the page is
  // the one that holds it.
  PagedList tree_list() const {
    PagedList list(tree_size(), kTreeRows);
    list.show_item(state_.chosen_entry + 1);
    return list;
  }
  // Moves the chosen entry as `step` moves the list's bar.
  template <typename Step>
  void move(Step step) {
    PagedList list = tree_list();
    step(list);
    state_.chosen_entry = list.item() - 1;
  }

  void draw_tree_head() {
    draw_tree_labels();
    if (state_.mode == BrowseMode::Backup) {
      draw_key_legend(screen_, 3, 14, "~F7~ BACKUP  ", ink(Entry::Hot), ink(Entry::Text));
    }
    draw_key_legend(screen_, 3, 25, "~F8~ DRIVE  ~F9~ RE-SCAN  ~F10~ EXIT (Esc)", ink(Entry::Hot),
                    ink(Entry::Text));
  }

  void draw_tree_page() {
    clear_box(screen_, Box{kFirstListRow, 2, kFirstListRow + kTreeRows - 1, 29}, ink(Entry::Text));
    const PagedList list = tree_list();
    const int first = list.first_item() - 1;
    const int last = first + list.rows_on_page();
    if (first == 0) screen_.put(kFirstListRow, 2, '\\', ink(Entry::Text));
    for (int i = first; i < last; ++i) {
      const int row = kFirstListRow + i - first;
      const TreeEntry& e = state_.tree.entries[static_cast<std::size_t>(i)];
      const TreeLines& l = state_.lines[static_cast<std::size_t>(i)];
      const bool chosen = i == state_.chosen_entry;
      if (e.placeholder()) {
        if (chosen) screen_.put(row, 2, '\\', bar());
        continue;
      }
      for (int k = 0; k < e.level; ++k)
        if (l.open[static_cast<std::size_t>(k)])
          screen_.put(row, 3 * k + 4, kVertical, ink(Entry::Frame));
      screen_.put(row, 3 * e.level + 4, l.has_next_sibling ? kTee : kCorner, ink(Entry::Frame));
      screen_.put(row, 3 * e.level + 5, glyph::kRule, ink(Entry::Frame));
      put_text(screen_, row, 3 * e.level + 6, e.name, chosen ? bar() : ink(Entry::Text), 29);
    }
    if (last - first < kTreeRows)
      screen_.put(kFirstListRow + last - first, 4, kClose, ink(Entry::Frame));
  }

  void draw_selection() {
    clear_box(screen_, Box{5, 32, 24, 79}, ink(Entry::Text));
    put_text(screen_, 5, 33, "Subdirectories to BACKUP:", ink(Entry::Hot));
    for (int i = 0; i < static_cast<int>(state_.selection.size()) && i < 2 * kBackupRows; ++i)
      put_text(screen_, 6 + i % kBackupRows, i < kBackupRows ? 33 : 55,
               state_.selection[static_cast<std::size_t>(i)], ink(Entry::Highlight),
               i < kBackupRows ? 54 : 79);
  }

  void draw_tree_screen(KeyBar& bar) {
    draw_frame();
    draw_tree_head();
    draw_page_arrows(kTreeArrowCol);
    if (state_.mode == BrowseMode::Backup) draw_selection();
    bar.draw(screen_);
  }

  BrowserStep run() {
    if (!load_tree()) return BrowserStep::Drives;
    state_.lines = tree_lines(state_.tree);
    if (tree_size() == 0) return BrowserStep::Drives;
    state_.chosen_entry = std::clamp(state_.chosen_entry, 0, tree_size() - 1);
    std::string keys = state_.mode == BrowseMode::Backup ? "keys: Esc F7-F10" : "keys: Esc F8-F10";
    if (env_.mouse) keys += " MOUSE";
    keys += " PGDN PGUP ";
    keys += glyph::kEnterUpDownKeys;
    KeyBar bar = key_bar(keys);
    draw_tree_screen(bar);
    while (true) {
      draw_tree_page();
      const ScreenInput in = state_.input.next();
      KeyCode key = in.key;
      if (in.button == 1) {
        if (in.row == 2 || (in.row == 3 && within(in.col, 25, 32))) key = kKeyF8;
        if (in.row == 3 && within(in.col, 35, 44)) key = kKeyF9;
        if (in.row == 3 && within(in.col, 47, 54)) key = kKeyF10;
        if (in.row == 3 && within(in.col, 14, 22) && state_.mode == BrowseMode::Backup)
          key = kKeyF7;
        if (in.col == kTreeArrowCol && within(in.row, 5, 13)) key = kKeyPgUp;
        if (in.col == kTreeArrowCol && within(in.row, 15, 24)) key = kKeyPgDn;
        if (in.col <= 29 && within(in.row, kFirstListRow, kFirstListRow + kTreeRows - 1)) {
          bool taken = false;
          move([&](PagedList& list) { taken = list.select(in.row - kFirstListRow + 1); });
          if (taken) key = kKeyEnter;
        }
      }
      if (key == kKeyUp) {
        move([](PagedList& list) { list.previous_item(); });
      } else if (key == kKeyDown) {
        move([](PagedList& list) { list.next_item(); });
      } else if (key == kKeyPgDn) {
        move([](PagedList& list) { list.next_page(); });
      } else if (key == kKeyPgUp) {
        move([](PagedList& list) { list.previous_page(); });
      } else if (key == kKeyEnter) {
        const std::string path = tree_entry_path(state_.tree, state_.chosen_entry);
        if (state_.mode != BrowseMode::Backup) {
          state_.dir_path = path;
          return BrowserStep::Files;
        }
        toggle_backup_path(state_.selection, path);
        draw_selection();
      } else if (key == kKeyF7 && state_.mode == BrowseMode::Backup) {
        if (state_.selection.empty()) return BrowserStep::Leave;
        if (const auto set = ask_backup_set()) {
          state_.result.path = *set;
          return BrowserStep::Leave;
        }
        draw_tree_screen(bar);
      } else if (key == kKeyF8) {
        return BrowserStep::Drives;
      } else if (key == kKeyF9) {
        write_or_skip(
            [&] { dos_.kill(dos_file_in(env_.program_dir, tree_file_name(state_.drive))); });
        state_.tree = {};
        state_.chosen_entry = 0;
        if (!scan()) return BrowserStep::Drives;
        state_.lines = tree_lines(state_.tree);
        if (tree_size() == 0) return BrowserStep::Drives;
        draw_tree_screen(bar);
      } else if (key == kKeyF10 || key == kKeyEsc) {
        return BrowserStep::Leave;
      } else if (KeyBar::is_toggle_key(key)) {
        toggle(bar);
      }
    }
  }

  // The set name asked until it is a valid name or Enter alone takes the default; the
  // file written. nullopt when it cannot be written (said on the screen).
  std::optional<std::string> ask_backup_set() {
    while (true) {
      fill(screen_, 2, 2, kCols - 1, ' ', ink(Entry::Text));
      const Ink answer{palette_.resolve(Entry::Highlight), palette_.background()};
      const std::string typed =
          ask_text(screen_, keyboard_,
                   Question{2, 3, kBackupSetPrompt, answer, answer, true, kBackupSetNameMax + 4});
      const std::optional<std::string> file = backup_set_file_name(typed);
      if (!file) {
        fill(screen_, 2, 2, kCols - 1, ' ', ink(Entry::Text));
        put_text(screen_, 2, 3, kBadSetNameText, ink(Entry::Warning));
        wait_enter();
        continue;
      }
      try {
        write_backup_set(dos_, env_.program_dir, *file, state_.selection);
      } catch (const DosError&) {
        fill(screen_, 2, 2, kCols - 1, ' ', ink(Entry::Text));
        put_text(screen_, 2, 3, "Cannot Write " + *file + " - Press Enter", ink(Entry::Warning));
        wait_enter();
        return std::nullopt;
      }
      return *file;
    }
  }
};

}  // namespace

BrowserStep run_tree_screen(ScreenEnv& env, BrowserState& state) {
  return TreeScreen(env, state).run();
}

}  // namespace kp::browser
