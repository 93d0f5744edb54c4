// SETUP's groups and multi-line commands: cReate (SETUP-CREATE), Load, View, the editing
// of a multi-line command with the line editor SETUP-EDIT=CMD or the external editor, and
// the group number counter of setup4.dat.
#include <array>

#include "data/record_codec.h"
#include "data/settings.h"
#include "data/tolerant.h"
#include "editor/setup_session.h"
#include "platform/core/errors.h"
#include "platform/dos/dos.h"
#include "platform/dos/program_starter.h"
#include "platform/video/screen.h"
#include "ui/draw.h"

namespace kp {

namespace {

// Creates groups and multi-line commands, loads and views them, and edits the lines of a command.
// A new group file gets its name from the counter in setup4.dat; a new command gets its name from
// the user. With the internal editor the lines live in a LineEditor in memory and reach the disk
// through replace_lines after the user agrees to save; otherwise the external program works on the
// file itself. Where a creating command builds a menu item, it does so after the file is written,
// and appends it to the current group.
constexpr std::array<MenuBarEntry, 3> kCreateMenu{{
    {"Group", "Create New Group                    "},
    {"Multi-cmd", "Create New Multi-Line Command       "},
    {"eXit", "Return to Setup Menu                "},
}};

constexpr std::array<MenuBarEntry, 6> kLineMenu{{
    {"Add", "Add New Line                           "},
    {"deL", "Delete Line                            "},
    {"Edit", "Edit Line                              "},
    {"Ins", "Insert Line                            "},
    {"Page", "Page Thru Multi-Line Command           "},
    {"eXit", "Return to Setup Menu                   "},
}};

constexpr int kMaxTitle = 40;
constexpr int kMaxLine = 127;  // a DOS command line
constexpr int kCreatingRow = 7;
constexpr int kCreatingCol = 29;
constexpr int kCreateLineCol = 5;
constexpr int kLineListCol = 2;
// This and the two widths below cut what is displayed; the full text stays in the buffer or
// setting.
constexpr std::size_t kShownLine = 70;
constexpr std::size_t kShownEditedLine = 50;
constexpr std::size_t kShownEditor = 40;
constexpr int kEditorNoteRow = 5;
constexpr int kEditorNoteCol = 18;
constexpr int kEditorNoteColour = 14;

std::string numbered(int n) {
  return " " + std::to_string(n);
}

constexpr char kFullBuffer[] = "Line Buffer Full: A Multi-Line Command Holds 2000 Lines";

}  // namespace

// Refuses a line when kMaxLines are held; insert_empty has the same check, so neither can grow the
// buffer past the limit.
bool LineEditor::add(std::string line) {
  if (lines_.size() >= kMaxLines) return false;
  lines_.push_back(std::move(line));
  return true;
}

// Line numbers count from 1, as on the screen. A number outside the buffer changes nothing, so
// edit_multi can pass the user's answer on without testing it.
bool LineEditor::remove(int k) {
  if (k < 1 || k > static_cast<int>(lines_.size())) return false;
  lines_.erase(lines_.begin() + (k - 1));
  return true;
}

bool LineEditor::replace(int k, std::string line) {
  if (k < 1 || k > static_cast<int>(lines_.size())) return false;
  lines_[static_cast<std::size_t>(k - 1)] = std::move(line);
  return true;
}

// The empty line takes position k and the old line k becomes k + 1. k must name an existing line,
// so an empty buffer accepts no insertion and a line after the last one has to come from add.
bool LineEditor::insert_empty(int k) {
  if (k < 1 || k > static_cast<int>(lines_.size()) || lines_.size() >= kMaxLines) return false;
  lines_.insert(lines_.begin() + (k - 1), std::string{});
  return true;
}

// Pages count from 0, and page p begins with line kPageLines * p + 1. When that line does not
// exist the view returns to the first page: a buffer of exactly kPageLines lines has no page 1.
void LineEditor::next_page() {
  ++page_;
  if (kPageLines * page_ + 1 > static_cast<int>(lines_.size())) page_ = 0;
}

std::string SetupSession::editor_setting() {
  return read_setup5_dat(dos(), env_.program_dir).editor;
}

// An empty setting counts as internal, as does any text beginning with "Internal"; anything else
// is run as a command.
bool SetupSession::internal_editor() {
  const std::string setting = trim(editor_setting());
  return setting.empty() || setting.starts_with("Internal");
}

void SetupSession::run_external_editor(std::string_view file) {
  const std::string setting = trim_right(editor_setting());
  screen().color(kEditorNoteColour, 0);
  screen().cls();
  put_text(screen(), kEditorNoteRow, kEditorNoteCol,
           "USING EDITOR: " + setting.substr(0, kShownEditor), make_attr(kEditorNoteColour, 0));
  screen().flush();
  int code = 0;
  try {
    const std::string& dir = env_.program_dir;
    // The editor gets the bare file name, so it has to start in the program directory. DOS keeps
    // the current drive apart from the directory, so for "C:\KP" drive C is selected first and the
    // directory after it.
    if (dir.size() >= 2 && dir[1] == ':') dos().set_current_drive(dir[0]);
    dos().chdir(dir);
    code = env_.devices.programs.run(setting + " " + std::string(file));
  } catch (const DosError&) {
    // A DOS error while changing directory or starting the program is given a code of its own, so
    // it ends in the same notice as an editor that returns a nonzero code.
    code = -1;
  }
  clear_screen();
  if (code != 0) {
    show_list();
    notice("Editor " + setting.substr(0, 24) + " Failed (Code " + std::to_string(code) +
           ") - Not Found?");
  }
}

std::string SetupSession::next_group_file() {
  Setup4Dat counter = read_setup4_dat(dos(), env_.program_dir);
  int n = counter.next_subgroup;
  // 65536 tries cover each 16-bit number once, so the search ends even if all names are taken.
  // After 32767 the number goes on at -32768, the range the counter can store.
  for (int tries = 0; tries < 65536; ++tries, ++n) {
    if (n > 32767) n = -32768;
    // The part before the dot may have 8 characters in DOS. The longest number still fits:
    // "KP-32768" has exactly 8.
    std::string name = ("KP" + std::to_string(n)).substr(0, 8) + ".CFG";
    if (dos().exists(dos_file_in(env_.program_dir, name))) continue;
    // The number after the one found is stored, with 32767 followed by -32768, and this happens
    // before the caller creates the file. A number whose file is then not written is passed over
    // until the count comes round.
    counter.next_subgroup = static_cast<std::int16_t>(n == 32767 ? -32768 : n + 1);
    write_setup4_dat(dos(), env_.program_dir, counter);
    return name;
  }
  notice("No Group File Name KPn.CFG Is Free - Nothing Created");
  // An empty name means that none was free; callers must test for it before writing a file.
  return {};
}

// Asks again until the answer makes a valid batch name or is empty, which means abort. The result
// is the name without extension, so callers add .BAT or call batch_file_for_title.
std::string SetupSession::ask_batch_name(std::string_view title, std::string_view label) {
  for (;;) {
    const std::string answer = ask(title, label, kMaxTitle);
    if (answer.empty()) return {};
    if (!batch_file_for_title(answer).empty()) return trim_right(answer.substr(0, 8));
    notice("Not A DOS Name: Up To 8 Letters Or Digits, No Blanks, Dots Or Path");
  }
}

void SetupSession::create_menu() {
  for (;;) {
    show_list();
    const MenuBarChoice choice = run_bar("SETUP-CREATE", kCreateMenu);
    const std::string_view word = kCreateMenu[static_cast<std::size_t>(choice.entry)].word;
    if (word == "eXit") return;
    // Checked before either choice because both may end by appending an item; with no room for it,
    // no file is created and no group number used.
    if (refuse_when_full()) return;
    const Then then = word == "Group" ? create_group() : create_multi();
    if (then == Then::Top) return;
  }
}

// The title is asked first, so cancelling takes no number from the counter. The group file is
// written before its item is built, so the item refers to an existing file. group_file_ is not
// changed: the item goes into the group the user is in.
Then SetupSession::create_group() {
  const std::optional<std::string> title = ask_or_cancel(
      "Enter Sub-Group Title (e.g. UTIL, GAMES, APPLIC etc.)", "Title ===> ", kMaxTitle);
  if (!title) return Then::Submenu;
  const std::string file = next_group_file();
  if (file.empty()) return Then::Top;
  GroupStore(dos(), env_.program_dir, file).write_new(new_group_image(*title));
  const BuiltItem built = build_group_item(file, "Add Sub-Group Password");
  if (built.item) append(*built.item);
  return Then::Top;
}

Then SetupSession::create_multi() {
  std::string file;
  for (;;) {
    draw_editor_line();
    const std::string name =
        ask_batch_name("Enter Multi-Line Command Title", "Title (8 LETTERS (A thru Z) MAX===> ");
    if (name.empty()) return Then::Submenu;
    file = batch_file_for_title(name);
    // A taken name is refused here and the question repeated, so saving the new command does not
    // replace an existing one.
    if (!dos().exists(dos_file_in(env_.program_dir, file))) break;
    beep();
    ask("Multi-Line Command Title ALREADY IN USE!", "Press Enter To Continue", 0, Entry::Warning);
  }
  clear_work();
  if (!internal_editor()) {
    run_external_editor(file);
    return Then::Submenu;
  }
  LineEditor lines({});
  put(kCreatingRow, kCreatingCol, "Creating: " + file, Entry::Text);
  int row = kCreatingRow;
  for (int i = 1;; ++i) {
    // A full buffer ends the entry but not the command: the lines typed so far still go to the
    // save question.
    if (lines.lines().size() >= LineEditor::kMaxLines) {
      notice(kFullBuffer);
      break;
    }
    const std::string line =
        ask("Enter Line" + numbered(i) + " (Enter Only To EXIT)", "Line Command===> ", kMaxLine);
    // Tested before the trailing blanks are cut, so just an answer that is empty as returned ends
    // the entry.
    if (line.empty()) break;
    lines.add(trim_right(line));
    if (++row >= 23) {
      clear_work();
      row = kCreatingRow;
    }
    put(row, kCreateLineCol, "LINE" + numbered(i) + ": " + lines.lines().back(), Entry::Text);
  }
  if (!ask_yes("Create Multi-Line Command", "Save Multi-Line Command? (y or n): "))
    return Then::Submenu;
  put(kCreatingRow, kCreatingCol, "Creating: " + file, Entry::Text);
  replace_lines(dos(), env_.program_dir, file, lines.lines());
  clear_work();
  const BuiltItem built = build_multi_item(file, "Add Multi-Line Command Password");
  if (built.item) append(*built.item);
  return Then::Top;
}

// Returns the upper-cased name of an existing file, or nothing when the pick is cancelled or the
// user declines another try. It leaves group_file_ alone; making the group current is up to the
// caller.
std::optional<std::string> SetupSession::choose_group() {
  for (;;) {
    const PickResult r = inputs_.calls.pick(env_, PickerKind::MainGroup);
    if (!r.chosen) return std::nullopt;
    const std::string name = upper_cp437(trim_right(r.name));
    // A name that is no plain file name, or a directory that cannot be read, finds nothing.
    const bool found = read_or_blank(
        [&] { return dos().exists(dos_file_in(env_.program_dir, checked_file_name(name))); });
    if (found) return name;
    beep();
    if (!ask_yes("Sub-Group File " + name + " Not Found",
                 "Do You Wish To Enter New Name? (y or n) "))
      return std::nullopt;
  }
}

void SetupSession::load() {
  const std::optional<std::string> chosen = choose_group();
  if (!chosen) return;
  group_file_ = *chosen;
  // The old page number may lie past the end of the newly loaded group.
  page_ = 1;
  clear_screen();
}

void SetupSession::view() {
  const PickResult r = inputs_.calls.pick(env_, PickerKind::MultiLineCommand);
  if (!r.chosen) return;
  const std::string name = upper_cp437(trim_right(r.name));
  inputs_.calls.view(env_, dos_file_in(env_.program_dir, name), name);
  clear_screen();
}

void SetupSession::show_lines(const LineEditor& editor) {
  clear_work();
  const auto& lines = editor.lines();
  for (int row = MenuBar::kWorkTop; row <= MenuBar::kWorkBottom; ++row) {
    const int k = LineEditor::kPageLines * editor.page() + row - MenuBar::kWorkTop + 1;
    if (k > static_cast<int>(lines.size())) break;
    put(row, kLineListCol,
        numbered(k) + "> " + lines[static_cast<std::size_t>(k - 1)].substr(0, kShownLine),
        Entry::Text);
  }
}

// Changes stay in the buffer until eXit, where a no to the save question drops them all and leaves
// the file as it was.
void SetupSession::edit_multi() {
  const PickResult r = inputs_.calls.pick(env_, PickerKind::MultiLineCommand);
  if (!r.chosen) return;
  const std::string file = upper_cp437(trim_right(r.name));
  if (!internal_editor()) {
    run_external_editor(file);
    return;
  }
  // One line past the buffer tells a command the editor could not save whole.
  std::vector<std::string> read;
  try {
    read = read_lines(dos(), env_.program_dir, file, LineEditor::kMaxLines + 1);
  } catch (const DosError&) {
    notice("Multi-Line Command " + file + " Not Found");
    return;
  }
  if (read.size() > LineEditor::kMaxLines) {
    notice(file + " Has More Than 2000 Lines: Too Long For The Line Editor");
    return;
  }
  LineEditor editor(std::move(read));
  for (;;) {
    show_lines(editor);
    const MenuBarChoice choice = run_bar("SETUP-EDIT=CMD", kLineMenu);
    const std::string_view word = kLineMenu[static_cast<std::size_t>(choice.entry)].word;
    // Taken anew on each round, since the command before may have added or deleted a line.
    const int count = static_cast<int>(editor.lines().size());
    if (word == "Add") {
      // Tested before the prompt, so the user does not type a line that add would refuse.
      if (count >= static_cast<int>(LineEditor::kMaxLines)) {
        notice(kFullBuffer);
        continue;
      }
      const std::string line = ask("Add Line" + numbered(count + 1) + ": ", "> ", kMaxLine);
      if (!line.empty()) editor.add(line);
    } else if (word == "deL") {
      editor.remove(ask_item_number("Delete Line", "Enter Line # (Enter Only To Abort): "));
    } else if (word == "Edit") {
      const int k = ask_item_number("Edit Line", "Enter Line # (Enter Only To Abort): ");
      if (k < 1 || k > count) continue;
      const std::string line =
          ask("Edit Line" + numbered(k) + ": " +
                  editor.lines()[static_cast<std::size_t>(k - 1)].substr(0, kShownEditedLine),
              "> ", kMaxLine);
      // Enter alone keeps the old line.
      if (!line.empty()) editor.replace(k, line);
    } else if (word == "Ins") {
      const int k = ask_item_number("Insert Line", "Enter Line # (Enter Only To Abort): ");
      if (count >= static_cast<int>(LineEditor::kMaxLines)) {
        // The full buffer is reported just for a valid line number; an aborted or wrong answer
        // passes silently.
        if (k >= 1 && k <= count) notice(kFullBuffer);
        continue;
      }
      // The empty line goes in first and is then filled. With lines A and B and k = 2 the buffer
      // becomes A, empty, B; typing X gives A, X, B, while Enter alone leaves the empty line in
      // place.
      if (!editor.insert_empty(k)) continue;
      const std::string line = ask("Insert Line" + numbered(k) + ":", "> ", kMaxLine);
      if (!line.empty()) editor.replace(k, line);
    } else if (word == "Page") {
      editor.next_page();
    } else {
      if (ask_yes("Edit Multi-Line Command", "Save Changes? (y or n): "))
        replace_lines(dos(), env_.program_dir, file, editor.lines());
      return;
    }
  }
}

}  // namespace kp
