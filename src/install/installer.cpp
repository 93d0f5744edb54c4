// The installer's questions, checks, files and copies.
#include "install/installer.h"

#include <algorithm>
#include <vector>

#include "data/record_codec.h"
#include "data/tolerant.h"
#include "platform/core/dos_path.h"
#include "platform/core/errors.h"
#include "platform/core/key_code.h"
#include "platform/devices.h"
#include "platform/dos/dos.h"
#include "platform/dos/machine_facts.h"
#include "platform/dos/program_starter.h"
#include "platform/peripherals/sound.h"
#include "platform/terminal/keyboard.h"
#include "platform/video/screen.h"
#include "ui/draw.h"
#include "ui/hotkey_scope.h"
#include "ui/message.h"
#include "ui/prompt.h"

namespace kp {

namespace {

constexpr std::array<int, 16> kMonochromeTable = {0, 15, 0,  7,  0, 7,  7,  7,
                                                  0, 15, 15, 15, 0, 15, 15, 15};

constexpr std::array<std::string_view, 17> kCopies = {
    "DIRC.BAT",     "DIRD.BAT",    "INSTALL.EXE", "KIVOPANE.EXE", "PROBE87.EXE", "README.DOC",
    "QUICKREF.DOC", "LATEST.NFO",  "KP.ICO",      "CALC.EXE",     "ORG.EXE",     "CALC.PIF",
    "ORG.PIF",      "TRACKER.EXE", "KPO.EXE",     "KP1.EXE",      "KPS1.DAT"};
// KP.BAT comes last: the boot goes to the menu once it is in the target, so it may only
// arrive when everything the menu needs is there.
constexpr std::array<std::string_view, 11> kConfirmedCopies = {
    "SETUP.DAT", "SETUP1.DAT", "SETUP2.DAT", "SETUP3.DAT", "SETUP4.DAT", "SETUP5.DAT",
    "KP.CFG",    "KP.DAT",     "KP2.CFG",    "DRIVES.KP",  "KP.BAT"};

constexpr std::array<std::string_view, 7> kExtraCopies = {
    "SYSINFO.BAT", "AUTOEXEC.STD", "CONFIG.STD", "AUTOEXEC.ALT",
    "CONFIG.ALT",  "SETUP6.DAT",   "EXTOPTS.DAT"};

constexpr char kDrivesKp[] = "DRIVES.KP";
constexpr char kKpBat[] = "KP.BAT";
constexpr char kShellProgram[] = "KIVOPANE.EXE";
constexpr char kMainGroup[] = "KP.CFG";
constexpr char kProbe[] = "probe87.exe";
// The one place F10 jumps to: out of the run.
enum class InstallJump : int { Quit = 1 };

// What stops a run that cannot go on safely; the text is shown to the user.
struct Refusal {
  std::string reason;
};

class Installer {
 public:
  explicit Installer(Devices& d) : d_(d), dos_(d.dos), screen_(d.screen), keys_(d.keyboard) {}

  InstallReport run();

 private:
  // Colours: entry n of the current table.
  int e(int n) const { return table_[static_cast<std::size_t>(n)]; }
  std::uint8_t ink(int fg_entry, int bg_entry) const { return make_attr(e(fg_entry), e(bg_entry)); }
  bool colour_display() const { return e(1) == 1; }

  void box(int top, int left, int bottom, int right, std::uint8_t ch, std::uint8_t attr);
  void shadow(int top, int left, int bottom, int right);
  void title_screen();
  void status_box();
  void ask_video_type();
  std::vector<char> scan_drives();
  void ask_drive();
  void ask_directory();
  bool own_unfinished_installation();
  bool foreign_shell_in_target();
  void begin_copies();
  bool same_file(const std::string& a, const std::string& b);
  void abort_screen();
  void probe();
  void check_room();
  void copy_box();
  void after_copy();
  void copy_file(std::string_view name);
  void copy_all();
  void completion();
  void cursor_after(int row, int col, std::string_view text);
  void refusal_screen(const std::string& reason);
  std::string current_dir_text() {
    return std::string(1, dos_.current_drive()) + ":" + dos_.current_dir();
  }
  std::string target() const { return std::string(1, drive_) + ":\\" + dir_; }

  Devices& d_;
  Dos& dos_;
  Screen& screen_;
  Keyboard& keys_;
  std::array<int, 16> table_{};
  int video_type_ = 0;
  char drive_ = 'C';
  std::string dir_;
  std::string coprocessor_;
  std::string processor_;
  bool status_known_ = false;
  bool kp_bat_copied_ = false;
  bool shell_copied_ = false;
  bool resuming_ = false;  // the target holds a run of ours that did not finish
};

void Installer::box(int top, int left, int bottom, int right, std::uint8_t ch, std::uint8_t attr) {
  for (int row = top; row <= bottom; ++row) fill(screen_, row, left, right, ch, attr);
  shadow(top, left, bottom, right);
}

void Installer::shadow(int top, int left, int bottom, int right) {
  const std::uint8_t attr = colour_display() ? make_attr(0, 0) : make_attr(15, 0);
  for (int row = top + 1; row <= bottom; ++row) fill(screen_, row, right + 1, right + 1, ' ', attr);
  if (bottom < kRows) fill(screen_, bottom + 1, left + 1, right + 1, glyph::kShade, attr);
}

void Installer::title_screen() {
  screen_.color(e(2), e(1));
  screen_.cls();
  const std::uint8_t frame = ink(2, 1);
  draw_frame(screen_, Box{1, 1, 25, 80}, FrameStyle::Single, frame);
  box(21, 3, 23, 14, glyph::kFullBlock, ink(4, 4));
  put_text(screen_, 22, 5, "F10-QUIT", ink(15, 12));
  box(2, 21, 3, 58, ' ', ink(2, 2));
  put_text(screen_, 2, 25, kInstallTitle, ink(14, 2));
  put_text(screen_, 2, 25, "K", ink(10, 2));
  put_text(screen_, 2, 30, "P", ink(10, 2));
  put_text(screen_, 3, 34, "Version 6.0", ink(15, 2));
  if (status_known_) status_box();
}

void Installer::status_box() {
  box(6, 22, 11, 57, glyph::kFullBlock, ink(2, 1));
  const std::uint8_t text = ink(15, 2);
  put_text(screen_, 7, 29, "Hard Drive:", text);
  put_text(screen_, 7, 44, std::string(1, drive_), text);
  put_text(screen_, 8, 29, "Subdirectory:", text);
  put_text(screen_, 8, 44, dir_, text);
  put_text(screen_, 9, 29, "Math Coproc:", text);
  put_text(screen_, 9, 44, coprocessor_, text);
  put_text(screen_, 10, 29, "CPU Type:", text);
  put_text(screen_, 10, 44, processor_, text);
}

void Installer::ask_video_type() {
  static constexpr std::array<std::string_view, 7> kChoices = {
      "1 - MONO AT&T", "2 - MONO CGA",  "3 - COLOR CGA", "4 - COLOR AT&T DEB",
      "5 - COLOR EGA", "6 - COLOR VGA", "7 - NONE"};
  box(9, 21, 18, 58, ' ', ink(2, 2));
  for (std::size_t i = 0; i < kChoices.size(); ++i)
    put_text(screen_, 10 + static_cast<int>(i), 31, kChoices[i], ink(15, 2));
  put_text(screen_, 17, 29, kVideoQuestion, ink(14, 2));
  cursor_after(17, 29, kVideoQuestion);
  for (;;) {
    const KeyCode key = keys_.wait(-1);
    if (key.size() == 1 && key[0] >= '1' && key[0] <= '7') {
      video_type_ = key[0] - '0';
      break;
    }
  }
  if (is_monochrome_video(video_type_)) table_ = kMonochromeTable;
  try {
    write_setup_dat(dos_, "", installer_setup_dat(table_, video_type_));
  } catch (const DosError& err) {
    throw Refusal{"INSTALL cannot write its settings into " + current_dir_text() + " (" +
                  err.what() + "); run it from a copy of the distribution it may write to."};
  }
}

std::vector<char> Installer::scan_drives() {
  box(12, 30, 14, 48, glyph::kFullBlock, ink(4, 1));
  put_text(screen_, 13, 32, "SCANNING DRIVES",
           colour_display() ? make_attr(30, e(4)) : make_attr(15, e(4)));
  screen_.flush();
  std::vector<char> drives;
  for (char letter = 'C'; letter <= 'Z'; ++letter) {
    if (!dos_.drive_mapped(letter)) continue;
    try {
      const std::string root = std::string(1, letter) + ":\\*.*";
      // Files of any attribute and directories; the label is a search of its own.
      if (dos_.find_first(root, kAttrHidden | kAttrSystem | kAttrDirectory) ||
          !dos_.volume_label(letter).empty())
        drives.push_back(letter);
    } catch (const DosError&) {
      // a drive that cannot be read is not offered
    }
  }
  // A list of an earlier scan with more drives must not leave its letters behind.
  write_or_skip([&] { dos_.kill(kDrivesKp); });  // none there is as good
  write_text_record(dos_, "", kDrivesKp, kDriveListRecordBytes, 1, drive_count_text(drives.size()));
  for (std::size_t i = 0; i < drives.size(); ++i)
    write_text_record(dos_, "", kDrivesKp, kDriveListRecordBytes, static_cast<std::int64_t>(i) + 2,
                      std::string(1, drives[i]));
  const std::uint8_t erase = colour_display() ? make_attr(1, 1) : make_attr(7, 7);
  for (int row = 12; row <= 15; ++row) fill(screen_, row, 30, 49, ' ', erase);
  return drives;
}

void Installer::ask_drive() {
  for (;;) {
    const std::vector<char> drives = scan_drives();
    box(9, 9, 11, 71, ' ', ink(2, 2));
    put_text(screen_, 10, 12, kDriveQuestion, ink(15, 2));
    cursor_after(10, 12, kDriveQuestion);
    const KeyCode key = keys_.wait(-1);
    char letter = 'C';
    if (key != kKeyEnter) {
      if (key.size() != 1) continue;
      letter = dos_upper(key)[0];
    }
    if (std::find(drives.begin(), drives.end(), letter) != drives.end()) {
      drive_ = letter;
      return;
    }
    if (letter == 'A' || letter == 'B') {
      // A floppy is taken when a directory can be made on it (one already there from an
      // earlier test counts too).
      const std::string test_dir = std::string(1, letter) + ":\\TEST";
      try {
        dos_.mkdir(test_dir);
        drive_ = letter;
        return;
      } catch (const DosError&) {
        try {
          if (dos_.exists(test_dir) && dos_.find_first(test_dir, kAttrDirectory)) {
            drive_ = letter;
            return;
          }
        } catch (const DosError&) {
          // neither made nor found: the next drive is tried
        }
      }
    }
  }
}

void Installer::ask_directory() {
  for (;;) {
    fill(screen_, 10, 10, 70, ' ', ink(2, 2));
    Question q;
    q.row = 10;
    q.col = 12;
    q.text = kDirQuestion;
    q.text_ink = Ink{e(15), e(2)};
    q.answer_ink = Ink{e(15), e(2)};
    q.max_len = 22;
    q.answer_row = 10;
    q.answer_col = 48;
    dir_ = installer_dir_name(ask_text(screen_, keys_, q));
    try {
      dos_.mkdir(target());
      return;
    } catch (const DosError&) {
      // there already, or no name a directory can have: told apart below
    }
    // There already: an earlier installation, whose drive trees are scanned afresh.
    const bool is_dir = read_or_blank([&] {
      return dos_.exists(target()) && dos_.find_first(target(), kAttrDirectory).has_value();
    });
    if (!is_dir) continue;  // not a name a directory can have here: asked again
    return;  // its old drive trees go once the safety check has passed (begin_copies)
  }
}

bool Installer::same_file(const std::string& a, const std::string& b) {
  try {
    const auto fa = dos_.find_first(a, 0);
    const auto fb = dos_.find_first(b, 0);
    if (!fa || !fb || fa->size != fb->size) return false;
    auto whole = [&](const std::string& path, std::uint32_t size) {
      constexpr int kPiece = 4096;
      auto f = dos_.open(path, OpenMode::Random, kPiece);
      std::string bytes = f->read_records(1, (size + kPiece - 1) / kPiece);
      bytes.resize(size);
      return bytes;
    };
    return whole(a, fa->size) == whole(b, fb->size);
  } catch (const DosError&) {
    return false;
  }
}

// An installation of this system that was cut off: the marker of a run in progress, or
// the shell program exactly as the distribution here holds it (a run of an earlier
// version wrote no marker). Either is finished rather than refused.
bool Installer::own_unfinished_installation() {
  if (read_or_blank([&] { return dos_.exists(target() + "\\" + kInstallMarker); })) return true;
  return same_file(kShellProgram, target() + "\\" + kShellProgram);
}

bool Installer::foreign_shell_in_target() {
  return dos_.exists(target() + "\\" + kShellProgram) &&
         !dos_.exists(target() + "\\" + kMainGroup) && !own_unfinished_installation();
}

// Before the first file lands in the target: the marker of a run in progress (taken away
// just before KP.BAT, the last file), then the drive trees of an earlier installation.
// The drive list itself is replaced by the copy, so the menu never stands without one.
void Installer::begin_copies() {
  // A finished installation (KP.BAT there) keeps going to the menu whatever happens to
  // this run, so it needs no marker, and its files are asked about one by one as always.
  const bool finished_before = dos_.exists(target() + "\\" + kKpBat);
  resuming_ = !finished_before && own_unfinished_installation();
  try {
    if (!finished_before)
      write_lines(dos_, target(), kInstallMarker, {"INSTALL of Kivo Pane in progress"}, 1);
  } catch (const DosError& err) {
    throw Refusal{"INSTALL cannot write into " + target() + " (" + err.what() +
                  "). Correct the problem and run INSTALL again."};
  }
  // A tree file left behind is only scanned again when its drive is browsed.
  write_or_skip([&] {
    std::vector<std::string> trees;
    for (auto entry = dos_.find_first(target() + "\\*.KP", 0); entry; entry = dos_.find_next())
      if (entry->name != kDrivesKp) trees.push_back(entry->name);
    for (const std::string& name : trees) dos_.kill(target() + "\\" + name);
  });
}

void Installer::abort_screen() {
  screen_.color(14, 12);
  screen_.cls();
  for (int i = 0; i < 3; ++i)
    if (d_.sound) d_.sound->beep();
  screen_.locate(9, 15);
  screen_.print("KIVOPANE.EXE FOUND IN TARGET DRIVE/SUBDIRECTORY");
  screen_.locate(10, 15);
  screen_.print("IS **NOT** KIVO PANE VERSION FROM QUILLON WORKS!");
  screen_.locate(12, 28);
  screen_.print(kAbortedText);
  put_prompt(screen_, 24, 30, "Press Enter to EXIT", screen_.attribute());
  wait_for_enter(keys_);
}

void Installer::probe() {
  int value = 0;
  try {
    write_x87_dat(dos_, target(), 0);
    // The probe answers in the current directory: an answer left there by an earlier
    // run must not count.
    write_x87_dat(dos_, "", 0);
    screen_.flush();
    d_.programs.run(kProbe);
    value = read_x87_dat(dos_, "");
  } catch (const DosError&) {
    value = 0;
  }
  const int cls = d_.facts ? d_.facts->processor_class() : 3;
  coprocessor_ = std::string(coprocessor_status_text(value, cls));
  processor_ = std::string(processor_class_text(cls));
  status_known_ = true;
}

void Installer::check_room() {
  std::uint64_t needed = 0;
  auto add = [&](std::string_view name) {
    const auto entry = dos_.find_first(name, 0);
    if (entry) needed += entry->size;
  };
  for (auto name : kCopies) add(name);
  for (auto name : kConfirmedCopies) add(name);
  for (auto name : kExtraCopies) add(name);
  const std::uint64_t free = dos_.free_space(drive_);
  if (free < needed)
    throw Refusal{"Drive " + std::string(1, drive_) + ": has " + std::to_string(free) +
                  " bytes free; the installation needs " + std::to_string(needed) +
                  ". Make room and run INSTALL again."};
}

void Installer::copy_box() {
  box(15, 9, 17, 71, ' ', ink(2, 2));
}

void Installer::after_copy() {
  for (int row = 16; row <= 17; ++row) {
    fill(screen_, row, 1, 1, 179, ink(2, 1));
    fill(screen_, row, 2, 8, ' ', ink(2, 1));
  }
  fill(screen_, 17, 9, 22, ' ', ink(2, 2));
}

void Installer::copy_file(std::string_view name) {
  const std::string to = target() + "\\" + std::string(name);
  put_text(screen_, 16, 12, std::string(kCopyingText) + std::string(44, ' '), ink(15, 2));
  screen_.color(e(15), e(2));
  screen_.locate(16, 11);
  screen_.flush();
  int status = 0;
  try {
    status = d_.programs.run("copy " + std::string(name) + " " + target());
  } catch (const DosError&) {
    status = -1;
  }
  after_copy();
  // The copy must have arrived whole; a partial file would look like a finished one.
  std::optional<DirEntry> from, got;
  try {
    from = dos_.find_first(name, 0);
    got = dos_.find_first(to, 0);
  } catch (const DosError&) {
    // a copy that cannot be looked at has not arrived
  }
  if (from && got && got->size == from->size) {
    if (name == kKpBat) kp_bat_copied_ = true;
    if (name == kShellProgram) shell_copied_ = true;
    return;
  }
  write_or_skip([&] {
    if (got) dos_.kill(to);
  });
  (void)status;
  throw Refusal{"Copying " + std::string(name) + " to " + target() +
                " failed. Correct the problem and run INSTALL again."};
}

void Installer::copy_all() {
  for (auto name : kCopies) {
    // The distribution of this system has no Windows files; a name it lacks is skipped
    // rather than reported as a failed copy.
    if (!dos_.exists(name)) continue;
    copy_box();
    copy_file(name);
  }
  for (auto name : kExtraCopies) {
    if (!dos_.exists(name) || dos_.exists(target() + "\\" + std::string(name))) continue;
    copy_box();
    copy_file(name);
  }
  for (auto name : kConfirmedCopies) {
    if (!dos_.exists(name)) continue;
    if (name == kKpBat) {
      // The run is complete once KP.BAT is there; from here on the menu file stands beside
      // the shell, so the safety check of a later run knows the directory as ours.
      write_or_skip([&] { dos_.kill(target() + "\\" + kInstallMarker); });
    }
    copy_box();
    const std::string to = target() + "\\" + std::string(name);
    // The old drive list is stale (its trees were dropped), and a file a cut-off run of
    // ours left exactly as it would copy it now needs no question.
    const bool ask =
        name != kDrivesKp && dos_.exists(to) && !(resuming_ && same_file(std::string(name), to));
    if (ask) {
      put_text(screen_, 16, 12,
               " File " + std::string(name) + " already exists in " + dos_.full_path(to),
               ink(14, 2), 71);
      put_text(screen_, 17, 9, kOverwriteText, ink(14, 2));
      cursor_after(17, 9, kOverwriteText);
      const KeyCode key = keys_.wait(-1);
      if (key != "y" && key != "Y") {
        after_copy();
        continue;
      }
      copy_box();
    }
    copy_file(name);
  }
}

// The cursor stands, shown, where the answer to a question of one key is typed: right
// after its text.
void Installer::cursor_after(int row, int col, std::string_view text) {
  screen_.locate(row, std::min(col + static_cast<int>(text.size()), kCols));
  screen_.show_cursor(true);
}

void Installer::completion() {
  title_screen();
  const std::uint8_t erase = colour_display() ? make_attr(1, 1) : make_attr(7, 7);
  for (int row = 21; row <= 24; ++row) fill(screen_, row, 3, 15, ' ', erase);
  box(15, 27, 21, 52, ' ', ink(4, 4));
  const std::uint8_t text = ink(15, 4);
  put_text(screen_, 16, 28, kCompletedText, text);
  put_text(screen_, 17, 28, "    To Run Kivo Pane: ", text);
  put_text(screen_, 18, 28, "      " + std::string(1, drive_) + ":", text);
  put_text(screen_, 19, 28, "      CD \\" + dir_, text);
  put_text(screen_, 20, 28, "      KP", text);
  put_text(screen_, 24, kWaitPromptCol, kWaitPromptText, ink(15, 1));
  wait_for_any_key(keys_);
  screen_.color(e(15), e(0));
  screen_.cls();
}

void Installer::refusal_screen(const std::string& reason) {
  // Nothing of a half-done installation may make the next boot skip the installer.
  if (kp_bat_copied_) {
    write_or_skip([&] { dos_.kill(target() + "\\" + kKpBat); });
  }
  // Nor may the shell stand there without its menu: the safety check of the next run
  // would take it for someone else's.
  write_or_skip([&] {
    if (shell_copied_ && !dos_.exists(target() + "\\KP.CFG"))
      dos_.kill(target() + "\\" + kShellProgram);
  });
  screen_.color(14, 12);
  screen_.cls();
  put_text(screen_, 9, 15, "INSTALLATION NOT DONE", make_attr(14, 12));
  // The reason, in lines of at most 60 characters.
  int row = 11;
  std::string line;
  auto flush_line = [&] {
    if (!line.empty()) put_text(screen_, row++, 10, line, make_attr(15, 12));
    line.clear();
  };
  std::size_t start = 0;
  while (start < reason.size()) {
    std::size_t end = reason.find(' ', start);
    if (end == std::string::npos) end = reason.size();
    const std::string word = reason.substr(start, end - start);
    if (line.size() + word.size() + 1 > 60) flush_line();
    if (!line.empty()) line += ' ';
    line += word;
    start = end + 1;
  }
  flush_line();
  put_text(screen_, 24, 30, "Press Enter to EXIT", make_attr(14, 12));
  wait_for_enter(keys_);
  screen_.color(15, 0);
  screen_.cls();
}

InstallReport Installer::run() {
  InstallReport report;
  HotkeyScope hotkeys(keys_);
  hotkeys.bind(10, [] { throw HotkeyJump{static_cast<int>(InstallJump::Quit)}; });
  try {
    for (int i = 0; i < 16; ++i) table_[static_cast<std::size_t>(i)] = i;
    if (!dos_.exists("KIVOPANE.EXE"))
      throw Refusal{"INSTALL copies the files of the directory it is run from, and " +
                    current_dir_text() +
                    " holds no Kivo Pane distribution. Change to the distribution (A: then CD \\)"
                    " and run INSTALL there."};
    screen_.cls();
    title_screen();
    ask_video_type();
    title_screen();
    ask_drive();
    ask_directory();
    report.drive = drive_;
    report.dir = dir_;
    if (foreign_shell_in_target()) {
      abort_screen();
      screen_.color(15, 0);
      screen_.cls();
      report.outcome = InstallOutcome::Aborted;
      return report;
    }
    try {
      write_lines(dos_, "", kKpBat, kp_bat_lines(drive_, dir_), 10);
      probe();
      title_screen();
      write_setup2_dat(dos_, "", installer_setup2_dat(target()));
    } catch (const DosError& err) {
      throw Refusal{"INSTALL cannot write into " + current_dir_text() + " (" + err.what() +
                    "); run it from a copy of the distribution it may write to."};
    }
    check_room();
    begin_copies();
    copy_all();
    completion();
    report.outcome = InstallOutcome::Completed;
  } catch (const HotkeyJump&) {
    screen_.color(e(15), e(0));
    screen_.cls();
    report.outcome = InstallOutcome::Quit;
  } catch (const Refusal& r) {
    refusal_screen(r.reason);
    report.outcome = InstallOutcome::Refused;
    report.reason = r.reason;
  }
  return report;
}

}  // namespace

std::array<int, 16> installer_colour_table(int video_type) {
  if (is_monochrome_video(video_type)) return kMonochromeTable;
  std::array<int, 16> t{};
  for (int i = 0; i < 16; ++i) t[static_cast<std::size_t>(i)] = i;
  return t;
}

bool is_monochrome_video(int video_type) {
  return video_type == 1 || video_type == 2 || video_type == 7;
}

SetupDat installer_setup_dat(const std::array<int, 16>& table, int video_type) {
  SetupDat v;
  for (std::size_t i = 1; i < 16; ++i) v.colours[i] = static_cast<std::int16_t>(table[i]);
  v.video_type = static_cast<std::int16_t>(video_type);
  v.printer_type = 1;
  v.mouse = 0;
  v.background = 1;
  v.spare_text = std::string(SetupDat::kSpareWidth, ' ');
  return v;
}

Setup2Dat installer_setup2_dat(std::string_view target_path) {
  Setup2Dat v;
  v.main_group = "KP.CFG";
  v.boot_drive = "C";
  v.program_dir = std::string(target_path);
  return v;
}

std::string installer_dir_name(std::string_view answer) {
  if (answer.empty()) return "KIVOPANE";
  return dos_upper(trim_right(answer.substr(0, 8)));
}

std::string_view processor_class_text(int processor_class) {
  if (processor_class <= 1) return "86/88/186";
  if (processor_class == 2) return "80286";
  return "386/486";
}

std::string_view coprocessor_status_text(int probe_value, int processor_class) {
  if (probe_value < 1) return "NOT PRESENT";
  if (processor_class <= 1) return "8087 PASSED";
  if (processor_class == 2) return "80287 PASSED";
  return "PASSED";
}

std::string drive_count_text(std::size_t count) {
  const std::string n = std::to_string(count);
  return n.size() >= 2 ? n.substr(n.size() - 2) : " " + n;
}

std::span<const std::string_view> installer_copies() {
  return kCopies;
}

std::vector<std::string> kp_bat_lines(char drive, std::string_view dir) {
  return {"@echo off",
          "kpo",
          ":loop1",
          std::string(1, drive) + ":",
          "cd \\" + std::string(dir),
          "KIVOPANE",
          "set file=kp.dos",
          "if exist %file% goto end",
          "goto loop1",
          ":end"};
}

std::span<const std::string_view> installer_extra_copies() {
  return kExtraCopies;
}

std::span<const std::string_view> installer_confirmed_copies() {
  return kConfirmedCopies;
}

InstallReport run_installer(Devices& devices) {
  return Installer(devices).run();
}

}  // namespace kp
