// The browser's file list of one directory: viewing, taking a file, the F7 command line.
#include "browse/browser_screens.h"

#include <optional>

#include "data/record_codec.h"
#include "platform/core/dos_path.h"
#include "platform/dos/dos.h"
#include "ui/prompt.h"
#include "viewer/text_viewer.h"

namespace kp::browser {

namespace {

class FileScreen : BrowserPane {
 public:
  FileScreen(ScreenEnv& env, BrowserState& state) : BrowserPane(env, state) {}

  bool at_root() const { return state_.dir_path.size() <= 3; }
  // "C:" for the root, else the path: the directory part of the results of modes 2, 3.
  std::string short_path() const {
    return at_root() ? state_.dir_path.substr(0, 2) : state_.dir_path;
  }

  void draw_file_heads(KeyBar& bar) {
    draw_frame_boxes();
    // The path over the right panel; the drive on the left stays.
    const std::string path = path_in(state_.dir_path, kPathRoom);
    const int path_col =
        centred_col(static_cast<int>(path.size()), Rounding::HalfEven, kPathRoomCol, kPathRoom);
    fill(screen_, 2, kPathRoomCol, kCols - 1, ' ', ink(Entry::Text));
    put_text(screen_, 2, path_col, path, ink(Entry::Text), kCols - 1);
    fill(screen_, 3, 2, 60, glyph::kRule, ink(Entry::Rules));
    if (state_.mode == BrowseMode::RunView) {
      draw_key_legend(screen_, 3, 9, "~F7~ COMMAND LINE  ", ink(Entry::Hot), ink(Entry::Text));
    }
    draw_key_legend(screen_, 3, 26, "~F8~ SUBDIR  ~F9~ VIEW  ~F10~ EXIT (Esc)", ink(Entry::Hot),
                    ink(Entry::Text));
    put_text(screen_, 4, 47, "Total Files: " + std::to_string(state_.files.size()),
             ink(Entry::Frame));
    for (int row = 13; row <= 15; ++row) screen_.put(row, 30, kVertical, ink(Entry::Frame));
    draw_page_arrows(kFileArrowCol);
    bar.draw(screen_);
  }

  void draw_file_page(const FileCursor& cursor) {
    clear_box(screen_, Box{5, 32, 24, 79}, ink(Entry::Text));
    const int first = (cursor.page() - 1) * kFilesPerPage;
    for (int p = 0; p < cursor.on_page(); ++p) {
      const std::string& name = state_.files[static_cast<std::size_t>(first + p)];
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

  BrowserStep run() {
    put_text(screen_, 4, 52, "WORKING", palette_.attr(Plain{kBlinkingYellow}, kBackground));
    screen_.flush();
    state_.files = list_plain_files(dos_, short_path());
    std::string keys = "keys: Esc";
    keys += state_.mode == BrowseMode::RunView || state_.mode == BrowseMode::Backup ? " F7-F10"
                                                                                    : " F8-F10";
    if (env_.mouse) keys += " MOUSE";
    keys += " PGDN PGUP ";
    keys += glyph::kEnterUpDownKeys;
    keys += " \x1b \x1a";  // and the left and right arrows
    KeyBar bar = key_bar(keys);
    draw_file_heads(bar);
    if (state_.files.empty()) {
      clear_box(screen_, Box{5, 32, 24, 79}, ink(Entry::Text));
      put_text(screen_, 14, 49, "NO FILES FOUND", ink(Entry::Warning));
      if (env_.mouse) {
        put_text(screen_, 15, 41, "Click Mouse Button to Continue", ink(Entry::Text));
        // A key ends the wait as well, so a keyboard alone is never held here.
        for (ScreenInput in = state_.input.next(); in.button != 1 && in.key.empty();
             in = state_.input.next()) {
        }
      } else {
        ask_text(screen_, keyboard_,
                 Question{15, 49, " PRESS ENTER", text_ink(), text_ink(), true, 0});
      }
      return BrowserStep::Leave;
    }
    FileCursor cursor(static_cast<int>(state_.files.size()));
    while (true) {
      draw_file_page(cursor);
      const ScreenInput in = state_.input.next();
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
          return BrowserStep::Drives;
        } else if (within(in.col, 2, 29) && within(in.row, 5, 24)) {
          key = kKeyF8;
        } else if (in.row == 3) {
          if (within(in.col, 9, 23) && state_.mode == BrowseMode::RunView) key = kKeyF7;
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
        return BrowserStep::Leave;
      } else if (key == kKeyF8) {
        return BrowserStep::Tree;
      } else if (key == kKeyF9) {
        if (cursor.index() >= 0) {
          view(state_.files[static_cast<std::size_t>(cursor.index())], bar);
          cursor.first_page();
        }
      } else if (key == kKeyF7 && state_.mode == BrowseMode::RunView) {
        const Ink ink_cli{15, 12};
        const std::string prompt = path_in(short_path(), kCommandPromptRoom - 1) + ">";
        fill(screen_, 4, 33, kCols, ' ', make_attr(15, 12));
        const std::string line =
            ask_text(screen_, keyboard_, Question{4, 33, prompt, ink_cli, ink_cli, true, 127});
        if (trim(line).empty()) return BrowserStep::Tree;
        state_.result.path = short_path();
        state_.result.file_name = line;
        state_.result.command_line = true;
        return BrowserStep::Leave;
      } else if (key == kKeyEnter) {
        if (cursor.index() < 0) continue;
        const std::string name = state_.files[static_cast<std::size_t>(cursor.index())];
        const TakeKind kind =
            take_kind(state_.mode, name, runs_as_host_program(dos_, state_.dir_path, name));
        if (kind == TakeKind::View) {
          view(name, bar);
          cursor.first_page();
          continue;
        }
        // Taken, or the questions of mode 0 cancelled (the result stays empty).
        take(name, kind);
        return BrowserStep::Leave;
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
    if (state_.hooks.view)
      state_.hooks.view(env_, path, name);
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
    if (state_.mode != BrowseMode::AddItem) {
      state_.result.path = short_path();
      state_.result.file_name = name;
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
    state_.result.description = trim_right(description);
    state_.result.path = state_.dir_path;
    state_.result.file_name = item_file_name(name);
    state_.result.pause = pause;
    state_.result.password = upper_cp437(trim_right(password));
  }
};

}  // namespace

BrowserStep run_file_screen(ScreenEnv& env, BrowserState& state) {
  return FileScreen(env, state).run();
}

}  // namespace kp::browser
