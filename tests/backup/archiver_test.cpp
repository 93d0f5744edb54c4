// The archivers of the DOS world: their command lines, the files a pattern names,
// and whole runs on the host's zip, unzip and lhasa over a machine of four drives.
#include "backup/archiver.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>

#include "platform/core/clock.h"
#include "platform/core/kernel_state.h"
#include "platform/core/machine_settings.h"
#include "platform/dos/dos_environment.h"
#include "platform/dos/host_dos.h"
#include "platform/pc.h"
#include "platform/terminal/recording_terminal.h"
#include "platform/video/screen.h"
#include "tests/backup/archive_bytes.h"
#include "tests/test_support.h"

namespace kp::test {
namespace {

namespace fs = std::filesystem;

TEST(ArchiverCommandLine, TheShellsLinesAndWhatIsRefused) {
  const ZipCommand zip =
      parse_pkzip_args({"A:\\KPBACKUP.ZIP", "-r", "-&w", "-en", "-P", "@KPBACKUP.SET"});
  EXPECT_EQ(zip.archive, "A:\\KPBACKUP.ZIP");
  EXPECT_EQ(zip.list_files, std::vector<std::string>{"KPBACKUP.SET"});
  EXPECT_TRUE(zip.recurse && zip.store_paths && zip.wipe && !zip.verify);
  EXPECT_EQ(zip.level, 6);
  const ZipCommand fl = parse_pkzip_args({"B:\\WEEK", "-&fl", "-&v", "-e0", "C:\\DOS\\*.*"});
  EXPECT_EQ(fl.archive, "B:\\WEEK.ZIP");
  EXPECT_TRUE(fl.quick_format && fl.low_density && fl.verify && !fl.recurse && !fl.store_paths);
  EXPECT_EQ(fl.level, 0);
  EXPECT_EQ(fl.patterns, std::vector<std::string>{"C:\\DOS\\*.*"});
  EXPECT_EQ(parse_pkzip_args({"X", "-ex", "A"}).level, 9);
  EXPECT_EQ(parse_pkzip_args({"X", "-ef", "A"}).level, 3);
  EXPECT_EQ(parse_pkzip_args({"X", "-es", "A"}).level, 1);
  EXPECT_TRUE(parse_pkzip_args({"X", "-&u", "A"}).unconditional_format);

  const UnzipCommand unzip = parse_pkunzip_args({"A:\\*.ZIP", "-D", "C:\\OUT\\"});
  EXPECT_EQ(unzip.archive, "A:\\*.ZIP");
  EXPECT_EQ(unzip.target, "C:\\OUT\\");
  EXPECT_TRUE(unzip.directories);
  const UnzipCommand bare = parse_pkunzip_args({"A:DOCS", "C:", "README.TXT"});
  EXPECT_EQ(bare.archive, "A:DOCS.ZIP");
  EXPECT_EQ(bare.target, "C:");
  EXPECT_EQ(bare.members, std::vector<std::string>{"README.TXT"});
  EXPECT_FALSE(bare.directories);

  const LhaCommand lha = parse_lha_args({"x", "A:\\OLD.LZH", "C:\\OUT\\"});
  EXPECT_TRUE(lha.keep_paths);
  EXPECT_EQ(lha.archive, "A:\\OLD.LZH");
  EXPECT_EQ(lha.target, "C:\\OUT\\");
  EXPECT_FALSE(parse_lha_args({"E", "OLD"}).keep_paths);
  EXPECT_EQ(parse_lha_args({"E", "OLD"}).archive, "OLD.LZH");

  const std::vector<std::vector<std::string>> bad_zip = {{},
                                                         {"-r"},
                                                         {"A:\\X.ZIP"},
                                                         {"A:\\X.ZIP", "-q", "@S"},
                                                         {"A:\\X.ZIP", "-e9", "@S"},
                                                         {"A:\\X.ZIP", "-&z", "@S"},
                                                         {"A:\\X.ZIP", "@"}};
  for (const auto& args : bad_zip) EXPECT_THROW(parse_pkzip_args(args), ArchiverError);
  EXPECT_THROW(parse_pkunzip_args({"-D"}), ArchiverError);
  EXPECT_THROW(parse_pkunzip_args({"A.ZIP", "-X"}), ArchiverError);
  EXPECT_THROW(parse_lha_args({"a", "NEW.LZH", "FILE"}), ArchiverError);
  EXPECT_THROW(parse_lha_args({"x"}), ArchiverError);
}

// A machine with drives A:, B:, C: and D: in folders of a temporary directory.
class ArchiverRun : public ::testing::Test {
 protected:
  ArchiverRun() {
    MachineSettings settings = MachineSettings::defaults(tmp.path());
    settings.drives.clear();
    for (char d : {'A', 'B', 'C', 'D'}) {
      fs::create_directories(drive(d));
      settings.drives[d] = drive(d).string();
    }
    dos = std::make_unique<HostDos>(settings, KernelMemory::in_process(), clock,
                                    default_dos_environment());
  }

  fs::path drive(char d) const { return tmp.path() / std::string(1, static_cast<char>(d + 32)); }
  void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }
  // A small tree on C:\DATA: files at two levels, an empty directory, and what DOS does
  // not see (a hidden file, a link).
  void make_tree() {
    write(drive('C') / "DATA" / "README.TXT", "read me\r\n");
    write(drive('C') / "DATA" / "Long name.text", std::string(600, 'x'));
    write(drive('C') / "DATA" / "SUB" / "DEEP" / "BIN.DAT", std::string("\0\1\2\3\xff", 5));
    fs::create_directories(drive('C') / "DATA" / "EMPTY");
    write(drive('C') / "DATA" / ".hidden", "not seen");
    fs::create_symlink("/etc/passwd", drive('C') / "DATA" / "LINK.TXT");
  }
  static bool have(const char* tool) { return find_host_tool(tool, host_path()).has_value(); }
  static std::string host_path() {
    const char* p = std::getenv("PATH");
    return p ? p : "/usr/bin:/bin";
  }
  using Main = ArchiverWork;
  int run(Main main, const std::vector<std::string>& args, std::string_view path = {}) {
    said.clear();
    return main(
        *dos, args, [this](std::string_view line) { said += std::string(line) + "\n"; }, run_tool,
        path.empty() ? host_path() : std::string(path), ask);
  }
  // The names of a ZIP archive as the host's unzip lists them.
  std::string listing(const fs::path& zip) const {
    // In this test's own folder: ctest runs the tests of this fixture side by side.
    const std::string out = (tmp.path() / "zip_listing.txt").string();
    const std::string cmd = "unzip -Z1 '" + zip.string() + "' | sort > '" + out + "'";
    if (std::system(cmd.c_str()) != 0) return "";
    return slurp(out);
  }
  // Every file and directory below a folder with its bytes.
  static std::map<std::string, std::string> tree(const fs::path& root) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
      const std::string rel = e.path().lexically_relative(root).generic_string();
      out[rel] = e.is_symlink() ? "<link>" : e.is_directory() ? "<dir>" : slurp(e.path());
    }
    return out;
  }

  TempDir tmp;
  FakeClock clock;
  std::unique_ptr<HostDos> dos;
  std::string said;
  Ask ask;  // empty: nobody answers
};

TEST_F(ArchiverRun, FilesOfAPatternAreThoseDosSees) {
  make_tree();
  const PatternFiles flat = files_of_pattern(*dos, "C:\\DATA\\*.*", false);
  EXPECT_EQ(flat.drive, 'C');
  EXPECT_EQ(flat.files, (std::vector<std::string>{"DATA/Long name.text", "DATA/README.TXT"}));
  EXPECT_TRUE(flat.directories.empty());
  const PatternFiles deep = files_of_pattern(*dos, "C:\\DATA", true);
  EXPECT_EQ(deep.files, (std::vector<std::string>{"DATA/Long name.text", "DATA/README.TXT",
                                                  "DATA/SUB/DEEP/BIN.DAT"}));
  EXPECT_EQ(deep.directories,
            (std::vector<std::string>{"DATA/EMPTY", "DATA/SUB", "DATA/SUB/DEEP"}));
  // The pattern is matched against the short names DOS shows ("LONGNA~1.TEX").
  EXPECT_EQ(files_of_pattern(*dos, "C:\\DATA\\*.TXT", true).files,
            std::vector<std::string>{"DATA/README.TXT"});
  EXPECT_EQ(files_of_pattern(*dos, "C:\\DATA\\LONGNA~1.TEX", false).files,
            std::vector<std::string>{"DATA/Long name.text"});
  EXPECT_EQ(files_of_pattern(*dos, "C:\\*.*", false).files.size(), 0u);
  EXPECT_THROW(files_of_pattern(*dos, "C:\\NOSUCH\\*.*", true), DosError);
}

TEST_F(ArchiverRun, BackUpWipeAndRestoreATreeByteForByte) {
  if (!have("zip") || !have("unzip")) GTEST_SKIP() << "zip and unzip are not installed";
  make_tree();
  write(drive('A') / "OLD" / "OLD.TXT", "on the floppy before");
  write(drive('C') / "KIVOPANE" / "KPBACKUP.SET", "C:\\DATA\\*.*\r\n");
  fs::last_write_time(
      drive('C') / "DATA" / "SUB",
      fs::last_write_time(drive('C') / "DATA" / "SUB") - std::chrono::hours(24 * 400));
  dos->chdir("C:\\KIVOPANE");
  ASSERT_EQ(run(pkzip_main, {"A:\\KPBACKUP.ZIP", "-r", "-&w", "-&v", "-en", "-P", "@KPBACKUP.SET"}),
            0)
      << said;
  EXPECT_NE(said.find("Wiping A:"), std::string::npos);
  EXPECT_FALSE(fs::exists(drive('A') / "OLD"));
  EXPECT_EQ(listing(drive('A') / "KPBACKUP.ZIP"),
            "DATA/EMPTY/\nDATA/Long name.text\nDATA/README.TXT\nDATA/SUB/\n"
            "DATA/SUB/DEEP/\nDATA/SUB/DEEP/BIN.DAT\n");

  ASSERT_EQ(run(pkunzip_main, {"A:\\*.ZIP", "-D", "D:\\RESTORED\\"}), 0) << said;
  std::map<std::string, std::string> expected = tree(drive('C') / "DATA");
  expected.erase(".hidden");
  expected.erase("LINK.TXT");
  EXPECT_EQ(tree(drive('D') / "RESTORED" / "DATA"), expected);
  // A directory keeps its time (to the two seconds an archive's time is made of).
  EXPECT_LE(std::chrono::abs(fs::last_write_time(drive('D') / "RESTORED" / "DATA" / "SUB") -
                             fs::last_write_time(drive('C') / "DATA" / "SUB")),
            std::chrono::seconds(2));

  // Without -D the stored directories are dropped.
  ASSERT_EQ(run(pkunzip_main, {"A:KPBACKUP.ZIP", "D:\\FLAT\\"}), 0) << said;
  EXPECT_TRUE(fs::exists(drive('D') / "FLAT" / "BIN.DAT"));
  EXPECT_FALSE(fs::exists(drive('D') / "FLAT" / "DATA"));
}

TEST_F(ArchiverRun, WithoutPathsAndSubdirectoriesOnlyNamesAreStored) {
  if (!have("zip") || !have("unzip")) GTEST_SKIP() << "zip and unzip are not installed";
  make_tree();
  ASSERT_EQ(run(pkzip_main, {"D:\\FLAT.ZIP", "-e0", "C:\\DATA\\*.*"}), 0) << said;
  EXPECT_EQ(listing(drive('D') / "FLAT.ZIP"), "Long name.text\nREADME.TXT\n");
}

TEST_F(ArchiverRun, FormatAndWipeTouchOnlyAFloppyThatHoldsNoSource) {
  make_tree();
  write(drive('A') / "KEEP.TXT", "keep");
  write(drive('D') / "KEEP.TXT", "keep");
  const struct {
    const char* name;
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {"wipe of a hard disk",
       {"D:\\X.ZIP", "-&w", "C:\\DATA\\*.*"},
       "floppy drives A: and B: only"},
      {"format of a hard disk", {"C:\\X.ZIP", "-&ul", "C:\\DATA\\*.*"}, "C: is left as it is"},
      {"wipe of the source's floppy", {"A:\\X.ZIP", "-&w", "A:\\*.*"}, "holds files to back up"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run(pkzip_main, c.args), 1) << c.name;
    EXPECT_NE(said.find(c.says), std::string::npos) << c.name << ": " << said;
  }
  // A floppy folder that holds another drive's folder is not emptied.
  MachineSettings nested = MachineSettings::defaults(tmp.path());
  nested.drives = {{'A', tmp.path().string()}, {'C', drive('C').string()}};
  dos = std::make_unique<HostDos>(nested, KernelMemory::in_process(), clock,
                                  default_dos_environment());
  EXPECT_EQ(run(pkzip_main, {"A:\\X.ZIP", "-&w", "C:\\DATA\\*.*"}), 1);
  EXPECT_NE(said.find("also holds drive C:"), std::string::npos) << said;
  EXPECT_EQ(slurp(drive('A') / "KEEP.TXT"), "keep");
  EXPECT_EQ(slurp(drive('D') / "KEEP.TXT"), "keep");
  EXPECT_TRUE(fs::exists(drive('C') / "DATA" / "README.TXT"));
  EXPECT_FALSE(fs::exists(drive('C') / "X.ZIP"));
  EXPECT_FALSE(fs::exists(drive('D') / "X.ZIP"));
}

TEST_F(ArchiverRun, MissingDirectoriesAreReportedAndNothingIsWipedForNothing) {
  if (!have("zip")) GTEST_SKIP() << "zip is not installed";
  make_tree();
  write(drive('A') / "KEEP.TXT", "keep");
  write(drive('C') / "ONLY.SET", "C:\\GONE\\*.*\r\n\r\nC:\\ALSO\\GONE\\*.*\r\n");
  EXPECT_EQ(run(pkzip_main, {"A:\\KPBACKUP.ZIP", "-r", "-&w", "@C:\\ONLY.SET"}), 1);
  EXPECT_NE(said.find("C:\\GONE\\*.* - directory not found"), std::string::npos) << said;
  EXPECT_NE(said.find("nothing to back up"), std::string::npos) << said;
  EXPECT_EQ(slurp(drive('A') / "KEEP.TXT"), "keep");
  EXPECT_FALSE(fs::exists(drive('A') / "KPBACKUP.ZIP"));

  // One missing among others: the rest is backed up, the run still says so.
  write(drive('C') / "MIXED.SET", "C:\\GONE\\*.*\r\nC:\\DATA\\*.*\r\n");
  EXPECT_EQ(run(pkzip_main, {"B:\\KPBACKUP.ZIP", "-r", "@C:\\MIXED.SET"}), 1);
  EXPECT_TRUE(fs::exists(drive('B') / "KPBACKUP.ZIP"));
  EXPECT_EQ(run(pkzip_main, {"B:\\X.ZIP", "@C:\\NOSUCH.SET"}), 1);
  EXPECT_NE(said.find("list file C:\\NOSUCH.SET not found"), std::string::npos) << said;
  // A target path DOS forbids, a missing target directory.
  EXPECT_EQ(run(pkzip_main, {"B:\\A<B\\X.ZIP", "C:\\DATA\\*.*"}), 1);
  EXPECT_NE(said.find("is not a valid DOS path"), std::string::npos) << said;
  EXPECT_EQ(run(pkzip_main, {"B:\\NOSUCH\\X.ZIP", "C:\\DATA\\*.*"}), 1);
  EXPECT_NE(said.find("B:\\NOSUCH - path not found"), std::string::npos) << said;
}

TEST_F(ArchiverRun, AMissingHostToolNamesItsDebianPackage) {
  write(drive('A') / "X.ZIP", "PK\x05\x06");
  const struct {
    Main main;
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {pkzip_main,
       {"A:\\X.ZIP", "C:\\*.*"},
       "PKZIP: the host program zip is missing: install the Debian package zip"},
      {pkunzip_main, {"A:\\X.ZIP"}, "install the Debian package unzip"},
      {lha_main,
       {"x", "A:\\X.LZH"},
       "LHA: the host program lhasa is missing: install the Debian package lhasa"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run(c.main, c.args, "/nonexistent"), 2);
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
  }
}

TEST_F(ArchiverRun, ArchivesOfTheWrongKindChangeNothing) {
  if (!have("unzip") || !have("lhasa")) GTEST_SKIP() << "unzip and lhasa are not installed";
  write(drive('A') / "NOTES.ZIP", "just text, no archive");
  write(drive('A') / "OLD.LZH", "PK\x03\x04 a zip file by its start");
  write(drive('D') / "OUT" / "KEEP.TXT", "keep");
  EXPECT_EQ(run(pkunzip_main, {"A:NOTES.ZIP", "-D", "D:\\OUT\\"}), 1);
  EXPECT_NE(said.find("A:\\NOTES.ZIP is not a ZIP archive"), std::string::npos) << said;
  EXPECT_EQ(run(lha_main, {"x", "A:\\OLD.LZH", "D:\\OUT\\"}), 1);
  EXPECT_NE(said.find("A:\\OLD.LZH is not an LZH archive"), std::string::npos) << said;
  EXPECT_EQ(run(pkunzip_main, {"A:\\NONE*.ZIP", "D:\\OUT\\"}), 1);
  EXPECT_NE(said.find("no archive matches A:\\NONE*.ZIP"), std::string::npos) << said;
  EXPECT_EQ(tree(drive('D') / "OUT"), (std::map<std::string, std::string>{{"KEEP.TXT", "keep"}}));
}

TEST_F(ArchiverRun, LhaUnpacksAnArchiveMadeByAnotherLhaArchiver) {
  if (!have("lhasa")) GTEST_SKIP() << "lhasa is not installed";
  fs::copy_file(fs::path(__FILE__).parent_path() / "fixtures" / "SAMPLE.LZH",
                drive('A') / "SAMPLE.LZH");
  ASSERT_EQ(run(lha_main, {"x", "A:\\SAMPLE.LZH", "C:\\UNLHA1\\"}), 0) << said;
  EXPECT_EQ(slurp(drive('C') / "UNLHA1" / "hello.txt"), "Hello from an LZH archive.\r\n");
  EXPECT_EQ(slurp(drive('C') / "UNLHA1" / "docs" / "notes.txt").size(), 640u);
  ASSERT_EQ(run(lha_main, {"e", "A:SAMPLE", "C:\\FLAT\\"}), 0) << said;
  EXPECT_TRUE(fs::exists(drive('C') / "FLAT" / "notes.txt"));
}

TEST_F(ArchiverRun, AFullTargetDriveIsReportedAndLeavesNoArchive) {
  if (!have("zip")) GTEST_SKIP() << "zip is not installed";
  std::string noise(1 << 20, '\0');
  for (std::size_t i = 0; i < noise.size(); ++i)
    noise[i] = static_cast<char>((i * 2654435761u) >> 13);
  write(drive('C') / "BIG" / "NOISE.BIN", noise);
  // The drive is full when no file there may grow past 64 KB (the limit holds for the
  // archiver this run starts).
  rlimit old{};
  ::getrlimit(RLIMIT_FSIZE, &old);
  const auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = 64 * 1024;
  ::setrlimit(RLIMIT_FSIZE, &small);
  const int status = run(pkzip_main, {"B:\\FULL.ZIP", "-e0", "C:\\BIG\\*.*"});
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(status, 1);
  EXPECT_NE(said.find("could not write B:\\FULL.ZIP - the target drive may be full"),
            std::string::npos)
      << said;
  EXPECT_FALSE(fs::exists(drive('B') / "FULL.ZIP"));
  EXPECT_EQ(tree(drive('B')).size(), 0u);
}

TEST_F(ArchiverRun, TheToolsTextShowsDosPathsOnly) {
  if (!have("zip") || !have("unzip") || !have("lhasa"))
    GTEST_SKIP() << "zip, unzip and lhasa are not installed";
  make_tree();
  const std::string host = tmp.path().string();
  ASSERT_EQ(run(pkzip_main, {"A:\\DATA.ZIP", "-r", "-P", "C:\\DATA\\*.*"}), 0) << said;
  EXPECT_NE(said.find("adding: C:\\DATA\\README.TXT"), std::string::npos) << said;
  EXPECT_EQ(said.find(host), std::string::npos) << said;

  ASSERT_EQ(run(pkunzip_main, {"A:\\DATA.ZIP", "-D", "D:\\OUT\\"}), 0) << said;
  EXPECT_NE(said.find("Archive:  A:\\DATA.ZIP"), std::string::npos) << said;
  EXPECT_NE(said.find("D:\\OUT\\DATA\\SUB\\DEEP\\BIN.DAT"), std::string::npos) << said;
  EXPECT_EQ(said.find(host), std::string::npos) << said;

  // unzip's own complaint about a broken archive names it twice, with endings it tried.
  write(drive('A') / "BROKEN.ZIP", std::string("PK\x03\x04", 4) + "broken");
  EXPECT_EQ(run(pkunzip_main, {"A:\\BROKEN.ZIP", "D:\\OUT\\"}), 1);
  EXPECT_NE(said.find("A:\\BROKEN.ZIP.ZIP"), std::string::npos) << said;
  EXPECT_EQ(said.find(host), std::string::npos) << said;

  fs::copy_file(fs::path(__FILE__).parent_path() / "fixtures" / "SAMPLE.LZH",
                drive('A') / "SAMPLE.LZH");
  ASSERT_EQ(run(lha_main, {"x", "A:\\SAMPLE.LZH", "C:\\UNLHA1\\"}), 0) << said;
  EXPECT_NE(said.find("C:\\UNLHA1\\DOCS\\NOTES.TXT\t- Melted"), std::string::npos) << said;
  EXPECT_EQ(said.find("Melting"), std::string::npos) << said;  // only a line's last state
  EXPECT_EQ(said.find(host), std::string::npos) << said;
}

// Nothing an archive holds leads out of the target: a link it makes is refused and named,
// and neither a later entry nor the next archive of a restore writes through one.
TEST_F(ArchiverRun, NoArchiveWritesOutsideTheTargetDrive) {
  if (!have("unzip") || !have("lhasa")) GTEST_SKIP() << "unzip and lhasa are not installed";
  const fs::path outside = tmp.path() / "outside";
  fs::create_directories(outside);
  const std::string to_outside = outside.string();
  const ArchiveEntry link{"lnk", to_outside, 0120777};
  const ArchiveEntry through{"lnk/escaped.txt", "escaped", 0100644};
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> archives;  // A: name, bytes
    std::vector<std::string> args;
    std::map<std::string, std::string> target;  // C:\OUT afterwards
    std::vector<std::string> says;
  } cases[] = {
      {"a link and a file through it in one ZIP",
       {{"ONE.ZIP", zip_bytes({link, through})}},
       {"A:\\ONE.ZIP", "-D", "C:\\OUT\\"},
       {},
       {"C:\\OUT\\LNK is a link in the archive - not extracted"}},
      {"the link in one ZIP, the file in the next of a restore",
       {{"A1.ZIP", zip_bytes({link})}, {"A2.ZIP", zip_bytes({through})}},
       {"A:\\*.ZIP", "-D", "C:\\OUT\\"},
       {{"lnk", "<dir>"}, {"lnk/escaped.txt", "escaped"}},
       {"C:\\OUT\\LNK is a link in the archive"}},
      {"names leading out and absolute names stay below the target",
       {{"UP.ZIP", zip_bytes({{"../../up.txt", "up"}, {"/abs.txt", "abs"}})}},
       {"A:\\UP.ZIP", "-D", "C:\\OUT\\"},
       {{"abs.txt", "abs"}, {"up.txt", "up"}},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(drive('A'));
    fs::remove_all(drive('C'));
    fs::create_directories(drive('A'));
    fs::create_directories(drive('C'));
    for (const auto& [name, bytes] : c.archives) write(drive('A') / name, bytes);
    run(pkunzip_main, c.args);
    for (const std::string& say : c.says) EXPECT_NE(said.find(say), std::string::npos) << said;
    EXPECT_TRUE(fs::is_empty(outside)) << said;
    EXPECT_EQ(tree(drive('C') / "OUT"), c.target) << said;  // no staging folder left either
    EXPECT_EQ(tree(tmp.path() / "c").size(), c.target.size() + 1) << said;
  }

  // The same through LHA: a link in one archive, a file through it in the next.
  fs::remove_all(drive('C'));
  fs::create_directories(drive('C'));
  write(drive('A') / "L1.LZH", lzh_bytes({{"lnk", to_outside, 0120777}}));
  write(drive('A') / "L2.LZH",
        lzh_bytes({{"lnk/escaped.txt", "escaped"}, {"../../up.txt", "up"}, {"/abs.txt", "abs"}}));
  EXPECT_EQ(run(lha_main, {"x", "A:\\L*.LZH", "C:\\OUT\\"}), 1);
  EXPECT_NE(said.find("C:\\OUT\\LNK is a link in the archive"), std::string::npos) << said;
  EXPECT_TRUE(fs::is_empty(outside)) << said;
  EXPECT_EQ(
      tree(drive('C') / "OUT"),
      (std::map<std::string, std::string>{
          {"abs.txt", "abs"}, {"lnk", "<dir>"}, {"lnk/escaped.txt", "escaped"}, {"up.txt", "up"}}))
      << said;

  // A link the host put on the drive is not written through either.
  fs::remove_all(drive('C'));
  fs::create_directories(drive('C') / "OUT");

  fs::create_symlink(outside, drive('C') / "OUT" / "lnk");
  write(drive('A') / "A2.ZIP", zip_bytes({through}));
  EXPECT_EQ(run(pkunzip_main, {"A:\\A2.ZIP", "-D", "C:\\OUT\\"}), 1);
  EXPECT_NE(said.find("C:\\OUT\\LNK is a link on the drive"), std::string::npos) << said;
  EXPECT_EQ(run(lha_main, {"x", "A:\\L2.LZH", "C:\\OUT\\"}), 1);
  EXPECT_TRUE(fs::is_empty(outside)) << said;
}

// An existing file is replaced with -O, or when the user says so; nobody answering
// keeps it.
TEST_F(ArchiverRun, ExistingFilesAreReplacedOnlyWhenAskedFor) {
  if (!have("unzip")) GTEST_SKIP() << "unzip is not installed";
  write(drive('A') / "NEW.ZIP", zip_bytes({{"a.txt", "new a"}, {"b.txt", "new b"}}));
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string answers;  // given in turn; empty: nobody answers
    const char* a;
    const char* b;
    std::size_t questions;
  } cases[] = {
      {"-O", {"A:\\NEW.ZIP", "-O", "C:\\OUT"}, "", "new a", "new b", 0},
      {"yes, no", {"A:\\NEW.ZIP", "C:\\OUT"}, "YN", "new a", "old b", 2},
      {"all", {"A:\\NEW.ZIP", "C:\\OUT"}, "A", "new a", "new b", 1},
      {"skip all", {"A:\\NEW.ZIP", "C:\\OUT"}, "S", "old a", "old b", 1},
      {"nobody answers", {"A:\\NEW.ZIP", "C:\\OUT"}, "", "old a", "old b", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write(drive('C') / "OUT" / "a.txt", "old a");
    write(drive('C') / "OUT" / "b.txt", "old b");
    std::vector<std::string> asked;
    if (!c.answers.empty())
      ask = [&](std::string_view question, std::string_view answers) {
        EXPECT_EQ(answers, "YNAS");
        asked.emplace_back(question);
        return asked.size() <= c.answers.size() ? c.answers[asked.size() - 1] : '\0';
      };
    else
      ask = nullptr;
    run(pkunzip_main, c.args);
    EXPECT_EQ(slurp(drive('C') / "OUT" / "a.txt"), c.a) << said;
    EXPECT_EQ(slurp(drive('C') / "OUT" / "b.txt"), c.b) << said;
    EXPECT_EQ(asked.size(), c.questions);
    if (!asked.empty()) {
      EXPECT_EQ(asked[0].find("PKUNZIP: C:\\OUT\\A.TXT exists."), 0u);
    }
  }
  EXPECT_NE(said.find("C:\\OUT\\A.TXT exists and is kept"), std::string::npos) << said;
}

// A target directory is one with or without its closing backslash.
TEST_F(ArchiverRun, ATargetWithoutItsBackslashIsTheTarget) {
  if (!have("unzip") || !have("lhasa")) GTEST_SKIP() << "unzip and lhasa are not installed";
  write(drive('A') / "X.ZIP", zip_bytes({{"docs/x.txt", "x"}}));
  write(drive('A') / "X.LZH", lzh_bytes({{"y.txt", "y"}}));
  fs::create_directories(drive('C') / "THERE");
  ASSERT_EQ(run(pkunzip_main, {"A:\\X.ZIP", "-D", "C:\\OUT"}), 0) << said;
  EXPECT_NE(said.find("extracting A:\\X.ZIP to C:\\OUT"), std::string::npos) << said;
  EXPECT_EQ(slurp(drive('C') / "OUT" / "docs" / "x.txt"), "x");
  ASSERT_EQ(run(pkunzip_main, {"A:\\X.ZIP", "THERE"}), 0) << said;  // a directory there
  EXPECT_EQ(slurp(drive('C') / "THERE" / "x.txt"), "x");
  ASSERT_EQ(run(lha_main, {"x", "A:\\X.LZH", "C:\\UNLHA"}), 0) << said;
  EXPECT_EQ(slurp(drive('C') / "UNLHA" / "y.txt"), "y");
}

// What a tool shows reaches the terminal only as the PC's glyphs: a name's byte 0x9B is
// the PC's character, never the terminal's one-byte CSI, and an archive comment's ESC,
// OSC and BEL reach no terminal as controls.
TEST_F(ArchiverRun, ToolTextReachesTheTerminalAsGlyphs) {
  if (!have("unzip") || !have("lhasa")) GTEST_SKIP() << "unzip and lhasa are not installed";
  write(drive('A') / "ODD.ZIP", zip_bytes({{"a\x9b"
                                            "b.txt",
                                            "odd"}},
                                          "comment \x1b[2J\x1b]0;title\x07 \x9b"
                                          "31m end"));
  write(drive('A') / "ODD.LZH", lzh_bytes({{"c\x9b\x1b[2Jd.txt", "odd"}}));
  auto pc = Pc::headless(tmp.path() / "pc");
  pc->present();
  pc->terminal().clear();
  const Say to_screen = [&](std::string_view line) {
    said += std::string(line) + "\n";
    show_console_line(pc->screen(), line);
    pc->present();
  };
  said.clear();
  pkunzip_main(*dos, {"A:\\ODD.ZIP", "C:\\OUT\\"}, to_screen, run_tool, host_path());
  lha_main(*dos, {"e", "A:\\ODD.LZH", "C:\\OUT\\"}, to_screen, run_tool, host_path());
  EXPECT_NE(said.find("comment"), std::string::npos) << said;
  EXPECT_NE(said.find("\x9b"), std::string::npos) << said;
  const std::string& bytes = pc->terminal().bytes();
  for (const char* control : {"\x1b[2J", "\x1b]", "\x07", "\xc2\x9b",
                              "\x9b"
                              "31m"})
    EXPECT_EQ(bytes.find(control), std::string::npos) << control << "\n" << said;
}

// A run killed at any step of moving files in leaves every file whole, the old or the new
// one; the staging folder it leaves is removed by the next run into that directory.
TEST_F(ArchiverRun, ARunKilledWhileMovingInLeavesWholeFiles) {
  if (!have("unzip")) GTEST_SKIP() << "unzip is not installed";
  constexpr int kFiles = 4;
  std::vector<ArchiveEntry> entries;
  const auto old_text = [](int i) { return "old " + std::to_string(i); };
  const auto new_text = [](int i) { return "new " + std::to_string(i) + std::string(5000, 'n'); };
  for (int i = 0; i < kFiles; ++i)
    entries.push_back({"f" + std::to_string(i) + ".txt", new_text(i)});
  write(drive('A') / "NEW.ZIP", zip_bytes(entries));
  const fs::path out = drive('C') / "OUT";
  const auto left_behind = [&] {
    int n = 0;
    for (const auto& e : fs::directory_iterator(out))
      n += e.path().filename().string().rfind(".kpunpack-", 0) == 0;
    return n;
  };
  for (int kill_at = 0; kill_at < kFiles; ++kill_at) {
    SCOPED_TRACE(kill_at);
    for (int i = 0; i < kFiles; ++i) write(out / ("f" + std::to_string(i) + ".txt"), old_text(i));
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int asked = 0;
      ask = [&](std::string_view, std::string_view) {
        if (asked++ == kill_at) ::raise(SIGKILL);
        return 'Y';
      };
      run(pkunzip_main, {"A:\\NEW.ZIP", "C:\\OUT"});
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    for (int i = 0; i < kFiles; ++i)
      EXPECT_EQ(slurp(out / ("f" + std::to_string(i) + ".txt")),
                i < kill_at ? new_text(i) : old_text(i))
          << i;
    EXPECT_EQ(left_behind(), 1);
  }
  ASSERT_EQ(run(pkunzip_main, {"A:\\NEW.ZIP", "-O", "C:\\OUT"}), 0) << said;
  for (int i = 0; i < kFiles; ++i)
    EXPECT_EQ(slurp(out / ("f" + std::to_string(i) + ".txt")), new_text(i));
  EXPECT_EQ(left_behind(), 0);
}

// Enters a mount namespace of this process's own (through a user namespace when not
// root): false when the host allows neither.
bool own_mount_namespace() {
  if (::unshare(CLONE_NEWNS) != 0) {
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    std::ofstream("/proc/self/setgroups") << "deny";
    std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
    std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
  }
  return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// A drive whose folder is on a read-only file system is named as read-only, before
// anything on it is wiped, and an unpacking into it says so as well.
TEST_F(ArchiverRun, AReadOnlyDriveIsNamedAsSuch) {
  if (!have("zip") || !have("unzip")) GTEST_SKIP() << "zip and unzip are not installed";
  make_tree();
  write(drive('B') / "KEEP.TXT", "keep");
  write(drive('A') / "X.ZIP", zip_bytes({{"x.txt", "x"}}));
  const fs::path said_file = tmp.path() / "said.txt";
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const std::string b = drive('B').string();
    if (!own_mount_namespace() || ::mount(b.c_str(), b.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        ::mount(nullptr, b.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
      ::_exit(77);
    std::string all;
    int failed = 0;
    for (const auto& [main, args] : std::vector<std::pair<Main, std::vector<std::string>>>{
             {pkzip_main, {"B:\\KPBACKUP.ZIP", "-r", "-&w", "C:\\DATA\\*.*"}},
             {pkzip_main, {"B:\\KPBACKUP.ZIP", "-r", "C:\\DATA\\*.*"}},
             {pkunzip_main, {"A:\\X.ZIP", "B:\\"}}}) {
      failed += run(main, args) == 1;
      all += said;
    }
    std::ofstream(said_file, std::ios::binary) << all;
    ::_exit(failed);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace here";
  const std::string said_there = slurp(said_file);
  EXPECT_EQ(WEXITSTATUS(status), 3) << said_there;
  const std::string refused = "PKZIP: drive B: is read-only; B:\\KPBACKUP.ZIP is not written\n";
  EXPECT_EQ(said_there.find(refused + refused), 0u) << said_there;
  EXPECT_NE(said_there.find("PKUNZIP: cannot write to B:\\ (the drive is read-only)"),
            std::string::npos)
      << said_there;
  EXPECT_EQ(said_there.find("may be full"), std::string::npos) << said_there;
  EXPECT_EQ(tree(drive('B')), (std::map<std::string, std::string>{{"KEEP.TXT", "keep"}}));
}

// Ctrl+C stops a tool at work, with whatever it started; an unpacking the user stopped
// moves nothing in and goes on with no further archive.
TEST(ToolRunTest, AStopInterruptsTheToolAndWhatItStarted) {
  ToolRun run;
  run.argv = {"sh", "-c", "echo started; sleep 30; echo never"};
  std::string seen;
  run.output = [&](std::string_view text) { seen += text; };
  run.stop = [&] { return seen.find("started") != std::string::npos; };
  EXPECT_EQ(run_tool(run), 128 + SIGINT);
  EXPECT_EQ(seen, "started\n");
}

TEST_F(ArchiverRun, AnInterruptedUnpackingMovesNothingIn) {
  if (!have("unzip") || !have("lhasa")) GTEST_SKIP() << "unzip and lhasa are not installed";
  write(drive('A') / "A1.ZIP", zip_bytes({{"a.txt", "new"}}));
  write(drive('A') / "A2.ZIP", zip_bytes({{"b.txt", "new"}}));
  write(drive('A') / "A1.LZH", lzh_bytes({{"a.txt", "new"}}));
  write(drive('C') / "OUT" / "a.txt", "old");
  int runs = 0;
  // The tool has unpacked part of the archive when the user stops it.
  const ToolRunner stopped = [&](const ToolRun& run) {
    ++runs;
    write(run.cwd / "part.txt", "ne");
    return 128 + SIGINT;
  };
  const struct {
    Main main;
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {pkunzip_main,
       {"A:\\A*.ZIP", "-O", "C:\\OUT\\"},
       "PKUNZIP: interrupted; nothing of A:\\A1.ZIP is unpacked to C:\\OUT"},
      {lha_main,
       {"x", "A:\\A1.LZH", "C:\\OUT\\"},
       "LHA: interrupted; nothing of A:\\A1.LZH is unpacked to C:\\OUT"},
  };
  for (const auto& c : cases) {
    runs = 0;
    said.clear();
    EXPECT_EQ(
        c.main(*dos, c.args, [this](std::string_view line) { said += std::string(line) + "\n"; },
               stopped, host_path(), {}),
        1);
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(tree(drive('C') / "OUT"), (std::map<std::string, std::string>{{"a.txt", "old"}}));
  }
}

TEST(ToolText, HostTextInThePcsCharacterSet) {
  const struct {
    const char* host;
    const char* pc;
  } cases[] = {
      {"plain\ttext", "plain\ttext"},
      {"caf\xc3\xa9 \xe2\x94\x80", "caf\x82 \xc4"},  // UTF-8: the PC's codes
      {"a\xc2\x9b"
       "b",
       "a\x9b"
       "b"},  // a C1 control: the PC's 0x9B
      {"a\x9b"
       "b \x81",
       "a\x9b"
       "b \x81"},                                          // single bytes of a PC name
      {"\xe2\x82\xac and \xf0\x9f\x98\x80", "? and ?"},    // no PC character
      {"\xc0\xaf \xed\xa0\x80", "\xc0\xaf \xed\xa0\x80"},  // overlong, surrogate: bytes
      {"\x1b[31m\x07", "\x1b[31m\x07"},                    // shown as glyphs later
  };
  for (const auto& c : cases) EXPECT_EQ(tool_text_to_cp437(c.host), c.pc) << c.host;
  DriveFolders folders;
  folders.roots = {{"/m/caf\xc3\xa9", 'A'}};
  EXPECT_EQ(dos_view_of_tool_text("Archive:  /m/caf\xc3\xa9/caf\xc3\xa9.zip\n", folders, ""),
            "Archive:  A:\\CAF\x82.ZIP\n");
}

TEST(ConsoleLine, ControlBytesShowAsThePcShowsThem) {
  TempDir tmp;
  auto pc = Pc::headless(tmp.path() / "c");
  pc->present();
  pc->terminal().clear();
  pc->screen().locate(5, 1);
  show_console_line(pc->screen(),
                    "a\x1b[2J\x9b"
                    "1m\x07\tb");
  pc->present();
  const std::string want =
      "a\x1b[2J\x9b"
      "1m\x07";
  for (std::size_t i = 0; i < want.size(); ++i)
    EXPECT_EQ(pc->screen().char_at(5, static_cast<int>(i) + 1), static_cast<unsigned char>(want[i]))
        << i;
  EXPECT_EQ(pc->screen().char_at(5, 17), 'b');  // the TAB went to column 17
  EXPECT_EQ(pc->screen().cursor_row(), 6);
  const std::string& bytes = pc->terminal().bytes();
  EXPECT_EQ(bytes.find("\x1b[2J"), std::string::npos);
  EXPECT_EQ(bytes.find("\xc2\x9b"), std::string::npos);
  EXPECT_EQ(bytes.find('\x07'), std::string::npos);
  EXPECT_NE(bytes.find("\xe2\x86\x90[2J\xc2\xa2"
                       "1m\xe2\x80\xa2"),
            std::string::npos);
}

TEST(ToolText, HostPathsBecomeDosPaths) {
  DriveFolders folders;
  folders.roots = {{"/m/drive_a/sub", 'B'}, {"/m/drive_a", 'A'}, {"/m/drive_c", 'C'}};
  const struct {
    const char* text;
    const char* base;
    const char* shown;
  } cases[] = {
      {"Archive:  /m/drive_a/TEST.ZIP\n", "C:\\OUT", "Archive:  A:\\TEST.ZIP\n"},
      {"  inflating: docs/a.txt   \n", "C:\\OUT", "  inflating: C:\\OUT\\DOCS\\A.TXT   \n"},
      {"  adding: DATA/Long name.text (stored 0%)\n", "C:\\",
       "  adding: C:\\DATA\\LONG NAME.TEXT (stored 0%)\n"},
      {"replace a.txt? [y]es", "C:\\OUT", "replace C:\\OUT\\A.TXT? [y]es"},
      {"in /m/drive_a/sub/X.ZIP or /m/drive_a, period.\n", "", "in B:\\X.ZIP or A:\\, period.\n"},
      {"cannot open /m/drive_ab/X and /usr/lib/x.so\n", "",
       "cannot open (host file) and (host file)\n"},
      {"  creating: /m/drive_c/NEW/\r\n", "D:\\", "  creating: C:\\NEW\\\r\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(dos_view_of_tool_text(c.text, folders, c.base), c.shown) << c.text;
}

TEST(ToolText, AQuestionIsShownAndTheToolsLastLineIsEnded) {
  std::string got;
  ToolRun run;
  run.argv = {"sh", "-c", "printf 'one\\nOverWrite ?(Yes/[No]) '; sleep 0.3; printf 'n'"};
  std::vector<std::string> pieces;
  run.output = [&](std::string_view text) { pieces.emplace_back(text); };
  EXPECT_EQ(run_tool(run), 0);
  // The open question comes while the tool waits, and a line end follows its last text,
  // so nothing of it is left in front of what the screen writes next.
  ASSERT_GE(pieces.size(), 3u);
  EXPECT_EQ(pieces[0], "one\n");
  EXPECT_EQ(pieces[1], "OverWrite ?(Yes/[No]) ");
  EXPECT_EQ(pieces.back(), "n\n");
}

}  // namespace
}  // namespace kp::test
