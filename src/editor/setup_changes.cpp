// SETUP's commands on items already in the group: Edit (SETUP-EDIT), Copy (SETUP-COPY),
// Move, Sort (SETUP-SORT) and the justify toggle.
#include <array>

#include "data/record_codec.h"
#include "data/settings.h"
#include "editor/setup_session.h"
#include "platform/core/errors.h"
#include "platform/dos/dos.h"
#include "platform/dos/program_starter.h"
#include "platform/video/screen.h"

namespace kp {

namespace {

// Carries out the edit, copy, move, sort and justify commands on the group that group_file_ names.
// Each menu loop redraws its screen, takes a choice from the bar and finds the handler by the
// entry's word; a handler asks its questions first and gives up without writing when a number is
// out of range. Most item changes then go to change as a function on a RecordImage, where item n
// is record n + 1 because record 1 is the header. Sorting and group copying go to GroupStore
// directly, and text files are replaced through replace_lines.
constexpr std::array<MenuBarEntry, 6> kEditMenu{{
    {"menu-Item", "Edit Menu Item                          "},
    {"Group", "Edit Group                              "},
    {"Multi-cmd", "Edit Multi-Line Command                 "},
    {"enViron", "Edit Environment Description (boot file)"},
    {"Editor", "Set Editor Option (KP or EXTERNAL PGM)  "},
    {"eXit", "Return to Setup Menu                    "},
}};

constexpr std::array<MenuBarEntry, 3> kEditorMenu{{
    {"Internal", "Use Internal Kivo Pane Line Editor    "},
    {"External", "Select External Editor                "},
    {"eXit", "Return to Setup Menu                  "},
}};

constexpr std::array<MenuBarEntry, 4> kCopyMenu{{
    {"menu-Item", "Copy Menu Item                        "},
    {"Group", "Copy Group                            "},
    {"Multi-cmd", "Copy Multi-Line Command               "},
    {"eXit", "Return to Setup Menu                  "},
}};

constexpr std::array<MenuBarEntry, 5> kSortMenu{{
    {"Description", "Sort Menu Items by Description        "},
    {"Type", "Sort Menu Items by Type               "},
    {"Path", "Sort Menu Items by Path               "},
    {"Filename", "Sort Menu Items by Filename           "},
    {"eXit", "Return to Setup Menu                  "},
}};
// Must stay in the order of the first four entries of kSortMenu: sort_menu uses one choice number
// as index into both. eXit has no key here, and its index, 4, is what ends that loop.
constexpr std::array<SortKey, 4> kSortKeys{SortKey::Description, SortKey::Type, SortKey::Path,
                                           SortKey::Filename};

constexpr int kEditorLineRow = 5;
constexpr int kEditorLineCol = 24;
constexpr std::size_t kShownSetting = 40;
constexpr int kMaxTitle = 40;
constexpr char kSortCopy[] = "TMP.CFG";

}  // namespace

// The setting is read from disk at each call, so the line is right again as soon as editor_option
// has written a new one. The row is cleared first, or a shorter setting would leave the tail of a
// longer one behind it.
void SetupSession::draw_editor_line() {
  clear_row(kEditorLineRow, 2, 76);
  put(kEditorLineRow, kEditorLineCol, "EDITOR: " + editor_setting().substr(0, kShownSetting),
      Entry::Frame);
}

// A handler runs just when its word matches, since it stands right of the &&. Then::Top leaves
// this menu; Then::Submenu falls through the remaining comparisons and goes round again, which
// redraws the list after the change.
void SetupSession::edit_menu() {
  for (;;) {
    show_list(true);
    draw_editor_line();
    const MenuBarChoice choice = run_bar("SETUP-EDIT", kEditMenu);
    const std::string_view word = kEditMenu[static_cast<std::size_t>(choice.entry)].word;
    if (word == "eXit") return;
    if (word == "menu-Item" && edit_item() == Then::Top) return;
    if (word == "Group" && edit_group_title() == Then::Top) return;
    if (word == "Multi-cmd") edit_multi();
    if (word == "enViron") edit_environment();
    if (word == "Editor") editor_option();
  }
}

// The edits are gathered in a copy of the item and written in one change after the last question,
// so a return before that leaves the group file as it was. An empty answer keeps the field it was
// asked for.
Then SetupSession::edit_item() {
  const int n = ask_item_number("Edit Menu Item", "Enter Menu Item # to Edit: ");
  if (n < 1 || n > items()) return Then::Submenu;
  show_page_of(n);
  show_list(true);
  draw_editor_line();
  MenuRecord item = group_.items[static_cast<std::size_t>(n - 1)];
  const std::string description =
      ask("Edit Menu Item: " + item.description.substr(0, MenuRecord::kDescriptionWidth),
          "Description (ENTER ONLY=NO CHANGE): ", MenuRecord::kDescriptionWidth);
  // An item without a description and no description typed: nothing to edit. A typed
  // description is kept and the edit goes on as for any item.
  if (trim_right(item.description).empty() && description.empty()) return Then::Top;
  if (!description.empty()) item.description = trim_right(description);
  // Boot files and sub-groups get no pause question, and a pause they had is cleared. Trimming and
  // upper-casing come first so that case and padding do not matter: "kp12.cfg " is tested as
  // "KP12.CFG", ends with CFG and gets pause 0.
  const std::string program = upper_cp437(trim_right(item.program));
  if (program.starts_with("**.") || program.ends_with("CFG")) {
    item.pause = 0;
  } else {
    const std::string answer =
        ask(std::string("Edit Menu Item: PAUSE=") + (item.pause == 1 ? "Y" : "N"),
            "Pause After Application? (y or n): ", 1);
    // Any answer but y or n, Enter alone included, keeps the pause the item had.
    if (answer == "Y" || answer == "y") item.pause = 1;
    if (answer == "N" || answer == "n") item.pause = 0;
  }
  const std::string path =
      ask("Edit Menu Item: " + item.path.substr(0, 30),
          "Path [drive:\\subdir(s)] (ENTER ONLY=NO CHANGE): ", MenuRecord::kPathWidth);
  if (!path.empty()) item.path = upper_cp437(trim_right(path));
  const std::string file =
      ask_program("Edit Menu Item (Boot/PGM Files): " + item.program,
                  "(ENTER=No Change, @=Replaceable Param, **.?\?\?=Boot File): ");
  // Stored as ask_program returns it, while path and password are trimmed and upper-cased here.
  if (!file.empty()) item.program = file;
  const std::string password =
      ask("Edit Menu Item: ", "Menu Item Password (0=ERASE, ENTER ONLY=NO CHANGE): ",
          MenuRecord::kPasswordWidth);
  // "0" is tested before the general case, as it is the sign for erasing; it follows that a
  // password of "0" cannot be set here.
  if (password == "0") {
    item.password.clear();
  } else if (!password.empty()) {
    item.password = upper_cp437(trim_right(password));
  }
  change([&](RecordImage& image, const std::string&) {
    image.write(n + 1, item);
    return true;
  });
  return Then::Submenu;
}

// The chosen group becomes the current one before its new name is asked for, and stays so when
// that prompt is cancelled.
Then SetupSession::edit_group_title() {
  const std::optional<std::string> chosen = choose_group();
  if (!chosen) return Then::Submenu;
  group_file_ = *chosen;
  page_ = 1;
  const std::optional<std::string> name =
      ask_or_cancel("Edit Group Name", "Enter New Group Name (Enter Only to ABORT): ", kMaxTitle);
  if (!name) return Then::Top;
  change([&](RecordImage& image, const std::string&) {
    // The header is read back and just its description replaced, so the item count in the same
    // record is kept. The prompt takes up to 40 characters, more than the field holds, hence the
    // cut.
    MenuRecord header = image.read(1);
    header.description = trim_right(*name).substr(0, MenuRecord::kDescriptionWidth);
    image.write(1, header);
    return true;
  });
  return Then::Top;
}

void SetupSession::edit_environment() {
  const PickResult r = inputs_.calls.pick(env_, PickerKind::BootFile);
  if (!r.chosen) return;
  const std::optional<std::string> description =
      ask_or_cancel("Edit Environment Description",
                    "Enter New Environment Description (Enter Only to ABORT): ", kMaxTitle);
  if (!description) return;
  // One line more than the buffer holds tells a file that has no room for the new line.
  std::vector<std::string> lines = read_lines(dos(), env_.program_dir, r.name, kMaxLineTable);
  // read_lines stops at the limit it is given, so a table filled to that limit may be the start of
  // a longer file. Writing it back would lose the rest, so the file is left alone.
  if (lines.size() >= kMaxLineTable) {
    notice(upper_cp437(r.name) + " Has 2000 Lines: No Room For A Description - Not Changed");
    return;
  }
  // The description goes in as a new first line and pushes the others down; a REM line already
  // there is kept below it.
  lines.insert(lines.begin(), "REM  " + *description);
  replace_lines(dos(), env_.program_dir, r.name, lines);
}

void SetupSession::editor_option() {
  for (;;) {
    show_list(true);
    draw_editor_line();
    const MenuBarChoice choice = run_bar("SETUP-EDIT-EDITOR", kEditorMenu);
    const std::string_view word = kEditorMenu[static_cast<std::size_t>(choice.entry)].word;
    if (word == "eXit") return;
    // Internal stores this setting just as constructed; External fills in the editor first, unless
    // the browse is cancelled.
    Setup5Dat setting;
    if (word == "External") {
      const BrowseResult r = inputs_.calls.browse(env_, BrowseMode::Editor, "EDITOR");
      if (!browse_cancelled(BrowseMode::Editor, r)) {
        setting.editor = r.path;
        // A root path such as "C:\" already ends in a backslash, while "C:\TOOLS" needs one before
        // the file name: "C:\TOOLS\ED.EXE".
        if (!setting.editor.ends_with('\\')) setting.editor += '\\';
        setting.editor += r.file_name;
      }
    }
    write_setup5_dat(dos(), env_.program_dir, setting);
    return;
  }
}

void SetupSession::copy_menu() {
  for (;;) {
    show_list();
    const MenuBarChoice choice = run_bar("SETUP-COPY", kCopyMenu);
    const std::string_view word = kCopyMenu[static_cast<std::size_t>(choice.entry)].word;
    if (word == "eXit") return;
    if (word == "menu-Item") {
      copy_item();
      return;
    }
    if (word == "Group") copy_group();
    if (word == "Multi-cmd") copy_multi();
  }
}

void SetupSession::copy_item() {
  const int n = ask_item_number("Copy Menu Item", "Enter Menu Item # to Copy: ");
  if (n < 1 || n > items()) return;
  if (refuse_when_full()) return;
  // The kp:: is needed: inside a member function the plain name would find SetupSession::copy_item
  // and not the record algorithm.
  if (!change([n](RecordImage& image, const std::string&) { return kp::copy_item(image, n); }))
    return;
  // The copy is appended at the end, so the page is turned just when that position lies beyond the
  // first page.
  if (items() + 1 > kPageItems) show_page_of(items() + 1);
}

void SetupSession::copy_group() {
  const std::optional<std::string> source = choose_group();
  if (!source) return;
  group_file_ = *source;
  page_ = 1;
  const std::optional<std::string> title =
      ask_or_cancel("Copy Group", "Enter New Group Name (Enter Only to ABORT): ", kMaxTitle);
  if (!title) return;
  // Asked for after the title because the call moves the counter in setup4.dat on; a cancelled
  // title thus uses up no group number.
  const std::string target = next_group_file();
  if (target.empty()) return;
  const RecordImage copy =
      copied_group_image(GroupStore(dos(), env_.program_dir, *source).load(), *title);
  GroupStore(dos(), env_.program_dir, target).write_new(copy);
  // The copy becomes the current group after its file is written, so an error thrown by the write
  // leaves the source as the current one.
  group_file_ = target;
  page_ = 1;
}

void SetupSession::copy_multi() {
  const PickResult r = inputs_.calls.pick(env_, PickerKind::MultiLineCommand);
  if (!r.chosen) return;
  const std::string name = ask_batch_name("Copy Multi-Line Command",
                                          "Enter New Name (8 LETTERS MAX, Enter Only To Abort): ");
  if (name.empty()) return;
  // The interpreter's output is not for the user: written where it cannot be seen.
  screen().locate(1, 1);
  screen().color(env_.palette.background(), env_.palette.background());
  // ask_batch_name gives the name without extension, so .BAT is added here. Both names are put in
  // the program directory, which makes the copy independent of the current directory.
  env_.devices.programs.run("copy " +
                            dos_file_in(env_.program_dir, upper_cp437(trim_right(r.name))) + " " +
                            dos_file_in(env_.program_dir, name + ".BAT"));
  clear_screen();
}

void SetupSession::move_item() {
  const int n = ask_item_number("Move Menu Item", "Enter Menu Item # to Move: ");
  if (n < 1 || n > items()) return;
  // With more than one page, the item's page is brought up before the target is asked for, so the
  // user sees the item being moved.
  if (items() > kPageItems) {
    show_page_of(n);
    show_list();
  }
  const int target = ask_item_number("Move TO", "Enter Menu Position to Move TO: ");
  if (target < 1 || target > items() || target == n) return;
  change([&](RecordImage& image, const std::string&) { return kp::move_item(image, n, target); });
}

void SetupSession::sort_menu() {
  if (items() < 2) return;
  for (;;) {
    show_list();
    const MenuBarChoice choice = run_bar("SETUP-SORT", kSortMenu);
    // eXit, with index 4, equals the size of kSortKeys and leaves here together with a negative
    // choice, before the key table is indexed.
    if (choice.entry < 0 || choice.entry >= static_cast<int>(kSortKeys.size())) return;
    const SortKey key = kSortKeys[static_cast<std::size_t>(choice.entry)];
    try {
      GroupStore store(dos(), env_.program_dir, group_file_);
      RecordImage image = store.load();
      // A second copy is needed because apply_order overwrites records it still has to read. With
      // order {3, 1, 2}, old record 4 goes to record 2 first; record 3 then needs old record 2,
      // which by now survives in before alone.
      const RecordImage before = image;
      apply_order(image, before, sort_order(before, key, env_.program_dir));
      // The sorted group is written to TMP.CFG first, then takes the group's place.
      store.commit(image, kSortCopy);
    } catch (const DosError& e) {
      // The message can promise that nothing changed because a failing commit leaves the group
      // file as it was.
      notice(e.code() == ErrorCode::PermissionDenied
                 ? "Group File " + group_file_ + " Is Read-Only - Nothing Changed"
                 : "Group File " + group_file_ + " Could Not Be Written - Nothing Changed");
    }
  }
}

void SetupSession::justify() {
  const std::string answer =
      ask("Left/Right Justify Menu Description (Toggle)", "Enter Menu # (ENTER ONLY=ABORT): ", 5);
  const int n = answer_number(answer);
  if (n < 1 || n > items()) {
    clear_prompt();
    return;
  }
  // The record is taken from the image itself and written back with a new description, so its
  // other fields pass through unchanged.
  change([n](RecordImage& image, const std::string&) {
    MenuRecord item = image.read(n + 1);
    item.description = justified_description(item.description);
    image.write(n + 1, item);
    return true;
  });
}

}  // namespace kp
