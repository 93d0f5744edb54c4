// The file browser's three screens: drive selection, the tree of one drive (with the
// backup selection of mode 4) and the file list of one directory.
#include "browse/file_browser.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "browse/backup_set.h"
#include "browse/dir_tree.h"
#include "browse/drive_list.h"
#include "browse/file_list.h"
#include "browse/screen_input.h"
#include "data/record_codec.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_path.h"
#include "platform/dos/machine_facts.h"
#include "platform/video/screen.h"
#include "ui/draw.h"
#include "ui/hotkey_scope.h"
#include "ui/key_bar.h"
#include "ui/prompt.h"
#include "ui/screen_env.h"
#include "viewer/text_viewer.h"

namespace kp {

namespace {

constexpr int kBlinkingYellow = 30;
constexpr int kTitleEndCol = 78;
constexpr int kKeyBarRow = 25;
constexpr int kKeyBarCol = 33;
constexpr int kTreeRows = 20;
constexpr int kFirstListRow = 5;
constexpr int kTreeArrowCol = 30;
constexpr int kFileArrowCol = 80;
constexpr std::array<int, kFileColumns> kFileColumnCols{34, 50, 66};
constexpr int kFileNameWidth = 12;
constexpr int kScanShowMs = 200;
constexpr std::uint8_t kTee = 195, kCorner = 192, kVertical = 179, kClose = 193, kCross = 197;

bool within(int value, int low, int high) {
  return value >= low && value <= high;
}

// Row 2 centres the file list's path in the 50 columns over the right panel (30-79).
constexpr int kPathRoomCol = 30;
constexpr int kPathRoom = 50;
// The F7 command line's prompt takes at most these cells of row 4 (from column 33), so
// that the typed command keeps at least 20 of the row.
constexpr std::size_t kCommandPromptRoom = 28;

// A path as it fits in `cells`: whole, or "..." and its end, so that the directory the
// user is in stays visible.
std::string path_in(std::string_view path, std::size_t cells) {
  if (path.size() <= cells) return std::string(path);
  return "..." + std::string(path.substr(path.size() - (cells - 3)));
}

enum class Step { Drives, Tree, Files, Leave };

class Browser : ScreenBase {
 public:
  Browser(ScreenEnv& env, BrowseMode mode, std::string_view title, const BrowserHooks& hooks)
      : ScreenBase(env), mode_(mode), title_(title), hooks_(hooks), input_(env) {}

  BrowseResult run() {
    Step step = Step::Drives;
    while (step != Step::Leave) {
      switch (step) {
        case Step::Drives:
          step = drive_screen();
          break;
        case Step::Tree:
          step = tree_screen();
          break;
        case Step::Files:
          step = file_screen();
          break;
        case Step::Leave:
          break;
      }
    }
    return result_;
  }

 private:
  // Colours.
  std::uint8_t ink(Colour fg) const { return palette_.attr(fg, kBackground); }
  std::uint8_t bar() const { return palette_.attr(Plain{0}, Entry::Highlight); }
  Ink text_ink() const { return Ink{palette_.resolve(Entry::Text), palette_.background()}; }

  // The frame of every screen: a box over rows 1-3, the left and right panels, the free
  // memory on the left panel's bottom line and the mode title.
  void draw_frame() {
    screen_.color(palette_.resolve(Entry::Text), palette_.background());
    screen_.cls();
    draw_frame_boxes();
  }
  void draw_frame_boxes() {
    kp::draw_frame(screen_, Box{1, 1, 3, kCols}, FrameStyle::Single, ink(Entry::Rules));
    kp::draw_frame(screen_, Box{4, 1, kRows, 30}, FrameStyle::Single, ink(Entry::Frame));
    kp::draw_frame(screen_, Box{4, 31, kRows, kCols}, FrameStyle::Single, ink(Entry::Frame));
    if (env_.devices.facts != nullptr)
      put_text(screen_, kRows, 3, std::to_string(env_.devices.facts->free_bytes()) + " bytes free",
               ink(Entry::Frame), 29);
    put_text(screen_, 3, right_aligned_col(static_cast<int>(title_.size()), kTitleEndCol), title_,
             ink(Entry::Text));
  }
  void draw_page_arrows(int col) {
    if (!env_.mouse) return;
    screen_.put(13, col, glyph::kArrowUp, ink(Entry::Frame));
    screen_.put(14, col, kCross, ink(Entry::Frame));
    screen_.put(15, col, glyph::kArrowDown, ink(Entry::Frame));
  }
  KeyBar key_bar(std::string text) const {
    return KeyBar(std::move(text), kKeyBarRow, kKeyBarCol, env_.key_bar != 0,
                  KeyBar::Style{ink(Entry::Hot), glyph::kRule, ink(Entry::Frame)});
  }
  void toggle(KeyBar& bar) {
    bar.toggle(screen_);
    env_.key_bar = bar.shown() ? 1 : 0;
  }

  // --- Drive selection ---------------------------------------------------------------

  void find_drives() {
    fill(screen_, 3, 3, 17, glyph::kRule, ink(Entry::Rules));
    put_text(screen_, 3, 3, "SCANNING DRIVES", palette_.attr(Plain{kBlinkingYellow}, kBackground));
    screen_.flush();
    drives_ = detect_drives(dos_);
    detected_ = true;
    try {
      write_drives_file(dos_, env_.program_dir, drives_);
    } catch (const DosError&) {
      // The list still serves this run; the next run detects the drives again.
    }
  }

  void draw_drive_row(int chosen) {
    fill(screen_, 2, 2, kCols - 1, ' ', ink(Entry::Text));
    std::string row = "Abort ";
    for (const char d : drives_) row += std::string(" ") + d + " ";
    put_text(screen_, 2, 3, row, ink(Entry::Hot), kCols - 1);
    put_text(screen_, 2, 4, "bort", ink(Entry::Text));
    if (chosen == 0)
      put_text(screen_, 2, 3, "Abort", bar());
    else
      put_text(screen_, 2, 3 * chosen + 6, std::string(" ") + drives_[chosen - 1] + " ", bar(),
               kCols - 1);
  }

  Step drive_screen() {
    draw_frame();
    if (!loaded_drives_) {
      loaded_drives_ = true;
      std::optional<std::vector<char>> stored;
      try {
        // The list is made again when the drive map changed since it was written (a
        // drive added to machine.ini or taken out), not only on RE-SCAN.
        if (drives_file_fits_map(dos_, env_.program_dir))
          stored = read_drives_file(dos_, env_.program_dir);
      } catch (const DosError&) {
      }
      if (stored)
        drives_ = *stored;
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
    int chosen = drives_.empty() ? 0 : 1;
    const int entries = static_cast<int>(drives_.size()) + 1;
    while (true) {
      draw_drive_row(chosen);
      const ScreenInput in = input_.next();
      std::optional<int> take;
      bool rescan = false;
      if (in.button == 1) {
        if (in.row == 3 && within(in.col, 3, 12)) rescan = true;
        if (in.row == 2 && within(in.col, 3, 7)) take = 0;
        if (in.row == 2 && in.col > 7) {
          const std::string around =
              trim(std::string(1, static_cast<char>(screen_.char_at(2, std::max(1, in.col - 1)))) +
                   static_cast<char>(screen_.char_at(2, in.col)) +
                   static_cast<char>(screen_.char_at(2, std::min(kCols, in.col + 1))));
          for (int k = 0; k < static_cast<int>(drives_.size()); ++k)
            if (around.size() == 1 && around[0] == drives_[static_cast<std::size_t>(k)])
              take = k + 1;
        }
      } else if (in.key == kKeyLeft) {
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
        const char letter = upper_cp437(in.key[0]);
        const auto it = std::find(drives_.begin(), drives_.end(), letter);
        if (it != drives_.end()) chosen = static_cast<int>(it - drives_.begin()) + 1;
      }
      if (rescan) {
        fill(screen_, 2, 2, kCols - 1, ' ', ink(Entry::Text));
        find_drives();
        return Step::Drives;
      }
      if (!take) continue;
      if (*take == 0) return Step::Leave;
      const char drive = drives_[static_cast<std::size_t>(*take - 1)];
      // A floppy may have been changed since the list was made: tested again.
      if ((drive == 'A' || drive == 'B') && !detected_ && !drive_present(dos_, drive))
        return Step::Leave;
      drive_ = drive;
      return Step::Tree;
    }
  }

  // --- The tree -----------------------------------------------------------------------

  // The tree of the chosen drive: the one in memory, X.kp, or a scan.
  bool load_tree() {
    if (tree_.drive == drive_) return true;
    tree_ = {};
    chosen_entry_ = 0;
    std::optional<DirTree> stored;
    try {
      stored = read_tree_file(dos_, env_.program_dir, drive_);
    } catch (const DosError&) {
    }
    if (stored && !stored->entries.empty()) {
      tree_ = std::move(*stored);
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
      tree_ = scan_drive(dos_, drive_, on_test);
    } catch (const DosError&) {
      // The drive cannot be read (not ready, gone): back to the drive list.
      fill(screen_, 2, 2, kCols - 1, ' ', ink(Entry::Text));
      put_text(screen_, 2, 3, std::string("Drive ") + drive_ + ": Not Ready - Press Enter",
               ink(Entry::Warning));
      wait_enter();
      tree_ = {};
      return false;
    }
    if (!tree_.entries.empty()) {
      try {
        write_tree_file(dos_, env_.program_dir, tree_);
      } catch (const DosError&) {
      }
    }
    return true;
  }

  void wait_enter() {
    while (true) {
      const ScreenInput in = input_.next();
      if (in.key == kKeyEnter || in.key == kKeyEsc || in.button == 1) return;
    }
  }

  int tree_size() const { return static_cast<int>(tree_.entries.size()); }
  int tree_pages() const { return std::max(1, (tree_size() + kTreeRows - 1) / kTreeRows); }

  // Row 2's drive and row 4's count, which the file list keeps beside its own.
  void draw_tree_labels() {
    put_text(screen_, 2, 5, std::string("Menu Tree for Drive ") + drive_, ink(Entry::Text));
    put_text(screen_, 4, 4, "Total Subdirectories: " + std::to_string(tree_.directories()),
             ink(Entry::Frame), 29);
  }

  void draw_tree_head() {
    draw_tree_labels();
    if (mode_ == BrowseMode::Backup) {
      draw_key_legend(screen_, 3, 14, "~F7~ BACKUP  ", ink(Entry::Hot), ink(Entry::Text));
    }
    draw_key_legend(screen_, 3, 25, "~F8~ DRIVE  ~F9~ RE-SCAN  ~F10~ EXIT (Esc)", ink(Entry::Hot),
                    ink(Entry::Text));
  }

  void draw_tree_page() {
    clear_box(screen_, Box{kFirstListRow, 2, kFirstListRow + kTreeRows - 1, 29}, ink(Entry::Text));
    const int first = (chosen_entry_ / kTreeRows) * kTreeRows;
    const int last = std::min(tree_size(), first + kTreeRows);
    if (first == 0) screen_.put(kFirstListRow, 2, '\\', ink(Entry::Text));
    for (int i = first; i < last; ++i) {
      const int row = kFirstListRow + i - first;
      const TreeEntry& e = tree_.entries[static_cast<std::size_t>(i)];
      const TreeLines& l = lines_[static_cast<std::size_t>(i)];
      const bool chosen = i == chosen_entry_;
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
    for (int i = 0; i < static_cast<int>(selection_.size()) && i < 2 * kBackupRows; ++i)
      put_text(screen_, 6 + i % kBackupRows, i < kBackupRows ? 33 : 55,
               selection_[static_cast<std::size_t>(i)], ink(Entry::Highlight),
               i < kBackupRows ? 54 : 79);
  }

  void draw_tree_screen(KeyBar& bar) {
    draw_frame();
    draw_tree_head();
    draw_page_arrows(kTreeArrowCol);
    if (mode_ == BrowseMode::Backup) draw_selection();
    bar.draw(screen_);
  }

  Step tree_screen() {
    if (!load_tree()) return Step::Drives;
    lines_ = tree_lines(tree_);
    if (tree_size() == 0) return Step::Drives;
    chosen_entry_ = std::clamp(chosen_entry_, 0, tree_size() - 1);
    std::string keys = mode_ == BrowseMode::Backup ? "keys: Esc F7-F10" : "keys: Esc F8-F10";
    if (env_.mouse) keys += " MOUSE";
    keys += " PGDN PGUP ";
    keys += glyph::kEnterUpDownKeys;
    KeyBar bar = key_bar(keys);
    draw_tree_screen(bar);
    while (true) {
      draw_tree_page();
      const ScreenInput in = input_.next();
      const int page_first = (chosen_entry_ / kTreeRows) * kTreeRows;
      const int n = tree_size();
      KeyCode key = in.key;
      if (in.button == 1) {
        if (in.row == 2 || (in.row == 3 && within(in.col, 25, 32))) key = kKeyF8;
        if (in.row == 3 && within(in.col, 35, 44)) key = kKeyF9;
        if (in.row == 3 && within(in.col, 47, 54)) key = kKeyF10;
        if (in.row == 3 && within(in.col, 14, 22) && mode_ == BrowseMode::Backup) key = kKeyF7;
        if (in.col == kTreeArrowCol && within(in.row, 5, 13)) key = kKeyPgUp;
        if (in.col == kTreeArrowCol && within(in.row, 15, 24)) key = kKeyPgDn;
        if (in.col <= 29 && within(in.row, kFirstListRow, kFirstListRow + kTreeRows - 1)) {
          const int i = page_first + in.row - kFirstListRow;
          if (i < n) {
            chosen_entry_ = i;
            key = kKeyEnter;
          }
        }
      }
      if (key == kKeyUp) {
        chosen_entry_ = (chosen_entry_ + n - 1) % n;
      } else if (key == kKeyDown) {
        chosen_entry_ = (chosen_entry_ + 1) % n;
      } else if (key == kKeyPgDn) {
        const int page = chosen_entry_ / kTreeRows + 1;
        chosen_entry_ = (page == tree_pages() ? 0 : page) * kTreeRows;
      } else if (key == kKeyPgUp) {
        const int page = chosen_entry_ / kTreeRows + 1;
        chosen_entry_ = (page == 1 ? tree_pages() - 1 : page - 2) * kTreeRows;
      } else if (key == kKeyEnter) {
        const std::string path = tree_entry_path(tree_, chosen_entry_);
        if (mode_ != BrowseMode::Backup) {
          dir_path_ = path;
          return Step::Files;
        }
        toggle_backup_path(selection_, path);
        draw_selection();
      } else if (key == kKeyF7 && mode_ == BrowseMode::Backup) {
        if (selection_.empty()) return Step::Leave;
        if (const auto set = ask_backup_set()) {
          result_.path = *set;
          return Step::Leave;
        }
        draw_tree_screen(bar);
      } else if (key == kKeyF8) {
        return Step::Drives;
      } else if (key == kKeyF9) {
        try {
          dos_.kill(dos_file_in(env_.program_dir, tree_file_name(drive_)));
        } catch (const DosError&) {
        }
        tree_ = {};
        chosen_entry_ = 0;
        if (!scan()) return Step::Drives;
        lines_ = tree_lines(tree_);
        if (tree_size() == 0) return Step::Drives;
        draw_tree_screen(bar);
      } else if (key == kKeyF10 || key == kKeyEsc) {
        return Step::Leave;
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
        write_backup_set(dos_, env_.program_dir, *file, selection_);
      } catch (const DosError&) {
        fill(screen_, 2, 2, kCols - 1, ' ', ink(Entry::Text));
        put_text(screen_, 2, 3, "Cannot Write " + *file + " - Press Enter", ink(Entry::Warning));
        wait_enter();
        return std::nullopt;
      }
      return *file;
    }
  }

  // --- The file list ------------------------------------------------------------------

  bool at_root() const { return dir_path_.size() <= 3; }
  // "C:" for the root, else the path: the directory part of the results of modes 2, 3.
  std::string short_path() const { return at_root() ? dir_path_.substr(0, 2) : dir_path_; }

  void draw_file_heads(KeyBar& bar) {
    draw_frame_boxes();
    // The path over the right panel; the drive on the left stays.
    const std::string path = path_in(dir_path_, kPathRoom);
    const int path_col =
        centred_col(static_cast<int>(path.size()), Rounding::HalfEven, kPathRoomCol, kPathRoom);
    fill(screen_, 2, kPathRoomCol, kCols - 1, ' ', ink(Entry::Text));
    put_text(screen_, 2, path_col, path, ink(Entry::Text), kCols - 1);
    fill(screen_, 3, 2, 60, glyph::kRule, ink(Entry::Rules));
    if (mode_ == BrowseMode::RunView) {
      draw_key_legend(screen_, 3, 9, "~F7~ COMMAND LINE  ", ink(Entry::Hot), ink(Entry::Text));
    }
    draw_key_legend(screen_, 3, 26, "~F8~ SUBDIR  ~F9~ VIEW  ~F10~ EXIT (Esc)", ink(Entry::Hot),
                    ink(Entry::Text));
    put_text(screen_, 4, 47, "Total Files: " + std::to_string(files_.size()), ink(Entry::Frame));
    for (int row = 13; row <= 15; ++row) screen_.put(row, 30, kVertical, ink(Entry::Frame));
    draw_page_arrows(kFileArrowCol);
    bar.draw(screen_);
  }

  void draw_file_page(const FileCursor& cursor) {
    clear_box(screen_, Box{5, 32, 24, 79}, ink(Entry::Text));
    const int first = (cursor.page() - 1) * kFilesPerPage;
    for (int p = 0; p < cursor.on_page(); ++p) {
      const std::string& name = files_[static_cast<std::size_t>(first + p)];
      const bool chosen = p + 1 == cursor.position();
      put_text(screen_, 5 + p % kFileRows, kFileColumnCols[static_cast<std::size_t>(p / kFileRows)],
               name, chosen ? bar() : ink(file_colour(name)));
    }
  }

  // The name a click at a cell of the list falls on: its column block's 12 screen columns.
  std::optional<int> clicked_position(const FileCursor& cursor, int row, int col) const {
    if (!within(row, 5, 24)) return std::nullopt;
    for (int c = 0; c < kFileColumns; ++c) {
      const int left = kFileColumnCols[static_cast<std::size_t>(c)];
      if (within(col, left, left + kFileNameWidth - 1)) {
        const int position = c * kFileRows + row - 4;
        if (position <= cursor.on_page()) return position;
      }
    }
    return std::nullopt;
  }

  Step file_screen() {
    put_text(screen_, 4, 52, "WORKING", palette_.attr(Plain{kBlinkingYellow}, kBackground));
    screen_.flush();
    files_ = list_plain_files(dos_, short_path());
    std::string keys = "keys: Esc";
    keys += mode_ == BrowseMode::RunView || mode_ == BrowseMode::Backup ? " F7-F10" : " F8-F10";
    if (env_.mouse) keys += " MOUSE";
    keys += " PGDN PGUP ";
    keys += glyph::kEnterUpDownKeys;
    keys += " \x1b \x1a";  // and the left and right arrows
    KeyBar bar = key_bar(keys);
    draw_file_heads(bar);
    if (files_.empty()) {
      clear_box(screen_, Box{5, 32, 24, 79}, ink(Entry::Text));
      put_text(screen_, 14, 49, "NO FILES FOUND", ink(Entry::Warning));
      if (env_.mouse) {
        put_text(screen_, 15, 41, "Click Mouse Button to Continue", ink(Entry::Text));
        // A key ends the wait as well, so a keyboard alone is never held here.
        for (ScreenInput in = input_.next(); in.button != 1 && in.key.empty(); in = input_.next()) {
        }
      } else {
        ask_text(screen_, keyboard_,
                 Question{15, 49, " PRESS ENTER", text_ink(), text_ink(), true, 0});
      }
      return Step::Leave;
    }
    FileCursor cursor(static_cast<int>(files_.size()));
    while (true) {
      draw_file_page(cursor);
      const ScreenInput in = input_.next();
      KeyCode key = in.key;
      if (in.button == 1) {
        if (const auto pos = clicked_position(cursor, in.row, in.col)) {
          cursor.choose(*pos);
          key = kKeyEnter;
        } else if (in.col == kFileArrowCol && within(in.row, 5, 13)) {
          key = kKeyPgUp;
        } else if (in.col == kFileArrowCol && within(in.row, 15, 24)) {
          key = kKeyPgDn;
        } else if (in.row == 2) {
          return Step::Drives;
        } else if (within(in.col, 2, 29) && within(in.row, 5, 24)) {
          key = kKeyF8;
        } else if (in.row == 3) {
          if (within(in.col, 9, 23) && mode_ == BrowseMode::RunView) key = kKeyF7;
          if (within(in.col, 26, 34)) key = kKeyF8;
          if (within(in.col, 37, 43)) key = kKeyF9;
          if (within(in.col, 46, 53)) key = kKeyF10;
        }
      } else if (in.button == 2) {
        if (const auto pos = clicked_position(cursor, in.row, in.col)) {
          cursor.choose(*pos);
          key = kKeyF9;
        }
      }
      if (key == kKeyDown) {
        cursor.down();
      } else if (key == kKeyUp) {
        cursor.up();
      } else if (key == kKeyRight) {
        cursor.right();
      } else if (key == kKeyLeft) {
        cursor.left();
      } else if (key == kKeyPgDn) {
        cursor.page_down();
      } else if (key == kKeyPgUp) {
        cursor.page_up();
      } else if (key == kKeyEsc || key == kKeyF10) {
        return Step::Leave;
      } else if (key == kKeyF8) {
        return Step::Tree;
      } else if (key == kKeyF9) {
        if (cursor.index() >= 0) {
          view(files_[static_cast<std::size_t>(cursor.index())], bar);
          cursor.first_page();
        }
      } else if (key == kKeyF7 && mode_ == BrowseMode::RunView) {
        const Ink ink_cli{15, 12};
        const std::string prompt = path_in(short_path(), kCommandPromptRoom - 1) + ">";
        fill(screen_, 4, 33, kCols, ' ', make_attr(15, 12));
        const std::string line =
            ask_text(screen_, keyboard_, Question{4, 33, prompt, ink_cli, ink_cli, true, 127});
        if (trim(line).empty()) return Step::Tree;
        result_.path = short_path();
        result_.file_name = line;
        result_.command_line = true;
        return Step::Leave;
      } else if (key == kKeyEnter) {
        if (cursor.index() < 0) continue;
        const std::string name = files_[static_cast<std::size_t>(cursor.index())];
        const TakeKind kind = take_kind(mode_, name, runs_as_host_program(dos_, dir_path_, name));
        if (kind == TakeKind::View) {
          view(name, bar);
          cursor.first_page();
          continue;
        }
        // Taken, or the questions of mode 0 cancelled (the result stays empty).
        take(name, kind);
        return Step::Leave;
      } else if (KeyBar::is_toggle_key(key)) {
        toggle(bar);
      }
    }
  }

  // Shows a file with the viewer and puts the browser's screen back around the list.
  void view(const std::string& name, KeyBar& bar) {
    std::vector<Cell> kept;
    for (int row = 5; row <= 24; ++row)
      for (int col = 2; col <= 29; ++col) kept.push_back(screen_.cell(row, col));
    const std::string path = join_dos_path(short_path(), name);
    if (hooks_.view)
      hooks_.view(env_, path, name);
    else
      view_text_file(env_, path, name);
    screen_.color(palette_.resolve(Entry::Text), palette_.background());
    screen_.cls();
    bar = key_bar(bar.text());
    draw_file_heads(bar);
    draw_tree_labels();
    std::size_t i = 0;
    for (int row = 5; row <= 24; ++row)
      for (int col = 2; col <= 29; ++col, ++i) screen_.put(row, col, kept[i].ch, kept[i].attr);
  }

  // Takes a program or boot file: the results of the mode. In mode 0 the questions come
  // first; Enter alone or two leading blanks for the description cancel the browser.
  void take(const std::string& name, TakeKind kind) {
    if (mode_ != BrowseMode::AddItem) {
      result_.path = short_path();
      result_.file_name = name;
      return;
    }
    const auto clear_row2 = [&] { fill(screen_, 2, 2, 78, ' ', ink(Entry::Text)); };
    clear_row2();
    const std::string description =
        ask_text(screen_, keyboard_,
                 Question{2, 3, "Enter Menu Item Description: ", text_ink(), text_ink(), true, 28});
    if (description.empty() || description.substr(0, 2) == "  ") return;
    int pause = 0;
    if (kind != TakeKind::BootFile) {
      clear_row2();
      pause = ask_yes_no(screen_, keyboard_,
                         Question{2, 3, "Pause After Application? (y or n): ", text_ink(),
                                  text_ink(), true, 1})
                  ? 1
                  : 0;
    }
    clear_row2();
    const std::string password =
        ask_text(screen_, keyboard_,
                 Question{2, 3, "Enter Menu Item Password (Enter Only=None): ", text_ink(),
                          text_ink(), true, 8});
    result_.description = trim_right(description);
    result_.path = dir_path_;
    result_.file_name = item_file_name(name);
    result_.pause = pause;
    result_.password = upper_cp437(trim_right(password));
  }

  BrowseMode mode_;
  std::string title_;
  const BrowserHooks& hooks_;
  InputReader input_;
  BrowseResult result_;

  std::vector<char> drives_;
  bool loaded_drives_ = false;
  bool detected_ = false;
  char drive_ = 0;
  DirTree tree_;
  std::vector<TreeLines> lines_;
  int chosen_entry_ = 0;
  std::vector<std::string> selection_;
  std::string dir_path_;
  std::vector<std::string> files_;
};

// Whatever way the browser ends: the program directory's drive and directory current,
// the screen cleared in colour table entry 15, the mouse pointer's count put back.
class LeaveBrowser {
 public:
  explicit LeaveBrowser(ScreenEnv& env) : env_(env) {
    if (env_.mouse) env_.devices.mouse.show();
  }
  ~LeaveBrowser() {
    if (env_.mouse) env_.devices.mouse.hide();
    Dos& dos = env_.devices.dos;
    try {
      if (!env_.program_dir.empty()) {
        dos.set_current_drive(env_.program_dir[0]);
        dos.chdir(env_.program_dir);
      }
    } catch (const DosError&) {
      // The shell's own start finds the program directory again.
    }
    Screen& screen = env_.devices.screen;
    screen.color(env_.palette.resolve(Entry::Text), env_.palette.background());
    screen.cls();
  }
  LeaveBrowser(const LeaveBrowser&) = delete;
  LeaveBrowser& operator=(const LeaveBrowser&) = delete;

 private:
  ScreenEnv& env_;
};

}  // namespace

bool browse_cancelled(BrowseMode mode, const BrowseResult& result) {
  switch (mode) {
    case BrowseMode::AddItem:
      return result.description.empty();
    case BrowseMode::Editor:
    case BrowseMode::RunView:
      return result.file_name.empty();
    case BrowseMode::Backup:
      return result.path.empty();
  }
  return true;
}

BrowseResult run_browser(ScreenEnv& env, BrowseMode mode, std::string_view mode_title) {
  return run_browser(env, mode, mode_title, BrowserHooks{});
}

BrowseResult run_browser(ScreenEnv& env, BrowseMode mode, std::string_view mode_title,
                         const BrowserHooks& hooks) {
  LeaveBrowser leave(env);
  // The browser's keys arrive as keys, not as the caller's hotkeys, and the caller's
  // hotkeys are as they were when it ends.
  HotkeyScope hotkeys(env.devices.keyboard);
  for (int n = Keyboard::kFirstHotkey; n <= Keyboard::kLastHotkey; ++n) hotkeys.disable(n);
  env.devices.screen.show_cursor(false);
  return Browser(env, mode, mode_title, hooks).run();
}

}  // namespace kp
