// The user database screen.
#include "config/user_database.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "config/access.h"
#include "config/user_password.h"
#include "config/user_records.h"
#include "data/record_codec.h"
#include "data/settings.h"
#include "data/tolerant.h"
#include "data/user_file.h"
#include "platform/core/clock.h"
#include "platform/core/errors.h"
#include "platform/dos/dos.h"
#include "platform/peripherals/mouse.h"
#include "platform/terminal/keyboard.h"
#include "platform/video/screen.h"
#include "ui/draw.h"
#include "ui/key_bar.h"
#include "ui/message.h"
#include "ui/paged_list.h"
#include "ui/palette.h"
#include "ui/prompt.h"
#include "ui/screen_env.h"

namespace kp {

namespace {

constexpr char kProductLine[] = "Kivo Pane 6.0";
constexpr int kProductCol = 35;

constexpr int kPanelTop = 3;
constexpr int kPanelBottom = 22;
constexpr int kPanelLeft = 4;
constexpr int kPanelRight = 77;
constexpr int kScrollCol = 77;
// The list's scroll bar: arrows on rows 6, 7, 18 and 19 around a blank track. The list
// scrolls by lines and by 14, its first user from 1 to the last, not by pages.
constexpr ScrollBar kScrollBar{kScrollCol, 6, 19};
constexpr int kFirstListRow = 5;
constexpr int kLastListRow = 19;
constexpr int kShownUsers = kLastListRow - kFirstListRow + 1;
constexpr int kPageStep = 14;
constexpr int kRuleRow = 20;
constexpr int kMessageRow = 21;
constexpr int kCommandRow = 22;
constexpr int kCommandCol = 5;
constexpr int kNumberCol = 5;
constexpr int kNameCol = 10;
constexpr int kLevelCol = 35;
constexpr int kPasswordCol = 47;
constexpr int kGroupCol = 63;
constexpr int kKeyBarRow = 25;
constexpr std::size_t kListNameWidth = 23;
constexpr std::int64_t kClickPauseMs = 150;
constexpr std::int64_t kMouseWaitMs = 1000;

constexpr char kCommandText[] = "~Command~ (~A~dd, ~D~el, ~E~dit, e~X~it):                     ";
constexpr char kLevelText[] =
    "           (1=Expert, 2=Advanced, 3=Standard, 4=Basic, 5=Restricted): ";
constexpr int kLevelDigitCols[] = {17, 27, 39, 51, 60};
constexpr char kFullText[] = "The user database is full: 501 users. Delete one first.";
constexpr char kLoggedOnText[] = "This is the user logged on now; it cannot be deleted.";
// Said after the picked name, which an 8.3 name keeps within the panel's row.
constexpr char kGroupTooLongText[] = " is longer than 8 characters: the user gets the main group.";

enum class Command { None, Add, Delete, Edit, Leave, PageUp, PageDown, Up, Down, ToggleKeyBar };

std::string key_bar_text(bool mouse) {
  std::string text = "keys: Esc A D E X";
  if (mouse) text += " MOUSE";
  text += " PGDN PGUP ";
  text += glyph::kEnterUpDownKeys;
  return text;
}

void pause_ms(ScreenEnv& env, std::int64_t ms) {
  if (env.devices.clock != nullptr) env.devices.clock->sleep_ms(ms);
}

// The cell the pointer is on, after the pause a click takes; nullopt without a press.
struct ClickCell {
  int row;
  int col;
};
std::optional<ClickCell> take_click(ScreenEnv& env) {
  if (!env.mouse || env.devices.mouse.take_left_presses() == 0) return std::nullopt;
  const MouseState m = env.devices.mouse.state();
  pause_ms(env, kClickPauseMs);
  return ClickCell{m.row(), m.col()};
}

class UserDatabaseScreen : ScreenBase {
 public:
  UserDatabaseScreen(ScreenEnv& env, const UserDatabaseOptions& options)
      : ScreenBase(env),
        options_(options),
        key_bar_(key_bar_text(env.mouse), kKeyBarRow,
                 centred_col(static_cast<int>(key_bar_text(env.mouse).size())), env.key_bar == 1,
                 KeyBar::Style{palette_.attr(Entry::Hot, kBackground), glyph::kRule,
                               palette_.attr(Entry::Rules, kBackground)}) {}

  void run() {
    try {
      main_group_ = read_setup2_dat(dos_, env_.program_dir).main_group;
    } catch (const DosError&) {
      // unreadable: the list names no main group
    }
    screen_.show_cursor(false);
    draw_screen();
    while (true) {
      draw_panel();
      guarded([&] { load(); });
      draw_panel();
      bool reload = false;
      while (!reload) {
        draw_list();
        switch (wait_command()) {
          case Command::PageUp:
            move_first(-kPageStep);
            break;
          case Command::PageDown:
            move_first(kPageStep);
            break;
          case Command::Up:
            move_first(-1);
            break;
          case Command::Down:
            move_first(1);
            break;
          case Command::Add:
            guarded([&] { add(); });
            draw_screen();  // the group picker's frame reaches rows 23 and 24
            reload = true;
            break;
          case Command::Edit:
            guarded([&] { edit(); });
            draw_screen();
            reload = true;
            break;
          case Command::Delete:
            guarded([&] { remove(); });
            reload = true;
            break;
          case Command::Leave:
            if (env_.mouse) env_.devices.mouse.hide();
            return;
          default:
            break;
        }
      }
    }
  }

 private:
  std::uint8_t on_panel(Colour fg) const { return palette_.attr(fg, Entry::BoxBack); }

  void draw_screen() {
    screen_.color(palette_.resolve(Entry::Normal), palette_.background());
    screen_.cls();
    draw_frame_box();
    put_text(screen_, 1, kProductCol, kProductLine, palette_.attr(Entry::Rules, kBackground));
    fill(screen_, kKeyBarRow, 10, 74, glyph::kRule, palette_.attr(Entry::Rules, kBackground));
    key_bar_.draw_if_shown(screen_);
    clear_box(screen_, Box{2, 2, 24, 79}, palette_.attr(Entry::Normal, kBackground));
    for (int row = 4; row <= 23; ++row) screen_.put(row, 78, ' ', 0);
    fill(screen_, 23, 5, 78, ' ', 0);
  }

  void draw_frame_box() {
    kp::draw_frame(screen_, Box{1, 1, kRows, kCols}, FrameStyle::Single,
                   palette_.attr(Entry::Rules, kBackground));
  }

  // A database that cannot be read (or made) shows as empty.
  void load() {
    list_ = UserList{};
    first_ = 1;
    list_ = load_user_list(dos_, env_.program_dir);
  }

  void draw_panel() {
    clear_box(screen_, Box{kPanelTop, kPanelLeft, kPanelBottom, kPanelRight},
              on_panel(Entry::Title));
    kScrollBar.draw_without_thumb(screen_, palette_.attr(Entry::Text, Entry::Highlight));
    draw_command_line();
    if (list_.stored_count > kMaxUserRecordCount) {
      const std::string note = "USER.DAT counts " + std::to_string(list_.stored_count - 1) +
                               " users: the first " + std::to_string(kMaxUsers) + " are kept.";
      put_text(screen_, kMessageRow, kCommandCol, note, on_panel(Entry::Warning), kPanelRight - 1);
    }
  }

  void draw_command_line() {
    draw_key_legend(screen_, kCommandRow, kCommandCol, kCommandText, on_panel(Entry::Text),
                    on_panel(Entry::Hot));
  }

  void draw_list() {
    put_text(screen_, 3, 33, "User Database", on_panel(Entry::Title));
    const std::uint8_t hot = on_panel(Entry::Hot);
    put_text(screen_, 4, kNumberCol, "#:", hot);
    put_text(screen_, 4, kNameCol, "NAME:", hot);
    put_text(screen_, 4, kLevelCol, "LEVEL:", hot);
    put_text(screen_, 4, kPasswordCol, "PASSWORD:", hot);
    put_text(screen_, 4, kGroupCol, "MAIN MENU:", hot);
    fill(screen_, kRuleRow, 5, 75, glyph::kRule, on_panel(Entry::Title));
    if (list_.users.empty()) return;
    const std::uint8_t text = on_panel(Entry::Text);
    for (int row = kFirstListRow; row <= kLastListRow; ++row)
      fill(screen_, row, kPanelLeft, kPanelLeft + 69, ' ', text);
    const bool passwords = access_rights(options_.access_level).sees_passwords;
    for (int i = 0; i < kShownUsers; ++i) {
      const std::size_t at = static_cast<std::size_t>(first_ - 1 + i);
      if (at >= list_.users.size()) break;
      const ListedUser& u = list_.users[at];
      const int row = kFirstListRow + i;
      put_text(screen_, row, kNumberCol, std::to_string(u.record - 1) + ".", text, kNameCol - 1);
      put_text(screen_, row, kNameCol,
               std::string_view(u.user.user_text)
                   .substr(0, std::min(u.user.user_text.size(), kListNameWidth)),
               text);
      put_text(screen_, row, kLevelCol, access_level_name(user_access_level(u.user)), text);
      if (passwords && !trim_right(u.user.password).empty())
        put_text(screen_, row, kPasswordCol, kPasswordSetText, text);
      const std::string own = user_group_file(u.user);
      put_text(screen_, row, kGroupCol, own.empty() ? main_group_ : own, text, kPanelRight - 1);
    }
  }

  void move_first(int by) {
    const int count = static_cast<int>(list_.users.size());
    first_ = std::clamp(first_ + by, 1, std::max(count, 1));
  }

  Command wait_command() {
    if (env_.mouse) {
      env_.devices.mouse.show();
      env_.devices.mouse.take_left_presses();  // a click from before the list is not for it
    }
    while (true) {
      if (const auto click = take_click(env_)) {
        if (const Command c = command_at(click->row, click->col); c != Command::None) return c;
      }
      const KeyCode key = keyboard_.wait(env_.mouse ? kMouseWaitMs : -1);
      if (key.empty()) continue;
      if (KeyBar::is_toggle_key(key)) {
        key_bar_.toggle(screen_);
        env_.key_bar = key_bar_.shown() ? 1 : 0;
        continue;
      }
      if (key == kKeyPgUp) return Command::PageUp;
      if (key == kKeyPgDn) return Command::PageDown;
      if (key == kKeyUp) return Command::Up;
      if (key == kKeyDown) return Command::Down;
      if (key == kKeyEsc) return Command::Leave;
      if (key.size() != 1) continue;
      switch (key[0]) {
        case 'A':
        case 'a':
          return Command::Add;
        case 'D':
        case 'd':
          return Command::Delete;
        case 'E':
        case 'e':
          return Command::Edit;
        case 'X':
        case 'x':
          return Command::Leave;
        default:
          break;
      }
    }
  }

  static Command command_at(int row, int col) {
    if (row == kCommandRow) {
      if (col >= 14 && col <= 16) return Command::Add;
      if (col >= 19 && col <= 21) return Command::Delete;
      if (col >= 24 && col <= 27) return Command::Edit;
      if (col >= 30 && col <= 33) return Command::Leave;
    }
    if (row == kKeyBarRow && col >= 24 && col <= 26) return Command::Leave;
    if (col == kScrollBar.col) {  // its own column only
      switch (kScrollBar.zone(row, col)) {
        case ScrollBar::Zone::PageUp:
          return Command::PageUp;
        case ScrollBar::Zone::LineUp:
          return Command::Up;
        case ScrollBar::Zone::LineDown:
          return Command::Down;
        case ScrollBar::Zone::PageDown:
          return Command::PageDown;
        default:
          break;
      }
    }
    return Command::None;
  }

  // A failing write of USER.DAT is said on the panel; the list is read again after it.
  template <class Step>
  void guarded(Step&& step) {
    try {
      step();
    } catch (const DosError& e) {
      say(std::string("USER.DAT cannot be written: ") + error_text(e.code()));
    }
  }

  void say(std::string_view text) {
    blank(kMessageRow, Entry::Warning);
    put_text(screen_, kMessageRow, kCommandCol, text, on_panel(Entry::Warning), kPanelRight - 1);
    blank(kCommandRow, Entry::Warning);
    put_text(screen_, kCommandRow, kCommandCol, "Press any key", on_panel(Entry::Warning));
    wait_for_any_key(keyboard_);
    blank(kMessageRow, Entry::Text);
  }

  void blank(int row, Colour fg) {
    fill(screen_, row, kCommandCol, kCommandCol + 72, ' ', on_panel(fg));
  }

  // The name is typed between the prompt's ">" and the "<" at `end_col`: a name longer
  // than that room scrolls within it.
  std::optional<std::string> ask_name(std::string_view prompt, int end_col, int max_len) {
    blank(kCommandRow, Entry::Hot);
    screen_.put(kCommandRow, end_col, '<', on_panel(Entry::Hot));
    Question q;
    q.row = kCommandRow;
    q.col = kCommandCol;
    q.text = prompt;
    q.text_ink = Ink{palette_.resolve(Entry::Hot), palette_.resolve(Entry::BoxBack)};
    q.answer_ink = Ink{palette_.resolve(Entry::Text), palette_.resolve(Entry::BoxBack)};
    q.max_len = max_len;
    q.width = end_col - (kCommandCol + static_cast<int>(prompt.size()));
    return ask_line(screen_, keyboard_, q);
  }

  // Empty: the answer was Enter alone.
  std::string ask_password() {
    blank(kCommandRow, Entry::Hot);
    put_text(screen_, kCommandRow, kCommandCol, "Password: >", on_panel(Entry::Hot));
    screen_.put(kCommandRow, 29, '<', on_panel(Entry::Hot));
    return read_password(screen_, keyboard_, kCommandRow, 16,
                         static_cast<int>(UserRecord::kPasswordWidth),
                         palette_.attr(Entry::BoxBack, Entry::BoxBack));
  }

  std::optional<std::int32_t> ask_entry(std::string_view prompt, Colour ink) {
    blank(kCommandRow, ink);
    Question q;
    q.row = kCommandRow;
    q.col = kCommandCol;
    q.text = prompt;
    q.text_ink = Ink{palette_.resolve(ink), palette_.resolve(Entry::BoxBack)};
    q.answer_ink = q.text_ink;
    q.max_len = 6;
    q.width = kPanelRight - (kCommandCol + static_cast<int>(prompt.size()));
    return ask_number(screen_, keyboard_, q);
  }

  // 1-5, or nullopt when Enter ended the chooser.
  std::optional<int> ask_level() {
    blank(kMessageRow, Entry::Text);
    if (env_.mouse) env_.devices.mouse.hide();
    blank(kCommandRow, Entry::Text);
    put_text(screen_, kCommandRow, kCommandCol, kLevelText, on_panel(Entry::Text));
    const std::uint8_t hot = on_panel(Entry::Hot);
    put_text(screen_, kCommandRow, kCommandCol, "User Level", hot);
    for (int i = 0; i < 5; ++i)
      screen_.put(kCommandRow, kLevelDigitCols[i], static_cast<std::uint8_t>('1' + i), hot);
    if (env_.mouse) env_.devices.mouse.show();
    const int level = choose_level(env_, kCommandRow);
    if (level < 1 || level > 5) return std::nullopt;
    return level;
  }

  // The group part of the user's text: the picked group file, else the main group.
  std::string ask_group() {
    const PickResult picked = options_.pick_group
                                  ? options_.pick_group(env_)
                                  : pick_file(env_, PickerKind::MainGroup, PickerFrame::Block);
    const std::string name = picked.chosen ? picked.name : main_group_;
    const GroupField group = group_field_for(name);
    if (!group.fits && picked.chosen) say(upper_cp437(trim(name)) + kGroupTooLongText);
    return group.field;
  }

  void add() {
    if (static_cast<int>(list_.users.size()) >= kMaxUsers ||
        list_.record_count >= kMaxUserRecordCount) {
      say(kFullText);
      return;
    }
    const auto name = ask_name("User Name: >", 40, static_cast<int>(kAddNameWidth));
    if (!name) return;
    std::string password;
    while (password.empty()) password = ask_password();
    const auto level = ask_level();
    if (!level) return;
    const std::string group = ask_group();
    if (env_.mouse) env_.devices.mouse.hide();
    if (!add_user(dos_, env_.program_dir, *name, password, *level, group)) say(kFullText);
  }

  void edit() {
    const auto n = ask_entry("Edit Entry #: ", Entry::Hot);
    if (!n || *n + std::int64_t{1} < 2 || *n + 1 > list_.record_count) return;
    UserEdit change;
    if (auto name = ask_name("New User Name: >", 74, static_cast<int>(kEditNameWidth)))
      change.name = *name;
    if (std::string password = ask_password(); !password.empty()) change.password = password;
    change.level = ask_level();
    change.group_field = ask_group();
    if (env_.mouse) env_.devices.mouse.hide();
    edit_user(dos_, env_.program_dir, *n + 1, change);
  }

  void remove() {
    const auto n = ask_entry("Delete Entry #: ", Entry::Danger);
    if (!n || *n + std::int64_t{1} < 2 || *n + 1 > list_.record_count) return;
    const int record = static_cast<int>(*n + 1);
    // setup1.dat names the logged-on user by record number, and the records after a
    // deleted one move up: the number follows its user, so nobody turns into another.
    std::optional<Setup1Dat> setup1;
    try {
      setup1 = read_setup1_dat(dos_, env_.program_dir);
    } catch (const DosError&) {
      // unreadable: no logged-on user's number to follow
    }
    const std::int64_t logged_on = setup1 ? text_number(setup1->user_number) : 0;
    if (logged_on == record) {
      say(kLoggedOnText);
      return;
    }
    // Two files change when the number moves: USER.DAT, then setup1.dat. In between the
    // number names another user (or none, which is the fewest checks of all), so kp.dat
    // says "not returning" until both are written: a start after a kill there asks for a
    // log-on instead of taking the number as it stands.
    const bool moves = logged_on > record && logged_on <= list_.record_count;
    std::optional<std::int16_t> returning;
    if (moves) {
      try {
        returning = read_kp_dat(dos_, env_.program_dir);
        write_kp_dat(dos_, env_.program_dir, 0);
      } catch (const DosError&) {
        // the flag stays as it was; only a flag that was read is written back
      }
    }
    const auto restore_returning = [&] {
      if (!returning) return;
      write_or_skip([&] { write_kp_dat(dos_, env_.program_dir, *returning); });
    };
    try {
      if (!delete_user(dos_, env_.program_dir, record)) {
        restore_returning();
        return;
      }
    } catch (const DosError&) {
      restore_returning();  // USER.DAT as it was
      throw;
    }
    if (moves) {
      setup1->user_number = std::to_string(logged_on - 1);
      try {
        write_setup1_dat(dos_, env_.program_dir, *setup1);
      } catch (const DosError&) {
        return;  // the number stays behind: the next start asks for a log-on
      }
      restore_returning();
    }
  }

  const UserDatabaseOptions& options_;
  KeyBar key_bar_;
  std::string main_group_;
  UserList list_;
  int first_ = 1;
};

}  // namespace

int choose_level(ScreenEnv& env, int row) {
  const int k = static_cast<int>(std::size(kLevelOptions));
  if (env.mouse) env.devices.mouse.take_left_presses();  // a click from before is not for it
  while (true) {
    if (const auto click = take_click(env); click && click->row == row) {
      for (int i = 0; i < k; ++i) {
        const LevelOption& o = kLevelOptions[i];
        if (click->col > o.start_col && click->col < o.end_col) return i + 1;
      }
    }
    const KeyCode key = env.devices.keyboard.wait(env.mouse ? kMouseWaitMs : -1);
    if (key == kKeyEnter) return kNoLevelChosen;
    if (key.size() != 1) continue;
    const int code = static_cast<unsigned char>(key[0]);
    if (code >= 1 && code <= k) return code;
    if (code >= '1' && code < '1' + k) return code - '0';
  }
}

int current_access_level(Dos& dos, std::string_view program_dir) {
  std::int64_t number = 0;
  try {
    number = text_number(read_setup1_dat(dos, program_dir).user_number);
  } catch (const DosError&) {
    return kAccessExpert;
  }
  if (number < 2) return kAccessExpert;
  const auto header = read_user_record(dos, program_dir, 1);
  if (!header || number > header->record_count) return kAccessExpert;
  const auto user = read_user_record(dos, program_dir, number);
  if (!user) return kAccessExpert;
  const int level = user_access_level(*user);
  return level == 0 ? kAccessRestricted : level;
}

void run_user_database(ScreenEnv& env) {
  UserDatabaseOptions options;
  options.access_level = current_access_level(env.devices.dos, env.program_dir);
  run_user_database(env, options);
}

void run_user_database(ScreenEnv& env, const UserDatabaseOptions& options) {
  UserDatabaseScreen(env, options).run();
}

}  // namespace kp
