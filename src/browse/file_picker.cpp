// The file picker: its sources and titles, its two frames, pages of 14 rows under "EXIT",
// the keys and the mouse.
#include "browse/file_picker.h"

#include <algorithm>
#include <array>

#include "browse/file_list.h"
#include "browse/screen_input.h"
#include "data/menu_group.h"
#include "data/record_codec.h"
#include "platform/dos/dos.h"
#include "platform/video/screen.h"
#include "ui/draw.h"
#include "ui/hotkey_scope.h"
#include "ui/key_bar.h"
#include "ui/message.h"
#include "ui/paged_list.h"
#include "ui/prompt.h"
#include "ui/screen_env.h"

namespace kp {

namespace {

constexpr int kFirstRow = 8;
constexpr int kNameCol = 26;
constexpr int kNameWidth = 31;
constexpr int kKeyBarRow = 22;

bool within(int value, int low, int high) {
  return value >= low && value <= high;
}

class Picker : ScreenBase {
 public:
  Picker(ScreenEnv& env, PickerKind kind, PickerFrame frame, std::string_view archive_dir)
      : ScreenBase(env), kind_(kind), frame_(frame), archive_dir_(archive_dir), input_(env) {}

  PickResult run() {
    const PickerSource source = picker_source(kind_);
    const bool archive = kind_ == PickerKind::ZipArchive || kind_ == PickerKind::LzhArchive;
    const std::string dir = archive ? archive_dir_ : env_.program_dir;
    names_ = list_plain_files(dos_, dir, source.pattern);
    // TMP.CFG is the copy SETUP sorts through, left behind only by a sort cut short.
    if (kind_ == PickerKind::MainGroup)
      std::erase_if(names_, [](const std::string& name) { return upper_cp437(name) == "TMP.CFG"; });
    draw_frame();
    KeyBar bar = key_bar();
    bar.draw(screen_);
    if (names_.empty()) {
      put_text(screen_, 12, 32, kFilesNotFoundText, palette_.attr(Entry::Text, inside()));
      const Ink ink{palette_.resolve(Entry::Text), palette_.resolve(inside())};
      ask_text(screen_, keyboard_, Question{13, 35, "Press Enter", ink, ink, true, 0});
      return {};
    }
    if (archive) names_.emplace_back(source.pattern);
    display_.push_back("EXIT");
    for (const std::string& name : names_) display_.push_back(display_text(dir, name));
    draw_title(source.title);

    // EXIT, then the names, 14 rows a page; the bar moves over the whole list.
    PagedList list(static_cast<int>(display_.size()), kPageRows);
    while (true) {
      draw_page(list);
      const ScreenInput in = input_.next();
      KeyCode key = in.key;
      if (in.button == 1) {
        if (in.row == kKeyBarRow && bar.shown()) {
          if (in.col == 54) key = kKeyUp;
          if (in.col == 56) key = kKeyDown;
          if (within(in.col, 37, 39)) key = kKeyEsc;
          // The labels read "PGDN PGUP": a click does what the label under it says.
          if (within(in.col, 41, 44)) key = kKeyPgDn;
          if (within(in.col, 46, 49)) key = kKeyPgUp;
          if (within(in.col, 51, 52)) key = kKeyEnter;
        } else if (within(in.row, kFirstRow, kFirstRow + kPageRows - 1) && within(in.col, 24, 56)) {
          if (list.select(in.row - kFirstRow + 1)) key = kKeyEnter;
        }
      }
      if (key == kKeyDown) {
        list.next_item();
      } else if (key == kKeyUp) {
        list.previous_item();
      } else if (key == kKeyPgDn) {
        list.next_page();
      } else if (key == kKeyPgUp) {
        list.previous_page();
      } else if (key == kKeyEsc) {
        return {};
      } else if (key == kKeyEnter) {
        if (list.item() == 1) return {};
        return {true, names_[static_cast<std::size_t>(list.item() - 2)]};
      } else if (KeyBar::is_toggle_key(key)) {
        bar.toggle(screen_);
        env_.key_bar = bar.shown() ? 1 : 0;
      }
    }
  }

 private:
  static constexpr int kPageRows = 14;

  // The inside of the box: green, or black on a black background; the background for
  // the block frame.
  Colour inside() const {
    if (frame_ == PickerFrame::Block) return kBackground;
    return palette_.background() == 0 ? Colour(Plain{0}) : Colour(Plain{2});
  }

  void draw_frame() {
    if (frame_ == PickerFrame::Boxed) {
      if (palette_.background() == 0)
        fill(screen_, 5, 10, 69, ' ', palette_.attr(Entry::Text, kBackground));
      const Box box{7, 23, 22, 57};
      kp::draw_frame(screen_, box, FrameStyle::Single, palette_.attr(Entry::Frame, inside()),
                     palette_.attr(Entry::Text, inside()));
      const std::uint8_t shade = make_attr(8, 0);
      for (int row = 8; row <= 22; ++row)
        screen_.put(row, 58, static_cast<std::uint8_t>(screen_.char_at(row, 58)), shade);
      for (int col = 24; col <= 58; ++col)
        screen_.put(23, col, static_cast<std::uint8_t>(screen_.char_at(23, col)), shade);
    } else {
      const Box box{7, 20, 24, 60};
      kp::draw_frame(screen_, box, FrameStyle::Block, palette_.attr(Entry::Frame, kBackground),
                     palette_.attr(Entry::Text, kBackground));
      for (int row = 8; row <= 24; ++row) screen_.put(row, 61, glyph::kFullBlock, make_attr(0, 0));
      for (int col = 21; col <= 61; ++col) screen_.put(24, col, 223, make_attr(0, 0));
      fill(screen_, 23, 21, 59, ' ', make_attr(7, 7));
    }
  }

  KeyBar key_bar() const {
    std::string text = "keys: ";
    if (env_.mouse) text += "MOUSE ";
    text += "Esc PGDN PGUP ";
    text += glyph::kEnterUpDownKeys;
    const int col = centred_col(static_cast<int>(text.size()), Rounding::HalfEven);
    const bool block = frame_ == PickerFrame::Block;
    return KeyBar(
        text, kKeyBarRow, col, env_.key_bar != 0,
        KeyBar::Style{palette_.attr(Entry::Hot, inside()), block ? std::uint8_t{' '} : glyph::kRule,
                      palette_.attr(block ? Entry::Text : Entry::Frame, inside())});
  }

  void draw_title(std::string_view title) {
    const int col = centred_col(static_cast<int>(title.size()), Rounding::HalfEven);
    if (frame_ == PickerFrame::Block)
      put_text(screen_, 23, col, title, make_attr(8, 7));
    else
      put_text(screen_, 7, col, title, palette_.attr(Entry::Text, inside()));
  }

  std::string display_text(const std::string& dir, const std::string& name) {
    if (kind_ == PickerKind::MainGroup && name.find('*') == std::string::npos) {
      try {
        return trim_right(GroupFile(dos_, dir, name).read_record(1).description);
      } catch (const DosError&) {
        return name;
      }
    }
    std::string shown = upper_cp437(name);
    if (shown.size() >= 4 && shown.substr(shown.size() - 4) == ".BAT")
      shown.resize(shown.size() - 4);
    return shown;
  }

  void draw_page(const PagedList& list) {
    for (int r = 1; r <= kPageRows; ++r) {
      const std::string text = r <= list.rows_on_page()
                                   ? display_[static_cast<std::size_t>(list.first_item() + r - 2)]
                                   : "";
      put_text(screen_, kFirstRow + r - 1, kNameCol, pad_text(text, kNameWidth),
               r == list.bar() ? palette_.attr(Plain{0}, Entry::Highlight)
                               : palette_.attr(Entry::Text, inside()));
    }
  }

  PickerKind kind_;
  PickerFrame frame_;
  std::string archive_dir_;
  InputReader input_;
  std::vector<std::string> names_;
  std::vector<std::string> display_;
};

}  // namespace

PickerSource picker_source(PickerKind kind) {
  switch (kind) {
    case PickerKind::MainGroup:
      return {"*.CFG", "Select Main Menu Group"};
    case PickerKind::MultiLineCommand:
      return {"*.BAT", "Select Multi-Line Command"};
    case PickerKind::BootFile:
      return {"AUTOEXEC.*", "Select Boot File"};
    case PickerKind::BackupSet:
      return {"*.SET", "Select Backup Set"};
    case PickerKind::ZipArchive:
      return {"*.ZIP", "Select ZIP File"};
    case PickerKind::LzhArchive:
      return {"*.LZH", "Select LZH File"};
  }
  return {"*.*", ""};
}

PickResult pick_file(ScreenEnv& env, PickerKind kind, PickerFrame frame,
                     std::string_view archive_dir) {
  HotkeyScope hotkeys(env.devices.keyboard);
  for (int n = Keyboard::kFirstHotkey; n <= Keyboard::kLastHotkey; ++n) hotkeys.disable(n);
  if (env.mouse) env.devices.mouse.hide();
  Picker picker(env, kind, frame, archive_dir);
  struct ShowAgain {
    ScreenEnv& env;
    ~ShowAgain() {
      if (env.mouse) env.devices.mouse.show();
    }
  } show_again{env};
  env.devices.screen.show_cursor(false);
  return picker.run();
}

}  // namespace kp
