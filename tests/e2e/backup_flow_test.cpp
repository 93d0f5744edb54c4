// Backup and restore end to end: F10's Backup marks a tree of the machine in the browser,
// names the set and runs KPBACKUP.BAT into A:\KPBACKUP.ZIP, which the host's unzip checks;
// the BACKUP screen's Restore brings it back into another directory byte for byte; archives
// made on the host by zip and by another LHA archiver unpack through unZip and unlhA, each
// archive taken from the file picker.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>

#include "dist/program_dir.h"
#include "e2e/ready_machine_fixture.h"
#include "kpdos/machine.h"
#include "test_support.h"
#include "tests/backup/archive_bytes.h"

namespace kp::e2e {
namespace {
using test::slurp;

constexpr char kF7[] = "\x1b[18~";
constexpr char kF10[] = "\x1b[21~";
constexpr char kDown[] = "\x1b[B";

bool have_host_tool(const char* name) {
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Every file and directory below a folder with its bytes.
std::map<std::string, std::string> tree(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    out[e.path().lexically_relative(root).generic_string()] =
        e.is_directory() ? "<dir>" : slurp(e.path());
  return out;
}

void write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

void make_tree(const fs::path& root) {
  write(root / "README.TXT", "A small tree to back up.\r\n");
  write(root / "LETTERS" / "JAN.DOC", std::string(3000, 'j'));
  write(root / "LETTERS" / "OLD" / "1993.DOC", std::string("\0\x01\x80\xff binary", 11));
  fs::create_directories(root / "EMPTY");
}

class BackupFlowE2E : public ReadyMachineE2E {
 protected:
  std::vector<std::string> needed_programs() const override {
    return {"kivopane", "kppkzip", "kppkunzip", "kplha"};
  }
  void SetUp() override {
    for (const char* tool : {"zip", "unzip", "lhasa"})
      if (!have_host_tool(tool)) GTEST_SKIP() << tool << " is not installed";
    ReadyMachineE2E::SetUp();
    drive_a_ = machine_ / "drive_a";
  }
  bool wait_menu() { return wait_text("B> DIRECTORY LISTING"); }
  // F10 from the main menu: the BACKUP screen.
  ::testing::AssertionResult open_backup_screen() {
    kpdos_->send(kF10);
    if (!wait_text("Backup  Restore  Options"))
      return ::testing::AssertionFailure() << "no BACKUP screen\n" << video_->screen_text();
    return ::testing::AssertionSuccess();
  }
  // On the BACKUP screen: C:\RESTORED as the target in the options, then Restore from
  // drive A, confirmed, up to the key the finished restore waits for.
  ::testing::AssertionResult restore_from_a_into_c_restored() {
    constexpr int kStep = PtyProcess::kDefaultTimeoutMs;
    const struct {
      std::string_view keys, text;
      int timeout_ms;
    } steps[] = {{"ot", "Enter Target Drive/Path:", kStep},
                 {"c:\\restored\r", "C:\\RESTORED\\", kStep},
                 {"xr", "Enter Drive Letter (or Path):", kStep},
                 {"a\r", "CONTINUE WITH RESTORE (Y/N)?", kStep},
                 {"y\r", "Press any key to continue", 30000}};
    for (const auto& s : steps) {
      kpdos_->send(s.keys);
      if (!wait_text(s.text, s.timeout_ms))
        return ::testing::AssertionFailure() << "no \"" << s.text << "\"\n"
                                             << video_->screen_text() << kpdos_->output();
    }
    return ::testing::AssertionSuccess();
  }
  // Moves the bar from the row showing `from` (or from row `from_row`) to the row showing `to`
  // with Down.
  ::testing::AssertionResult down_to(std::string_view from, std::string_view to) {
    if (!wait_text(from)) return ::testing::AssertionFailure() << "no " << from;
    return down_to(video_->find_row(from), to);
  }
  ::testing::AssertionResult down_to(int from_row, std::string_view to) {
    if (!wait_text(to))
      return ::testing::AssertionFailure() << "no " << to << "\n" << video_->screen_text();
    const int to_row = video_->find_row(to);
    if (from_row == 0 || to_row < from_row)
      return ::testing::AssertionFailure() << from_row << " / " << to << "\n"
                                           << video_->screen_text();
    for (int i = from_row; i < to_row; ++i) kpdos_->send(kDown);
    return ::testing::AssertionSuccess();
  }
  // unZip or unlhA of the BACKUP screen: source, the archive picked, the target; the
  // archiver's output is on the terminal and the menu comes back (after a key when the
  // archiver failed).
  ::testing::AssertionResult unpack(char entry, std::string_view source, std::string_view archive,
                                    std::string_view target, bool fails = false) {
    kpdos_->send(std::string(1, entry));
    if (!wait_text("Enter Source Drive/Path:"))
      return ::testing::AssertionFailure() << video_->screen_text();
    kpdos_->send(std::string(source) + "\r");
    if (auto r = down_to("EXIT", archive); !r) return r;
    kpdos_->send("\r");
    if (!wait_text("Enter Target Drive/Path:"))
      return ::testing::AssertionFailure() << video_->screen_text();
    const std::size_t before = kpdos_->output().size();
    kpdos_->send(std::string(target) + "\r");
    if (fails) {
      if (!wait_text("Hit Any Key To Continue", 30000))
        return ::testing::AssertionFailure() << video_->screen_text() << kpdos_->output();
      kpdos_->send(" ");
    }
    if (!kpdos_->wait_until(
            [&] {
              return kpdos_->output().size() > before &&
                     video_->find_row("Backup  Restore  Options") != 0;
            },
            30000))
      return ::testing::AssertionFailure() << video_->screen_text() << kpdos_->output();
    return ::testing::AssertionSuccess();
  }
  // The host's listing of a ZIP archive.
  std::string listing(const fs::path& zip) {
    const fs::path out = tmp_ / "listing.txt";
    const std::string cmd = "unzip -Z1 '" + zip.string() + "' | sort > '" + out.string() + "'";
    return std::system(cmd.c_str()) == 0 ? slurp(out) : "";
  }

  fs::path drive_a_;
};

TEST_F(BackupFlowE2E, BackUpATreeToTheFloppyAndRestoreItThroughTheScreen) {
  const fs::path data = machine_ / "drive_c" / "DATA";
  make_tree(data);
  write(drive_a_ / "OLD" / "OLD.TXT", "on the floppy before");

  PtyProcess& p = boot();
  ASSERT_TRUE(wait_menu()) << video_->screen_text() << p.output();
  // F10, Backup: the browser's drives, C's tree, C:\DATA marked, F7 and the default set.
  ASSERT_TRUE(open_backup_screen());
  p.send("b");
  ASSERT_TRUE(wait_text("Select FLOPPY/HARD DRIVE")) << video_->screen_text();
  p.send("c\r");
  ASSERT_TRUE(wait_text("Subdirectories to BACKUP:")) << video_->screen_text();
  ASSERT_TRUE(down_to(5, "DATA"));
  p.send("\r");
  ASSERT_TRUE(wait_text("C:\\DATA")) << video_->screen_text();
  p.send(kF7);
  ASSERT_TRUE(wait_text("Enter Backup Set Name")) << video_->screen_text();
  p.send("\r");
  ASSERT_TRUE(wait_text("CONTINUE WITH BACKUP (Y/N)?")) << video_->screen_text();
  EXPECT_EQ(video_->row_text(21).find("KPBACKUP.SET"), 35u) << video_->screen_text();
  // The Wipe of the defaults says what it erases: every file DOS sees on the floppy.
  std::size_t on_floppy = 0;
  for (const auto& e : fs::recursive_directory_iterator(drive_a_))
    if (e.is_regular_file() && e.path().filename().string()[0] != '.') ++on_floppy;
  ASSERT_TRUE(fs::exists(drive_a_ / "INSTALL.EXE"));
  EXPECT_EQ(
      video_->row_text(22).find("  WIPE ERASES ALL " + std::to_string(on_floppy) + " FILES ON A: "),
      6u)
      << video_->screen_text();
  p.send("y\r");
  ASSERT_TRUE(wait_text("Press any key to continue", 30000)) << video_->screen_text() << p.output();
  EXPECT_EQ(slurp(prog_ / "KPBACKUP.SET"), "C:\\DATA\\*.*\r\n");
  EXPECT_EQ(slurp(prog_ / "KPBACKUP.BAT"),
            "@ECHO OFF\r\nCLS\r\nPKZIP A:\\KPBACKUP.ZIP -r -&w -en -P @KPBACKUP.SET\r\nPAUSE\r\n");
  EXPECT_NE(video_->find_row("Wiping A:"), 0) << video_->screen_text();
  // The floppy was wiped and holds the archive alone.
  EXPECT_EQ(tree(drive_a_).size(), 1u);
  EXPECT_EQ(listing(drive_a_ / "KPBACKUP.ZIP"),
            "DATA/EMPTY/\nDATA/LETTERS/\nDATA/LETTERS/JAN.DOC\nDATA/LETTERS/OLD/\n"
            "DATA/LETTERS/OLD/1993.DOC\nDATA/README.TXT\n");
  p.send(" ");
  ASSERT_TRUE(wait_menu()) << video_->screen_text();
  // The distribution is back beside the archive, so the floppy still installs.
  EXPECT_TRUE(fs::exists(drive_a_ / "INSTALL.EXE"));
  EXPECT_TRUE(fs::exists(drive_a_ / "KP.CFG"));
  EXPECT_TRUE(fs::exists(drive_a_ / "KPBACKUP.ZIP"));

  // F10: target C:\RESTORED in the options, then Restore from drive A.
  ASSERT_TRUE(open_backup_screen());
  EXPECT_NE(video_->find_row("KPBACKUP.ZIP"), 0);
  ASSERT_TRUE(restore_from_a_into_c_restored());
  EXPECT_EQ(slurp(prog_ / "KPRESTOR.BAT"),
            "@ECHO OFF\r\nCLS\r\nPKUNZIP A:\\*.ZIP -D C:\\RESTORED\\\r\nPAUSE\r\n");
  EXPECT_EQ(tree(machine_ / "drive_c" / "RESTORED" / "DATA"), tree(data));
  p.send(" ");
  ASSERT_TRUE(wait_menu()) << video_->screen_text();
  EXPECT_NE(slurp(prog_ / "ACTIVITY.LOG").find("Kivo Pane Backup/Restore"), std::string::npos);
  // The way back to the installer still works after the wipe: A: then INSTALL.
  p.send("a");
  ASSERT_TRUE(wait_text("C:\\KIVOPANE>")) << video_->screen_text();
  p.send("A:\r");
  p.send("INSTALL\r");
  ASSERT_TRUE(wait_text("Enter Video Type (1-7)")) << video_->screen_text();
  p.send(kF10);
  ASSERT_TRUE(wait_text("A:\\>")) << video_->screen_text();
}

TEST_F(BackupFlowE2E, ArchivesMadeOnTheHostUnpackAndBadOnesAreNamed) {
  const fs::path src = tmp_ / "src";
  make_tree(src);
  const std::string zip =
      "cd '" + src.string() + "' && zip -qr '" + (drive_a_ / "HOST.ZIP").string() + "' .";
  ASSERT_EQ(std::system(zip.c_str()), 0);
  fs::copy_file(
      fs::path(__FILE__).parent_path().parent_path() / "backup" / "fixtures" / "SAMPLE.LZH",
      drive_a_ / "SAMPLE.LZH");
  write(drive_a_ / "FAKE.ZIP", "not an archive at all");

  PtyProcess& p = boot();
  ASSERT_TRUE(wait_menu()) << video_->screen_text() << p.output();
  ASSERT_TRUE(open_backup_screen());
  const std::size_t before = p.output().size();
  ASSERT_TRUE(unpack('z', "a", "HOST.ZIP", "c:\\unzip1"));
  // What unzip shows is in DOS terms: the archive and the files written by their DOS paths.
  const std::string shown = p.output().substr(before);
  EXPECT_NE(shown.find("Archive:  A:\\HOST.ZIP"), std::string::npos) << shown;
  EXPECT_NE(shown.find("C:\\UNZIP1\\LETTERS\\JAN.DOC"), std::string::npos) << shown;
  EXPECT_EQ(shown.find(tmp_.string()), std::string::npos) << shown;
  std::map<std::string, std::string> expected = tree(src);
  expected.erase("EMPTY");  // zip -r keeps it; so does the restore
  std::map<std::string, std::string> got = tree(machine_ / "drive_c" / "UNZIP1");
  got.erase("EMPTY");
  EXPECT_EQ(got, expected);

  ASSERT_TRUE(unpack('a', "a", "SAMPLE.LZH", "c:\\unlha1"));
  EXPECT_EQ(slurp(machine_ / "drive_c" / "UNLHA1" / "hello.txt"), "Hello from an LZH archive.\r\n");

  // The archiver's complaint is on the PC's screen, and so on the terminal.
  ASSERT_TRUE(unpack('z', "a", "FAKE.ZIP", "c:\\unzip2", true));
  EXPECT_NE(p.output().find("A:\\FAKE.ZIP is not a ZIP archive"), std::string::npos) << p.output();
  p.send("x");
  ASSERT_TRUE(wait_menu()) << video_->screen_text();
  EXPECT_TRUE(fs::is_empty(machine_ / "drive_c" / "UNZIP2"));
}

// A restore of several archives, one holding a link to a folder outside the machine and
// the next a file below that name: the link is refused by name and nothing is written
// outside the drives.
TEST_F(BackupFlowE2E, ARestoreWritesNothingThroughALinkOfAnArchive) {
  const fs::path outside = tmp_ / "outside";
  fs::create_directories(outside);
  write(drive_a_ / "A1.ZIP", test::zip_bytes({{"lnk", outside.string(), 0120777}}));
  write(drive_a_ / "A2.ZIP", test::zip_bytes({{"lnk/escaped.txt", "escaped", 0100644}}));

  PtyProcess& p = boot();
  ASSERT_TRUE(wait_menu()) << video_->screen_text() << p.output();
  ASSERT_TRUE(open_backup_screen());
  ASSERT_TRUE(restore_from_a_into_c_restored());
  EXPECT_NE(video_->find_row("C:\\RESTORED\\LNK is a link in the archive"), 0)
      << video_->screen_text();
  EXPECT_TRUE(fs::is_empty(outside));
  EXPECT_EQ(tree(machine_ / "drive_c" / "RESTORED"),
            (std::map<std::string, std::string>{{"lnk", "<dir>"}, {"lnk/escaped.txt", "escaped"}}));
  p.send(" ");
  ASSERT_TRUE(wait_menu()) << video_->screen_text();
}

// unZip of an archive whose name holds the byte 0x9B and whose comment holds an OSC
// sequence, a BEL and 0x9B: they reach the terminal as the PC's glyphs, none of them as a
// control.
TEST_F(BackupFlowE2E, ArchiveTextReachesTheTerminalAsGlyphs) {
  write(drive_a_ / "ODD.ZIP", test::zip_bytes({{"a\x9b"
                                                "b.txt",
                                                "odd"}},
                                              "note \x1b]0;title\x07 \x9b"
                                              "31m end"));
  PtyProcess& p = boot();
  ASSERT_TRUE(wait_menu()) << video_->screen_text() << p.output();
  ASSERT_TRUE(open_backup_screen());
  const std::size_t before = p.output().size();
  ASSERT_TRUE(unpack('z', "a", "ODD.ZIP", "c:\\unzip1"));
  const std::string shown = p.output().substr(before);
  EXPECT_NE(shown.find("title\xe2\x80\xa2"), std::string::npos) << shown;  // BEL's glyph
  EXPECT_NE(shown.find("\xc2\xa2"
                       "31m"),
            std::string::npos)
      << shown;  // 0x9B's
  for (const char* control : {"\xc2\x9b",
                              "\x9b"
                              "31m",
                              "\x1b]", "title\x07"})
    EXPECT_EQ(shown.find(control), std::string::npos) << control << "\n" << shown;
}

// unZip onto a file that is there asks on the PC's screen and keyboard whether to
// replace it.
TEST_F(BackupFlowE2E, UnzipAsksBeforeReplacingAFile) {
  write(drive_a_ / "NEW.ZIP", test::zip_bytes({{"a.txt", "new"}, {"b.txt", "new"}}));
  write(machine_ / "drive_c" / "UNZIP1" / "a.txt", "old");
  write(machine_ / "drive_c" / "UNZIP1" / "b.txt", "old");
  PtyProcess& p = boot();
  ASSERT_TRUE(wait_menu()) << video_->screen_text() << p.output();
  ASSERT_TRUE(open_backup_screen());
  p.send("z");
  ASSERT_TRUE(wait_text("Enter Source Drive/Path:")) << video_->screen_text();
  p.send("a\r");
  ASSERT_TRUE(down_to("EXIT", "NEW.ZIP"));
  p.send("\r");
  ASSERT_TRUE(wait_text("Enter Target Drive/Path:")) << video_->screen_text();
  p.send("c:\\unzip1\r");
  ASSERT_TRUE(wait_text("PKUNZIP: C:\\UNZIP1\\A.TXT exists. Replace it?", 30000))
      << video_->screen_text();
  p.send("y");
  ASSERT_TRUE(wait_text("PKUNZIP: C:\\UNZIP1\\B.TXT exists. Replace it?", 30000))
      << video_->screen_text();
  p.send("n");
  ASSERT_TRUE(wait_text("Backup  Restore  Options", 30000)) << video_->screen_text();
  EXPECT_EQ(slurp(machine_ / "drive_c" / "UNZIP1" / "a.txt"), "new");
  EXPECT_EQ(slurp(machine_ / "drive_c" / "UNZIP1" / "b.txt"), "old");
}

// Started outside a running machine, with KPDOS_MACHINE exported by hand, the archivers
// say how to start the system, as every program of the system does.
TEST_F(BackupFlowE2E, TheArchiversRefuseToRunOutsideTheMachine) {
  for (const char* program : {"kppkzip", "kppkunzip", "kplha"}) {
    SCOPED_TRACE(program);
    PtyProcess p(build_bin() / program, {"A:\\X.ZIP", "C:\\*.*"},
                 {"KPDOS_MACHINE=" + machine_.string()});
    ASSERT_TRUE(p.wait_exit());
    EXPECT_EQ(p.exit_status(), 2);
    EXPECT_NE(p.output().find("this is a program of the virtual PC"), std::string::npos)
        << p.output();
    EXPECT_EQ(p.output().find("\x1b["), std::string::npos);  // never the PC screen
  }
}

}  // namespace
}  // namespace kp::e2e
