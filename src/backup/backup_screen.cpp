// The BACKUP screen and its options submenu.
#include "backup/backup_screen.h"

#include <array>

#include "data/record_codec.h"
#include "ui/menu_bar.h"
#include "launch/handoff.h"
#include "platform/dos/dos.h"
#include "platform/peripherals/mouse.h"
#include "platform/terminal/keyboard.h"
#include "platform/video/screen.h"
#include "ui/draw.h"
#include "ui/message.h"
#include "ui/prompt.h"
#include "ui/screen_env.h"
#include "viewer/text_viewer.h"

namespace kp {

namespace {

// The position of an entry here is the number that bar.run() reports in choice.entry, so this
// table and BackupEntry must keep the same order.
constexpr MenuBarEntry kBackupMenu[] = {
    {"Backup", "Backup Subdir(s)/Drive(s) using PKZIP   "},
    {"Restore", "Restore Subdir(s)/Drive(s) using PKUNZIP"},
    {"Options", "Change Backup/Restore Options           "},
    {"Load", "Load Backup Set                         "},
    {"View", "View Backup Set(s)                      "},
    {"unZip", "Decompress *.ZIP files using PKUNZIP    "},
    {"unlhA", "Decompress *.LZH files using LHA        "},
    {"eXit", "Return to Main Menu                     "},
};
enum BackupEntry { kBackup, kRestore, kOptions, kLoad, kView, kUnzip, kUnlha, kExit };

// options_menu() casts the position of a switch entry straight to BackupOption, and kOptionNames
// uses the same numbers. A new switch therefore belongs before "Target", with kBackupOptionCount
// raised to match; kTarget and the entries after it then shift by themselves.
constexpr MenuBarEntry kOptionsMenu[] = {
    {"Quick", "Quick Format Floppy Disk(s) During Backup           "},
    {"Unc", "Unconditional Format Floppy Disk(s) During Backup   "},
    {"Low", "Format Low Density Floppy Disk(s) During Backup     "},
    {"Wipe", "Wipe Files/Subdir(s) on Floppy Disk(s) During Backup"},
    {"Verify", "Use DOS Verify During Backup                        "},
    {"Subdir", "Include Subdir(s) During Backup                     "},
    {"Path", "Include Path(s) During Backup                       "},
    {"Target", "Select Target Path (Backup/Restore TO)              "},
    {"Name", "Enter ZIP Backup File Name (default=KPBACKUP.ZIP)   "},
    {"Reset", "Reset Options to Default Settings                   "},
    {"Comp", "Select Compression Type                            "},
    {"eXit", "Return to Main Menu                                "},
};
// The first seven entries switch the options of the same order.
enum OptionsEntry { kTarget = kBackupOptionCount, kName, kReset, kComp, kOptionsExit };

// Panel labels indexed by BackupOption. Too many names fail to compile, but a missing one leaves
// an empty label without any error.
constexpr std::array<std::string_view, kBackupOptionCount> kOptionNames = {
    "Quick Format",   "Unconditional Format", "Format Low Density", "Wipe Floppy Disk(s)",
    "Use DOS Verify", "Include Subdir(s)",    "Include Path"};
// Indexed from 0, while BackupOptions::compression counts from 1: type 3 is kCompressionNames[2],
// "Fast".
constexpr std::array<std::string_view, kCompressionTypes> kCompressionNames = {
    "Extra (MAX)", "Normal", "Fast", "Super Fast", "None"};

// Code page 437 shows this character as a root sign, which serves as a tick.
constexpr std::uint8_t kCheckMark = 251;
// The lists start one row below the title, so the seven options take rows 9 to 15 and stay clear
// of the ZIP name on row 17.
constexpr int kPanelTitleRow = 8;
constexpr int kMarkCol = 9;
constexpr int kOptionNameCol = 12;
constexpr int kCompressionMarkCol = 54;
constexpr int kCompressionNameCol = 57;
constexpr int kZipNameRow = 17;
constexpr int kTargetRow = 19;
constexpr int kValueCol = 25;
constexpr int kSetRow = 21;
constexpr int kEraseRow = 22;  // what a Wipe or Format erases
constexpr int kBannerCol = 32;
constexpr int kConfirmRow = 23;
constexpr int kProductCol = 35;

// Holds the options for one visit to the screen. run() drives the main menu and options_menu() the
// submenu; both work on the same options_, so a change made in the submenu is what the next backup
// or restore uses. Actions that end the visit return a BackupHandOver, and an empty one means stay
// in the menu.
class BackupScreen : ScreenBase {
 public:
  // inputs is kept by reference and must outlive the screen. The options start from the defaults
  // for its floppy drive.
  BackupScreen(ScreenEnv& env, const BackupInputs& inputs)
      : ScreenBase(env), inputs_(inputs), options_(default_backup_options(inputs.floppy_drive)) {}

  // The bar is built anew on each pass, so the highlight is kept outside the loop and the key bar
  // state in env_. Clearing and redrawing at the top also removes whatever the last action left on
  // the screen.
  std::optional<BackupHandOver> run() {
    int highlight = 0;
    while (true) {
      MenuBar bar(palette_, kBackupTitle, kBackupMenu, bar_options());
      bar.set_highlight(highlight);
      clear_screen();
      draw_backup_panel(screen_, palette_, options_);
      const MenuBarChoice choice = bar.run(screen_, keyboard_, mouse());
      env_.key_bar = bar.key_bar_shown() ? 1 : 0;
      highlight = bar.highlight();
      std::optional<BackupHandOver> hand_over;
      // Actions that return nothing leave hand_over empty and so lead back to the menu. The
      // default case takes kExit and any other number without a case of its own.
      switch (choice.entry) {
        case kBackup:
          hand_over = backup();
          break;
        case kRestore:
          hand_over = restore(bar);
          break;
        case kOptions:
          options_menu();
          break;
        case kLoad:
          hand_over = load();
          break;
        case kView:
          view();
          break;
        case kUnzip:
          unpack(bar, true);
          break;
        case kUnlha:
          unpack(bar, false);
          break;
        default:
          if (env_.mouse) env_.devices.mouse.show();
          return std::nullopt;
      }
      // Empty after a cancelled or refused backup, restore or load as well, which is why these
      // show the menu again instead of ending the screen.
      if (hand_over) return hand_over;
    }
  }

 private:
  MenuBarOptions bar_options() const {
    return MenuBarOptions{
        .top_menu = false, .mouse_present = env_.mouse, .key_bar_shown = env_.key_bar != 0};
  }
  // A null pointer stands for "no mouse", so the device is not passed on when env_.mouse is unset.
  Mouse* mouse() const { return env_.mouse ? &env_.devices.mouse : nullptr; }
  std::uint8_t attr(Entry entry) const { return palette_.attr(entry, kBackground); }
  Ink ink(Entry entry) const { return Ink{palette_.resolve(entry), palette_.background()}; }

  void clear_screen() {
    screen_.color(palette_.resolve(Entry::Normal), palette_.background());
    screen_.cls();
  }

  // A question at (row, col) whose answer stays on the row.
  std::string ask_at(int row, int col, std::string_view text, Entry colour) {
    // Counts the cells from the first one after the question through column kCols - 1, keeping the
    // last column free for the frame. With 80 columns, a 25-character question at column 3 leaves
    // 79 - 28 + 1 = 52. The lower limit of 1 below covers a question that fills the row.
    const int room = kCols - 1 - (col + static_cast<int>(text.size())) + 1;
    const Question question{.row = row,
                            .col = col,
                            .text = text,
                            .text_ink = ink(colour),
                            .answer_ink = ink(colour),
                            .max_len = std::max(1, room)};
    return ask_text(screen_, keyboard_, question);
  }

  // A line shown at row 2 and a question at row 3 of the prompt area.
  std::string prompt_and_ask(const MenuBar& bar, std::string_view shown, std::string_view asked) {
    bar.clear_prompt_area(screen_);
    put_text(screen_, MenuBar::kPromptRow, MenuBar::kFirstCol, shown, attr(Entry::Text), kCols - 1);
    return ask_at(MenuBar::kAnswerRow, MenuBar::kFirstCol, asked, Entry::Text);
  }

  // A refused answer: said in the prompt area until a key.
  void refuse(const MenuBar& bar, std::string_view text) {
    // Waiting here matters: the callers return right afterwards and the menu is drawn again, which
    // would remove the message before it could be read.
    bar.clear_prompt_area(screen_);
    put_text(screen_, MenuBar::kPromptRow, MenuBar::kFirstCol, text, attr(Entry::Warning));
    wait_for_any_key(keyboard_);
  }

  bool confirm(int col, std::string_view question) {
    // There is no lower limit on the answer's length here, so question and column must leave room.
    // In 80 columns the backup question (28 characters at column 26) and the restore question (29
    // at column 25) both leave 25 cells.
    const Question q{.row = kConfirmRow,
                     .col = col,
                     .text = question,
                     .text_ink = ink(Entry::Warning),
                     .answer_ink = ink(Entry::Warning),
                     .max_len = kCols - 1 - col - static_cast<int>(question.size())};
    return ask_yes_no(screen_, keyboard_, q);
  }

  // The frame of the menu screens with the product line, over a fresh panel.
  void draw_confirmation_frame() {
    // Rebuilds by hand what the menu bar would otherwise have drawn, because backup() clears the
    // screen after the browser. The panel can follow the frames since it blanks columns 2 to kCols
    // - 1 and leaves the border alone.
    const std::uint8_t rules = attr(Entry::Rules);
    fill(screen_, MenuBar::kPromptRow, 2, kCols - 1, ' ', attr(Entry::Text));
    fill(screen_, MenuBar::kAnswerRow, 2, kCols - 1, ' ', attr(Entry::Text));
    draw_frame(screen_, Box{1, 1, 4, kCols}, FrameStyle::Single, rules);
    draw_frame(screen_, Box{6, 1, kRows, kCols}, FrameStyle::Single, rules);
    draw_backup_panel(screen_, palette_, options_);
    const std::string name = "Kivo Pane ";
    put_text(screen_, 1, kProductCol, name, attr(Entry::Hot));
    put_text(screen_, 1, kProductCol + static_cast<int>(name.size()), inputs_.version_text,
             attr(Entry::Frame), kCols - 1);
  }

  // The browser writes the set file and returns its name in result.path. confirm_backup() writes
  // over parts of the options panel, so the frame and panel have to be drawn before it is called.
  std::optional<BackupHandOver> backup() {
    const BrowseResult result = inputs_.browse(env_, BrowseMode::Backup, kBackupTitle);
    if (browse_cancelled(BrowseMode::Backup, result)) return std::nullopt;
    clear_screen();
    draw_confirmation_frame();
    put_text(screen_, MenuBar::kAnswerRow, kBannerCol, kBackupBanner, attr(Entry::Highlight));
    return confirm_backup(upper_cp437(trim_right(result.path)));
  }

  std::optional<BackupHandOver> load() {
    const PickResult picked = inputs_.pick(env_, PickerKind::BackupSet, PickerFrame::Boxed, {});
    // Drawn before the test for a choice, so the panel is back after a cancelled pick too, and
    // confirm_backup() finds the rows it writes over.
    draw_backup_panel(screen_, palette_, options_);
    if (!picked.chosen) return std::nullopt;
    return confirm_backup(upper_cp437(trim_right(picked.name)));
  }

  void view() {
    const PickResult picked = inputs_.pick(env_, PickerKind::BackupSet, PickerFrame::Boxed, {});
    draw_backup_panel(screen_, palette_, options_);
    if (!picked.chosen) return;
    const std::string name = upper_cp437(trim_right(picked.name));
    // The picker gives a bare name, which is joined to the program directory for the path; the
    // name alone is passed on as well.
    inputs_.view(env_, dos_file_in(env_.program_dir, name), name);
  }

  // Shows the target and the set, asks, and writes KPBACKUP.BAT.
  std::optional<BackupHandOver> confirm_backup(const std::string& set_file) {
    // Starts on the colon of the panel's "TARGET PATH:" (label at column 9, colon at 20), so the
    // row reads "TARGET PATH (Backup TO):".
    put_text(screen_, kTargetRow, 20, " (Backup TO): ", attr(Entry::Text));
    put_text(screen_, kSetRow, kMarkCol, "SELECTED BACKUP SET: ", attr(Entry::Text));
    put_text(screen_, kTargetRow, 36, options_.target, attr(Entry::Highlight), kCols - 1);
    put_text(screen_, kSetRow, 36, set_file, attr(Entry::Highlight), kCols - 1);
    // A Wipe or Format empties the whole floppy, whatever else it holds: say how much.
    if (backup_empties_target(options_))
      put_text(screen_, kEraseRow, kMarkCol,
               erase_warning(options_, files_on_drive(dos_, options_.target[0])),
               attr(Entry::Warning), kCols - 1);
    // Nothing has been written up to this point, so any answer but yes leaves an earlier batch
    // file as it was.
    if (!confirm(26, kBackupQuestion)) return std::nullopt;
    write_backup_batch(dos_, env_.program_dir, kBackupBat, backup_command(options_, set_file));
    const std::string& dir = env_.program_dir;
    // The drive comes from the program directory: "C:\KP" gives "C:". An empty directory gives an
    // empty drive, not a lone ":".
    return BackupHandOver{dir.empty() ? std::string{} : dir.substr(0, 1) + ":", dir,
                          kBackupProgram};
  }

  std::optional<BackupHandOver> restore(const MenuBar& bar) {
    const std::optional<std::string> source = restore_source_from_answer(
        prompt_and_ask(bar, "Select Drive/Path to Restore FROM", "Enter Drive Letter (or Path): "));
    // No source means there is nothing to restore from, and the menu returns without a message. A
    // source that was given but is unusable is refused aloud below.
    if (!source) return std::nullopt;
    if (!is_usable_dos_path(*source)) {
      refuse(bar, kInvalidPathText);
      return std::nullopt;
    }
    bar.clear_prompt_area(screen_);
    put_text(screen_, MenuBar::kAnswerRow, kBannerCol, kRestoreBanner, attr(Entry::Highlight));
    // The trailing blanks are needed: the text covers columns 20 to 36 and so wipes the start of
    // the target that the panel wrote at column 25, before the target is written again at 37.
    put_text(screen_, kTargetRow, 20, " (Restore TO):   ", attr(Entry::Text));
    put_text(screen_, kSetRow, kMarkCol, "SOURCE PATH (Restore FROM): ", attr(Entry::Text));
    put_text(screen_, kTargetRow, 37, options_.target, attr(Entry::Highlight), kCols - 1);
    put_text(screen_, kSetRow, 37, *source, attr(Entry::Highlight), kCols - 1);
    if (!confirm(25, kRestoreQuestion)) return std::nullopt;
    write_backup_batch(dos_, env_.program_dir, kRestoreBat,
                       restore_command(*source, options_.target));
    // Unlike the backup, this hands over on the boot drive from the inputs, not on the first
    // letter of the program directory.
    return BackupHandOver{std::string(1, inputs_.boot_drive) + ":", env_.program_dir,
                          kRestoreProgram};
  }

  // unZip (zip) and unlhA: an archive chosen from a source directory, unpacked at once.
  void unpack(const MenuBar& bar, bool zip) {
    const std::optional<std::string> source = unpack_source_from_answer(prompt_and_ask(
        bar,
        zip ? "Select Source Drive (and Path if desired; e.g. A:\\ or D:\\ZIPFILES etc.)"
            : "Select Source Drive (and Path if desired; e.g. A:\\ or D:\\LZHFILES etc.)",
        "Enter Source Drive/Path: "));
    if (!source) return;
    if (!is_usable_dos_path(*source)) return refuse(bar, kInvalidPathText);
    const PickResult picked = inputs_.pick(
        env_, zip ? PickerKind::ZipArchive : PickerKind::LzhArchive, PickerFrame::Boxed, *source);
    if (!picked.chosen) return;
    const std::optional<std::string> target = unpack_target_from_answer(prompt_and_ask(
        bar,
        zip ? "Select Target Drive (and Path if desired; e.g. A:\\ or D:\\UNZIP1 etc.)"
            : "Select Target Drive (and Path if desired; e.g. A:\\ or D:\\UNLHA1 etc.)",
        "Enter Target Drive/Path: "));
    if (!target) return;
    if (!is_usable_dos_path(*target)) return refuse(bar, kInvalidPathText);
    // A bare drive such as "D:" has two characters and no directory to create; "D:\UNZIP1" is
    // longer and is made before the archiver runs.
    if (target->size() >= 3) {
      try {
        dos_.mkdir(*target);
      } catch (const DosError&) {
        // It exists already (or cannot be made): the archiver says what it finds.
      }
    }
    const std::string destination = unpack_destination(*target);
    const std::string& name = picked.name;

    // The child writes to this same screen, so it is cleared to bright white on black first and
    // the cursor is placed on row 3, below the banner.
    screen_.color(15, 0);
    screen_.cls();
    const std::string banner = std::string(zip ? "==> UNZIP " : "==> UNLHA ") + *source +
                               std::string(unpack_separator(*source)) + name + " TO " +
                               destination + " <==";
    // A banner wider than the screen would centre to a column below 1, so the start is held at
    // column 1.
    put_text(screen_, 1,
             std::max(1, centred_col(static_cast<int>(banner.size()), Rounding::Down, 0)), banner,
             make_attr(15, 0));
    screen_.locate(3, 1);
    const std::string command =
        zip ? unzip_command(*source, name, destination) : lha_command(*source, name, destination);
    int code = 0;
    // Two failures are kept apart: a DosError means that the command could not be run, while a
    // nonzero code comes from a command that ran and reported trouble.
    try {
      code = inputs_.run_command(env_, command);
    } catch (const DosError&) {
      show_message(screen_, keyboard_, kProgramNotFoundText, 12, 31,
                   Ink{kErrorColour, palette_.background()});
      return;
    }
    // A failed archiver's message stays until a key, before the menu covers it.
    if (code != 0) wait_prompt(screen_, keyboard_, kRows);
  }

  // Works like run() but redraws just the panel and bar. Changes go into options_ at once, so
  // leaving the submenu keeps them; there is no way to cancel them together.
  void options_menu() {
    int highlight = 0;
    while (true) {
      MenuBar bar(palette_, kBackupOptionsTitle, kOptionsMenu, bar_options());
      bar.set_highlight(highlight);
      draw_backup_panel(screen_, palette_, options_);
      const MenuBarChoice choice = bar.run(screen_, keyboard_, mouse());
      env_.key_bar = bar.key_bar_shown() ? 1 : 0;
      highlight = bar.highlight();
      // The range test must come before the cast, as the entries from kTarget on are not options.
      // The new mark appears when the next pass redraws the panel.
      if (choice.entry >= 0 && choice.entry < kBackupOptionCount) {
        toggle_option(options_, static_cast<BackupOption>(choice.entry));
        continue;
      }
      switch (choice.entry) {
        case kTarget:
          choose_target(bar);
          break;
        case kName:
          choose_name(bar);
          break;
        case kReset:
          // Replaces the whole structure, so the target, ZIP name and compression type go back to
          // their defaults along with the switches.
          options_ = default_backup_options(inputs_.floppy_drive);
          break;
        case kComp:
          // An answer that gives no type leaves the current compression in place, without a
          // message.
          if (const std::optional<int> type = compression_from_answer(
                  prompt_and_ask(bar, "Enter Compression Type To Be Used For Backup",
                                 "(1=Extra, 2=Normal, 3=Fast, 4=Super Fast, 5=None): ")))
            options_.compression = *type;
          break;
        default:
          return;
      }
    }
  }

  void choose_target(const MenuBar& bar) {
    const std::optional<std::string> target = target_from_answer(prompt_and_ask(
        bar, "Select Target Drive (and Path if desired; e.g. A:\\ or D:\\ARCHIVE etc.)",
        "Enter Target Drive/Path: "));
    if (!target) return;
    if (!is_usable_dos_path(*target)) return refuse(bar, kInvalidPathText);
    // Reached with a checked path only. confirm_backup() reads the first character of the target
    // as the drive letter when it counts the files to be erased, so the target must begin with
    // one.
    set_target(options_, *target);
  }

  void choose_name(const MenuBar& bar) {
    const std::optional<std::string> name = zip_name_from_answer(
        prompt_and_ask(bar, "Enter New ZIP Backup File Name", "(8 alphanumeric characters MAX): "));
    if (!name) return;
    if (!is_usable_zip_name(*name)) return refuse(bar, kInvalidNameText);
    // Stored without its extension; the panel adds ".ZIP" when it shows the name.
    options_.zip_name = *name;
  }

  const BackupInputs& inputs_;
  BackupOptions options_;
};

}  // namespace

// This and the next function are the defaults of the function objects in BackupInputs. Defined
// here, they spare the header the includes for the viewer and the child run.
void BackupInputs::view_text_file_call(ScreenEnv& env, std::string_view path,
                                       std::string_view name) {
  view_text_file(env, path, name);
}

int BackupInputs::run_command_as_child(ScreenEnv& env, std::string_view command) {
  return run_as_child(env.devices, command);
}

void draw_backup_panel(Screen& screen, const Palette& palette, const BackupOptions& options) {
  const auto attr = [&](Entry entry) { return palette.attr(entry, kBackground); };
  // Blanking comes first, so that a longer old target or ZIP name leaves no tail behind. The box
  // stays inside the border columns.
  clear_box(screen, Box{MenuBar::kWorkTop, 2, MenuBar::kWorkBottom, kCols - 1}, attr(Entry::Text));
  for (int i = 0; i < kBackupOptionCount; ++i) {
    const int row = kPanelTitleRow + 1 + i;
    const bool on = option_on(options, static_cast<BackupOption>(i));
    screen.put(row, kMarkCol, on ? kCheckMark : ' ', attr(Entry::Frame));
    put_text(screen, row, kOptionNameCol, kOptionNames[static_cast<std::size_t>(i)],
             attr(Entry::Hot));
  }
  for (int i = 0; i < kCompressionTypes; ++i)
    put_text(screen, kPanelTitleRow + 1 + i, kCompressionNameCol,
             kCompressionNames[static_cast<std::size_t>(i)], attr(Entry::Hot));
  // The type counts from 1, so it is added to the title row directly: type 3 marks row 8 + 3 = 11,
  // where the loop above put "Fast" (8 + 1 + 2). A value out of range gets no mark instead of one
  // on a wrong row.
  if (options.compression >= 1 && options.compression <= kCompressionTypes)
    screen.put(kPanelTitleRow + options.compression, kCompressionMarkCol, kCheckMark,
               attr(Entry::Frame));
  put_text(screen, kPanelTitleRow, kMarkCol, "OPTIONS AVAILABLE DURING BACKUP:", attr(Entry::Text));
  put_text(screen, kPanelTitleRow, kCompressionMarkCol, "COMPRESSION TYPE:", attr(Entry::Text));
  put_text(screen, kZipNameRow, kMarkCol, "ZIP FILE NAME: ", attr(Entry::Text));
  put_text(screen, kTargetRow, kMarkCol, "TARGET PATH: ", attr(Entry::Text));
  put_text(screen, kZipNameRow, kValueCol, options.zip_name + ".ZIP", attr(Entry::Highlight),
           kCols - 1);
  put_text(screen, kTargetRow, kValueCol, options.target, attr(Entry::Highlight), kCols - 1);
}

// Each call builds a new screen, so options changed in one visit are back at their defaults in the
// next; the key bar state lives on in env.
std::optional<BackupHandOver> run_backup_screen(ScreenEnv& env, const BackupInputs& inputs) {
  return BackupScreen(env, inputs).run();
}

}  // namespace kp
