// The BACKUP screen on the headless platform, with the browser, picker, viewer and child
// run stood in for.
#include "backup/backup_screen.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/core/clock.h"
#include "platform/core/key_code.h"
#include "platform/dos/dos_environment.h"
#include "platform/dos/host_dos.h"
#include "platform/pc.h"
#include "platform/terminal/input_source.h"
#include "platform/terminal/keyboard.h"
#include "tests/screen_text.h"
#include "tests/test_support.h"
#include "ui/screen_env.h"
#include "ui/ui_fixture.h"

namespace kp::test {
namespace {

namespace fs = std::filesystem;

class BackupScreenTest : public ::testing::Test {
 protected:
  BackupScreenTest() {
    pc->dos().mkdir("C:\\KIVOPANE");
    inputs.boot_drive = 'D';
    inputs.browse = [this](ScreenEnv&, BrowseMode mode, std::string_view title) {
      EXPECT_EQ(mode, BrowseMode::Backup);
      browse_titles.emplace_back(title);
      return browse_result;
    };
    inputs.pick = [this](ScreenEnv&, PickerKind kind, PickerFrame frame, std::string_view dir) {
      EXPECT_EQ(frame, PickerFrame::Boxed);
      picks.push_back({kind, std::string(dir)});
      return pick_result;
    };
    inputs.view = [this](ScreenEnv&, std::string_view path, std::string_view name) {
      viewed.push_back(std::string(path) + "|" + std::string(name));
    };
    inputs.run_command = [this](ScreenEnv&, std::string_view command) {
      commands.emplace_back(command);
      banner_row = shown().row(1);
      return run_code;
    };
  }

  // Types the text (each "\r" an Enter) and runs the screen until it ends.
  std::optional<BackupHandOver> run(std::string_view keys) {
    for (char c : keys) {
      if (c == '\r')
        pc->script().push_key(kKeyEnter);
      else
        pc->script().push_keys(std::string(1, c));
    }
    return run_backup_screen(env, inputs);
  }
  ScreenText shown() { return ScreenText(pc->video().state()); }
  std::string file(const char* name) { return slurp(tmp.path() / "drive_c" / "KIVOPANE" / name); }
  bool exists(const char* name) { return fs::exists(tmp.path() / "drive_c" / "KIVOPANE" / name); }
  static std::string bat(std::string_view command) {
    return "@ECHO OFF\r\nCLS\r\n" + std::string(command) + "\r\nPAUSE\r\n";
  }

  TempDir tmp;
  std::unique_ptr<HeadlessPc> pc = Pc::headless(tmp.path() / "drive_c");
  Devices devices = pc->devices();
  int key_bar = 1;
  ScreenEnv env{devices, Palette(kSampleColours, 1), "C:\\KIVOPANE", false, key_bar, 1};
  BackupInputs inputs;
  BrowseResult browse_result;
  PickResult pick_result;
  int run_code = 0;
  std::vector<std::string> browse_titles;
  std::vector<std::pair<PickerKind, std::string>> picks;
  std::vector<std::string> viewed;
  std::vector<std::string> commands;
  std::string banner_row;
};

std::uint8_t on_bg(int fg) {
  return make_attr(fg, 1);
}

TEST_F(BackupScreenTest, MenuAndPanelWithTheDefaults) {
  EXPECT_FALSE(run("X"));
  const ScreenText s = shown();
  EXPECT_TRUE(s.has(25, 73, "BACKUP", on_bg(15)));
  EXPECT_EQ(s.text(3, 3, 60), "Backup  Restore  Options  Load  View  unZip  unlhA  eXit  ");
  EXPECT_TRUE(s.has(3, 55, "eXit", make_attr(0, 3)));
  EXPECT_TRUE(s.has(3, 52, "A", on_bg(14)));  // the hot letter of unlhA
  EXPECT_TRUE(s.has(2, 3, "Return to Main Menu", on_bg(15)));
  EXPECT_TRUE(s.has(8, 9, "OPTIONS AVAILABLE DURING BACKUP:", on_bg(15)));
  EXPECT_TRUE(s.has(8, 54, "COMPRESSION TYPE:", on_bg(15)));
  const char* names[] = {"Quick Format",        "Unconditional Format", "Format Low Density",
                         "Wipe Floppy Disk(s)", "Use DOS Verify",       "Include Subdir(s)",
                         "Include Path"};
  const bool on[] = {false, false, false, true, false, true, true};
  for (int i = 0; i < 7; ++i) {
    EXPECT_TRUE(s.has(9 + i, 12, names[i], on_bg(14))) << names[i];
    EXPECT_EQ(s.ch(9 + i, 9), on[i] ? 251 : ' ') << names[i];
    EXPECT_EQ(s.attr(9 + i, 9), on_bg(10)) << names[i];
  }
  EXPECT_TRUE(s.has(9, 57, "Extra (MAX)", on_bg(14)));
  EXPECT_TRUE(s.has(13, 57, "None", on_bg(14)));
  EXPECT_EQ(s.ch(10, 54), 251);  // Normal
  EXPECT_EQ(s.ch(9, 54), ' ');
  EXPECT_TRUE(s.has(17, 9, "ZIP FILE NAME: ", on_bg(15)));
  EXPECT_TRUE(s.has(17, 25, "KPBACKUP.ZIP", on_bg(3)));
  EXPECT_TRUE(s.has(19, 9, "TARGET PATH: ", on_bg(15)));
  EXPECT_TRUE(s.has(19, 25, "A:\\", on_bg(3)));
  EXPECT_TRUE(commands.empty());
}

TEST_F(BackupScreenTest, BackupThroughTheBrowserWritesTheBatchAndHandsOver) {
  inputs.floppy_drive = 'B';
  browse_result.path = "kpbackup.set";
  const std::optional<BackupHandOver> done = run("By\r");
  ASSERT_TRUE(done);
  EXPECT_EQ(done->drive, "C:");
  EXPECT_EQ(done->directory, "C:\\KIVOPANE");
  EXPECT_EQ(done->command, "KPBACKUP");
  EXPECT_EQ(browse_titles, std::vector<std::string>{"BACKUP"});
  EXPECT_EQ(file("KPBACKUP.BAT"), bat("PKZIP B:\\KPBACKUP.ZIP -r -&w -en -P @KPBACKUP.SET"));
  // The confirmation screen.
  const ScreenText s = shown();
  EXPECT_TRUE(s.has(3, 32, "===> BACKUP <===", on_bg(3)));
  EXPECT_TRUE(s.has(1, 35, "Kivo Pane ", on_bg(14)));
  EXPECT_TRUE(s.has(1, 1, "\xda\xc4", on_bg(4)));
  EXPECT_TRUE(s.has(25, 80, "\xd9", on_bg(4)));
  EXPECT_EQ(s.text(19, 9, 38), "TARGET PATH (Backup TO):   B:\\");
  EXPECT_TRUE(s.has(19, 36, "B:\\", on_bg(3)));
  EXPECT_TRUE(s.has(21, 9, "SELECTED BACKUP SET: ", on_bg(15)));
  EXPECT_TRUE(s.has(21, 36, "KPBACKUP.SET", on_bg(3)));
  EXPECT_TRUE(s.has(23, 26, "CONTINUE WITH BACKUP (Y/N)? ", on_bg(12)));
}

TEST_F(BackupScreenTest, CancelledOrDeclinedBackupsWriteNothing) {
  EXPECT_FALSE(run("BX"));  // the browser came back without a set
  browse_result.path = "KPBACKUP.SET";
  EXPECT_FALSE(run("Bn\rX"));
  pick_result = {true, "docs.set "};
  EXPECT_FALSE(run("L\rX"));  // Enter alone is no yes
  EXPECT_FALSE(exists("KPBACKUP.BAT"));
}

TEST_F(BackupScreenTest, LoadTakesAPickedSetAndViewShowsIt) {
  pick_result = {true, "docs.set  "};
  EXPECT_FALSE(run("VX"));
  EXPECT_EQ(viewed, std::vector<std::string>{"C:\\KIVOPANE\\DOCS.SET|DOCS.SET"});
  const std::optional<BackupHandOver> done = run("LY\r");
  ASSERT_TRUE(done);
  EXPECT_EQ(file("KPBACKUP.BAT"), bat("PKZIP A:\\KPBACKUP.ZIP -r -&w -en -P @DOCS.SET"));
  ASSERT_EQ(picks.size(), 2u);
  EXPECT_EQ(picks[0].first, PickerKind::BackupSet);
  EXPECT_EQ(picks[1].first, PickerKind::BackupSet);
  pick_result = {};
  viewed.clear();
  EXPECT_FALSE(run("VLX"));
  EXPECT_TRUE(viewed.empty());
}

TEST_F(BackupScreenTest, RestoreFromADriveLetterOnTheBootDrive) {
  const std::optional<BackupHandOver> done = run("R a \ry\r");
  ASSERT_TRUE(done);
  EXPECT_EQ(done->drive, "D:");
  EXPECT_EQ(done->directory, "C:\\KIVOPANE");
  EXPECT_EQ(done->command, "KPRESTOR");
  EXPECT_EQ(file("KPRESTOR.BAT"), bat("PKUNZIP A:\\*.ZIP -D A:\\"));
  const ScreenText s = shown();
  EXPECT_TRUE(s.has(3, 32, "===> RESTORE <===", on_bg(3)));
  EXPECT_EQ(s.text(19, 9, 39), "TARGET PATH (Restore TO):   A:\\");
  EXPECT_TRUE(s.has(21, 9, "SOURCE PATH (Restore FROM): ", on_bg(15)));
  EXPECT_TRUE(s.has(21, 37, "A:\\", on_bg(3)));
  EXPECT_TRUE(s.has(23, 25, "CONTINUE WITH RESTORE (Y/N)? ", on_bg(12)));
  // An empty answer or a no goes back to the menu.
  EXPECT_FALSE(run("R\rRd:\\saved\rn\rX"));
}

TEST_F(BackupScreenTest, OptionsChangeTheCommandAndResetOnEveryEntry) {
  browse_result.path = "KPBACKUP.SET";
  // Target D:\ARCHIVE: the floppy options go off and their toggles do nothing; verify,
  // subdirectories and compression still change.
  std::optional<BackupHandOver> done = run("OTd:\\archive\rWQULVSC1\rNweek1\rXBy\r");
  ASSERT_TRUE(done);
  EXPECT_EQ(file("KPBACKUP.BAT"), bat("PKZIP D:\\ARCHIVE\\WEEK1.ZIP -&v -ex -P @KPBACKUP.SET"));
  // Entering again starts from the defaults.
  done = run("By\r");
  ASSERT_TRUE(done);
  EXPECT_EQ(file("KPBACKUP.BAT"), bat("PKZIP A:\\KPBACKUP.ZIP -r -&w -en -P @KPBACKUP.SET"));
  // Quick and low density on a floppy; bad compression answers change nothing; Reset.
  done = run("OQLC0\rC6\rCx\rXBy\r");
  ASSERT_TRUE(done);
  EXPECT_EQ(file("KPBACKUP.BAT"), bat("PKZIP A:\\KPBACKUP.ZIP -r -&fl -en -P @KPBACKUP.SET"));
  done = run("OQVC5\rRXBy\r");
  ASSERT_TRUE(done);
  EXPECT_EQ(file("KPBACKUP.BAT"), bat("PKZIP A:\\KPBACKUP.ZIP -r -&w -en -P @KPBACKUP.SET"));
}

TEST_F(BackupScreenTest, OptionsMenuShowsItsTitleAndWholeDescriptions) {
  EXPECT_THROW(run("OW"), TerminalGone);
  const ScreenText s = shown();
  EXPECT_TRUE(s.has(25, 65, "BACKUP-OPTIONS", on_bg(15)));
  EXPECT_TRUE(s.has(3, 20, "Wipe", make_attr(0, 3)));
  EXPECT_TRUE(s.has(2, 3, "Wipe Files/Subdir(s) on Floppy Disk(s) During Backup", on_bg(15)));
  EXPECT_EQ(s.ch(12, 9), ' ');  // wipe switched off
}

TEST_F(BackupScreenTest, UnzipAndUnlhaRunTheArchiverAtOnce) {
  pick_result = {true, "DOCS.ZIP"};
  EXPECT_FALSE(run("ZA\rc:\\unzip1\rX"));
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0], "PKUNZIP A:DOCS.ZIP -D C:\\UNZIP1\\");
  const std::string banner = "==> UNZIP A:\\DOCS.ZIP TO C:\\UNZIP1\\ <==";
  EXPECT_EQ(banner_row, std::string((80 - banner.size()) / 2 - 1, ' ') + banner);
  EXPECT_TRUE(fs::is_directory(tmp.path() / "drive_c" / "UNZIP1"));
  EXPECT_EQ(picks.back(), (std::pair<PickerKind, std::string>{PickerKind::ZipArchive, "A:"}));

  pick_result = {true, "OLD.LZH"};
  EXPECT_FALSE(run("Ad:\\lzh\rc\rX"));
  EXPECT_EQ(commands.back(), "lha x D:\\LZH\\OLD.LZH C:\\");
  EXPECT_EQ(picks.back(),
            (std::pair<PickerKind, std::string>{PickerKind::LzhArchive, "D:\\LZH\\"}));

  // Cancelled at each question or in the picker: nothing runs.
  commands.clear();
  EXPECT_FALSE(run("Z\rZa\r\rX"));
  pick_result = {};
  EXPECT_FALSE(run("Za\rX"));
  EXPECT_TRUE(commands.empty());
}

TEST_F(BackupScreenTest, AFailedArchiverKeepsItsMessageUntilAKey) {
  pick_result = {true, "BAD.ZIP"};
  EXPECT_FALSE(run("ZA\rc:\\out\rX"));  // done: straight back to the menu
  run_code = 1;
  // The key after a failure is the wait prompt's, not the menu's.
  EXPECT_FALSE(run("ZA\rc:\\out\rZX"));
  EXPECT_EQ(commands.size(), 2u);
  // The keys have run out (the terminal is gone) while the prompt waits.
  EXPECT_THROW(run("ZA\rc:\\out\r"), TerminalGone);
  EXPECT_NE(shown().row(25).find("Hit Any Key To Continue"), std::string::npos);
}

TEST_F(BackupScreenTest, TheConfirmationSaysWhatAWipeOrFormatErases) {
  // A machine whose floppy A: holds four files, one of them in a directory.
  const fs::path a = tmp.path() / "drive_a";
  fs::create_directories(a / "OLD");
  for (const char* name : {"INSTALL.EXE", "KP.CFG", "README.DOC", "OLD/NOTES.TXT"})
    std::ofstream(a / name) << "x";
  MachineSettings settings = MachineSettings::defaults(tmp.path());
  settings.drives = {{'A', a.string()}, {'C', (tmp.path() / "drive_c").string()}};
  FakeClock clock;
  HostDos dos(std::move(settings), KernelMemory::in_process(), clock, default_dos_environment());
  dos.set_current_drive('C');
  Devices with_floppy{pc->screen(), pc->keyboard(), pc->mouse(), dos, dos, pc->graphics()};
  ScreenEnv floppy_env{with_floppy, Palette(kSampleColours, 1), "C:\\KIVOPANE", false, key_bar, 1};
  browse_result.path = "KPBACKUP.SET";
  struct Case {
    const char* keys;     // options first, then a backup that is declined
    const char* warning;  // row 22 while the question waits
  } cases[] = {
      {"Bn\rX", "WIPE ERASES ALL 4 FILES ON A:"},       // the defaults
      {"OQXBn\rX", "FORMAT ERASES ALL 4 FILES ON A:"},  // Quick Format instead
      {"OWXBn\rX", ""},                                 // nothing erased, nothing said
  };
  for (const Case& c : cases) {
    std::string row22 = "(not asked)";
    pc->keyboard().set_before_wait([&] {
      const ScreenText s = shown();
      if (s.text(23, 26, 53) != kBackupQuestion) return;
      row22 = s.text(22, 9, 79);
      while (!row22.empty() && row22.back() == ' ') row22.pop_back();
      if (*c.warning) {
        EXPECT_TRUE(s.has(22, 9, c.warning, on_bg(12))) << c.keys;
      }
    });
    for (char k : std::string_view(c.keys)) {
      if (k == '\r')
        pc->script().push_key(kKeyEnter);
      else
        pc->script().push_keys(std::string(1, k));
    }
    EXPECT_FALSE(run_backup_screen(floppy_env, inputs));
    EXPECT_EQ(row22, c.warning) << c.keys;
  }
  pc->keyboard().set_before_wait({});
}

TEST_F(BackupScreenTest, PathsAndNamesDosForbidsAreRefused) {
  browse_result.path = "KPBACKUP.SET";
  // A redirection or a pipe in a path would let the batch file write elsewhere.
  std::optional<BackupHandOver> done = run("OTc:\\a>b\r N a|b\r XBy\r");
  ASSERT_TRUE(done);
  EXPECT_EQ(file("KPBACKUP.BAT"), bat("PKZIP A:\\KPBACKUP.ZIP -r -&w -en -P @KPBACKUP.SET"));
  EXPECT_FALSE(run("Rc:\\x|y\r X"));
  EXPECT_FALSE(exists("KPRESTOR.BAT"));
  pick_result = {true, "DOCS.ZIP"};
  EXPECT_FALSE(run("Za<\r Za\rc:\\o>t\r X"));
  EXPECT_TRUE(commands.empty());
  EXPECT_THROW(run("OTc:\\a>b\r"), TerminalGone);
  EXPECT_TRUE(shown().has(2, 3, kInvalidPathText, on_bg(12)));
}

}  // namespace
}  // namespace kp::test
