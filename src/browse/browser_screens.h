// The file browser's screens, one class each (drive selection, the tree of one drive,
// the file list of one directory), and what they share: the browser's state, which lives
// for the whole run (the drive list, the tree and the chosen entry, the backup selection,
// the directory and its files, the result), and the frame, colours and key bar every
// screen draws. Only the browser includes this header.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "browse/dir_tree.h"
#include "browse/file_browser.h"
#include "browse/file_list.h"
#include "browse/screen_input.h"
#include "platform/dos/machine_facts.h"
#include "platform/video/screen.h"
#include "ui/draw.h"
#include "ui/key_bar.h"
#include "ui/prompt.h"
#include "ui/screen_env.h"

namespace kp::browser {

inline constexpr int kBlinkingYellow = 30;
inline constexpr int kTitleEndCol = 78;
inline constexpr int kKeyBarRow = 25;
inline constexpr int kKeyBarCol = 33;
inline constexpr int kTreeRows = 20;
inline constexpr int kFirstListRow = 5;
inline constexpr int kTreeArrowCol = 30;
inline constexpr int kFileArrowCol = 80;
inline constexpr std::array<int, kFileColumns> kFileColumnCols{34, 50, 66};
inline constexpr int kFileNameWidth = 12;
inline constexpr int kScanShowMs = 200;
inline constexpr std::uint8_t kTee = 195, kCorner = 192, kVertical = 179, kClose = 193,
                              kCross = 197;

inline bool within(int value, int low, int high) {
  return value >= low && value <= high;
}

// Row 2 centres the file list's path in the 50 columns over the right panel (30-79).
inline constexpr int kPathRoomCol = 30;
inline constexpr int kPathRoom = 50;
// The F7 command line's prompt takes at most these cells of row 4 (from column 33), so
// that the typed command keeps at least 20 of the row.
inline constexpr std::size_t kCommandPromptRoom = 28;

// A path as it fits in `cells`: whole, or "..." and its end, so that the directory the
// user is in stays visible.
inline std::string path_in(std::string_view path, std::size_t cells) {
  if (path.size() <= cells) return std::string(path);
  return "..." + std::string(path.substr(path.size() - (cells - 3)));
}

// Which screen the browser shows next.
enum class BrowserStep { Drives, Tree, Files, Leave };

// What the screens share for the run of the browser.
struct BrowserState {
  BrowserState(ScreenEnv& env, BrowseMode mode, std::string_view title, const BrowserHooks& hooks)
      : mode(mode), title(title), hooks(hooks), input(env) {}

  BrowseMode mode;
  std::string title;
  const BrowserHooks& hooks;
  // One reader for every screen, so a right button held across a change of screen acts once.
  InputReader input;
  BrowseResult result;

  std::vector<char> drives;
  bool loaded_drives = false;
  bool detected = false;
  char drive = 0;
  DirTree tree;
  std::vector<TreeLines> lines;
  int chosen_entry = 0;
  std::vector<std::string> selection;
  std::string dir_path;
  std::vector<std::string> files;
};

// The base of the browser's screens: the environment, the state and the drawing they share.
class BrowserPane : protected ScreenBase {
 protected:
  BrowserPane(ScreenEnv& env, BrowserState& state) : ScreenBase(env), state_(state) {}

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
    put_text(screen_, 3, right_aligned_col(static_cast<int>(state_.title.size()), kTitleEndCol),
             state_.title, ink(Entry::Text));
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

  // The wait after a message on row 2: Enter, Esc or a left click.
  void wait_enter() {
    while (true) {
      const ScreenInput in = state_.input.next();
      if (in.key == kKeyEnter || in.key == kKeyEsc || in.button == 1) return;
    }
  }

  // Row 2's drive and row 4's count, which the file list keeps beside its own.
  void draw_tree_labels() {
    put_text(screen_, 2, 5, std::string("Menu Tree for Drive ") + state_.drive, ink(Entry::Text));
    put_text(screen_, 4, 4, "Total Subdirectories: " + std::to_string(state_.tree.directories()),
             ink(Entry::Frame), 29);
  }

  BrowserState& state_;
};

// Each screen runs until the user leaves it and says which screen follows.
BrowserStep run_drive_screen(ScreenEnv& env, BrowserState& state);
BrowserStep run_tree_screen(ScreenEnv& env, BrowserState& state);
BrowserStep run_file_screen(ScreenEnv& env, BrowserState& state);

}  // namespace kp::browser
