// The DOS services on host folders: path resolution, files in their modes, search,
// directories, errors, the clock and running the command interpreter.
#include "platform/dos/host_dos.h"

#include <gtest/gtest.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <stdio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include "platform/core/dos_path.h"
#include "platform/dos/dos_environment.h"
#include "test_support.h"

namespace kp {
namespace {
using test::error_of;
using test::slurp;

namespace fs = std::filesystem;

void spit(const fs::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The host's clock, or as far ahead of it as the test has waited on it: the short-name
// listings compare the folders' times (the host's) with it, so a folder "settles" at
// once. Back at the host's time, a listing read just after a change is as fresh as it
// really is.
class HostClockAhead final : public Clock {
 public:
  std::chrono::system_clock::time_point now() const override {
    return std::chrono::system_clock::now() + ahead_;
  }
  std::int64_t monotonic_ms() const override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch() + ahead_)
        .count();
  }
  void sleep_ms(std::int64_t ms) override {
    if (ms > 0) ahead_ += std::chrono::milliseconds(ms);
  }
  void back_to_host_time() { ahead_ = {}; }

 private:
  std::chrono::milliseconds ahead_{0};
};

class HostDosTest : public ::testing::Test {
 protected:
  HostDosTest() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    base = fs::path(::testing::TempDir()) /
           ("host_dos_" + std::to_string(::getpid()) + "_" + info->name());
    fs::remove_all(base);
    root = base / "drive_c";
    fs::create_directories(root);
    dos = make_test_dos(root, clock);
    static_cast<HostDos&>(*dos).set_listing_clock(host_clock);
  }
  ~HostDosTest() override {
    std::error_code ec;
    fs::permissions(root, fs::perms::all, ec);
    fs::remove_all(base, ec);
  }

  std::vector<std::string> names(std::string_view pattern, std::uint8_t mask) {
    std::vector<std::string> out;
    for (auto e = dos->find_first(pattern, mask); e; e = dos->find_next()) out.push_back(e->name);
    return out;
  }

  fs::path base;
  fs::path root;
  FakeClock clock;
  HostClockAhead host_clock;
  std::unique_ptr<Dos> dos;
};

// --- paths ---

TEST_F(HostDosTest, SubdirectoriesAreTheDirectoriesTheSearchFinds) {
  fs::create_directories(root / "SUB" / "Long Directory Name");
  fs::create_directories(root / "SUB" / ".hidden");
  fs::create_directories(root / "SUB" / "PLAIN" / "DEEPER");
  fs::create_directories(base / "outside");
  spit(root / "SUB" / "FILE.TXT", "x");
  spit(root / "SUB" / "DIRLIKE", "x");  // a file without an extension
  fs::create_directory_symlink(base / "outside", root / "SUB" / "LINK");
  const auto dir_names = [](const std::vector<DirEntry>& entries) {
    std::vector<std::string> out;
    for (const DirEntry& e : entries) out.push_back(e.name + "/" + std::to_string(e.attr));
    return out;
  };
  for (const char* dir : {"C:\\SUB", "C:\\SUB\\", "C:", "C:\\", "C:\\SUB\\PLAIN"}) {
    const auto fast = dos->subdirectories(dir);
    EXPECT_EQ(dir_names(fast), dir_names(dos->Dos::subdirectories(dir))) << dir;
  }
  EXPECT_EQ(dir_names(dos->subdirectories("C:\\SUB")),
            (std::vector<std::string>{"HIDDEN~1/18", "LONGDI~1/16", "PLAIN/16"}));
  EXPECT_EQ(error_of([&] { dos->subdirectories("C:\\NOWHERE"); }), ErrorCode::PathNotFound);
}

TEST_F(HostDosTest, NamesMatchHostNamesWithoutRegardToCase) {
  fs::create_directories(root / "KivoPane");
  spit(root / "KivoPane" / "kp.cfg", "x");
  struct Case {
    const char* dos_path;
    fs::path host;
  };
  const Case cases[] = {
      {"C:\\KIVOPANE\\KP.CFG", root / "KivoPane" / "kp.cfg"},
      {"c:\\kivopane\\kp.cfg", root / "KivoPane" / "kp.cfg"},
      {"C:/KivoPane/Kp.Cfg", root / "KivoPane" / "kp.cfg"},
      {"\\KIVOPANE\\NEW.DAT", root / "KivoPane" / "NEW.DAT"},
      {"kivopane\\new.dat", root / "KivoPane" / "NEW.DAT"},
      {"C:\\KIVOPANE\\..\\KIVOPANE\\.\\KP.CFG", root / "KivoPane" / "kp.cfg"},
      {"C:\\..\\..\\KIVOPANE\\KP.CFG", root / "KivoPane" / "kp.cfg"},
      {"C:\\KIVOPANE\\KP.CFG   ", root / "KivoPane" / "kp.cfg"},
      {"C:\\KIVOPANE\\KP  .CFG", root / "KivoPane" / "kp.cfg"},
  };
  EXPECT_EQ(dos->host_path("C:\\"), fs::canonical(root));
  for (const auto& c : cases)
    EXPECT_EQ(dos->host_path(c.dos_path), fs::canonical(root) / c.host.lexically_relative(root))
        << c.dos_path;
}

TEST_F(HostDosTest, RefusedPathsGiveTheirErrorNumbers) {
  fs::create_directories(root / "SUB");
  spit(root / "FILE.TXT", "x");
  struct Case {
    const char* dos_path;
    ErrorCode code;
  };
  const Case cases[] = {
      {"C:\\NAME+.TXT", ErrorCode::BadFileName},
      {"C:\\A<B", ErrorCode::BadFileName},
      {"C:\\LONGFILENAME.TXT", ErrorCode::BadFileName},
      {"C:\\FILE.TEXT", ErrorCode::BadFileName},
      {"C:\\A.B.C", ErrorCode::BadFileName},
      {"C:\\*.TXT", ErrorCode::BadFileName},
      {"C:\\SUB\\A\tB", ErrorCode::BadFileName},
      {"C:\\\xC4.TXT", ErrorCode::BadFileName},
      {"C:\\...", ErrorCode::BadFileName},
      {"", ErrorCode::BadFileName},
      {"Q:\\X.TXT", ErrorCode::DeviceUnavailable},
      {"C:\\NODIR\\X.TXT", ErrorCode::PathNotFound},
      {"C:\\FILE.TXT\\X.TXT", ErrorCode::PathNotFound},
  };
  for (const auto& c : cases)
    EXPECT_EQ(error_of([&] { dos->host_path(c.dos_path); }), c.code) << c.dos_path;
}

TEST_F(HostDosTest, AbsoluteHostPathsStayInsideTheDrive) {
  // "/etc/passwd" is a DOS path from the root of the current drive, not a host path.
  fs::create_directories(root / "ETC");
  EXPECT_EQ(dos->host_path("/etc/passwd"), fs::canonical(root) / "ETC" / "PASSWD");
  EXPECT_FALSE(dos->exists("/etc/passwd"));
  EXPECT_EQ(error_of([&] { dos->open("/etc/passwd", OpenMode::Input); }), ErrorCode::FileNotFound);
  EXPECT_EQ(error_of([&] { dos->open("C:\\..\\..\\etc\\passwd", OpenMode::Input); }),
            ErrorCode::FileNotFound);
}

// No symbolic link below the drive's folder is followed, wherever it leads: a link that
// stays inside could be swapped for one that leaves between a check and a use.
TEST_F(HostDosTest, LinksAreNeverFollowed) {
  fs::create_directories(base / "outside");
  spit(base / "outside" / "secret.txt", "secret");
  fs::create_directories(root / "IN");
  spit(root / "IN" / "OK.TXT", "ok");
  fs::create_directory_symlink(base / "outside", root / "OUT");
  fs::create_symlink(base / "outside" / "secret.txt", root / "SECRET.TXT");
  fs::create_directory_symlink(root / "IN", root / "ALIAS");

  EXPECT_EQ(error_of([&] { dos->open("C:\\SECRET.TXT", OpenMode::Input); }),
            ErrorCode::PermissionDenied);
  EXPECT_EQ(error_of([&] { dos->open("C:\\SECRET.TXT", OpenMode::Output); }),
            ErrorCode::PermissionDenied);
  EXPECT_EQ(error_of([&] { dos->open("C:\\OUT\\SECRET.TXT", OpenMode::Input); }),
            ErrorCode::PermissionDenied);
  EXPECT_EQ(error_of([&] { dos->chdir("C:\\OUT"); }), ErrorCode::PermissionDenied);
  EXPECT_EQ(slurp(base / "outside" / "secret.txt"), "secret");
  // Not listed either, nor a link inside the drive; none is deleted, renamed or removed.
  EXPECT_EQ(names("C:\\*.*", kAttrDirectory), (std::vector<std::string>{"IN"}));
  EXPECT_EQ(error_of([&] { dos->open("C:\\ALIAS\\OK.TXT", OpenMode::Input); }),
            ErrorCode::PermissionDenied);
  EXPECT_EQ(error_of([&] { dos->kill("C:\\SECRET.TXT"); }), ErrorCode::PermissionDenied);
  EXPECT_EQ(error_of([&] { dos->kill("C:\\OUT\\*.*"); }), ErrorCode::PermissionDenied);
  EXPECT_EQ(error_of([&] { dos->rmdir("C:\\ALIAS"); }), ErrorCode::PermissionDenied);
  EXPECT_EQ(error_of([&] { dos->mkdir("C:\\OUT\\NEW"); }), ErrorCode::PermissionDenied);
  EXPECT_EQ(error_of([&] { dos->copy("C:\\IN\\OK.TXT", "C:\\OUT\\OK.TXT"); }),
            ErrorCode::PermissionDenied);
  EXPECT_EQ(error_of([&] { dos->find_first("C:\\OUT\\*.*", 0); }), ErrorCode::PermissionDenied);
  EXPECT_TRUE(fs::exists(base / "outside" / "secret.txt"));
  EXPECT_FALSE(fs::exists(base / "outside" / "OK.TXT"));
  // Nor when a descriptor is asked for, to start a program or enter a directory.
  auto& hd = static_cast<HostDos&>(*dos);
  EXPECT_EQ(error_of([&] { hd.open_host_fd("C:\\OUT"); }), ErrorCode::PermissionDenied);
  EXPECT_EQ(error_of([&] { hd.open_host_fd("C:\\SECRET.TXT"); }), ErrorCode::PermissionDenied);
  const int fd = hd.open_host_fd("C:\\IN\\OK.TXT");
  char got[3] = {};
  EXPECT_EQ(::read(fd, got, 2), 2);
  EXPECT_STREQ(got, "ok");
  ::close(fd);
}

// Another host process swaps a directory of the drive and a link out of it as fast as it
// can while the machine reads, creates, deletes, renames, searches and changes directory
// through it: nothing outside the drive is ever read, made, deleted or listed.
TEST_F(HostDosTest, ContainmentHoldsWhileADirectoryIsSwappedForALink) {
  const fs::path outside = base / "outside";
  fs::create_directories(outside);
  fs::create_directories(root / "SUB");
  spit(root / "SUB" / "FILE.TXT", "inside");
  spit(outside / "FILE.TXT", "secret");
  for (int i = 0; i < 200; ++i) spit(outside / ("V" + std::to_string(i) + ".TXT"), "victim");
  fs::create_directory_symlink(outside, root / "SWAP");

  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    while (!stop)
      ::renameat2(AT_FDCWD, (root / "SUB").c_str(), AT_FDCWD, (root / "SWAP").c_str(),
                  RENAME_EXCHANGE);
  });
  int leaks = 0, reads = 0;
  for (int i = 0; i < 3000; ++i) {
    try {
      switch (i % 6) {
        case 0: {
          auto f = dos->open("C:\\SUB\\FILE.TXT", OpenMode::Input);
          ++reads;
          if (f->read_line() == "secret") ++leaks;
          break;
        }
        case 1:
          dos->open("C:\\SUB\\NEW.TXT", OpenMode::Output)->write("x");
          break;
        case 2:
          dos->kill("C:\\SUB\\NEW.TXT");
          dos->kill("C:\\SUB\\V" + std::to_string(i % 200) + ".TXT");
          break;
        case 3:
          dos->kill("C:\\SUB\\V*.TXT");
          dos->rename("C:\\SUB\\NEW.TXT", "C:\\SUB\\NEW.TMP");
          dos->kill("C:\\SUB\\NEW.TMP");
          break;
        case 4:
          for (auto e = dos->find_first("C:\\SUB\\*.*", 0); e; e = dos->find_next())
            if (e->name[0] == 'V') ++leaks;
          break;
        case 5:
          dos->mkdir("C:\\SUB\\D");
          dos->rmdir("C:\\SUB\\D");
          break;
      }
    } catch (const DosError&) {
      // Refused while the link stood there: what a race may give, never a leak.
    }
  }
  stop = true;
  swapper.join();
  int outside_files = 0;
  for (const auto& e : fs::directory_iterator(outside)) outside_files += e.path().filename() != "D";
  EXPECT_EQ(leaks, 0);
  EXPECT_GT(reads, 0);
  EXPECT_EQ(outside_files, 201);  // the 200 victims and FILE.TXT, nothing made or deleted
  EXPECT_FALSE(fs::exists(outside / "NEW.TXT"));
  EXPECT_FALSE(fs::exists(outside / "D"));
  EXPECT_EQ(slurp(outside / "FILE.TXT"), "secret");
}

// The current directory read back from the kernel memory (which any process of the
// machine can write) is taken as a typed path: it never leads above the drive's root.
TEST_F(HostDosTest, CurrentDirectoryFromKernelMemoryIsNormalised) {
  fs::create_directories(root / "SUB");
  spit(base / "PARENT.TXT", "outside");
  HostDos hd(MachineSettings::defaults(base), KernelMemory::in_process(), clock,
             default_dos_environment());
  struct Case {
    const char* raw;
    const char* dir;
  };
  const Case cases[] = {{"\\..\\..", "\\"},      {"\\SUB\\..\\..\\SUB", "\\SUB"},
                        {"\\sub\\.", "\\SUB"},   {"\\A/B", "\\"},
                        {"\\TOOLONGNAME", "\\"}, {"\\SUB\\\\..\\", "\\"}};
  char* dir_c = hd.kernel().current_dir['C' - 'A'];
  for (const auto& c : cases) {
    std::memset(dir_c, 0, sizeof hd.kernel().current_dir[0]);
    std::memcpy(dir_c, c.raw, std::strlen(c.raw));
    EXPECT_EQ(hd.current_dir('C'), c.dir) << c.raw;
  }
  MachineSettings settings = MachineSettings::defaults(base);
  settings.drives = {{'C', root.string()}};
  HostDos on_drive(settings, KernelMemory::in_process(), clock, default_dos_environment());
  std::memcpy(on_drive.kernel().current_dir['C' - 'A'], "\\..\\..\0", 7);
  EXPECT_FALSE(on_drive.find_first("PARENT.TXT", 0));
  on_drive.open("NEW.TXT", OpenMode::Output)->write("x");
  EXPECT_TRUE(fs::exists(root / "NEW.TXT"));
  EXPECT_FALSE(fs::exists(base / "NEW.TXT"));
}

// PRN and LPT1 reach the machine's printer destination, the other ports theirs from
// machine.ini, from any directory and with any extension; no file of such a name is made.
TEST_F(HostDosTest, DevicesReachTheirDestinations) {
  fs::create_directories(root / "SUB");
  spit(root / "A.TXT", "alpha");
  MachineSettings settings = MachineSettings::defaults(base);
  settings.drives = {{'C', root.string()}};
  settings.printer = {PrinterDestination::Kind::File, "printer.txt"};
  settings.device_destinations["COM1"] = {PrinterDestination::Kind::File, "com1.txt"};
  HostDos hd(settings, KernelMemory::in_process(), clock, default_dos_environment());
  hd.copy("C:\\A.TXT", "PRN");
  hd.copy("C:\\A.TXT", "C:\\SUB\\lpt1.txt");
  hd.open("AUX", OpenMode::Output)->write("aux");
  hd.copy("C:\\A.TXT", "COM1");
  EXPECT_EQ(slurp(base / "printer.txt"), "alphaalpha");
  EXPECT_EQ(slurp(base / "com1.txt"), "auxalpha");
  hd.open("C:\\SUB\\NUL.DAT", OpenMode::Output)->write("gone");
  EXPECT_TRUE(hd.open("NUL", OpenMode::Input)->eof());
  hd.copy("NUL", "C:\\EMPTY.TXT");
  EXPECT_EQ(slurp(root / "EMPTY.TXT"), "");
  try {
    hd.open("LPT2", OpenMode::Output);
    ADD_FAILURE() << "LPT2 has no destination";
  } catch (const DosDeviceError& e) {
    EXPECT_EQ(e.text(), "Write fault error writing device LPT2");
    EXPECT_EQ(e.code(), ErrorCode::DeviceFault);
  }
  EXPECT_EQ(error_of([&] { hd.mkdir("CON"); }), ErrorCode::PathFileAccessError);
  EXPECT_EQ(error_of([&] { hd.kill("C:\\SUB\\PRN"); }), ErrorCode::PermissionDenied);
  EXPECT_EQ(error_of([&] { hd.rename("C:\\A.TXT", "COM2"); }), ErrorCode::PermissionDenied);
  EXPECT_EQ(error_of([&] { hd.open("C:\\NUL\\X.TXT", OpenMode::Output); }),
            ErrorCode::PathNotFound);
  EXPECT_TRUE(hd.exists("C:\\SUB\\NUL"));
  EXPECT_FALSE(hd.exists("C:\\NODIR\\NUL"));
  std::vector<std::string> host_names;
  for (const auto& e : fs::recursive_directory_iterator(root))
    host_names.push_back(e.path().lexically_relative(root).string());
  std::sort(host_names.begin(), host_names.end());
  EXPECT_EQ(host_names, (std::vector<std::string>{"A.TXT", "EMPTY.TXT", "SUB"}));
}

// A listing is kept per process, but a change another process makes is seen by the very
// next look-up, even one within the same timestamp tick as the change.
// A listing is kept per process and, for a large folder, in the machine directory for
// the next program; a change another process makes is seen by the very next look-up,
// even one within the same timestamp tick as the change, and a stored listing that is
// damaged or a link is not used.
TEST_F(HostDosTest, KeptListingsSeeOtherProcessesChangesAtOnce) {
  fs::create_directories(root / "BIG");
  for (int i = 1; i <= 600; ++i)
    spit(root / "BIG" / ("report_" + std::to_string(1000 + i) + ".text"), "old");
  MachineSettings settings = MachineSettings::defaults(base);
  settings.drives = {{'C', root.string()}};
  HostDos hd(settings, KernelMemory::in_process(), clock, default_dos_environment());
  hd.set_listing_clock(host_clock);
  const auto first_line = [&](const char* path) {
    return hd.open(path, OpenMode::Input)->read_line();
  };
  // Only a listing read well after the folder's last change is kept and used again.
  host_clock.sleep_ms(3000);
  EXPECT_EQ(first_line("C:\\BIG\\REPORT~1.TEX"), "old");
  struct stat dir_st {};
  ASSERT_EQ(::stat((root / "BIG").c_str(), &dir_st), 0);
  const fs::path stored =
      base / "names" / (std::to_string(dir_st.st_dev) + "-" + std::to_string(dir_st.st_ino));
  ASSERT_TRUE(fs::is_regular_file(stored));
  forget_kept_listings();
  EXPECT_EQ(first_line("C:\\BIG\\REPO~600.TEX"), "old");  // from the stored listing

  // Damaged: a name that is not one name of the folder. A link: not followed.
  std::string bytes = slurp(stored);
  const std::size_t header = bytes.find("report_1001.text");
  ASSERT_NE(header, std::string::npos);
  spit(stored, bytes.substr(0, header) + std::string("../SECRET.TXT\0REPORT~1.TEX\0", 27));
  spit(root / "SECRET.TXT", "secret");
  forget_kept_listings();
  EXPECT_EQ(first_line("C:\\BIG\\REPORT~1.TEX"), "old");
  fs::remove(stored);
  fs::create_symlink(root / "SECRET.TXT", stored);
  forget_kept_listings();
  EXPECT_EQ(first_line("C:\\BIG\\REPORT~1.TEX"), "old");
  fs::remove(stored);

  // A name that sorts first takes number 1 from now on.
  host_clock.back_to_host_time();
  spit(root / "BIG" / "report_0000.text", "new");
  EXPECT_EQ(first_line("C:\\BIG\\REPORT~1.TEX"), "new");
  EXPECT_EQ(hd.find_first("C:\\BIG\\REPO~601.TEX", 0)->name, "REPO~601.TEX");
  fs::remove(root / "BIG" / "report_0000.text");
  fs::remove(root / "BIG" / "report_1001.text");
  EXPECT_EQ(first_line("C:\\BIG\\REPORT~1.TEX"), "old");
  EXPECT_FALSE(hd.exists("C:\\BIG\\REPO~600.TEX"));
}

// On the host's own disk and memory file systems a listing is used again from a moment
// (20 ms) after the folder's last change; elsewhere two seconds must pass.
TEST_F(HostDosTest, AListingReadSoonAfterAChangeIsKeptOnTheHostsOwnDisks) {
  fs::create_directories(root / "BIG");
  for (int i = 1; i <= 600; ++i) spit(root / "BIG" / ("report_" + std::to_string(i) + ".text"), "");
  struct statfs sfs {};
  ASSERT_EQ(::statfs((root / "BIG").c_str(), &sfs), 0);
  struct stat dir_st {};
  ASSERT_EQ(::stat((root / "BIG").c_str(), &dir_st), 0);
  const bool fine = (sfs.f_type == EXT4_SUPER_MAGIC || sfs.f_type == TMPFS_MAGIC ||
                     sfs.f_type == XFS_SUPER_MAGIC || sfs.f_type == BTRFS_SUPER_MAGIC ||
                     sfs.f_type == F2FS_SUPER_MAGIC) &&
                    dir_st.st_mtim.tv_nsec != 0 && dir_st.st_ctim.tv_nsec != 0;
  MachineSettings settings = MachineSettings::defaults(base);
  settings.drives = {{'C', root.string()}};
  HostDos hd(settings, KernelMemory::in_process(), clock, default_dos_environment());
  const fs::path stored =
      base / "names" / (std::to_string(dir_st.st_dev) + "-" + std::to_string(dir_st.st_ino));
  hd.set_listing_clock(host_clock);
  // A moment after the change the listing is kept (the store shows it) where the disk
  // allows.
  host_clock.sleep_ms(100);
  EXPECT_TRUE(hd.exists("C:\\BIG\\REPORT~1.TEX"));
  EXPECT_EQ(fs::exists(stored), fine);
}

// A listing read before the folder's last change is well past on the host's clock is
// neither stored nor used again; read after it, it is: the clock the listings are given
// decides, not the time the test takes.
TEST_F(HostDosTest, AListingIsKeptOnlyOnceTheHostClockIsWellPastTheFoldersChange) {
  fs::create_directories(root / "BIG");
  for (int i = 1; i <= 600; ++i) spit(root / "BIG" / ("report_" + std::to_string(i) + ".text"), "");
  // The folder's times a minute ahead of the host's clock (as a change just now would be
  // to a clock that has not moved since).
  timespec times[2]{};
  ::clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec += 60;
  times[1] = times[0];
  ASSERT_EQ(::utimensat(AT_FDCWD, (root / "BIG").c_str(), times, 0), 0);
  struct stat dir_st {};
  ASSERT_EQ(::stat((root / "BIG").c_str(), &dir_st), 0);
  MachineSettings settings = MachineSettings::defaults(base);
  settings.drives = {{'C', root.string()}};
  HostDos hd(settings, KernelMemory::in_process(), clock, default_dos_environment());
  hd.set_listing_clock(host_clock);
  const fs::path stored =
      base / "names" / (std::to_string(dir_st.st_dev) + "-" + std::to_string(dir_st.st_ino));
  EXPECT_TRUE(hd.exists("C:\\BIG\\REPORT~1.TEX"));
  EXPECT_FALSE(fs::exists(stored));
  host_clock.sleep_ms(63'000);
  forget_kept_listings();
  EXPECT_TRUE(hd.exists("C:\\BIG\\REPORT~1.TEX"));
  EXPECT_TRUE(fs::exists(stored));
}

// A small folder's listing goes to the store only when a name was not found in it as it
// is, which every new program of the machine would otherwise read the folder again for;
// and only while the store's own folder is small.
TEST_F(HostDosTest, SmallFoldersAreStoredForNamesNotFoundAsTheyAre) {
  MachineSettings settings = MachineSettings::defaults(base);
  settings.drives = {{'C', root.string()}};
  HostDos hd(settings, KernelMemory::in_process(), clock, default_dos_environment());
  hd.set_listing_clock(host_clock);
  const auto stored = [&](const std::string& dir) {
    struct stat st {};
    if (::stat((root / dir).c_str(), &st) != 0) return false;
    return fs::exists(base / "names" /
                      (std::to_string(st.st_dev) + "-" + std::to_string(st.st_ino)));
  };
  for (const char* dir : {"LISTED", "PROBED", "LOWER", "LATER"}) {
    fs::create_directories(root / dir);
    spit(root / dir / "A.TXT", "a");
  }
  spit(root / "LOWER" / "kp.cfg", "lower");
  struct statfs sfs {};
  ASSERT_EQ(::statfs(root.c_str(), &sfs), 0);
  if (sfs.f_type != EXT4_SUPER_MAGIC && sfs.f_type != TMPFS_MAGIC)
    GTEST_SKIP() << "listings settle fast only on the host's own disks";
  host_clock.sleep_ms(100);  // the folders settle
  EXPECT_EQ(names("C:\\LISTED\\*.*", 0), (std::vector<std::string>{"A.TXT"}));
  EXPECT_FALSE(stored("LISTED"));
  EXPECT_FALSE(hd.exists("C:\\PROBED\\KP.HAK"));
  EXPECT_TRUE(stored("PROBED"));
  EXPECT_EQ(hd.open("C:\\LOWER\\KP.CFG", OpenMode::Input)->read_line(), "lower");
  EXPECT_TRUE(stored("LOWER"));

  // Another program finds the name made since, the stored listing notwithstanding.
  forget_kept_listings();
  spit(root / "PROBED" / "kp.hak", "");
  EXPECT_TRUE(hd.exists("C:\\PROBED\\KP.HAK"));

  // A store of many folders takes no more small ones.
  fs::create_directories(base / "names");
  struct stat store {};
  for (int i = 0; ::stat((base / "names").c_str(), &store) == 0 && store.st_size <= (64 << 10); ++i)
    for (int j = 0; j < 100; ++j)
      spit(base / "names" / ("filler-" + std::to_string(i * 100 + j)), "");
  EXPECT_FALSE(hd.exists("C:\\LATER\\KP.HAK"));
  EXPECT_FALSE(stored("LATER"));
}

// Listings in the machine's store, as a new program of the machine finds them: on a disk
// where a listing settles a moment after the folder's last change. The store's layout
// (a header of 72 bytes: its kind "KPNAMES2", the folder's stamp, the number of names at
// 64 and the size of their text at 68; then 20 bytes a name, two orders of the names'
// numbers of 4 bytes each, and the names' text) is written here only to damage it.
class StoredListingTest : public HostDosTest {
 protected:
  static constexpr int kReports = 600;

  void SetUp() override {
    fs::create_directories(root / "BIG");
    for (int i = 1; i <= kReports; ++i) {
      const std::string name = "report_" + std::to_string(1000 + i) + ".text";
      spit(root / "BIG" / name, name);
    }
    // Names that sort one way as host names in upper case and another as DOS names.
    for (int i = 1; i <= 40; ++i) {
      const std::string name = "+" + std::to_string(100 + i) + ".txt";
      spit(root / "BIG" / name, name);
    }
    for (const char* name : {"Readme.txt", "readme.txt", "kp.cfg", "zz.txt"})
      spit(root / "BIG" / name, name);
    struct statfs sfs {};
    ASSERT_EQ(::statfs(root.c_str(), &sfs), 0);
    if (sfs.f_type != EXT4_SUPER_MAGIC && sfs.f_type != TMPFS_MAGIC)
      GTEST_SKIP() << "listings settle fast only on the host's own disks";
    host_clock.sleep_ms(100);  // the folder settles
    MachineSettings settings = MachineSettings::defaults(base);
    settings.drives = {{'C', root.string()}};
    hd = std::make_unique<HostDos>(settings, KernelMemory::in_process(), clock,
                                   default_dos_environment());
    hd->set_listing_clock(host_clock);
    struct stat st {};
    ASSERT_EQ(::stat((root / "BIG").c_str(), &st), 0);
    stored = base / "names" / (std::to_string(st.st_dev) + "-" + std::to_string(st.st_ino));
    forget_kept_listings();
  }

  // The host file each DOS name of the folder stands for, from the short names of the
  // whole sorted listing: the first host name of that DOS name.
  std::map<std::string, std::string> expected() const {
    std::vector<std::string> host;
    for (const auto& e : fs::directory_iterator(root / "BIG")) host.push_back(e.path().filename());
    std::sort(host.begin(), host.end());
    const std::vector<std::string> dos_names = assign_short_names(host);
    std::map<std::string, std::string> out;
    for (std::size_t i = 0; i < host.size(); ++i) out.emplace(dos_names[i], host[i]);
    return out;
  }
  std::string first_line(const std::string& dos_name) {
    return hd->open("C:\\BIG\\" + dos_name, OpenMode::Input)->read_line();
  }
  std::vector<std::string> listed() {
    std::vector<std::string> out;
    for (auto e = hd->find_first("C:\\BIG\\*.*", 0); e; e = hd->find_next()) out.push_back(e->name);
    return out;
  }
  // Looks up every name as a new program does (the first from the store, the others from
  // what that program keeps), then the whole folder as another new program does.
  // `listed_first`: the whole folder first, then every name.
  void expect_answers_as_the_folder(const std::string& why, bool listed_first = false) {
    SCOPED_TRACE(why);
    const auto want = expected();
    std::vector<std::string> names;
    for (const auto& [dos_name, host] : want) names.push_back(dos_name);
    const auto lookups = [&] {
      forget_kept_listings();
      for (const auto& [dos_name, host] : want) EXPECT_EQ(first_line(dos_name), host) << dos_name;
    };
    const auto listing = [&] {
      forget_kept_listings();
      std::vector<std::string> got = listed();
      std::sort(got.begin(), got.end());
      EXPECT_EQ(got, names);
    };
    if (listed_first) listing();
    lookups();
    if (!listed_first) listing();
  }

  std::unique_ptr<HostDos> hd;
  fs::path stored;
};

std::uint32_t get32(const std::string& bytes, std::size_t at) {
  std::uint32_t v = 0;
  std::memcpy(&v, bytes.data() + at, sizeof v);
  return v;
}
void put32(std::string& bytes, std::size_t at, std::uint32_t v) {
  std::memcpy(bytes.data() + at, &v, sizeof v);
}

// Every name, the generated ones and those of a host name in some other case ("kp.cfg",
// the first of "Readme.txt" and "readme.txt"), stands for the same file whether the
// listing comes from the folder, from this process or from the store.
TEST_F(StoredListingTest, StoredListingGivesTheNamesTheFolderDoes) {
  EXPECT_EQ(first_line("README.TXT"), "Readme.txt");
  EXPECT_EQ(first_line("KP.CFG"), "kp.cfg");
  ASSERT_TRUE(fs::is_regular_file(stored));
  EXPECT_EQ(slurp(stored).substr(0, 8), "KPNAMES2");
  expect_answers_as_the_folder("from the store");
  forget_kept_listings();
  EXPECT_EQ(first_line("README.TXT"), "Readme.txt");
  EXPECT_EQ(first_line("README~1.TXT"), "readme.txt");
  EXPECT_FALSE(hd->exists("C:\\BIG\\NOSUCHPG.COM"));
  EXPECT_FALSE(hd->exists("C:\\BIG\\REPO~999.TEX"));
}

// A file of the store's earlier layout (the host and DOS names in turn after the same
// stamp) is not read as this one: the folder is listed and the file made again.
TEST_F(StoredListingTest, OlderStoreFileIsListedAgainAndRewritten) {
  EXPECT_EQ(first_line("REPORT~1.TEX"), "report_1001.text");
  const std::string good = slurp(stored);
  ASSERT_EQ(good.substr(0, 8), "KPNAMES2");
  // The earlier layout, with the names the other way round (had it been read, the names
  // would go to the wrong files).
  std::vector<std::string> host;
  for (const auto& [dos_name, name] : expected()) host.push_back(name);
  std::sort(host.begin(), host.end());
  const std::vector<std::string> dos_names = assign_short_names(host);
  std::string old = "KPNAMES1" + good.substr(8, 56);
  for (std::size_t i = 0; i < host.size(); ++i)
    old += host[i] + '\0' + dos_names[host.size() - 1 - i] + '\0';
  spit(stored, old);
  expect_answers_as_the_folder("after an older store file");
  EXPECT_EQ(slurp(stored), good);
}

// A stored listing that is damaged is never used: each name still stands for its own
// file, and the file is made again.
TEST_F(StoredListingTest, DamagedStoreFileIsListedAgainAndRewritten) {
  EXPECT_EQ(first_line("REPORT~1.TEX"), "report_1001.text");
  const std::string good = slurp(stored);
  const std::uint32_t count = get32(good, 64);
  const std::uint32_t text_bytes = get32(good, 68);
  ASSERT_EQ(good.size(), 72 + 28 * std::size_t{count} + text_bytes);
  const std::size_t by_dos = 72 + 20 * std::size_t{count};
  const std::size_t by_upper = by_dos + 4 * std::size_t{count};
  const std::size_t text = by_upper + 4 * std::size_t{count};
  using Damage = std::function<void(std::string&)>;
  const std::vector<std::pair<const char*, Damage>> damages{
      {"cut short", [](std::string& b) { b.pop_back(); }},
      {"a byte more", [](std::string& b) { b += '\0'; }},
      {"more names than the file holds", [](std::string& b) { put32(b, 64, get32(b, 64) + 1); }},
      {"the header alone", [](std::string& b) { b.resize(72); }},
      {"numbers past the names",
       [&](std::string& b) {
         for (std::uint32_t k = 0; k < count; ++k) {
           put32(b, by_dos + 4 * k, count + k);
           put32(b, by_upper + 4 * k, 0xffffffffu);
         }
       }},
      {"names past the text",
       [&](std::string& b) {
         for (std::uint32_t i = 0; i < count; ++i) put32(b, 72 + 20 * i, text_bytes);
       }},
      {"names that lead elsewhere",
       [&](std::string& b) {
         std::size_t at = text;
         while (at < b.size()) {
           const std::size_t end = b.find('\0', at);
           if (end - at >= 3) b.replace(at, 3, "../");
           at = end + 1;
         }
       }},
      {"names of two", [&](std::string& b) {
         for (std::size_t at = text; at < b.size(); ++at)
           if (b[at] == '.') b[at] = '\0';
       }}};
  spit(root / "SECRET.TXT", "secret");
  for (const auto& [what, damage] : damages) {
    std::string bytes = good;
    damage(bytes);
    for (const bool listed_first : {false, true}) {
      spit(stored, bytes);
      expect_answers_as_the_folder(what, listed_first);
      EXPECT_EQ(slurp(stored), good) << what;
    }
  }
}

// Another process's change to the folder is seen by the very next look-up of this
// program, which has the stored listing in use, and of the next program; the stored
// listing of the folder as it was is not used for it.
TEST_F(StoredListingTest, ChangeByAnotherProcessIsSeenAtOnce) {
  EXPECT_EQ(first_line("REPORT~1.TEX"), "report_1001.text");
  forget_kept_listings();
  EXPECT_EQ(first_line("REPORT~2.TEX"), "report_1002.text");  // from the store
  const auto in_another_process = [](const std::function<void()>& change) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      change();
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  };
  // A name that sorts first takes number 1 (read at once after the change, as fresh as
  // it is).
  host_clock.back_to_host_time();
  in_another_process([&] { spit(root / "BIG" / "report_0000.text", "report_0000.text"); });
  EXPECT_EQ(first_line("REPORT~1.TEX"), "report_0000.text");
  forget_kept_listings();
  EXPECT_EQ(first_line("REPORT~1.TEX"), "report_0000.text");
  host_clock.sleep_ms(100);
  expect_answers_as_the_folder("after a name was added");
  // Gone again: the stored listing of the folder with it is not used.
  forget_kept_listings();
  EXPECT_EQ(first_line("REPORT~2.TEX"), "report_1001.text");
  host_clock.back_to_host_time();
  in_another_process([&] { fs::remove(root / "BIG" / "report_0000.text"); });
  EXPECT_EQ(first_line("REPORT~1.TEX"), "report_1001.text");
  EXPECT_FALSE(hd->exists("C:\\BIG\\REPO~601.TEX"));
  forget_kept_listings();
  EXPECT_EQ(first_line("REPORT~1.TEX"), "report_1001.text");
}

TEST_F(HostDosTest, LongHostNamesAppearUnderStableShortNames) {
  spit(root / "Long name.text", "1");
  spit(root / "Long name2.text", "2");
  spit(root / "readme", "3");
  EXPECT_EQ(names("C:\\*.*", 0),
            (std::vector<std::string>{"LONGNA~1.TEX", "LONGNA~2.TEX", "README"}));
  // An unrelated newcomer changes nothing.
  spit(root / "another long one.txt", "4");
  EXPECT_EQ(dos->open("C:\\LONGNA~2.TEX", OpenMode::Input)->read_line(), "2");
  EXPECT_EQ(dos->open("C:\\ANOTHE~1.TXT", OpenMode::Input)->read_line(), "4");
  EXPECT_EQ(dos->host_path("C:\\LONGNA~1.TEX"), fs::canonical(root) / "Long name.text");
}

// A DOS name is found by the host name it appears under in the listing, whichever way it
// is looked up: host names that differ in case only, and host names that look like the
// short names generated for others.
TEST_F(HostDosTest, EveryDosNameOpensTheHostNameListedUnderIt) {
  struct Case {
    const char* what;
    std::vector<std::string> host_names;  // created in a subdirectory, in this order
    const char* dos_name;
    const char* host_name;  // empty: no such file
  };
  const Case cases[] = {
      {"upper case only", {"KP.CFG"}, "KP.CFG", "KP.CFG"},
      {"lower case only", {"kp.cfg"}, "KP.CFG", "kp.cfg"},
      {"upper before lower", {"kp.cfg", "KP.CFG"}, "KP.CFG", "KP.CFG"},
      {"lower loses to upper, gets a short name", {"kp.cfg", "KP.CFG"}, "KP~1.CFG", "kp.cfg"},
      {"mixed before lower", {"readme.txt", "ReadMe.txt"}, "README.TXT", "ReadMe.txt"},
      {"lower after mixed", {"readme.txt", "ReadMe.txt"}, "README~1.TXT", "readme.txt"},
      {"three in case", {"readme.txt", "ReadMe.txt", "README.TXT"}, "README~2.TXT", "readme.txt"},
      {"literal short name", {"Long name.txt", "LONGNA~1.TXT"}, "LONGNA~1.TXT", "LONGNA~1.TXT"},
      {"long name skips it", {"Long name.txt", "LONGNA~1.TXT"}, "LONGNA~2.TXT", "Long name.txt"},
      {"lower literal short name",
       {"Long name.txt", "longna~1.txt"},
       "LONGNA~1.TXT",
       "longna~1.txt"},
      {"lower literal, long name",
       {"Long name.txt", "longna~1.txt"},
       "LONGNA~2.TXT",
       "Long name.txt"},
      {"generated only", {"Long name.txt"}, "LONGNA~1.TXT", "Long name.txt"},
      {"generated, none second", {"Long name.txt"}, "LONGNA~2.TXT", ""},
      {"other letters", {"kp.cfx"}, "KP.CFG", ""},
      {"empty directory", {}, "KP.CFG", ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string dir = "D" + std::to_string(++n);
    fs::create_directories(root / dir);
    for (const auto& h : c.host_names) spit(root / dir / h, h);
    const std::string dos_path = "C:\\" + dir + "\\" + c.dos_name;
    if (*c.host_name == '\0') {
      EXPECT_FALSE(dos->exists(dos_path)) << c.what;
      EXPECT_EQ(error_of([&] { dos->open(dos_path, OpenMode::Input); }), ErrorCode::FileNotFound)
          << c.what;
      continue;
    }
    EXPECT_EQ(dos->host_path(dos_path), fs::canonical(root) / dir / c.host_name) << c.what;
    EXPECT_EQ(dos->open(dos_path, OpenMode::Input)->read_line(), c.host_name) << c.what;
    // The search shows the name under which it was found.
    std::vector<std::string> listed = names("C:\\" + dir + "\\*.*", 0);
    EXPECT_NE(std::find(listed.begin(), listed.end(), c.dos_name), listed.end()) << c.what;
  }
}

// A file is opened in every mode by the host name that the look-up of its DOS name
// gives (host_path), whatever else the folder holds, and where there is no such plain
// file the open fails as the look-up says, leaving the host's files as they were.
TEST_F(HostDosTest, EveryModeOpensTheFileTheLookUpNames) {
  const bool host_root = ::geteuid() == 0;
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;  // fills the folder SUB
    const char* dos_name;
    const char* host_name;  // the file every mode opens; empty: none
    // The error of the modes that read (Input) and that write (Output, Append, Random)
    // where nothing is opened; for a missing file the writing modes make one upper case.
    ErrorCode read_error = ErrorCode::FileNotFound;
    ErrorCode write_error = ErrorCode::FileNotFound;
  };
  const auto files = [](std::vector<std::string> names) {
    return [names](const fs::path& dir) {
      for (const auto& n : names) spit(dir / n, n);
    };
  };
  const Case cases[] = {
      {"upper case", files({"KP.DAT"}), "KP.DAT", "KP.DAT"},
      {"lower case only", files({"kp.dat"}), "KP.DAT", "kp.dat"},
      {"upper beside lower", files({"kp.dat", "KP.DAT"}), "KP.DAT", "KP.DAT"},
      {"the lower one's short name", files({"kp.dat", "KP.DAT"}), "KP~1.DAT", "kp.dat"},
      {"mixed case", files({"Kp.Dat"}), "KP.DAT", "Kp.Dat"},
      {"literal short name", files({"Long name.txt", "LONGNA~1.TXT"}), "LONGNA~1.TXT",
       "LONGNA~1.TXT"},
      {"generated short name", files({"Long name.txt"}), "LONGNA~1.TXT", "Long name.txt"},
      {"missing", files({"other.dat"}), "KP.DAT", ""},
      {"link to a file outside",
       [&](const fs::path& dir) { fs::create_symlink(base / "outside.dat", dir / "KP.DAT"); },
       "KP.DAT", "", ErrorCode::PermissionDenied, ErrorCode::PermissionDenied},
      {"link beside its target",
       [&](const fs::path& dir) {
         spit(dir / "kp.dat", "kp.dat");
         fs::create_symlink("kp.dat", dir / "KP.DAT");
       },
       "KP.DAT", "", ErrorCode::PermissionDenied, ErrorCode::PermissionDenied},
      {"pipe", [](const fs::path& dir) { ASSERT_EQ(::mkfifo((dir / "KP.DAT").c_str(), 0644), 0); },
       "KP.DAT", "", ErrorCode::PermissionDenied, ErrorCode::PermissionDenied},
      {"directory", [](const fs::path& dir) { fs::create_directory(dir / "KP.DAT"); }, "KP.DAT", "",
       ErrorCode::PathFileAccessError, ErrorCode::PathFileAccessError},
      {"read-only directory",
       [&](const fs::path& dir) {
         spit(dir / "KP.DAT", "KP.DAT");
         fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
       },
       "KP.DAT", "KP.DAT"},
      {"new file in a read-only directory",
       [&](const fs::path& dir) {
         fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
       },
       "KP.DAT", "", ErrorCode::FileNotFound,
       host_root ? ErrorCode::FileNotFound : ErrorCode::PermissionDenied},
  };
  spit(base / "outside.dat", "outside");
  const OpenMode modes[] = {OpenMode::Input, OpenMode::Output, OpenMode::Append, OpenMode::Random};
  for (const auto& c : cases) {
    for (const OpenMode mode : modes) {
      const std::string what = std::string(c.what) + ", mode " + std::to_string(int(mode));
      fs::permissions(root, fs::perms::owner_all);
      if (fs::exists(root / "SUB")) fs::permissions(root / "SUB", fs::perms::owner_all);
      fs::remove_all(root / "SUB");
      fs::create_directory(root / "SUB");
      c.make(root / "SUB");
      const std::string dos_path = std::string("C:\\SUB\\") + c.dos_name;
      if (*c.host_name != '\0') {
        const fs::path host = fs::canonical(root) / "SUB" / c.host_name;
        EXPECT_EQ(dos->host_path(dos_path), host) << what;
        auto f = dos->open(dos_path, mode, 4);
        struct stat opened {
        }, named{};
        ASSERT_EQ(::fstat(f->native_handle(), &opened), 0) << what;
        ASSERT_EQ(::stat(host.c_str(), &named), 0) << what;
        EXPECT_EQ(opened.st_ino, named.st_ino) << what;
        if (mode == OpenMode::Input) {
          EXPECT_EQ(f->read_line(), c.host_name) << what;
        } else {
          const std::size_t size = mode == OpenMode::Output ? 0 : std::strlen(c.host_name);
          EXPECT_EQ(static_cast<std::size_t>(named.st_size), size) << what;
        }
        continue;
      }
      const ErrorCode expected = mode == OpenMode::Input ? c.read_error : c.write_error;
      if (expected == ErrorCode::FileNotFound && mode != OpenMode::Input) {
        dos->open(dos_path, mode, 4);
        EXPECT_TRUE(fs::is_regular_file(root / "SUB" / c.dos_name)) << what;
        continue;
      }
      const auto kind = fs::symlink_status(root / "SUB" / c.dos_name).type();
      EXPECT_EQ(error_of([&] { dos->open(dos_path, mode, 4); }), expected) << what;
      EXPECT_EQ(fs::symlink_status(root / "SUB" / c.dos_name).type(), kind) << what;
      EXPECT_EQ(slurp(base / "outside.dat"), "outside") << what;
      if (fs::exists(root / "SUB" / "kp.dat")) {
        EXPECT_EQ(slurp(root / "SUB" / "kp.dat"), "kp.dat") << what;
      }
    }
  }
  fs::permissions(root / "SUB", fs::perms::owner_all);
}

// A file without a write bit is opened for reading only, whoever runs the machine, and
// one the host refuses to write the same way: Output and Append are refused, a record
// file is read but not written, and the file stays as it was.
TEST_F(HostDosTest, ReadOnlyFilesOpenForReadingInEveryWayTheyAreFound) {
  for (const char* host_name : {"RO.DAT", "ro.dat"}) {
    fs::remove_all(root / "SUB");
    fs::create_directory(root / "SUB");
    spit(root / "SUB" / host_name, "ABCD");
    fs::permissions(root / "SUB" / host_name, fs::perms::owner_read | fs::perms::group_read);
    const std::string what = host_name;
    for (const OpenMode mode : {OpenMode::Output, OpenMode::Append})
      EXPECT_EQ(error_of([&] { dos->open("C:\\SUB\\RO.DAT", mode); }), ErrorCode::PermissionDenied)
          << what;
    auto f = dos->open("C:\\SUB\\RO.DAT", OpenMode::Random, 4);
    EXPECT_EQ(f->read_record(1), "ABCD") << what;
    EXPECT_EQ(error_of([&] { f->write_record(1, "WXYZ"); }), ErrorCode::PermissionDenied) << what;
    EXPECT_EQ(dos->open("C:\\SUB\\RO.DAT", OpenMode::Input)->read_line(), "ABCD") << what;
    EXPECT_EQ(slurp(root / "SUB" / host_name), "ABCD") << what;
    EXPECT_EQ(dos->find_first("C:\\SUB\\RO.DAT", 0)->attr, kAttrArchive | kAttrReadOnly) << what;
  }
}

// Between two calls another process makes, renames and removes files and directories:
// each call opens what is there then, by the same rules as the look-up.
TEST_F(HostDosTest, EachOpenSeesTheFilesOtherProcessesLeft) {
  const auto read = [&] { return dos->open("C:\\SUB\\KP.DAT", OpenMode::Input)->read_line(); };
  const auto write = [&](std::string_view text) {
    dos->open("C:\\SUB\\KP.DAT", OpenMode::Output)->write(text);
  };
  fs::create_directories(base / "outside");
  spit(base / "outside" / "KP.DAT", "outside");
  fs::create_directory(root / "SUB");
  struct Step {
    const char* what;
    std::function<void()> change;  // what the other process does
    const char* read;              // what the open then reads; empty: it fails
    ErrorCode error = ErrorCode::None;
  };
  const Step steps[] = {
      {"nothing yet", [] {}, "", ErrorCode::FileNotFound},
      {"lower case made", [&] { spit(root / "SUB" / "kp.dat", "lower"); }, "lower"},
      {"upper case made beside it", [&] { spit(root / "SUB" / "KP.DAT", "upper"); }, "upper"},
      {"upper case removed", [&] { fs::remove(root / "SUB" / "KP.DAT"); }, "lower"},
      {"lower case renamed", [&] { fs::rename(root / "SUB" / "kp.dat", root / "SUB" / "x.dat"); },
       "", ErrorCode::FileNotFound},
      {"renamed back upper", [&] { fs::rename(root / "SUB" / "x.dat", root / "SUB" / "KP.DAT"); },
       "lower"},
      {"made a link",
       [&] {
         fs::remove(root / "SUB" / "KP.DAT");
         fs::create_symlink(base / "outside" / "KP.DAT", root / "SUB" / "KP.DAT");
       },
       "", ErrorCode::PermissionDenied},
      {"directory renamed away, another made",
       [&] {
         fs::rename(root / "SUB", root / "OLD");
         fs::create_directory(root / "SUB");
         spit(root / "SUB" / "KP.DAT", "new folder");
       },
       "new folder"},
      {"directory made a link",
       [&] {
         fs::remove_all(root / "SUB");
         fs::create_directory_symlink(base / "outside", root / "SUB");
       },
       "", ErrorCode::PermissionDenied},
      {"directory removed", [&] { fs::remove(root / "SUB"); }, "", ErrorCode::PathNotFound},
      {"lower-case directory made",
       [&] {
         fs::create_directory(root / "sub");
         spit(root / "sub" / "KP.DAT", "lower folder");
       },
       "lower folder"},
  };
  for (const auto& step : steps) {
    step.change();
    if (*step.read != '\0')
      EXPECT_EQ(read(), step.read) << step.what;
    else
      EXPECT_EQ(error_of(read), step.error) << step.what;
  }
  // Writing follows the same names: the lower-case folder's file is the one written.
  write("written");
  EXPECT_EQ(slurp(root / "sub" / "KP.DAT"), "written");
  EXPECT_EQ(slurp(base / "outside" / "KP.DAT"), "outside");
}

// A directory made current, or handed out as a descriptor, is the one its name shows
// now, even where an earlier call kept another of that name open.
TEST_F(HostDosTest, DirectoriesMadeCurrentOrHandedOutAreTheOnesThereNow) {
  auto& hd = static_cast<HostDos&>(*dos);
  const auto same = [](int fd, const fs::path& p) {
    struct stat a {
    }, b{};
    const bool eq = ::fstat(fd, &a) == 0 && ::stat(p.c_str(), &b) == 0 && a.st_ino == b.st_ino;
    ::close(fd);
    return eq;
  };
  fs::create_directory(root / "SUB");
  dos->chdir("C:\\SUB");
  EXPECT_TRUE(same(hd.open_host_fd("C:\\SUB"), root / "SUB"));
  fs::rename(root / "SUB", root / "OLD");
  fs::create_directory(root / "SUB");
  EXPECT_TRUE(same(hd.open_host_fd("C:\\SUB"), root / "SUB"));
  dos->chdir("C:\\");
  dos->chdir("C:\\SUB");
  EXPECT_TRUE(same(hd.open_host_fd("SUB2\\..\\..\\SUB"), root / "SUB"));
  fs::remove(root / "SUB");
  fs::create_directory_symlink(root / "OLD", root / "SUB");
  EXPECT_EQ(error_of([&] { dos->chdir("C:\\SUB"); }), ErrorCode::PermissionDenied);
  EXPECT_EQ(error_of([&] { ::close(hd.open_host_fd("C:\\SUB")); }), ErrorCode::PermissionDenied);
}

// A folder's listing kept in memory answers a name looked for that is not there, until
// another process changes the folder: the next call sees the name made, whatever its
// case, and a file made anew is the one of that name.
TEST_F(HostDosTest, NamesNotThereAreAnsweredFromTheListingUntilTheFolderChanges) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> change;  // by another process, in SUB
    const char* host_name;                        // what KP.HAK then stands for
    const char* text;                             // and what it holds
  };
  const Case cases[] = {
      {"nothing", [](const fs::path&) {}, "", ""},
      {"made upper case", [](const fs::path& d) { spit(d / "KP.HAK", "upper"); }, "KP.HAK",
       "upper"},
      {"made lower case", [](const fs::path& d) { spit(d / "kp.hak", "lower"); }, "kp.hak",
       "lower"},
      {"renamed into place", [](const fs::path& d) { fs::rename(d / "a.dat", d / "Kp.hak"); },
       "Kp.hak", "a.dat"},
  };
  for (const auto& c : cases) {
    for (const OpenMode mode : {OpenMode::Input, OpenMode::Append}) {
      const std::string what = std::string(c.what) + ", mode " + std::to_string(int(mode));
      const fs::path dir = root / "SUB";
      fs::remove_all(dir);
      fs::create_directory(dir);
      spit(dir / "a.dat", "a.dat");
      // The folder's last change long past, so its listing is kept for the name missed.
      const timespec old[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, dir.c_str(), old, 0), 0);
      host_clock.sleep_ms(3000);
      EXPECT_FALSE(dos->exists("C:\\SUB\\KP.HAK")) << what;
      EXPECT_FALSE(dos->exists("C:\\SUB\\KP.HAK")) << what;
      host_clock.back_to_host_time();
      c.change(dir);
      const bool there = *c.host_name != '\0';
      EXPECT_EQ(dos->exists("C:\\SUB\\KP.HAK"), there) << what;
      if (mode == OpenMode::Input) {
        if (there)
          EXPECT_EQ(dos->open("C:\\SUB\\KP.HAK", mode)->read_line(), c.text) << what;
        else
          EXPECT_EQ(error_of([&] { dos->open("C:\\SUB\\KP.HAK", mode); }), ErrorCode::FileNotFound)
              << what;
        continue;
      }
      dos->open("C:\\SUB\\KP.HAK", mode)->write("+");
      const fs::path written = dir / (there ? c.host_name : "KP.HAK");
      EXPECT_EQ(slurp(written), std::string(c.text) + "+") << what;
      EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}),
                fs::exists(dir / "a.dat") ? 2 : 1)
          << what;
    }
  }
}

TEST_F(HostDosTest, DirectoriesInThePathMatchTheSameWay) {
  fs::create_directories(root / "sub" / "Deeper");
  fs::create_directories(root / "SUB");
  fs::create_directories(root / "A long directory");
  spit(root / "sub" / "Deeper" / "x.txt", "lower");
  spit(root / "SUB" / "X.TXT", "upper");
  spit(root / "A long directory" / "y.txt", "long");
  EXPECT_EQ(dos->open("C:\\SUB\\X.TXT", OpenMode::Input)->read_line(), "upper");
  EXPECT_EQ(dos->open("C:\\SUB~1\\DEEPER\\X.TXT", OpenMode::Input)->read_line(), "lower");
  EXPECT_EQ(dos->open("C:\\ALONGD~1\\Y.TXT", OpenMode::Input)->read_line(), "long");
  EXPECT_EQ(error_of([&] { dos->open("C:\\SUB\\DEEPER\\X.TXT", OpenMode::Input); }),
            ErrorCode::PathNotFound);
}

// Nothing of a directory is remembered between calls: what other processes change on
// the host is seen at once.
TEST_F(HostDosTest, HostChangesAreSeenAtOnce) {
  EXPECT_FALSE(dos->exists("C:\\KP.DOS"));
  spit(root / "kp.dos", "");
  EXPECT_TRUE(dos->exists("C:\\KP.DOS"));
  spit(root / "KP.DOS", "");  // now the upper-case one is KP.DOS, the other a short name
  EXPECT_EQ(dos->host_path("C:\\KP.DOS"), fs::canonical(root) / "KP.DOS");
  EXPECT_EQ(dos->host_path("C:\\KP~1.DOS"), fs::canonical(root) / "kp.dos");
  fs::remove(root / "KP.DOS");
  EXPECT_EQ(dos->host_path("C:\\KP.DOS"), fs::canonical(root) / "kp.dos");
  EXPECT_FALSE(dos->exists("C:\\KP~1.DOS"));
}

// A directory of a path is kept open between look-ups, and the next look-up uses it only
// while its name still shows that directory: one put in its place, a file or a link
// there, or none at all, is what the look-up meets.
TEST_F(HostDosTest, DirectoriesInPathsAreTheOnesThereNow) {
  const auto first_line = [&] { return dos->open("C:\\SUB\\F.TXT", OpenMode::Input)->read_line(); };
  fs::create_directories(base / "outside");
  spit(base / "outside" / "F.TXT", "outside");
  fs::create_directories(root / "SUB");
  spit(root / "SUB" / "F.TXT", "first");
  EXPECT_EQ(first_line(), "first");

  fs::rename(root / "SUB", root / "OLD");
  fs::create_directories(root / "SUB");
  spit(root / "SUB" / "F.TXT", "second");
  EXPECT_EQ(first_line(), "second");
  EXPECT_EQ(dos->open("C:\\OLD\\F.TXT", OpenMode::Input)->read_line(), "first");

  fs::remove_all(root / "SUB");
  EXPECT_EQ(error_of(first_line), ErrorCode::PathNotFound);
  spit(root / "SUB", "a file");
  EXPECT_EQ(error_of(first_line), ErrorCode::PathNotFound);
  fs::remove(root / "SUB");
  fs::create_directory_symlink(base / "outside", root / "SUB");
  EXPECT_EQ(error_of(first_line), ErrorCode::PermissionDenied);
  fs::remove(root / "SUB");
  fs::rename(root / "OLD", root / "SUB");
  EXPECT_EQ(first_line(), "first");

  // A walk through many directories holds only a few of them open.
  const auto open_fds = [] {
    return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator{});
  };
  const auto before = open_fds();
  for (int i = 0; i < 200; ++i) {
    const std::string name = "D" + std::to_string(i);
    fs::create_directories(root / name);
    spit(root / name / "F.TXT", name);
    EXPECT_EQ(dos->open("C:\\" + name + "\\F.TXT", OpenMode::Input)->read_line(), name);
  }
  EXPECT_LE(open_fds() - before, 40);
}

// The drive's folder is looked at on every use: a folder that goes is DiskNotReady, and
// a drive whose configured path now leads to another folder uses that one.
TEST_F(HostDosTest, DriveFolderIsFollowedWhenItChanges) {
  fs::create_directories(base / "disk1");
  fs::create_directories(base / "disk2");
  spit(base / "disk1" / "WHICH.TXT", "1");
  spit(base / "disk2" / "WHICH.TXT", "2");
  fs::create_directory_symlink(base / "disk1", base / "floppy");
  MachineSettings settings = MachineSettings::defaults(base);
  settings.drives = {{'C', root.string()}, {'A', (base / "floppy").string()}};
  HostDos hd(settings, KernelMemory::in_process(), clock, default_dos_environment());
  EXPECT_EQ(hd.open("A:\\WHICH.TXT", OpenMode::Input)->read_line(), "1");
  fs::remove(base / "floppy");
  EXPECT_EQ(error_of([&] { hd.open("A:\\WHICH.TXT", OpenMode::Input); }), ErrorCode::DiskNotReady);
  fs::create_directory_symlink(base / "disk2", base / "floppy");
  EXPECT_EQ(hd.open("A:\\WHICH.TXT", OpenMode::Input)->read_line(), "2");
  EXPECT_EQ(hd.host_path("A:\\"), fs::canonical(base / "disk2"));
  // A link of the drive into the old folder now leads out of the drive.
  fs::create_symlink(base / "disk1" / "WHICH.TXT", base / "disk2" / "OLD.TXT");
  EXPECT_EQ(error_of([&] { hd.open("A:\\OLD.TXT", OpenMode::Input); }),
            ErrorCode::PermissionDenied);
}

// New settings (a virtual reset reads machine.ini again) remap the drives, and the
// folders of the old map are let go, not kept open.
TEST_F(HostDosTest, NewSettingsRemapTheDrivesAndLetTheOldFoldersGo) {
  fs::create_directories(base / "disk1");
  fs::create_directories(base / "disk2");
  spit(base / "disk1" / "WHICH.TXT", "1");
  spit(base / "disk2" / "WHICH.TXT", "2");
  MachineSettings settings = MachineSettings::defaults(base);
  settings.drives = {{'C', root.string()}, {'D', (base / "disk1").string()}};
  HostDos hd(settings, KernelMemory::in_process(), clock, default_dos_environment());
  const auto open_fds = [] {
    return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator{});
  };
  EXPECT_EQ(hd.open("D:\\WHICH.TXT", OpenMode::Input)->read_line(), "1");
  const auto fds = open_fds();
  for (int i = 0; i < 20; ++i) {
    settings.drives['D'] = (base / (i % 2 == 0 ? "disk2" : "disk1")).string();
    hd.reload_settings(settings);
    EXPECT_EQ(hd.open("D:\\WHICH.TXT", OpenMode::Input)->read_line(), i % 2 == 0 ? "2" : "1");
  }
  EXPECT_EQ(open_fds(), fds);
}

TEST_F(HostDosTest, NewFilesAndDirectoriesAreCreatedUpperCase) {
  dos->open("c:\\new.txt", OpenMode::Output)->write_line("x");
  dos->mkdir("c:\\newdir");
  EXPECT_TRUE(fs::exists(root / "NEW.TXT"));
  EXPECT_TRUE(fs::is_directory(root / "NEWDIR"));
  EXPECT_EQ(dos->full_path("newdir\\..\\new.txt"), "C:\\NEW.TXT");
}

TEST_F(HostDosTest, UnmappedDriveAndDriveWithoutFolder) {
  MachineSettings settings = MachineSettings::defaults(base);
  settings.drives = {{'C', root.string()}, {'A', (base / "no_disk").string()}};
  HostDos hd(settings, KernelMemory::in_process(), clock, default_dos_environment());
  EXPECT_TRUE(hd.drive_mapped('A'));
  EXPECT_FALSE(hd.drive_mapped('D'));
  EXPECT_EQ(error_of([&] { hd.open("A:\\X.TXT", OpenMode::Input); }), ErrorCode::DiskNotReady);
  EXPECT_EQ(error_of([&] { hd.set_current_drive('A'); }), ErrorCode::DiskNotReady);
  EXPECT_EQ(error_of([&] { hd.set_current_drive('D'); }), ErrorCode::DeviceUnavailable);
  EXPECT_EQ(error_of([&] { hd.free_space('D'); }), ErrorCode::DeviceUnavailable);
  EXPECT_EQ(hd.current_drive(), 'C');
  fs::create_directories(base / "no_disk");
  hd.set_current_drive('a');
  EXPECT_EQ(hd.current_drive(), 'A');
}

// --- sequential files ---

TEST_F(HostDosTest, ReadLineEndsAtCrLfLfCrAndCharacter26) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"crlf", "one\r\ntwo\r\n", {"one", "two"}},
      {"lf", "one\ntwo\n", {"one", "two"}},
      {"cr", "one\rtwo", {"one", "two"}},
      {"no end", "one\r\nlast", {"one", "last"}},
      {"empty lines", "\r\n\r\nx", {"", "", "x"}},
      {"char 26 ends",
       std::string("one\r\ntwo\x1A"
                   "hidden\r\n"),
       {"one", "two"}},
      {"char 26 alone", std::string("one\r\n\x1A"), {"one"}},
      {"empty", "", {}},
  };
  for (const auto& c : cases) {
    spit(root / "T.TXT", c.bytes);
    auto f = dos->open("C:\\T.TXT", OpenMode::Input);
    std::vector<std::string> got;
    while (!f->eof()) got.push_back(f->read_line());
    EXPECT_EQ(got, c.lines) << c.name;
    EXPECT_EQ(error_of([&] { f->read_line(); }), ErrorCode::InputPastEnd) << c.name;
  }
}

TEST_F(HostDosTest, LongLinesCrossTheReadBuffer) {
  const std::string long_line(200000, 'a');
  spit(root / "BIG.TXT", long_line + "\r\nb");
  auto f = dos->open("C:\\BIG.TXT", OpenMode::Input);
  EXPECT_EQ(f->read_line(), long_line);
  EXPECT_EQ(f->read_line(), "b");
  EXPECT_TRUE(f->eof());
}

TEST_F(HostDosTest, OutputTruncatesAppendAddsWithCrLf) {
  dos->open("C:\\LOG.TXT", OpenMode::Output)->write_line("first");
  dos->open("C:\\LOG.TXT", OpenMode::Append)->write_line("second");
  EXPECT_EQ(slurp(root / "LOG.TXT"), "first\r\nsecond\r\n");
  {
    auto f = dos->open("C:\\LOG.TXT", OpenMode::Output);
    f->write("a");
    f->write("b");
  }
  EXPECT_EQ(slurp(root / "LOG.TXT"), "ab");
  dos->open("C:\\NEW.LOG", OpenMode::Append)->write_line("x");
  EXPECT_EQ(slurp(root / "NEW.LOG"), "x\r\n");
}

// A descriptor handed to another program (a redirection) carries the flags of a plain
// blocking open in each mode: append stays, the non-blocking open leaves no trace.
TEST_F(HostDosTest, HandedDescriptorsAreBlockingWithTheirModeFlags) {
  spit(root / "F.TXT", "x\r\n");
  const struct {
    OpenMode mode;
    int access;
    bool append;
  } cases[] = {{OpenMode::Input, O_RDONLY, false},
               {OpenMode::Output, O_WRONLY, false},
               {OpenMode::Append, O_WRONLY, true},
               {OpenMode::Random, O_RDWR, false}};
  for (const auto& c : cases) {
    auto f = dos->open("C:\\F.TXT", c.mode, 4);
    const int flags = ::fcntl(f->native_handle(), F_GETFL);
    ASSERT_GE(flags, 0);
    EXPECT_EQ(flags & O_NONBLOCK, 0) << static_cast<int>(c.mode);
    EXPECT_EQ(flags & O_ACCMODE, c.access) << static_cast<int>(c.mode);
    EXPECT_EQ((flags & O_APPEND) != 0, c.append) << static_cast<int>(c.mode);
  }
}

TEST_F(HostDosTest, WrongModeOperationsAreBadFileMode) {
  spit(root / "F.TXT", "x\r\n");
  auto in = dos->open("C:\\F.TXT", OpenMode::Input);
  EXPECT_EQ(error_of([&] { in->write_line("y"); }), ErrorCode::BadFileMode);
  EXPECT_EQ(error_of([&] { in->read_record(1); }), ErrorCode::BadFileMode);
  auto out = dos->open("C:\\G.TXT", OpenMode::Output);
  EXPECT_EQ(error_of([&] { out->read_line(); }), ErrorCode::BadFileMode);
  auto rec = dos->open("C:\\R.DAT", OpenMode::Random, 4);
  EXPECT_EQ(error_of([&] { rec->write_line("y"); }), ErrorCode::BadFileMode);
}

// --- record files ---

TEST_F(HostDosTest, RecordsPastTheEndReadAsZerosAndWritesExtend) {
  auto f = dos->open("C:\\REC.DAT", OpenMode::Random, 4);
  EXPECT_TRUE(fs::exists(root / "REC.DAT"));  // created by opening, as DOS does
  EXPECT_EQ(f->length(), 0);
  EXPECT_EQ(f->read_record(1), std::string(4, '\0'));
  f->write_record(3, "ABCD");
  EXPECT_EQ(f->length(), 12);
  EXPECT_EQ(f->read_record(1), std::string(4, '\0'));
  EXPECT_EQ(f->read_record(2), std::string(4, '\0'));
  EXPECT_EQ(f->read_record(3), "ABCD");
  EXPECT_EQ(f->read_record(9), std::string(4, '\0'));
  f->write_record(1, "xy");  // a short record is padded with zeros
  EXPECT_EQ(f->read_record(1), std::string("xy\0\0", 4));
  EXPECT_EQ(f->record_length(), 4);
  EXPECT_EQ(slurp(root / "REC.DAT"), std::string("xy\0\0\0\0\0\0ABCD", 12));
}

TEST_F(HostDosTest, PartialLastRecordReadsPaddedWithZeros) {
  spit(root / "P.DAT", "ABCDEF");
  auto f = dos->open("C:\\P.DAT", OpenMode::Random, 4);
  EXPECT_EQ(f->read_record(2), std::string("EF\0\0", 4));
  // Several records at once read as they would one by one.
  EXPECT_EQ(f->read_records(1, 3), std::string("ABCDEF\0\0\0\0\0\0", 12));
  EXPECT_EQ(f->read_records(2, 0), "");
  EXPECT_EQ(error_of([&] { f->read_records(0x7FFFFFFF, 2); }), ErrorCode::BadRecordNumber);
}

TEST_F(HostDosTest, BadRecordNumbersAndLengths) {
  auto f = dos->open("C:\\REC.DAT", OpenMode::Random, 2);
  for (std::int64_t n : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{0x80000000LL}}) {
    EXPECT_EQ(error_of([&] { f->read_record(n); }), ErrorCode::BadRecordNumber) << n;
    EXPECT_EQ(error_of([&] { f->write_record(n, "ab"); }), ErrorCode::BadRecordNumber) << n;
  }
  EXPECT_EQ(error_of([&] { f->write_record(1, "abc"); }), ErrorCode::IllegalFunctionCall);
  EXPECT_EQ(f->length(), 0);
  for (int len : {0, -5, 40000})
    EXPECT_EQ(error_of([&] { dos->open("C:\\REC.DAT", OpenMode::Random, len); }),
              ErrorCode::IllegalFunctionCall)
        << len;
}

TEST_F(HostDosTest, ReadOnlyFilesAreNotWritten) {
  spit(root / "RO.DAT", "ABCD");
  fs::permissions(root / "RO.DAT", fs::perms::owner_read | fs::perms::group_read);
  EXPECT_EQ(error_of([&] { dos->open("C:\\RO.DAT", OpenMode::Output); }),
            ErrorCode::PermissionDenied);
  EXPECT_EQ(error_of([&] { dos->open("C:\\RO.DAT", OpenMode::Append); }),
            ErrorCode::PermissionDenied);
  auto f = dos->open("C:\\RO.DAT", OpenMode::Random, 4);  // still readable
  EXPECT_EQ(f->read_record(1), "ABCD");
  EXPECT_EQ(error_of([&] { f->write_record(1, "WXYZ"); }), ErrorCode::PermissionDenied);
  EXPECT_EQ(error_of([&] { dos->kill("C:\\RO.DAT"); }), ErrorCode::PermissionDenied);
  EXPECT_EQ(slurp(root / "RO.DAT"), "ABCD");
  EXPECT_EQ(names("C:\\RO.DAT", 0).size(), 1u);
  EXPECT_EQ(dos->find_first("C:\\RO.DAT", 0)->attr, kAttrArchive | kAttrReadOnly);
}

TEST_F(HostDosTest, MissingFilesAndDirectoriesGiveTheirErrors) {
  fs::create_directories(root / "DIR");
  struct Case {
    const char* name;
    std::function<void()> action;
    ErrorCode code;
  };
  const Case cases[] = {
      {"open missing", [&] { dos->open("C:\\NONE.TXT", OpenMode::Input); },
       ErrorCode::FileNotFound},
      {"open in missing dir", [&] { dos->open("C:\\NODIR\\A.TXT", OpenMode::Output); },
       ErrorCode::PathNotFound},
      {"open a directory", [&] { dos->open("C:\\DIR", OpenMode::Input); },
       ErrorCode::PathFileAccessError},
      {"kill missing", [&] { dos->kill("C:\\NONE.TXT"); }, ErrorCode::FileNotFound},
      {"kill no match", [&] { dos->kill("C:\\*.BAK"); }, ErrorCode::FileNotFound},
      {"chdir missing", [&] { dos->chdir("C:\\NODIR"); }, ErrorCode::PathNotFound},
      {"rmdir missing", [&] { dos->rmdir("C:\\NODIR"); }, ErrorCode::PathNotFound},
      {"mkdir existing", [&] { dos->mkdir("C:\\DIR"); }, ErrorCode::PathFileAccessError},
      {"mkdir in missing", [&] { dos->mkdir("C:\\NODIR\\SUB"); }, ErrorCode::PathNotFound},
      {"rename missing", [&] { dos->rename("C:\\NONE.TXT", "C:\\B.TXT"); },
       ErrorCode::FileNotFound},
      {"copy missing", [&] { dos->copy("C:\\NONE.TXT", "C:\\B.TXT"); }, ErrorCode::FileNotFound},
      {"find in missing dir", [&] { dos->find_first("C:\\NODIR\\*.*", 0); },
       ErrorCode::PathNotFound},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.action), c.code) << c.name;
}

TEST_F(HostDosTest, UnreadableDirectoryIsAccessDenied) {
  if (::geteuid() == 0) GTEST_SKIP() << "the host's root reads every directory";
  fs::create_directories(root / "LOCKED");
  fs::permissions(root / "LOCKED", fs::perms::none);
  EXPECT_EQ(error_of([&] { dos->find_first("C:\\LOCKED\\*.*", 0); }), ErrorCode::PermissionDenied);
  fs::permissions(root / "LOCKED", fs::perms::owner_all);
}

// --- kill, rename, copy ---

TEST_F(HostDosTest, KillDeletesPlainFilesMatchingThePattern) {
  for (const char* n : {"A.BAK", "b.bak", "C.TXT", "NOEXT", ".hidden.bak"}) spit(root / n, "x");
  fs::create_directories(root / "D.BAK");
  dos->kill("C:\\*.BAK");
  EXPECT_FALSE(fs::exists(root / "A.BAK"));
  EXPECT_FALSE(fs::exists(root / "b.bak"));
  EXPECT_TRUE(fs::exists(root / "C.TXT"));
  EXPECT_TRUE(fs::exists(root / ".hidden.bak"));
  EXPECT_TRUE(fs::is_directory(root / "D.BAK"));
  dos->kill("C:\\NO?XT");
  EXPECT_FALSE(fs::exists(root / "NOEXT"));
  dos->kill("c.txt");
  EXPECT_FALSE(fs::exists(root / "C.TXT"));
}

TEST_F(HostDosTest, RenameKeepsExistingTargetsAndDrives) {
  spit(root / "A.TXT", "a");
  spit(root / "B.TXT", "b");
  fs::create_directories(root / "SUB");
  EXPECT_EQ(error_of([&] { dos->rename("C:\\A.TXT", "C:\\B.TXT"); }), ErrorCode::FileAlreadyExists);
  dos->rename("C:\\A.TXT", "C:\\SUB\\moved.txt");
  EXPECT_EQ(slurp(root / "SUB" / "MOVED.TXT"), "a");
  EXPECT_EQ(slurp(root / "B.TXT"), "b");
  dos->rename("C:\\SUB", "C:\\SUB2");
  EXPECT_TRUE(fs::is_directory(root / "SUB2"));
}

// A rename or a copy names its target in the folder the target's own path leads to,
// whether that is the source's folder (by another spelling, or relative to the current
// directory) or another one.
TEST_F(HostDosTest, RenameAndCopyTargetsAreInTheFoldersTheirPathsName) {
  struct Case {
    const char* what;
    bool copy;
    const char* from;
    const char* to;
    fs::path target;  // below the drive's folder
  };
  const Case cases[] = {
      {"rename in the folder", false, "C:\\SUB\\A.TXT", "C:\\SUB\\B.TXT", "sub/B.TXT"},
      {"rename by another spelling", false, "C:\\SUB\\A.TXT", "c:\\sub\\b.txt", "sub/B.TXT"},
      {"rename, target relative", false, "C:\\SUB\\A.TXT", "B.TXT", "sub/B.TXT"},
      {"rename to the folder above", false, "C:\\SUB\\A.TXT", "C:\\B.TXT", "B.TXT"},
      {"rename to another folder", false, "C:\\SUB\\A.TXT", "C:\\OTHER\\B.TXT", "OTHER/B.TXT"},
      {"copy in the folder", true, "C:\\SUB\\A.TXT", "C:\\SUB\\B.TXT", "sub/B.TXT"},
      {"copy, target relative", true, "C:\\SUB\\A.TXT", "B.TXT", "sub/B.TXT"},
      {"copy to another folder", true, "SUB\\A.TXT", "C:\\OTHER\\B.TXT", "OTHER/B.TXT"},
      {"copy to the folder itself", true, "C:\\SUB\\A.TXT", "C:\\OTHER", "OTHER/A.TXT"},
  };
  for (const auto& c : cases) {
    fs::remove_all(root / "sub");
    fs::remove_all(root / "OTHER");
    fs::remove(root / "B.TXT");
    fs::create_directory(root / "sub");
    fs::create_directory(root / "OTHER");
    spit(root / "sub" / "A.TXT", "a");
    dos->chdir(c.from[0] == 'S' ? "C:\\" : "C:\\SUB");
    if (c.copy)
      dos->copy(c.from, c.to);
    else
      dos->rename(c.from, c.to);
    EXPECT_EQ(slurp(root / c.target), "a") << c.what;
    EXPECT_EQ(fs::exists(root / "sub" / "A.TXT"), c.copy) << c.what;
  }
  // A target on another drive is that drive's.
  fs::create_directories(base / "drive_d" / "SUB");
  MachineSettings settings = MachineSettings::defaults(base);
  settings.drives = {{'C', root.string()}, {'D', (base / "drive_d").string()}};
  HostDos hd(settings, KernelMemory::in_process(), clock, default_dos_environment());
  hd.copy("C:\\SUB\\A.TXT", "D:\\SUB\\A.TXT");
  EXPECT_EQ(slurp(base / "drive_d" / "SUB" / "A.TXT"), "a");
  EXPECT_EQ(error_of([&] { hd.rename("C:\\SUB\\A.TXT", "D:\\SUB\\B.TXT"); }),
            ErrorCode::RenameAcrossDisks);
}

TEST_F(HostDosTest, CopyOverwritesIntoDirectoriesAndNeverOntoItself) {
  spit(root / "A.TXT", "alpha");
  spit(root / "B.TXT", "old");
  fs::create_directories(root / "SUB");
  dos->copy("C:\\A.TXT", "C:\\B.TXT");
  EXPECT_EQ(slurp(root / "B.TXT"), "alpha");
  dos->copy("C:\\A.TXT", "C:\\SUB");
  EXPECT_EQ(slurp(root / "SUB" / "A.TXT"), "alpha");
  dos->copy("a.txt", "c:\\new.txt");
  EXPECT_EQ(slurp(root / "NEW.TXT"), "alpha");
  EXPECT_EQ(error_of([&] { dos->copy("C:\\A.TXT", "c:\\a.txt"); }), ErrorCode::PathFileAccessError);
  EXPECT_EQ(slurp(root / "A.TXT"), "alpha");
  fs::permissions(root / "A.TXT", fs::perms::owner_read | fs::perms::group_read);
  dos->copy("C:\\A.TXT", "C:\\RW.TXT");
  EXPECT_EQ(dos->find_first("C:\\RW.TXT", 0)->attr, kAttrArchive);
  EXPECT_EQ(names("C:\\*.*", kAttrHidden),
            (std::vector<std::string>{"A.TXT", "B.TXT", "NEW.TXT", "RW.TXT"}));
}

// The host files a copy writes beside its target, in a folder.
std::vector<std::string> copy_leftovers(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (name.starts_with(kCopyTempPrefix)) out.push_back(name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// A copy killed halfway leaves the target as it was and its own unfinished copy beside
// it; the clean-up removes that one, but not the copy of a copy still going on (locked),
// a link of such a name, or anything else.
TEST_F(HostDosTest, TheCopyOfAKilledCopyIsRemovedAndOneUnderWayIsNot) {
  const fs::path dir = root / "KIVOPANE";
  fs::create_directories(dir);
  spit(dir / "KP.CFG", "old");
  spit(dir / "BIG.TMP", std::string(4 << 20, 'n'));
  spit(base / "outside", "keep");
  fs::create_symlink(base / "outside", dir / ".kpcopy-link");
  spit(dir / ".kpcopyX", "not one");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int pieces = 0;
    static_cast<HostDos&>(*dos).set_long_work_check([&] {
      if (++pieces == 3) ::raise(SIGKILL);
    });
    try {
      dos->copy("C:\\KIVOPANE\\BIG.TMP", "C:\\KIVOPANE\\KP.CFG");
    } catch (...) {
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_EQ(slurp(dir / "KP.CFG"), "old");
  const std::vector<std::string> left = copy_leftovers(dir);
  ASSERT_EQ(left.size(), 2u);  // the killed copy's, and the link
  // A copy of another program still under way holds the lock on its file.
  spit(dir / ".kpcopy-1-7", "going on");
  const int going_on = ::open((dir / ".kpcopy-1-7").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(going_on, LOCK_EX), 0);
  dos->remove_unfinished_copies("C:\\KIVOPANE");
  EXPECT_EQ(copy_leftovers(dir), (std::vector<std::string>{".kpcopy-1-7", ".kpcopy-link"}));
  EXPECT_EQ(slurp(base / "outside"), "keep");
  EXPECT_TRUE(fs::exists(dir / ".kpcopyX"));
  EXPECT_EQ(slurp(dir / "KP.CFG"), "old");
  ::close(going_on);
  dos->remove_unfinished_copies("C:\\KIVOPANE");
  EXPECT_EQ(copy_leftovers(dir), (std::vector<std::string>{".kpcopy-link"}));

  // A clean-up while this process copies (another program's start) leaves the copy be.
  FakeClock other_clock;
  const auto other = make_test_dos(root, other_clock);
  std::size_t seen = 0;
  static_cast<HostDos&>(*dos).set_long_work_check([&] {
    other->remove_unfinished_copies("C:\\KIVOPANE");
    seen = std::max(seen, copy_leftovers(dir).size());
  });
  dos->copy("C:\\KIVOPANE\\BIG.TMP", "C:\\KIVOPANE\\KP.CFG");
  EXPECT_EQ(seen, 2u);  // its own, and the link
  EXPECT_EQ(fs::file_size(dir / "KP.CFG"), std::uintmax_t{4} << 20);
  EXPECT_EQ(copy_leftovers(dir), (std::vector<std::string>{".kpcopy-link"}));
}

// --- directory search ---
// --- directory search ---

TEST_F(HostDosTest, FindFirstAndNextByPatternAndMask) {
  for (const char* n : {"KP.CFG", "kp2.cfg", "SETUP.DAT", "README", ".profile"})
    spit(root / n, "x");
  fs::create_directories(root / "KIVOPANE");
  fs::create_directories(root / "KIVOPANE" / "SUB");
  spit(root / "KIVOPANE" / "KP.BAT", "x");
  fs::create_directories(root / "lower" / "Mixed");
  spit(root / "lower" / "Mixed" / "prog.exe", "x");
  fs::create_symlink(root / "KP.CFG", root / "LINK.CFG");
  struct Case {
    const char* pattern;
    std::uint8_t mask;
    std::vector<std::string> found;
  };
  const Case cases[] = {
      {"C:\\*.CFG", 0, {"KP.CFG", "KP2.CFG"}},
      {"C:\\*.*", 0, {"KP.CFG", "KP2.CFG", "README", "SETUP.DAT"}},
      {"C:\\*", 0, {"README"}},
      {"C:\\*.*",
       kAttrDirectory,
       {"KIVOPANE", "KP.CFG", "KP2.CFG", "LOWER", "README", "SETUP.DAT"}},
      {"C:\\*.*", kAttrHidden, {"KP.CFG", "KP2.CFG", "PROFIL~1", "README", "SETUP.DAT"}},
      {"C:\\KP?.CFG", 0, {"KP.CFG", "KP2.CFG"}},
      {"C:\\NONE.*", 0, {}},
      {"C:\\KIVOPANE\\*.*", kAttrDirectory, {".", "..", "KP.BAT", "SUB"}},
      // One name, in any case, through directories of any case.
      {"C:\\kp2.CFG", 0, {"KP2.CFG"}},
      {"c:\\kivopane\\kp.bat", 0, {"KP.BAT"}},
      {"C:\\LOWER\\MIXED\\PROG.EXE", 0, {"PROG.EXE"}},
      {"C:\\LOWER\\MIXED\\PROG.COM", 0, {}},
      {"C:\\PROFIL~1", 0, {}},
      {"C:\\PROFIL~1", kAttrHidden, {"PROFIL~1"}},
      {"C:\\KIVOPANE\\SUB", 0, {}},
      {"C:\\KIVOPANE\\SUB", kAttrDirectory, {"SUB"}},
      {"C:\\LINK.CFG", kAttrHidden | kAttrDirectory, {}},
      {"C:\\KIVOPANE\\*.*", 0, {"KP.BAT"}},
      {"C:\\KIVOPANE\\*", kAttrDirectory, {".", "..", "SUB"}},
      {"C:\\KIVOPANE\\SUB\\*.*", kAttrDirectory, {".", ".."}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(names(c.pattern, c.mask), c.found) << c.pattern << " mask " << int(c.mask);
}

TEST_F(HostDosTest, FoundEntriesCarryAttributesSizeDateAndTime) {
  spit(root / "KP.CFG", "12345");
  fs::create_directories(root / "DIR");
  spit(root / ".hid", "x");
  const auto t = fs::file_time_type::clock::now();
  fs::last_write_time(root / "KP.CFG", t);
  auto e = dos->find_first("C:\\KP.CFG", 0);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->attr, kAttrArchive);
  EXPECT_EQ(e->size, 5u);
  EXPECT_EQ(e->date.size(), 8u);
  EXPECT_EQ(e->date[2], '-');
  EXPECT_EQ(e->time.size(), 5u);
  EXPECT_EQ(dos->find_first("C:\\DIR", kAttrDirectory)->attr, kAttrDirectory);
  EXPECT_EQ(dos->find_first("C:\\HID~1", kAttrHidden)->attr, kAttrArchive | kAttrHidden);
  EXPECT_FALSE(dos->find_first("C:\\HID~1", 0));
}

TEST_F(HostDosTest, VolumeLabelAndExpandedMemoryDevice) {
  MachineSettings settings = MachineSettings::defaults(base);
  settings.drives = {{'C', root.string()}};
  settings.volume_labels['C'] = "KIVOPANE123";
  HostDos hd(settings, KernelMemory::in_process(), clock, default_dos_environment());
  EXPECT_EQ(hd.volume_label('C'), "KIVOPANE123");
  auto vol = hd.find_first("C:\\*.*", kAttrVolume);
  ASSERT_TRUE(vol);
  EXPECT_EQ(vol->name, "KIVOPANE.123");
  EXPECT_EQ(vol->attr, kAttrVolume);
  EXPECT_FALSE(hd.find_next());
  auto ems = hd.find_first("EMMXXXX0", 0);
  ASSERT_TRUE(ems);
  EXPECT_EQ(ems->attr, 0x40);

  settings.ems_driver = false;
  settings.volume_labels.clear();
  HostDos plain(settings, KernelMemory::in_process(), clock, default_dos_environment());
  EXPECT_FALSE(plain.find_first("EMMXXXX0", 0));
  EXPECT_FALSE(plain.find_first("C:\\*.*", kAttrVolume));
  EXPECT_EQ(plain.volume_label('C'), "");
}

// --- directories and drives ---

TEST_F(HostDosTest, ChdirMkdirRmdirAndRelativePaths) {
  dos->mkdir("C:\\KIVOPANE");
  dos->chdir("kivopane");
  EXPECT_EQ(dos->current_dir(), "\\KIVOPANE");
  dos->open("KP.CFG", OpenMode::Output)->write_line("x");
  EXPECT_TRUE(fs::exists(root / "KIVOPANE" / "KP.CFG"));
  dos->mkdir("SUB");
  dos->chdir("SUB");
  EXPECT_EQ(dos->current_dir('C'), "\\KIVOPANE\\SUB");
  EXPECT_EQ(dos->full_path("..\\KP.CFG"), "C:\\KIVOPANE\\KP.CFG");
  EXPECT_EQ(error_of([&] { dos->rmdir("C:\\KIVOPANE\\SUB"); }), ErrorCode::PathFileAccessError);
  EXPECT_EQ(error_of([&] { dos->rmdir("C:\\KIVOPANE"); }), ErrorCode::PathFileAccessError);
  dos->chdir("..\\..\\..");
  EXPECT_EQ(dos->current_dir(), "\\");
  EXPECT_EQ(error_of([&] { dos->rmdir("C:\\KIVOPANE"); }), ErrorCode::PathFileAccessError);
  dos->rmdir("C:\\KIVOPANE\\SUB");
  EXPECT_FALSE(fs::exists(root / "KIVOPANE" / "SUB"));
  EXPECT_EQ(error_of([&] { dos->rmdir("C:\\"); }), ErrorCode::PathFileAccessError);
  EXPECT_EQ(error_of([&] { dos->chdir("C:\\KIVOPANE\\KP.CFG"); }), ErrorCode::PathNotFound);
}

TEST_F(HostDosTest, ExistsForFilesDirectoriesAndPatterns) {
  spit(root / "A.TXT", "x");
  fs::create_directories(root / "DIR");
  struct Case {
    const char* path;
    bool exists;
  };
  const Case cases[] = {{"C:\\A.TXT", true},    {"c:\\a.txt", true},  {"C:\\DIR", true},
                        {"C:\\", true},         {"C:\\*.TXT", true},  {"C:\\*.BAK", false},
                        {"C:\\B.TXT", false},   {"Q:\\A.TXT", false}, {"C:\\BAD+.TXT", false},
                        {"C:\\DIR\\*.*", false}};
  for (const auto& c : cases) EXPECT_EQ(dos->exists(c.path), c.exists) << c.path;
}

TEST_F(HostDosTest, FreeSpaceIsTheHostFolders) {
  // Other programs write to the same disk meanwhile, so the figures are compared within
  // a margin rather than to the byte.
  constexpr double kMarginBytes = 256.0 * 1024 * 1024;
  const auto c = static_cast<double>(dos->free_space('C'));
  const auto current = static_cast<double>(dos->free_space(0));
  const auto host = static_cast<double>(fs::space(root).available);
  EXPECT_GT(c, 0);
  EXPECT_NEAR(current, c, kMarginBytes);
  EXPECT_NEAR(c, host, kMarginBytes);
}

// --- kernel state shared between processes ---

TEST_F(HostDosTest, TwoMappingsOfTheKernelStateSeeEachOthersChanges) {
  fs::create_directories(root / "KIVOPANE");
  fs::create_directories(base / "drive_a");
  MachineSettings settings = MachineSettings::defaults(base);
  settings.drives = {{'C', root.string()}, {'A', (base / "drive_a").string()}};
  HostDos parent(settings, KernelMemory::map_file(base / "kernel.mem"), clock,
                 default_dos_environment());
  HostDos child(settings, KernelMemory::map_file(base / "kernel.mem"), clock,
                default_dos_environment());
  child.chdir("C:\\KIVOPANE");
  child.set_current_drive('A');
  EXPECT_EQ(parent.current_dir('C'), "\\KIVOPANE");
  EXPECT_EQ(parent.current_drive(), 'A');
  ASSERT_TRUE(set_dos_date(child.kernel(), clock, 1995, 6, 15));
  EXPECT_EQ(parent.date().substr(0, 5), "06-15");
  EXPECT_EQ(parent.date().substr(6), "1995");
}

TEST(KernelStateTest, AFileOfTheWrongLayoutStartsFresh) {
  const fs::path file =
      fs::path(::testing::TempDir()) / ("kernel_" + std::to_string(::getpid()) + ".mem");
  spit(file, "garbage of the wrong size");
  {
    auto k = KernelMemory::map_file(file);
    EXPECT_EQ(k->state().current_drive, 'C');
    EXPECT_EQ(kernel_current_dir(k->state(), 'D'), "\\");
    EXPECT_TRUE(set_kernel_current_dir(k->state(), 'd', "\\GAMES"));
    k->state().root_pid = 1234;
  }
  auto again = KernelMemory::map_file(file);
  EXPECT_EQ(kernel_current_dir(again->state(), 'D'), "\\GAMES");
  EXPECT_EQ(again->state().root_pid, 1234);
  EXPECT_FALSE(set_kernel_current_dir(again->state(), 'D', "\\" + std::string(80, 'X')));
  EXPECT_FALSE(set_kernel_current_dir(again->state(), 'D', "NOSLASH"));
  EXPECT_FALSE(set_kernel_current_dir(again->state(), '1', "\\"));
  EXPECT_EQ(kernel_current_dir(again->state(), 'D'), "\\GAMES");
  fs::remove(file);
}

TEST_F(HostDosTest, DeepDirectoriesStopAtTheDosPathLimit) {
  std::string dos_dir = "C:";
  for (int i = 0; i < 8; ++i) {
    dos_dir += "\\DIRNAME" + std::to_string(i);
    if (dos_dir.size() - 2 <= kMaxDosDirLength) {
      dos->mkdir(dos_dir);
      dos->chdir(dos_dir);
    } else {
      EXPECT_EQ(error_of([&] { dos->mkdir(dos_dir); }), ErrorCode::PathNotFound);
    }
  }
  EXPECT_LE(dos->current_dir().size(), kMaxDosDirLength);
}

// --- the DOS environment ---

TEST(DosEnvironmentTest, EncodeDecodeKeepsOrderAndUpperCasesNames) {
  DosEnvironment env = default_dos_environment();
  dos_env_set(env, "path", "C:\\KIVOPANE;C:\\");
  dos_env_set(env, "Temp", "C:\\TMP");
  dos_env_set(env, "EQ", "a=b=c");
  dos_env_set(env, "SEP", std::string("x\x1Ey\0z", 5));
  EXPECT_EQ(dos_env_get(env, "PATH"), "C:\\KIVOPANE;C:\\");
  EXPECT_EQ(dos_env_get(env, "temp"), "C:\\TMP");
  EXPECT_EQ(dos_env_get(env, "SEP"), "xyz");
  const DosEnvironment back = decode_dos_environment(encode_dos_environment(env));
  EXPECT_EQ(back, env);
  EXPECT_EQ(back[0], "COMSPEC=C:\\COMMAND.COM");
  EXPECT_EQ(back[1], "PATH=C:\\KIVOPANE;C:\\");
  EXPECT_EQ(back[3], "TEMP=C:\\TMP");
  EXPECT_EQ(dos_env_get(back, "EQ"), "a=b=c");
  dos_env_set(env, "TEMP", "");
  EXPECT_EQ(dos_env_get(env, "TEMP"), "");
  EXPECT_EQ(env.size(), 5u);
}

TEST(DosEnvironmentTest, DecodeDropsMalformedEntries) {
  const DosEnvironment env = decode_dos_environment(
      "A=1\x1E"
      "\x1E"
      "noequals\x1E"
      "=novalue\x1E"
      "b=2\x1E"
      "a=3\x1E"
      "EMPTY=");
  EXPECT_EQ(env, (DosEnvironment{"A=3", "B=2"}));
  EXPECT_TRUE(decode_dos_environment("").empty());
}

// --- clock ---

class ClockTest : public HostDosTest {
 protected:
  ClockTest() {
    old_tz_ = std::getenv("TZ") ? std::getenv("TZ") : "";
    had_tz_ = std::getenv("TZ") != nullptr;
    ::setenv("TZ", "UTC0", 1);
    ::tzset();
    // 1994-03-07 13:45:30.250 UTC
    clock.set_now(std::chrono::system_clock::time_point{std::chrono::milliseconds(763047930250LL)});
  }
  ~ClockTest() override {
    if (had_tz_)
      ::setenv("TZ", old_tz_.c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }
  std::string old_tz_;
  bool had_tz_ = false;
};

TEST_F(ClockTest, DateTimeAndTimerFollowTheClockPlusOffset) {
  EXPECT_EQ(dos->date(), "03-07-1994");
  EXPECT_EQ(dos->time(), "13:45:30");
  EXPECT_DOUBLE_EQ(dos->timer(), 13 * 3600 + 45 * 60 + 30.25);
  auto& hd = static_cast<HostDos&>(*dos);
  ASSERT_TRUE(set_dos_time(hd.kernel(), clock, 23, 59, 50));
  EXPECT_EQ(dos->time(), "23:59:50");
  clock.advance_ms(15000);
  EXPECT_EQ(dos->date(), "03-08-1994");
  EXPECT_EQ(dos->time(), "00:00:05");
  ASSERT_TRUE(set_dos_date(hd.kernel(), clock, 2000, 2, 29));
  EXPECT_EQ(dos->date(), "02-29-2000");
  EXPECT_EQ(dos->time(), "00:00:05");
  // The host clock itself is untouched: only the offset moved.
  EXPECT_EQ(clock.now().time_since_epoch(), std::chrono::milliseconds(763047930250LL + 15000));
}

TEST_F(ClockTest, ImpossibleDatesAndTimesChangeNothing) {
  auto& hd = static_cast<HostDos&>(*dos);
  struct Case {
    int a, b, c;
    bool date;
  };
  const Case cases[] = {{1999, 2, 29, true}, {1994, 13, 1, true}, {1979, 1, 1, true},
                        {1994, 4, 31, true}, {24, 0, 0, false},   {12, 60, 0, false},
                        {-1, 0, 0, false}};
  for (const auto& c : cases) {
    const bool ok = c.date ? set_dos_date(hd.kernel(), clock, c.a, c.b, c.c)
                           : set_dos_time(hd.kernel(), clock, c.a, c.b, c.c);
    EXPECT_FALSE(ok) << c.a << " " << c.b << " " << c.c;
  }
  EXPECT_EQ(hd.kernel().clock_offset_s, 0);
}

TEST_F(HostDosTest, RandomNumbersRepeatForTheSameSeed) {
  dos->randomize(42);
  std::vector<double> first;
  for (int i = 0; i < 100; ++i) first.push_back(dos->rnd());
  dos->randomize(42);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(dos->rnd(), first[static_cast<std::size_t>(i)]);
  // A COPY in between does not move the numbers on.
  spit(root / "A.TXT", "a");
  dos->randomize(42);
  dos->copy("C:\\A.TXT", "C:\\B.TXT");
  EXPECT_EQ(dos->rnd(), first[0]);
  dos->randomize(43);
  EXPECT_NE(dos->rnd(), first[0]);
  for (double r : first) {
    EXPECT_GE(r, 0.0);
    EXPECT_LT(r, 1.0);
  }
}

// --- the command interpreter ---

class RunTest : public HostDosTest {
 protected:
  RunTest() {
    // A stand-in interpreter that writes its arguments, directory and environment.
    spit(root / "COMMAND.COM",
         "#!/bin/sh\n"
         "out=\"$(dirname \"$0\")/ARGS.TXT\"\n"
         "printf '%s\\n' \"$#\" \"$1\" \"$2\" \"$(pwd -P)\" \"$KPDOS_MACHINE\" \"$KPDOS_ENV\" > "
         "\"$out\"\n"
         "exit 7\n");
    fs::permissions(root / "COMMAND.COM", fs::perms::owner_all);
    fs::create_directories(root / "KIVOPANE");
  }
  std::vector<std::string> args_written() {
    std::vector<std::string> lines;
    std::istringstream in(slurp(root / "ARGS.TXT"));
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
};

TEST_F(RunTest, RunPassesTheCommandLineAsOneArgumentInTheDosDirectory) {
  MachineSettings settings = MachineSettings::defaults(base);
  settings.drives = {{'C', root.string()}};
  DosEnvironment env = default_dos_environment();
  dos_env_set(env, "PATH", "C:\\KIVOPANE;C:\\");
  HostDos hd(settings, KernelMemory::in_process(), clock, env);
  hd.chdir("C:\\KIVOPANE");
  int before = 0, after = 0;
  hd.set_handoff_hooks([&] { ++before; }, [&] { ++after; });
  EXPECT_EQ(hd.run("copy a.txt \"b c.txt\" > nul; rm -rf /"), 7);
  EXPECT_EQ(before, 1);
  EXPECT_EQ(after, 1);
  const auto lines = args_written();
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "2");
  EXPECT_EQ(lines[1], "/C");
  EXPECT_EQ(lines[2], "copy a.txt \"b c.txt\" > nul; rm -rf /");
  EXPECT_EQ(lines[3], fs::canonical(root / "KIVOPANE").string());
  EXPECT_EQ(lines[4], fs::absolute(base).string());
  EXPECT_EQ(decode_dos_environment(lines[5]), env);
}

TEST_F(RunTest, ProgramResolverStartsTheProgramTheInterpreterFileNames) {
  // COMMAND.COM stands for another host program (as the machine's stubs do): that one runs.
  spit(root / "REAL.SH", "#!/bin/sh\necho real \"$2\" > \"$(dirname \"$0\")/REAL.TXT\"\nexit 3\n");
  fs::permissions(root / "REAL.SH", fs::perms::owner_all);
  auto& hd = static_cast<HostDos&>(*dos);
  fs::path asked;
  hd.set_program_resolver([&](const fs::path& file) -> std::optional<fs::path> {
    asked = file;
    return root / "REAL.SH";
  });
  EXPECT_EQ(hd.run("ver"), 3);
  EXPECT_EQ(asked.filename(), "COMMAND.COM");
  EXPECT_EQ(slurp(root / "REAL.TXT"), "real ver\n");
  EXPECT_FALSE(fs::exists(root / "ARGS.TXT"));
  // Nothing from the resolver: the interpreter's own file runs.
  hd.set_program_resolver([](const fs::path&) { return std::optional<fs::path>{}; });
  EXPECT_EQ(hd.run("ver"), 7);
  EXPECT_TRUE(fs::exists(root / "ARGS.TXT"));
}

TEST_F(RunTest, MissingInterpreterIsFileNotFoundAndHooksStillPair) {
  auto& hd = static_cast<HostDos&>(*dos);
  dos_env_set(hd.environment(), "COMSPEC", "C:\\NONE.COM");
  int before = 0, after = 0;
  hd.set_handoff_hooks([&] { ++before; }, [&] { ++after; });
  EXPECT_EQ(error_of([&] { hd.run("ver"); }), ErrorCode::FileNotFound);
  EXPECT_EQ(error_of([&] { hd.exec("ver"); }), ErrorCode::FileNotFound);
  EXPECT_EQ(before, after);
  // An interpreter file the host cannot start is an error, not a silent success.
  spit(root / "BROKEN.COM", "not a program");
  fs::permissions(root / "BROKEN.COM", fs::perms::owner_read | fs::perms::owner_write);
  dos_env_set(hd.environment(), "COMSPEC", "C:\\BROKEN.COM");
  EXPECT_EQ(error_of([&] { hd.run("ver"); }), ErrorCode::PermissionDenied);
  EXPECT_EQ(error_of([&] { hd.exec("ver"); }), ErrorCode::PermissionDenied);
  EXPECT_EQ(before, after);
}

TEST_F(RunTest, ExecReplacesTheProcess) {
  auto& hd = static_cast<HostDos&>(*dos);
  EXPECT_EXIT(hd.exec("kp"), ::testing::ExitedWithCode(7), "");
  EXPECT_EQ(args_written().at(2), "kp");
}

}  // namespace
}  // namespace kp
