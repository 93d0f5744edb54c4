// Drive detection, drives.kp, the directory scan, the tree's order, lines and paths, and
// X.kp, on real host folders behind the machine's drive map.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "browse/backup_set.h"
#include "browse/dir_tree.h"
#include "browse/drive_list.h"
#include "tests/browse/browse_fixture.h"
#include "tests/step_dos.h"

namespace kp {
namespace {

using test::BrowseTest;
using test::slurp;

class DriveTreeTest : public BrowseTest {
 protected:
  std::vector<std::string> tree_text(const DirTree& tree) {
    std::vector<std::string> out;
    for (const TreeEntry& e : tree.entries) out.push_back(std::to_string(e.level) + e.name);
    return out;
  }
};

TEST_F(DriveTreeTest, DetectsMappedDrivesWithEntriesOnly) {
  dir('E', "");                                // mapped, empty root: no drive
  file('F', ".HIDDEN");                        // only a hidden entry still makes a drive
  file('G', "SUB/X.TXT");                      // only a directory
  map_drives({'A', 'C', 'D', 'E', 'F', 'G'});  // A: has no folder (no disk)
  file('D', "README.TXT");
  EXPECT_EQ(detect_drives(*dos), (std::vector<char>{'C', 'D', 'F', 'G'}));
  EXPECT_FALSE(drive_present(*dos, 'B'));  // not mapped
}

TEST_F(DriveTreeTest, DrivesFileRoundTripsAndSurvivesDamage) {
  std::vector<char> many;
  for (char d = 'A'; d <= 'L'; ++d) many.push_back(d);
  write_drives_file(*dos, kDir, many);
  EXPECT_EQ(slurp(program_file("DRIVES.KP")), "12A B C D E F G H I J K L ");
  EXPECT_EQ(read_drives_file(*dos, kDir), many);
  write_drives_file(*dos, kDir, {'C'});
  EXPECT_EQ(slurp(program_file("DRIVES.KP")), " 1C ");

  struct Case {
    std::string bytes;
    std::vector<char> drives;
  };
  const Case cases[] = {
      {" 2c d ", {'C', 'D'}},    // lower case read upper
      {"99C D ", {'C', 'D'}},    // a count past the file's end
      {"xxC ", {}},              // a count that is no number
      {" 3C D", {'C'}},          // a short last record
      {" 3C 1 D ", {'C'}},       // a record that holds no letter ends the list
      {" 3D C D ", {'C', 'D'}},  // out of order, repeated
      {"", {}},                  // empty
  };
  for (const Case& c : cases) {
    std::ofstream(program_file("DRIVES.KP"), std::ios::binary) << c.bytes;
    EXPECT_EQ(read_drives_file(*dos, kDir), c.drives) << c.bytes;
  }
  std::filesystem::remove(program_file("DRIVES.KP"));
  EXPECT_FALSE(read_drives_file(*dos, kDir));
}

TEST_F(DriveTreeTest, TheListFitsTheDriveMapItWasMadeFor) {
  write_drives_file(*dos, kDir, {'C', 'D'});
  EXPECT_EQ(slurp(program_file("DRIVEMAP.KP")), "CD\r\n");
  EXPECT_TRUE(drives_file_fits_map(*dos, kDir));
  map_drives({'C', 'D', 'E'});
  EXPECT_FALSE(drives_file_fits_map(*dos, kDir)) << "E: added";
  map_drives({'C'});
  EXPECT_FALSE(drives_file_fits_map(*dos, kDir)) << "D: taken out";
  for (const char* kept : {"", "\r\n", "C D\r\n"}) {
    std::ofstream(program_file("DRIVEMAP.KP"), std::ios::binary) << kept;
    EXPECT_FALSE(drives_file_fits_map(*dos, kDir)) << kept;
  }
  std::filesystem::remove(program_file("DRIVEMAP.KP"));
  EXPECT_FALSE(drives_file_fits_map(*dos, kDir)) << "no map kept";
}

TEST_F(DriveTreeTest, ScanKeepsPlainDirectoriesToFourLevelsDepthFirst) {
  file('D', "AAA.TXT");
  dir('D', "DOS/SUB/DEEP/DEEPER/DEEPEST");  // levels 0-4: the fifth is not scanned
  dir('D', "DOS/ALPHA");
  dir('D', "GAMES/.CACHE");  // hidden: attribute 18, not 16
  dir('D', "Long Folder Name");
  file('D', "GAMES/CHESS.EXE");
  const DirTree tree = scan_drive(*dos, 'D');
  EXPECT_EQ(tree.drive, 'D');
  EXPECT_EQ(tree_text(tree), (std::vector<std::string>{"0DOS", "1ALPHA", "1SUB", "2DEEP", "3DEEPER",
                                                       "0GAMES", "0LONGFO~1"}));
  EXPECT_EQ(tree.directories(), 7);
  EXPECT_EQ(tree_entry_path(tree, 4), "D:\\DOS\\SUB\\DEEP\\DEEPER");
  EXPECT_EQ(tree_entry_path(tree, 5), "D:\\GAMES");
  // Tees for entries with a sibling below, corners for the last child, vertical lines
  // where a branch of a lower level goes on.
  const auto lines = tree_lines(tree);
  EXPECT_TRUE(lines[0].has_next_sibling);   // DOS, GAMES follows
  EXPECT_TRUE(lines[1].has_next_sibling);   // ALPHA, SUB follows
  EXPECT_FALSE(lines[2].has_next_sibling);  // SUB, last of DOS
  EXPECT_EQ(lines[3].open, (std::vector<bool>{true, false}));
  EXPECT_FALSE(lines[6].has_next_sibling);
}

TEST_F(DriveTreeTest, ReadOnlyOrArchiveFlagsDoNotMatterButHiddenDoes) {
  // Only the directory bit counts: every entry whose attribute is not exactly 16 is out.
  dir('D', "PLAIN");
  dir('D', ".SECRET");
  ::chmod((folder('D') / "PLAIN").c_str(), 0555);
  const DirTree tree = scan_drive(*dos, 'D');
  ::chmod((folder('D') / "PLAIN").c_str(), 0755);
  EXPECT_EQ(tree_text(tree), (std::vector<std::string>{"0PLAIN"}));
}

TEST_F(DriveTreeTest, TwelveFilesBeforeTheFirstDirectoryGiveThePlaceholder) {
  for (int i = 0; i < 12; ++i) file('D', "A" + std::to_string(10 + i) + ".TXT");
  dir('D', "ZED");
  DirTree tree = scan_drive(*dos, 'D');
  EXPECT_EQ(tree_text(tree), (std::vector<std::string>{"0", "0ZED"}));
  EXPECT_EQ(tree.directories(), 1);
  EXPECT_EQ(tree_entry_path(tree, 0), "D:\\");
  // Eleven files: the directory is found among the first twelve entries.
  std::filesystem::remove(folder('D') / "A10.TXT");
  tree = scan_drive(*dos, 'D');
  EXPECT_EQ(tree_text(tree), (std::vector<std::string>{"0ZED"}));
}

TEST_F(DriveTreeTest, ScanStopsAtTheEntryLimit) {
  for (int i = 0; i < 30; ++i)
    for (int j = 0; j < 40; ++j)
      dir('D', "D" + std::to_string(100 + i) + "/S" + std::to_string(100 + j));
  const DirTree tree = scan_drive(*dos, 'D');
  EXPECT_EQ(static_cast<int>(tree.entries.size()), kMaxTreeEntries);
  // Every entry still has its parent in the tree.
  for (std::size_t i = 0; i < tree.entries.size(); ++i)
    EXPECT_TRUE(dos->exists(tree_entry_path(tree, static_cast<int>(i)))) << i;
}

TEST_F(DriveTreeTest, LinksAreNotFollowedAndUnreadableFoldersArePassedOver) {
  dir('D', "A/B");
  dir('D', "LOCKED/INSIDE");
  std::filesystem::create_directory_symlink(folder('D') / "A", folder('D') / "A" / "B" / "LOOP");
  std::filesystem::create_directory_symlink(folder('C'), folder('D') / "OUT");
  ::chmod((folder('D') / "LOCKED").c_str(), 0);
  const DirTree tree = scan_drive(*dos, 'D');
  ::chmod((folder('D') / "LOCKED").c_str(), 0755);
  // (LOCKED's child is listed only where the tests run with the power to read it.)
  const auto got = tree_text(tree);
  EXPECT_EQ(std::count(got.begin(), got.end(), "0OUT"), 0);
  EXPECT_EQ(std::count(got.begin(), got.end(), "2LOOP"), 0);
  EXPECT_EQ(got[0], "0A");
  EXPECT_EQ(got[1], "1B");
  EXPECT_EQ(got[2], "0LOCKED");
}

TEST_F(DriveTreeTest, ScanOfADriveWithoutItsDiskIsNotReady) {
  map_drives({'A', 'C'});
  EXPECT_EQ(test::error_of([&] { scan_drive(*dos, 'A'); }), ErrorCode::DiskNotReady);
}

// drives.kp and a drive's tree file replaced by a shorter one, stopped after each write
// in turn: the file is always the old one or the new one, never empty or half written.
TEST_F(DriveTreeTest, AKillAtAnyStepLeavesTheOldOrTheNewDriveFiles) {
  DirTree longer;
  longer.drive = 'D';
  longer.entries = {{0, ""}, {0, "DOS"}, {1, "SUB"}, {0, "GAMES"}};
  DirTree shorter = longer;
  shorter.entries.resize(2);
  const struct {
    const char* file;
    std::function<void(Dos&)> old_one, new_one;
  } writes[] = {
      {"DRIVES.KP",
       [](Dos& d) {
         write_drives_file(d, kDir, {'C', 'D', 'E'});
       },
       [](Dos& d) { write_drives_file(d, kDir, {'C'}); }},
      {"D.KP", [&](Dos& d) { write_tree_file(d, kDir, longer); },
       [&](Dos& d) { write_tree_file(d, kDir, shorter); }},
      {"WEEKLY.SET",
       [](Dos& d) {
         write_backup_set(d, kDir, "WEEKLY.SET", {"C:\\DOCS", "D:\\"});
       },
       [](Dos& d) { write_backup_set(d, kDir, "WEEKLY.SET", {"C:\\"}); }},
  };
  test::StepDos stepped(make_test_dos(folder('C'), clock));
  for (const auto& w : writes) {
    SCOPED_TRACE(w.file);
    w.new_one(*dos);
    const std::string after = slurp(program_file(w.file));
    w.old_one(*dos);
    const std::string before = slurp(program_file(w.file));
    ASSERT_NE(before, after);
    for (int stop = 0;; ++stop) {
      w.old_one(*dos);
      stepped.steps = 0;
      stepped.stop_after = stop;
      bool finished = false;
      try {
        w.new_one(stepped);
        finished = true;
      } catch (const test::Stopped&) {
      }
      const std::string now = slurp(program_file(w.file));
      EXPECT_TRUE(now == before || now == after) << "stopped at " << stop;
      if (finished) {
        EXPECT_EQ(now, after);
        break;
      }
      ASSERT_LT(stop, 20);
    }
  }
}

TEST_F(DriveTreeTest, TreeFileRoundTripsAndSurvivesDamage) {
  DirTree tree;
  tree.drive = 'D';
  tree.entries = {{0, ""}, {0, "DOS"}, {1, "SUB"}, {2, "X.Y"}, {0, "GAMES"}};
  write_tree_file(*dos, kDir, tree);
  const std::string bytes = slurp(program_file("D.KP"));
  ASSERT_EQ(bytes.size(), 6u * kTreeRecordBytes);
  EXPECT_EQ(bytes.substr(0, 13), "5            ");
  EXPECT_EQ(bytes.substr(13, 13), "0            ");
  EXPECT_EQ(bytes.substr(26, 13), "0DOS         ");
  const auto back = read_tree_file(*dos, kDir, 'D');
  ASSERT_TRUE(back);
  EXPECT_EQ(back->entries, tree.entries);
  EXPECT_EQ(back->drive, 'D');

  const auto rec = [](std::string_view text) {
    std::string r(text);
    r.resize(kTreeRecordBytes, ' ');
    return r;
  };
  struct Case {
    std::string bytes;
    std::vector<std::string> entries;
  };
  const Case cases[] = {
      {rec("2") + rec("0DOS") + rec("1SUB"), {"0DOS", "1SUB"}},
      {rec("9999") + rec("0DOS"), {"0DOS"}},                         // count past the end
      {rec("junk") + rec("0DOS"), {}},                               // count that is no number
      {rec("2") + rec("0DOS") + "1SU", {"0DOS"}},                    // a short last record
      {rec("3") + rec("0DOS") + rec("2SUB") + rec("0X"), {"0DOS"}},  // level jumps
      {rec("2") + rec("7DOS") + rec("0X"), {}},                      // level not 0-3
      {rec("2") + rec("0A*B") + rec("0X"), {}},                      // name not 8.3
      {rec("2") + rec("0DOS") + rec("0"), {"0DOS"}},                 // placeholder not first
      {"", {}},
  };
  for (const Case& c : cases) {
    std::ofstream(program_file("D.KP"), std::ios::binary) << c.bytes;
    const auto read = read_tree_file(*dos, kDir, 'D');
    ASSERT_TRUE(read);
    EXPECT_EQ(tree_text(*read), c.entries) << c.bytes;
  }
  EXPECT_FALSE(read_tree_file(*dos, kDir, 'E'));
}

}  // namespace
}  // namespace kp
