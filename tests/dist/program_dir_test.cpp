// The distribution floppy and the ready program directory: every file as the shell
// expects it, record by record, the documents and the start picture, and the program
// directory written only into a machine made now.
#include "dist/program_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>

#include "data/menu_group.h"
#include "data/settings.h"
#include "kpdos/machine.h"
#include "test_support.h"

namespace kp {
namespace {
namespace fs = std::filesystem;
using test::slurp;

// The byte forms spelt out here, apart from the data layer, so the test states the files.
using test::le16;
using test::pad;
std::string crlf(std::initializer_list<std::string_view> lines) {
  std::string text;
  for (auto line : lines) (text += line) += "\r\n";
  return text;
}

struct Record {
  const char* description;
  const char* path;
  const char* program;
  int pause;
  int count;
};
std::string record_bytes(const Record& r) {
  return pad(r.description, 28) + pad(r.path, 54) + pad(r.program, 20) + le16(r.pause) +
         le16(r.count) + pad("", 8);
}

// A group file compared one 114-byte record at a time, so a failure names the record.
void expect_group(const std::string& bytes, std::initializer_list<Record> records) {
  ASSERT_EQ(bytes.size(), records.size() * MenuRecord::kBytes);
  std::size_t n = 0;
  for (const Record& r : records) {
    EXPECT_EQ(bytes.substr(n * MenuRecord::kBytes, MenuRecord::kBytes), record_bytes(r))
        << "record " << n + 1 << " (" << r.description << ")";
    ++n;
  }
}

class ReadyDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(programs_);
    for (const char* name : {"kivopane", "kpo", "kpdos"}) {
      std::ofstream(programs_ / name) << "#!/bin/sh\n";
      fs::permissions(programs_ / name, fs::perms::owner_all);
    }
  }
  // Every file under the program directory, by its path relative to it.
  std::map<std::string, std::string> files(const fs::path& dir) {
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
      if (entry.is_regular_file())
        out[fs::relative(entry.path(), dir).generic_string()] = slurp(entry.path());
    return out;
  }

  test::TempDir tmp_;
  fs::path programs_ = tmp_ / "bin";
  fs::path drive_c_ = tmp_ / "drive_c";
};

TEST_F(ReadyDirTest, EveryFileRecordByRecord) {
  write_ready_program_dir(drive_c_, programs_);
  const fs::path dir = drive_c_ / "KIVOPANE";
  auto got = files(dir);

  expect_group(got["KP.CFG"], {
                                  {"Main Menu", "", "", 0, 10},
                                  {"Directory Listing", "C:\\KIVOPANE", "LS", 1, 0},
                                  {"Disk Space", "C:\\", "DF", 1, 0},
                                  {"Up Time", "C:\\", "UPTIME", 1, 0},
                                  {"Process Monitor (q quits)", "C:\\", "TOP", 0, 0},
                                  {"System Summary", "C:\\KIVOPANE", "SYSINFO.BAT", 0, 0},
                                  {"Factor a Number", "C:\\", "FACTOR @", 0, 0},
                                  {"Tools", "C:\\KIVOPANE", "KP2.CFG", 0, 0},
                                  {"Alternate Start-up Files", "C:\\KIVOPANE", "**.ALT", 0, 0},
                                  {"Standard Start-up Files", "C:\\KIVOPANE", "**.STD", 0, 0},
                              });
  expect_group(got["KP2.CFG"], {
                                   {"Tools", "", "", 0, 4},
                                   {"Who Am I", "C:\\", "WHOAMI", 1, 0},
                                   {"Free Memory", "C:\\", "FREE", 1, 0},
                                   {"System Name", "C:\\", "UNAME", 1, 0},
                               });

  std::string setup;  // colour table entries 1-15, video 3, printer 1, mouse 0, background 1
  for (int entry = 1; entry <= 15; ++entry) setup += le16(entry);
  setup += le16(3) + le16(1) + le16(0) + le16(1) + pad("", 20) + le16(0);
  const std::map<std::string, std::string> want = {
      {"SETUP.DAT", setup},
      {"SETUP1.DAT", pad("A", 2) + le16(0) + le16(1) + pad("KP", 8) + pad("", 10) + pad("", 12)},
      {"SETUP2.DAT", pad("KP", 8) + pad("C", 2) + pad("C:\\KIVOPANE", 40)},
      {"SETUP6.DAT", le16(1) + le16(0)},
      {"EXTOPTS.DAT", std::string(10, '\0')},
      {"KP.BAT", crlf({"@echo off", "kpo", ":loop1", "C:", "cd \\KIVOPANE", "KIVOPANE",
                       "set file=kp.dos", "if exist %file% goto end", "goto loop1", ":end"})},
      {"SYSINFO.BAT", crlf({"@ECHO OFF", "CLS", "ECHO System summary", "ECHO.", "VER", "uname -a",
                            "ECHO.", "uptime", "ECHO.", "df -h .", "ECHO.", "PAUSE"})},
      {"AUTOEXEC.STD", default_autoexec_bat("Standard")},
      {"CONFIG.STD", crlf({"FILES=30", "BUFFERS=20"})},
      {"AUTOEXEC.ALT", default_autoexec_bat("Alternate")},
      {"CONFIG.ALT", crlf({"FILES=40", "BUFFERS=30"})},
      {"SETUP3.DAT", std::string(80, ' ') + le16(0)},
      {"SETUP4.DAT", le16(3) + le16(0)},
      {"SETUP5.DAT", std::string(50, ' ')},
      {"KP.DAT", le16(0)},
      {"X87.DAT", le16(0)},
      {"DIRC.BAT", crlf({"@ECHO OFF", "DIR C:\\ %1"})},
      {"DIRD.BAT", crlf({"@ECHO OFF", "DIR D:\\ %1"})},
      {"KIVOPANE.EXE", program_stub_text(programs_ / "kivopane")},
      {"KPO.EXE", program_stub_text(programs_ / "kpo")},
  };
  for (const auto& [name, bytes] : want) {
    EXPECT_EQ(got[name], bytes) << name;
    got.erase(name);
  }
  got.erase("KP.CFG");
  got.erase("KP2.CFG");
  // The documents are text for this system, in DOS lines; the picture is a whole PCX file.
  for (const char* doc : {"README.DOC", "QUICKREF.DOC", "LATEST.NFO"}) {
    EXPECT_TRUE(got[doc].starts_with("KIVO PANE 6.0")) << doc;
    EXPECT_NE(got[doc].find("\r\n"), std::string::npos) << doc;
    EXPECT_EQ(got[doc].find("\n\n"), std::string::npos) << doc;
    // Every line fits the documents' width of 76 columns, so none wraps on the screen.
    std::size_t begin = 0;
    for (std::size_t end; (end = got[doc].find("\r\n", begin)) != std::string::npos;
         begin = end + 2)
      EXPECT_LE(end - begin, 76u) << doc << ": " << got[doc].substr(begin, end - begin);
    got.erase(doc);
  }
  ASSERT_GT(got["KPS1.DAT"].size(), 128u + 768u);
  EXPECT_EQ(got["KPS1.DAT"].substr(0, 2), "\x0a\x05");
  got.erase("KPS1.DAT");
  EXPECT_TRUE(got.empty()) << "unexpected " << got.begin()->first;

  // The records read back through the data layer as the shell reads them.
  const Setup1Dat setup1 = decode_setup1_dat(slurp(dir / "SETUP1.DAT"));
  EXPECT_EQ(setup1.current_group, "KP.CFG");
  EXPECT_EQ(setup1.logon_switch, 1);
  EXPECT_EQ(decode_setup2_dat(slurp(dir / "SETUP2.DAT")).program_dir, "C:\\KIVOPANE");

  for (const char* stub : {"KIVOPANE.EXE", "KPO.EXE"}) {
    struct stat st {};
    ASSERT_EQ(::stat((dir / stub).c_str(), &st), 0);
    EXPECT_NE(st.st_mode & S_IXUSR, 0u) << stub;
  }
}

TEST_F(ReadyDirTest, WithoutTheBuiltProgramsTheCleanupIsAHostScript) {
  write_ready_program_dir(drive_c_, tmp_ / "nothing_built");
  const fs::path dir = drive_c_ / "KIVOPANE";
  EXPECT_EQ(slurp(dir / "KPO.COM"), "#!/bin/sh\nrm -f KP1.DAT\n");
  EXPECT_FALSE(fs::exists(dir / "KPO.EXE"));
  EXPECT_FALSE(fs::exists(dir / "KIVOPANE.EXE"));
  EXPECT_TRUE(fs::exists(dir / "KP.CFG"));
}

TEST_F(ReadyDirTest, WrittenOnlyIntoAMachineMadeNowAndNeverOverAUsersFile) {
  const fs::path machine = tmp_ / "machine";
  int calls = 0;
  const ProgramDirWriter counting = [&](const fs::path& c, const fs::path& programs) {
    ++calls;
    write_ready_program_dir(c, programs);
  };
  prepare_machine(machine, programs_, counting);
  EXPECT_EQ(calls, 1);
  const fs::path cfg = machine / "drive_c" / "KIVOPANE" / "KP.CFG";
  std::ofstream(cfg, std::ios::binary) << "the user's own menu";
  // The machine exists now: preparing it again (every boot does) leaves the directory.
  prepare_machine(machine, programs_, counting);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(slurp(cfg), "the user's own menu");
  // Writing it again by hand keeps the user's files too.
  write_ready_program_dir(machine / "drive_c", programs_);
  EXPECT_EQ(slurp(cfg), "the user's own menu");
  // Without a writer a new machine has no program directory: the installer makes it.
  prepare_machine(tmp_ / "bare", programs_);
  EXPECT_FALSE(fs::exists(tmp_ / "bare" / "drive_c" / "KIVOPANE"));
}

TEST_F(ReadyDirTest, TheFloppyHoldsWhatTheInstallerCopiesAndKeepsAUsersChanges) {
  const fs::path machine = tmp_ / "machine";
  prepare_machine(machine, programs_, {}, write_distribution);
  const fs::path a = machine / "drive_a";
  for (const char* name :
       {"KP.CFG", "KP2.CFG", "SETUP1.DAT", "SETUP3.DAT", "SETUP4.DAT", "SETUP5.DAT", "KP.DAT",
        "README.DOC", "QUICKREF.DOC", "LATEST.NFO", "KPS1.DAT", "KIVOPANE.EXE", "KPO.EXE"})
    EXPECT_TRUE(fs::is_regular_file(a / name)) << name;
  EXPECT_FALSE(fs::exists(machine / "drive_c" / "KIVOPANE"));
  // The installer writes its settings into the floppy; a later boot keeps them.
  std::ofstream(a / "KP.CFG", std::ios::binary) << "changed";
  prepare_machine(machine, programs_, {}, write_distribution);
  EXPECT_EQ(slurp(a / "KP.CFG"), "changed");
}

TEST_F(ReadyDirTest, AnEmptiedFloppyGetsTheDistributionBackBesideWhatWasLeftOnIt) {
  std::ofstream(programs_ / "install") << "#!/bin/sh\n";
  fs::permissions(programs_ / "install", fs::perms::owner_all);
  const fs::path machine = tmp_ / "machine";
  prepare_machine(machine, programs_, {}, write_distribution);
  const fs::path a = machine / "drive_a";
  std::map<std::string, std::string> whole;
  for (const auto& e : fs::directory_iterator(a)) whole[e.path().filename()] = slurp(e.path());
  ASSERT_TRUE(whole.count("INSTALL.EXE"));
  // While the installer is there the floppy counts as whole: a file the user took away
  // stays away.
  fs::remove(a / "README.DOC");
  restore_distribution(a, programs_, write_distribution);
  EXPECT_FALSE(fs::exists(a / "README.DOC"));
  // A backup that wiped A: leaves its archive alone there; the distribution comes back
  // beside it, file for file, through the end of the backup's batch and through a boot.
  for (const bool by_boot : {false, true}) {
    SCOPED_TRACE(by_boot ? "at a boot" : "after a program");
    for (const auto& e : fs::directory_iterator(a)) fs::remove_all(e.path());
    std::ofstream(a / "KPBACKUP.ZIP", std::ios::binary) << "PK archive";
    if (by_boot)
      prepare_machine(machine, programs_, {}, write_distribution);
    else
      restore_distribution(a, programs_, write_distribution);
    std::map<std::string, std::string> got;
    for (const auto& e : fs::directory_iterator(a)) got[e.path().filename()] = slurp(e.path());
    EXPECT_EQ(got["KPBACKUP.ZIP"], "PK archive");
    got.erase("KPBACKUP.ZIP");
    EXPECT_TRUE(got == whole);
  }
}

}  // namespace
}  // namespace kp
