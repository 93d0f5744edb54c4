// SETUP's working state and its commands, shared by the files of the editor that carry
// them out (setup_screen.cpp: the screen, questions, list, Add, Del, Ins; setup_changes.cpp:
// Edit, Copy, Move, Sort, the justify toggle; setup_groups.cpp: cReate, Load, View and the
// multi-line commands). Not for use outside the editor.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "data/menu_group.h"
#include "editor/group_edits.h"
#include "ui/menu_bar.h"
#include "editor/setup_screen.h"
#include "ui/paged_list.h"
#include "ui/palette.h"
#include "ui/screen_env.h"

namespace kp {

class Screen;
class Keyboard;
class Dos;

class LineEditor;

// Where a command goes when it is done or cancelled.
enum class Then {
  Top,       // the SETUP top menu
  Submenu,   // the submenu it was chosen from
  Question,  // the first question of the command again (Ins: the position)
};

// An item built by the add and insert questions, or where to go without one.
struct BuiltItem {
  Then then = Then::Top;
  std::optional<MenuRecord> item;
};

// F1 or F11 inside SETUP: back to the main group.
struct SetupToMainGroup {};
// F2 inside SETUP: the justify toggle.
struct SetupJustify {};

inline constexpr int kPageItems = 15;
inline constexpr int kListTop = 8;
inline constexpr int kListBottom = 22;

class SetupSession {
 public:
  SetupSession(ScreenEnv& env, const SetupInputs& inputs);
  void run();

 private:
  // setup_screen.cpp: devices, drawing and questions.
  Screen& screen();
  Keyboard& keyboard();
  Dos& dos();
  void put(int row, int col, std::string_view text, Colour colour);
  void clear_row(int row, int from_col, int count);
  void clear_prompt();
  void clear_work();
  void clear_screen();
  void beep();
  MenuBarChoice run_bar(std::string_view title, std::span<const MenuBarEntry> entries,
                        bool top = false);
  // A question: `title` on row 2, `label` on row 3 with the answer typed after it.
  std::string ask(std::string_view title, std::string_view label, int max_len,
                  Colour title_colour = Entry::Text);
  std::optional<std::string> ask_or_cancel(std::string_view title, std::string_view label,
                                           int max_len);
  int ask_item_number(std::string_view title, std::string_view label);
  bool ask_yes(std::string_view title, std::string_view label, Colour title_colour = Entry::Text);
  // A one-line message in entry 12 on row 2, then "Press Enter To Continue".
  void notice(std::string_view text);
  // The program field's answer (Add Manual, Edit), without trailing blanks and in the
  // case typed: the field is compared without regard to case, and a host program gets
  // its arguments as written. An answer longer than the field is not cut (an argument
  // cut short is another command): kProgramTooLong says where longer command lines go,
  // and the question is asked again.
  std::string ask_program(std::string_view title, std::string_view label);

  // The item list.
  void reload();
  void show_list(bool edit_menu = false);
  void show_page_of(int item);
  void draw_editor_line();
  int items() const { return static_cast<int>(group_.items.size()); }
  // The item list a page of 15 at a time, on page_.
  PagedList item_list() const;
  bool refuse_when_full();

  // Changes to the current group, each committed whole; false when nothing was written
  // (the algorithm refused, or the file could not be written: the user was told).
  bool change(const std::function<bool(RecordImage&, const std::string& title)>& edit);
  bool append(const MenuRecord& item);

  // The commands of the SETUP menu.
  bool top();  // false: leave SETUP
  void add_menu();
  BuiltItem build_program(std::string_view mode_title);
  BuiltItem build_group(std::string_view password_title, Then vanished);
  BuiltItem build_group_item(std::string_view file, std::string_view password_title);
  BuiltItem build_multi(std::string_view password_title, Then vanished);
  // The item of a multi-line command file, with its pause and password questions.
  BuiltItem build_multi_item(std::string_view file, std::string_view password_title);
  BuiltItem build_manual(Then no_description);
  void delete_item();
  void insert_menu();

  // setup_changes.cpp.
  void edit_menu();
  Then edit_item();
  Then edit_group_title();
  void edit_environment();
  void editor_option();
  void copy_menu();
  void copy_item();
  void copy_group();
  void copy_multi();
  void move_item();
  void sort_menu();
  void justify();

  // setup_groups.cpp.
  void create_menu();
  Then create_group();
  Then create_multi();
  // The Load picker; the chosen group file (it exists), nullopt when cancelled.
  std::optional<std::string> choose_group();
  void load();
  void view();
  void edit_multi();
  void show_lines(const LineEditor& editor);
  std::string editor_setting();
  bool internal_editor();
  void run_external_editor(std::string_view file);
  // The next free KPn.CFG by the setup4.dat counter, the counter then stored; empty when
  // no number is free.
  std::string next_group_file();
  // A typed multi-line command name, asked until it names a plain DOS file: its first 8
  // characters without trailing blanks, case kept; empty when Enter alone cancelled.
  std::string ask_batch_name(std::string_view title, std::string_view label);

  ScreenEnv& env_;
  SetupInputs inputs_;
  std::string group_file_;
  MenuGroup group_;
  std::string title_;
  // The page of the item list, kept while the list is read again before every menu: a
  // page past the list's end (after a delete) shows no rows until PgDn or PgUp.
  int page_ = 1;
};

// The line editor SETUP-EDIT=CMD: a multi-line command's lines (at most 2000) in pages of
// 18, changed by Add, deL, Edit, Ins and saved on eXit when the user says so.
class LineEditor {
 public:
  static constexpr std::size_t kMaxLines = 2000;
  static constexpr int kPageLines = 18;

  explicit LineEditor(std::vector<std::string> lines) : lines_(std::move(lines)) {}

  const std::vector<std::string>& lines() const { return lines_; }
  int page() const { return page_; }

  bool add(std::string line);
  bool remove(int k);
  bool replace(int k, std::string line);
  bool insert_empty(int k);
  void next_page();

 private:
  std::vector<std::string> lines_;
  int page_ = 0;
};

}  // namespace kp
