// SETUP: the screen, its questions, the item list, the top menu, Add, Del and Ins.
#include "editor/setup_screen.h"

#include <algorithm>
#include <array>

#include "data/record_codec.h"
#include "editor/setup_session.h"
#include "platform/core/dos_path.h"
#include "platform/core/errors.h"
#include "platform/dos/dos.h"
#include "platform/peripherals/sound.h"
#include "platform/terminal/keyboard.h"
#include "platform/video/screen.h"
#include "ui/draw.h"
#include "ui/hotkey_scope.h"
#include "ui/key_bar.h"
#include "ui/prompt.h"

namespace kp {

namespace {

// top() picks the command by comparing these words, capitals included, so a word changed here must
// be changed there too. Otherwise choosing it does nothing, and a changed eXit no longer leaves
// SETUP.
constexpr std::array<MenuBarEntry, 11> kSetupMenu{{
    {"Add", "Add Menu Item                                   "},
    {"Copy", "Copy Menu Item, Group, or Multi-Line Command    "},
    {"Del", "Delete Menu Item                                "},
    {"Edit", "Edit Options (select editor, edit+)             "},
    {"Ins", "Insert Menu Item                                "},
    {"Move", "Move Menu Item                                  "},
    {"Sort", "Sort Menu Items by Desc, Type, Path, or Filename"},
    {"cReate", "Create New Group or New Multi-Line Command      "},
    {"Load", "Load Existing Group                             "},
    {"View", "View Multi-Line Command                         "},
    {"eXit", "Return to Kivo Pane                             "},
}};
// Taken by position: 0 is Add, 2 is Del, 10 is eXit. Reordering kSetupMenu changes what this
// shorter menu offers.
constexpr std::array<MenuBarEntry, 3> kStandardSetupMenu{{
    kSetupMenu[0],
    kSetupMenu[2],
    kSetupMenu[10],
}};

constexpr std::array<MenuBarEntry, 5> kAddMenu{{
    {"Pgm", "Add Program (x.EXE, x.COM, x.BAT, AUTOEXEC.x)"},
    {"Group", "Add Group                                    "},
    {"multi-Cmd", "Add Multi-Line Command                       "},
    {"Manual", "Manually Add Program                         "},
    {"eXit", "Return to Setup Menu                         "},
}};
// Positions 0 and 4 of kAddMenu, Pgm and eXit, so access levels above 2 can add only what the file
// browser returns.
constexpr std::array<MenuBarEntry, 2> kStandardAddMenu{{kAddMenu[0], kAddMenu[4]}};

// There is no shorter form of this menu, because Ins itself stands only in the full SETUP menu.
constexpr std::array<MenuBarEntry, 5> kInsertMenu{{
    {"Pgm", "Insert Program (x.EXE, x.COM, x.BAT, AUTOEXEC.x)"},
    {"Group", "Insert Group                                    "},
    {"multi-Cmd", "Insert Multi-Line Command                       "},
    {"Manual", "Manually Insert Program                         "},
    {"eXit", "Return to Setup Menu                            "},
}};

// The column heads of the item list (row 7) and the legend of levels 1-2 (row 24), with
// the colour each type letter is drawn in.
struct Head {
  int col;
  const char* text;
};
constexpr std::array<Head, 4> kHeads{{
    {3, "Menu Description"},
    {33, "Type"},
    {39, "Path [drive:\\subdir(s)]"},
    {65, "Boot/PGM files"},
}};
struct LegendPart {
  int col;
  const char* text;
  Entry letter;
};
// The colours of B, D, M and S repeat those row_colour() gives the item rows. Change both
// together, or the legend no longer explains the list.
constexpr std::array<LegendPart, 6> kLegend{{
    {6, "~B~-Boot files  ", Entry::Highlight},
    {20, "~D~-DOS pgm  ", Entry::Hot},
    {31, "~M~-Multi cmd  ", Entry::Multi},
    {44, "~S~-Sub group  ", Entry::Frame},
    {57, "~P~-Password  ", Entry::Text},
    {69, "~X~-pause", Entry::Text},
}};

constexpr int kTitleRow = 5;
constexpr int kItemNumberCol = 2;
constexpr int kDescriptionCol = 6;
// From column 6 this ends at column 31, short of the type letters at column 34.
constexpr std::size_t kShownDescription = 26;
constexpr int kTypeCol = 34;
constexpr int kPathCol = 39;
constexpr int kShownPath = 21;
constexpr int kProgramCol = 65;
// From column 65 this ends at column 78, the last column show_list() clears on each row of the
// list.
constexpr int kShownProgram = 14;
constexpr int kRuleRow = 23;
constexpr int kLegendRow = 24;
// Well above the 20 characters of the program field on purpose: ask_program() must receive an
// overlong answer whole to be able to refuse it instead of storing it cut.
constexpr int kMaxAnswer = 70;
constexpr std::uint8_t kTitleMark = 4;

// Only the first character of the code decides. An empty code is tested before code[0] is read and
// gets the colour of a D item, as does a letter not named here.
Entry row_colour(std::string_view code) {
  switch (code.empty() ? 'D' : code[0]) {
    case 'B':
      return Entry::Highlight;
    case 'S':
      return Entry::Frame;
    case 'M':
      return Entry::Multi;
    default:
      return Entry::Hot;
  }
}

// Right-aligns to three places so the numbers line up: 7 becomes two blanks and "7", and 200 fills
// the field.
std::string number_text(int n) {
  std::string s = std::to_string(n);
  return s.size() < 3 ? std::string(3 - s.size(), ' ') + s : s;
}

}  // namespace

// The title is cut to 8 characters before it is trimmed, so "BACKUP  DAILY" becomes "BACKUP" and
// gives BACKUP.BAT. The dot is tested on its own because a name such as A.B would otherwise end up
// with two extensions.
std::string batch_file_for_title(std::string_view title) {
  const std::string base = upper_cp437(trim_right(title.substr(0, 8)));
  if (base.empty() || base.find('.') != std::string::npos || !is_valid_83(base) ||
      dos_device(base) != DosDevice::None)
    return {};
  return base + ".BAT";
}

void run_setup(ScreenEnv& env, const SetupInputs& inputs) {
  SetupSession session(env, inputs);
  session.run();
}

// The environment is held by reference and must outlive the session, while the inputs are copied.
// No file is read yet: group_ stays empty until the first show_list(). group_file_ changes as the
// user switches groups, and inputs_ keeps the main group to return to.
SetupSession::SetupSession(ScreenEnv& env, const SetupInputs& inputs)
    : env_(env), inputs_(inputs), group_file_(inputs.group_file) {}

Screen& SetupSession::screen() {
  return env_.devices.screen;
}
Keyboard& SetupSession::keyboard() {
  return env_.devices.keyboard;
}
Dos& SetupSession::dos() {
  return env_.devices.dos;
}

void SetupSession::put(int row, int col, std::string_view text, Colour colour) {
  put_text(screen(), row, col, text, env_.palette.attr(colour, kBackground), kCols - 1);
}

// Takes a count where fill() takes a last column: from column 2, a count of 78 reaches column 79.
void SetupSession::clear_row(int row, int from_col, int count) {
  fill(screen(), row, from_col, from_col + count - 1, ' ',
       env_.palette.attr(Entry::Text, kBackground));
}

void SetupSession::clear_prompt() {
  clear_row(MenuBar::kPromptRow, 2, 78);
  clear_row(MenuBar::kAnswerRow, 2, 78);
}

void SetupSession::clear_work() {
  for (int row = MenuBar::kWorkTop; row <= MenuBar::kWorkBottom; ++row) clear_row(row, 2, 78);
}

void SetupSession::clear_screen() {
  screen().color(env_.palette.resolve(Entry::Normal), env_.palette.background());
  screen().cls();
}

// The sound device may be absent; the message that goes with the beep is then shown in silence.
void SetupSession::beep() {
  if (env_.devices.sound != nullptr) env_.devices.sound->beep();
}

// Only the top menu hands PgUp, PgDn and F2 to the bar as extra keys that end it; a submenu passes
// an empty list. top() recognises such an ending by a negative entry and then looks at the key.
MenuBarChoice SetupSession::run_bar(std::string_view title, std::span<const MenuBarEntry> entries,
                                    bool top) {
  MenuBar bar(
      env_.palette, title, entries,
      MenuBarOptions{
          .top_menu = top, .mouse_present = env_.mouse, .key_bar_shown = env_.key_bar != 0});
  static const std::array<KeyCode, 3> kTopKeys{kKeyPgUp, kKeyPgDn, kKeyF2};
  MenuBarChoice choice =
      bar.run(screen(), keyboard(), &env_.devices.mouse,
              top ? std::span<const KeyCode>(kTopKeys) : std::span<const KeyCode>{});
  // The bar object lives for one run only, so its key bar state is stored in the environment and
  // the next bar starts as this one ended.
  env_.key_bar = bar.key_bar_shown() ? 1 : 0;
  return choice;
}

// Both prompt rows are cleared first, so nothing of a longer earlier question stays behind the new
// one. max_len limits what can be typed, and the width only how much of it is seen at once.
std::string SetupSession::ask(std::string_view title, std::string_view label, int max_len,
                              Colour title_colour) {
  clear_prompt();
  put(MenuBar::kPromptRow, MenuBar::kFirstCol, title, title_colour);
  const Ink ink{env_.palette.resolve(Entry::Text), env_.palette.background()};
  // A long answer scrolls within the row up to the box's right line.
  const int width = MenuBar::answer_width(MenuBar::kFirstCol + static_cast<int>(label.size()));
  const Question q{.row = MenuBar::kAnswerRow,
                   .col = MenuBar::kFirstCol,
                   .text = label,
                   .text_ink = ink,
                   .answer_ink = ink,
                   .max_len = max_len,
                   .width = width};
  std::string answer = ask_text(screen(), keyboard(), q);
  screen().show_cursor(false);
  return answer;
}

// Only a wholly empty answer cancels. The text is not trimmed here, so an answer of blanks comes
// back as an answer.
std::optional<std::string> SetupSession::ask_or_cancel(std::string_view title,
                                                       std::string_view label, int max_len) {
  std::string answer = ask(title, label, max_len);
  if (answer.empty()) return std::nullopt;
  return answer;
}

// The number is not checked against the list; delete_item() and insert_menu() each test their own
// range, which differs by one.
int SetupSession::ask_item_number(std::string_view title, std::string_view label) {
  return answer_number(ask(title, label, 5));
}

// Anything but Y or y, Enter alone included, counts as no, so a deletion needs a deliberate key.
bool SetupSession::ask_yes(std::string_view title, std::string_view label, Colour title_colour) {
  const std::string answer = ask(title, label, 1, title_colour);
  return !answer.empty() && (answer[0] == 'Y' || answer[0] == 'y');
}

// Uses ask() with a length of 0, so the question serves only to wait for Enter and its answer is
// dropped. Text beyond 76 characters is cut.
void SetupSession::notice(std::string_view text) {
  beep();
  ask(text.substr(0, 76), "Press Enter To Continue", 0, Entry::Warning);
  clear_prompt();
}

// Trailing blanks go before the length is tested, so 20 characters and a blank still pass. An
// empty answer passes too, and build_manual() takes it as a cancel.
std::string SetupSession::ask_program(std::string_view title, std::string_view label) {
  for (;;) {
    std::string answer = trim_right(ask(title, label, kMaxAnswer));
    if (answer.size() <= MenuRecord::kProgramWidth) return answer;
    notice(kProgramTooLong);
  }
}

// Replaces group_ and title_ with what the file holds now. Record 1 is the group's title and item
// n is record n + 1, which is why 200 items are read from records 2 to 201.
void SetupSession::reload() {
  GroupFile file(dos(), env_.program_dir, group_file_);
  group_ = file.load_group();
  // A header that counts more than 200 items: the editor shows the first 200 and treats
  // the group as full, as its record algorithms do.
  if (group_.count_refused)
    for (std::int64_t r = 2; r <= kMaxGroupItems + 1; ++r)
      group_.items.push_back(file.read_record(r));
  title_ = trim_right(group_.title);
}

// Reads the file first, so a change just committed shows up and items() is right for the command
// that follows. With edit_menu set, the title row is left as it stands.
void SetupSession::show_list(bool edit_menu) {
  reload();
  const std::string dir = env_.program_dir;
  if (!edit_menu) {
    clear_row(kTitleRow, 2, 78);
    std::string line;
    line += static_cast<char>(kTitleMark);
    line += ' ' + title_ + ' ';
    line += static_cast<char>(kTitleMark);
    int col = centred_col(static_cast<int>(line.size()), Rounding::HalfEven, 0);
    // A title too long to centre starts at column 1 instead of off the screen.
    if (col < 1 || col > 79) col = 1;
    put_text(screen(), kTitleRow, col, line, env_.palette.attr(Entry::Text, kBackground));
  }
  clear_work();
  for (const Head& h : kHeads) put(MenuBar::kWorkTop, h.col, h.text, Entry::Text);
  for (int row = kListTop; row <= kListBottom; ++row) clear_row(row, 2, 77);
  const PagedList list = item_list();
  for (int r = 1; r <= list.rows_on_page(); ++r) {
    const int row = kListTop + r - 1;
    // Item numbers run through the whole group while rows start again on each page: on page 2 the
    // first row is item 16, held at index 15 of group_.items.
    const int n = list.first_item() + r - 1;
    const MenuRecord& item = group_.items[static_cast<std::size_t>(n - 1)];
    const std::string code = item_type_code(item, dir);
    const Entry colour = row_colour(code);
    const std::string description = pad_text(item.description, MenuRecord::kDescriptionWidth);
    // Mirrored: the end of the text itself, not of its padding.
    const std::string text = trim_right(item.description);
    // In the mirrored layout a 30-character description is shown from index 4 on, its last 26
    // characters; one of 26 or fewer is shown whole.
    const std::string shown =
        inputs_.mirrored
            ? text.substr(text.size() > kShownDescription ? text.size() - kShownDescription : 0)
            : description.substr(0, kShownDescription);
    std::string program = item.program;
    // Changes only the text drawn; the record keeps its "**." form.
    if (program.starts_with("**.")) program = "[**]." + program.substr(3);
    put(row, kItemNumberCol, number_text(n), colour);
    put(row, kDescriptionCol, shown, colour);
    put(row, kTypeCol, code, colour);
    put(row, kPathCol, std::string_view(item.path).substr(0, kShownPath), colour);
    put(row, kProgramCol, std::string_view(program).substr(0, kShownProgram), colour);
  }
  if (inputs_.access_level <= 2) {
    fill(screen(), kRuleRow, 6, 75, 196, env_.palette.attr(Entry::Rules, kBackground));
    for (const LegendPart& part : kLegend)
      draw_key_legend(screen(), kLegendRow, part.col, part.text,
                      env_.palette.attr(Entry::Text, kBackground),
                      env_.palette.attr(part.letter, kBackground), kCols - 1);
  }
}

// Built anew from the current item count on each call, so turning the page on the returned list
// has no effect until the caller copies its page back to page_, as top() does.
PagedList SetupSession::item_list() const {
  PagedList list(items(), kPageItems, page_);
  list.set_page(page_);
  return list;
}

// Items 1 to 15 give page 1 and item 16 gives (16 - 1) / 15 + 1 = 2. Inserting at position 31 of a
// 30-item group gives page 3, which has no rows yet.
void SetupSession::show_page_of(int item) {
  page_ = (item - 1) / kPageItems + 1;
}

// Called before an item is built, so the user does not answer a row of questions for nothing.
// change() still handles GroupFull, because it works on a fresh copy of the file and not on
// group_.
bool SetupSession::refuse_when_full() {
  if (items() < kMaxGroupItems) return false;
  notice("Group Full: A Group Holds 200 Items - Nothing Added");
  return true;
}

// Works on an image loaded from the file, lets the edit alter it in memory and commits last, so an
// edit that returns false or throws leaves the file untouched. group_ is not updated here: it is
// out of date until the next show_list().
bool SetupSession::change(const std::function<bool(RecordImage&, const std::string& title)>& edit) {
  try {
    GroupStore store(dos(), env_.program_dir, group_file_);
    RecordImage image = store.load();
    const std::string title = trim_right(image.read(1).description);
    if (!edit(image, title)) return false;
    store.commit(image);
    return true;
  } catch (const GroupFull&) {
    notice("Group Full: A Group Holds 200 Items - Nothing Added");
  } catch (const DosError& e) {
    notice(e.code() == ErrorCode::PermissionDenied
               ? "Group File " + group_file_ + " Is Read-Only - Nothing Changed"
               : "Group File " + group_file_ + " Could Not Be Written - Nothing Changed");
  }
  return false;
}

// The edit itself never refuses, so false here means an error that change() has already reported.
bool SetupSession::append(const MenuRecord& item) {
  return change([&](RecordImage& image, const std::string& title) {
    append_item(image, title, item);
    return true;
  });
}

// The hotkey handlers throw, which unwinds an open question or submenu back to this loop, whatever
// its depth. An item half entered is lost, but the group file is not touched, since change() runs
// only after the last question.
void SetupSession::run() {
  HotkeyScope scope(keyboard());
  scope.bind(1, [] { throw SetupToMainGroup{}; });
  scope.bind(hotkey_of_function_key(11), [] { throw SetupToMainGroup{}; });
  scope.bind(2, [] { throw SetupJustify{}; });
  clear_screen();
  for (;;) {
    try {
      if (!top()) return;
    } catch (const SetupToMainGroup&) {
      group_file_ = inputs_.main_group_file;
      // The page belonged to the group just left and may not exist in this one.
      page_ = 1;
    } catch (const SetupJustify&) {
      try {
        // Needs a try of its own: the handlers beside this one do not catch what is thrown inside
        // it. F1 or F11 during the toggle still leads to the main group, and F2 just ends it.
        justify();
      } catch (const SetupToMainGroup&) {
        group_file_ = inputs_.main_group_file;
        page_ = 1;
      } catch (const SetupJustify&) {
      }
    } catch (const DosError& e) {
      // After the notice the loop goes on, so the failure ends the command and the top menu is
      // drawn again.
      notice(std::string("DOS Error: ") + e.what());
    }
  }
}

// One round of SETUP: draw the list, run the bar, carry out one command. A page key or F2 also
// returns true, so that run() comes back and draws the list again.
bool SetupSession::top() {
  show_list();
  const bool full = inputs_.access_level <= 2;
  const std::span<const MenuBarEntry> entries =
      full ? std::span<const MenuBarEntry>(kSetupMenu)
           : std::span<const MenuBarEntry>(kStandardSetupMenu);
  const MenuBarChoice choice = run_bar("SETUP", entries, true);
  if (choice.entry < 0) {
    if (choice.key == kKeyPgDn) {
      PagedList list = item_list();
      list.next_page();  // after the last page the first
      page_ = list.page();
    } else if (choice.key == kKeyPgUp) {
      page_ = std::max(1, page_ - 1);  // the first page stays
    } else if (choice.key == kKeyF2) {
      justify();
    }
    return true;
  }
  const std::string_view word = entries[static_cast<std::size_t>(choice.entry)].word;
  // Compared by word because the same position means different commands in the two menus: entry 1
  // is Copy in the full one and Del in the short one.
  if (word == "Add") add_menu();
  if (word == "Copy") copy_menu();
  if (word == "Del") delete_item();
  if (word == "Edit") edit_menu();
  if (word == "Ins") insert_menu();
  if (word == "Move") move_item();
  if (word == "Sort") sort_menu();
  if (word == "cReate") create_menu();
  if (word == "Load") load();
  if (word == "View") view();
  return word != "eXit";
}

// A cancelled browse returns the default BuiltItem, which has no item and Then::Top, so both Add
// and Ins go back to the top menu. Path and file name are stored in upper case, the description in
// the case given.
BuiltItem SetupSession::build_program(std::string_view mode_title) {
  const BrowseResult r = inputs_.calls.browse(env_, BrowseMode::AddItem, mode_title);
  if (browse_cancelled(BrowseMode::AddItem, r)) return {};
  MenuRecord item;
  item.description = trim_right(r.description);
  item.path = upper_cp437(trim_right(r.path));
  item.program = upper_cp437(trim_right(r.file_name));
  item.password = r.password;
  item.pause = static_cast<std::int16_t>(r.pause);
  return {Then::Top, item};
}

// The description is copied from the title in record 1 of the sub-group's own file, so the user is
// asked for the password only.
BuiltItem SetupSession::build_group_item(std::string_view file, std::string_view password_title) {
  MenuRecord item;
  item.description =
      trim_right(GroupFile(dos(), env_.program_dir, file).read_record(1).description);
  item.path = env_.program_dir;
  item.program = std::string(file);
  item.password = trim_right(ask(
      password_title, "Enter Sub-Group Password (ENTER ONLY=NONE): ", MenuRecord::kPasswordWidth));
  return {Then::Top, item};
}

// Cancelling the picker leads to the top menu. A picked file that is no longer there leads where
// the caller says: Add returns to its submenu, Ins to the position question.
BuiltItem SetupSession::build_group(std::string_view password_title, Then vanished) {
  const PickResult r = inputs_.calls.pick(env_, PickerKind::MainGroup);
  if (!r.chosen) return {};
  if (!dos().exists(dos_file_in(env_.program_dir, r.name))) return {vanished, {}};
  return build_group_item(r.name, password_title);
}

BuiltItem SetupSession::build_multi(std::string_view password_title, Then vanished) {
  const PickResult r = inputs_.calls.pick(env_, PickerKind::MultiLineCommand);
  if (!r.chosen) return {};
  if (!dos().exists(dos_file_in(env_.program_dir, r.name))) return {vanished, {}};
  const std::string name = upper_cp437(trim_right(r.name));
  // The picker can also return a group file here, which becomes a sub-group item. The name was put
  // in upper case just before, so "kp2.cfg" is recognised as well.
  if (name.ends_with(".CFG")) return build_group_item(name, password_title);
  return build_multi_item(name, password_title);
}

BuiltItem SetupSession::build_multi_item(std::string_view file, std::string_view password_title) {
  const std::string name(file);
  MenuRecord item;
  item.path = env_.program_dir;
  // BACKUP.BAT gives the description BACKUP. The search is for capitals, so the caller must pass
  // the name in upper case, or the extension stays in the description.
  item.description = trim_right(name.substr(0, name.find(".BAT")));
  item.program = name;
  item.pause =
      ask_yes("Add Multi-Line Command PAUSE   ", "Pause After Application? (y or n): ") ? 1 : 0;
  item.password = trim_right(
      ask(password_title,
          "Enter Multi-Line Command Password (ENTER ONLY=NONE): ", MenuRecord::kPasswordWidth));
  return {Then::Top, item};
}

// An empty description goes where the caller says, but an empty path or file name always leads
// back to the submenu. An empty password is no cancel: it means none. The path is stored in upper
// case, the program as typed.
BuiltItem SetupSession::build_manual(Then no_description) {
  MenuRecord item;
  item.description = trim_right(
      ask("Manually Add Menu Item", "Menu Item Description: ", MenuRecord::kDescriptionWidth));
  if (item.description.empty()) return {no_description, {}};
  item.path =
      upper_cp437(trim_right(ask("Enter Path (e.g. C:\\DOS)", "Path: ", MenuRecord::kPathWidth)));
  if (item.path.empty()) return {Then::Submenu, {}};
  item.program = ask_program("Enter Filename (max length 8.3; e.g. RUNFILE1.EXE)", "Filename: ");
  if (item.program.empty()) return {Then::Submenu, {}};
  item.pause = ask_yes("Manually Add Menu Item", "Pause After Application? (y or n): ") ? 1 : 0;
  item.password =
      trim_right(ask("Add Password (Optional)",
                     "Enter Menu Item Password (ENTER ONLY=NONE): ", MenuRecord::kPasswordWidth));
  return {Then::Top, item};
}

// Loops while the built item comes back empty with Then::Submenu; an added item, eXit or Then::Top
// ends it. The page is not moved, so an item appended to a long group may lie on a page not shown.
void SetupSession::add_menu() {
  const bool full = inputs_.access_level <= 2;
  const std::span<const MenuBarEntry> entries =
      full ? std::span<const MenuBarEntry>(kAddMenu)
           : std::span<const MenuBarEntry>(kStandardAddMenu);
  for (;;) {
    show_list();
    const MenuBarChoice choice = run_bar("SETUP-ADD", entries);
    const std::string_view word = entries[static_cast<std::size_t>(choice.entry)].word;
    if (word == "eXit") return;
    // Tested after eXit, so leaving a full group's submenu brings no notice.
    if (refuse_when_full()) return;
    BuiltItem built;
    if (word == "Pgm") built = build_program("ADD");
    if (word == "Group") built = build_group("Add Sub-Group Password", Then::Submenu);
    if (word == "multi-Cmd") built = build_multi("Add Multi-Line Command Password", Then::Submenu);
    if (word == "Manual") built = build_manual(Then::Submenu);
    if (built.item) {
      append(*built.item);
      return;
    }
    if (built.then == Then::Top) return;
  }
}

void SetupSession::delete_item() {
  const int n = ask_item_number("Delete Menu Item", "Enter Menu Item # to Delete: ");
  if (n < 1 || n > items()) return;
  show_page_of(n);
  // Draws the page holding the item before asking, so the user can see what is about to go.
  show_list();
  if (!ask_yes("Delete Menu Item", "Are You Sure? (y or n): ", Entry::Warning)) return;
  change([n](RecordImage& image, const std::string& title) {
    // The kp:: is needed: inside the class the plain name finds the member function of the same
    // name, which hides the record algorithm.
    return kp::delete_item(image, title, n);
  });
}

// The outer loop asks for the position, the inner one runs the submenu for that position.
// Then::Submenu stays in the inner loop and Then::Question goes back to the outer one.
void SetupSession::insert_menu() {
  for (;;) {
    const int n = ask_item_number("Insert Menu Item", "Enter Menu Item # to Insert: ");
    // One past the last item is allowed and inserts at the end: with 20 items, positions 1 to 21
    // are accepted. Enter alone or another number leaves the command.
    if (n < 1 || n > items() + 1) return;
    if (refuse_when_full()) return;
    show_page_of(n);
    for (;;) {
      show_list();
      const MenuBarChoice choice = run_bar("SETUP-INSERT", kInsertMenu);
      const std::string_view word = kInsertMenu[static_cast<std::size_t>(choice.entry)].word;
      if (word == "eXit") return;
      BuiltItem built;
      if (word == "Pgm") built = build_program("INSERT");
      if (word == "Group") built = build_group("Insert Sub-Group Password", Then::Question);
      if (word == "multi-Cmd")
        built = build_multi("Add Multi-Line Command Password", Then::Submenu);
      if (word == "Manual") built = build_manual(Then::Question);
      if (built.item) {
        change([&](RecordImage& image, const std::string& title) {
          return kp::insert_item(image, title, n, *built.item);
        });
        return;
      }
      if (built.then == Then::Top) return;
      // Leaves only the inner loop, so the position is asked again.
      if (built.then == Then::Question) break;
    }
  }
}

}  // namespace kp
