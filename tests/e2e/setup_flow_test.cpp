// SETUP end to end: F2 from the main menu of a new machine, a manually added item that is
// then edited, moved and sorted with the group, and back to the main menu, which shows the
// new order. The group file holds exactly the bytes the record steps give.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "data/menu_group.h"
#include "dist/program_dir.h"
#include "e2e/ready_machine_fixture.h"
#include "editor/setup_screen.h"
#include "kpdos/machine.h"
#include "test_support.h"

namespace kp::e2e {
namespace {
using test::slurp;

MenuRecord record(std::string description, std::string path, std::string program, int pause) {
  MenuRecord r;
  r.description = std::move(description);
  r.path = std::move(path);
  r.program = std::move(program);
  r.pause = static_cast<std::int16_t>(pause);
  return r;
}

class SetupFlowE2E : public ReadyMachineE2E {
 protected:
  // Sends the keys once `text` is on the screen.
  ::testing::AssertionResult at(std::string_view text, std::string_view keys) {
    if (!kpdos_->wait_until([&] { return video_->find_row(text) != 0; }))
      return ::testing::AssertionFailure() << "no \"" << text << "\" on\n" << video_->screen_text();
    kpdos_->send(keys);
    return ::testing::AssertionSuccess();
  }

  // Sends the keys once `text` has left the screen.
  ::testing::AssertionResult gone(std::string_view text, std::string_view keys) {
    if (!kpdos_->wait_until([&] { return video_->find_row(text) == 0; }))
      return ::testing::AssertionFailure() << "still \"" << text << "\" on\n"
                                           << video_->screen_text();
    kpdos_->send(keys);
    return ::testing::AssertionSuccess();
  }
};

TEST_F(SetupFlowE2E, AddEditMoveSortAndTheMenuShowsTheNewOrder) {
  boot();
  ASSERT_TRUE(at("B> DIRECTORY LISTING", "\x1bOQ"));  // F2
  ASSERT_TRUE(at("Menu Description", "a"));
  ASSERT_TRUE(at("SETUP-ADD", "m"));
  ASSERT_TRUE(at("Menu Item Description:", "Zeta Tool\r"));
  ASSERT_TRUE(at("Path:", "c:\\zt\r"));
  ASSERT_TRUE(at("Filename:", "zt.exe\r"));
  ASSERT_TRUE(at("Pause After Application?", "n\r"));
  ASSERT_TRUE(at("Enter Menu Item Password", "\r"));
  ASSERT_TRUE(at(" 10 Zeta Tool", "e"));
  ASSERT_TRUE(at("SETUP-EDIT", "i"));
  ASSERT_TRUE(at("Enter Menu Item # to Edit:", "10\r"));
  ASSERT_TRUE(at("Description (ENTER ONLY=NO CHANGE):", "Alpha Tool\r"));
  ASSERT_TRUE(at("PAUSE=N", "\r"));
  ASSERT_TRUE(at("Path [drive:\\subdir(s)] (ENTER", "\r"));
  ASSERT_TRUE(at("(ENTER=No Change", "\r"));
  ASSERT_TRUE(at("0=ERASE", "\r"));
  ASSERT_TRUE(at(" 10 Alpha Tool", "x"));
  ASSERT_TRUE(gone("SETUP-EDIT", "m"));
  ASSERT_TRUE(at("Enter Menu Item # to Move:", "10\r"));
  ASSERT_TRUE(at("Enter Menu Position to Move TO:", "2\r"));
  ASSERT_TRUE(at("  2 Alpha Tool", "s"));
  ASSERT_TRUE(at("SETUP-SORT", "d"));
  ASSERT_TRUE(at("  1 Alpha Tool", "x"));
  ASSERT_TRUE(gone("SETUP-SORT", "x"));

  // The main menu again, in the sorted order.
  const char* const shown[] = {
      "B> ALPHA TOOL", "C> ALTERNATE START-UP FILES", "D> DIRECTORY LISTING",
      "E> DISK SPACE", "F> FACTOR A NUMBER",          "J> TOOLS",
      "K> UP TIME"};
  for (const char* line : shown)
    ASSERT_TRUE(kpdos_->wait_until([&] { return video_->find_row(line) != 0; }))
        << line << "\n"
        << video_->screen_text();
  EXPECT_LT(video_->find_row("B> ALPHA TOOL"), video_->find_row("K> UP TIME"));

  // The bytes: the header counts 11 records; the sorted items; then what the move's record
  // steps left past the last counted record: the moved item again and a record of zeros.
  MenuRecord header = blank_menu_record();
  header.description = "Main Menu";
  header.count = 11;
  const MenuRecord alpha = record("Alpha Tool", "C:\\ZT", "zt.exe", 0);  // as typed
  const MenuRecord sorted[] = {
      alpha,
      record("Alternate Start-up Files", "C:\\KIVOPANE", "**.ALT", 0),
      record("Directory Listing", "C:\\KIVOPANE", "LS", 1),
      record("Disk Space", "C:\\", "DF", 1),
      record("Factor a Number", "C:\\", "FACTOR @", 0),
      record("Process Monitor (q quits)", "C:\\", "TOP", 0),
      record("Standard Start-up Files", "C:\\KIVOPANE", "**.STD", 0),
      record("System Summary", "C:\\KIVOPANE", "SYSINFO.BAT", 0),
      record("Tools", "C:\\KIVOPANE", "KP2.CFG", 0),
      record("Up Time", "C:\\", "UPTIME", 1),
  };
  std::string expected = encode_menu_record(header);
  for (const MenuRecord& r : sorted) expected += encode_menu_record(r);
  expected += encode_menu_record(alpha) + std::string(MenuRecord::kBytes, '\0');
  EXPECT_EQ(slurp(prog_ / "KP.CFG"), expected);
  EXPECT_FALSE(fs::exists(prog_ / "TMP.CFG"));
  EXPECT_FALSE(fs::exists(prog_ / "KPEDIT.TMP"));
  EXPECT_NE(slurp(prog_ / "ACTIVITY.LOG").find(" Kivo Pane Setup"), std::string::npos);
}

// Add, Pgm: the browser's drives, C's tree, a directory, a program of its file list, then the
// item's questions; the main menu shows the new item and it runs.
TEST_F(SetupFlowE2E, AddProgramThroughTheBrowserShowsOnTheMainMenuAndRuns) {
  fs::create_directories(machine_ / "drive_c" / "TOOLS");
  std::ofstream(machine_ / "drive_c" / "TOOLS" / "HELLO.BAT", std::ios::binary)
      << "@ECHO OFF\r\nECHO HELLO FROM THE TOOL\r\n";
  boot();
  ASSERT_TRUE(at("B> DIRECTORY LISTING", "\x1bOQ"));  // F2
  ASSERT_TRUE(at("Menu Description", "a"));
  ASSERT_TRUE(at("SETUP-ADD", "p"));
  ASSERT_TRUE(at("Select FLOPPY/HARD DRIVE", "c\r"));
  ASSERT_TRUE(at("Menu Tree for Drive C", ""));
  ASSERT_TRUE(kpdos_->wait_until([&] { return video_->find_row("TOOLS") != 0; }))
      << video_->screen_text();
  for (int row = 5; row < video_->find_row("TOOLS"); ++row) kpdos_->send("\x1b[B");
  kpdos_->send("\r");
  ASSERT_TRUE(at("Total Files: 1", "\r"));
  ASSERT_TRUE(at("Enter Menu Item Description:", "Hello Tool\r"));
  ASSERT_TRUE(at("Pause After Application?", "n\r"));
  ASSERT_TRUE(at("Enter Menu Item Password", "\r"));
  ASSERT_TRUE(at(" 10 Hello Tool", "x"));
  ASSERT_TRUE(gone("SETUP-ADD", "x"));
  ASSERT_TRUE(at("K> HELLO TOOL", "k")) << video_->screen_text();
  ASSERT_TRUE(kpdos_->wait_until([&] {
    return kpdos_->output().find("HELLO FROM THE TOOL") != std::string::npos;
  })) << video_->screen_text();
  ASSERT_TRUE(at("K> HELLO TOOL", ""));

  const std::string group = slurp(prog_ / "KP.CFG");
  ASSERT_GE(group.size(), 11 * MenuRecord::kBytes);
  EXPECT_EQ(group.substr(10 * MenuRecord::kBytes, MenuRecord::kBytes),
            encode_menu_record(record("Hello Tool", "C:\\TOOLS", "HELLO.BAT", 0)));
}

// Add, Manual, for a script of the user's on a drive mapped in machine.ini: a command line
// longer than the 20-character program field is refused with the way to longer lines and
// asked for again; the item then runs the script with its arguments in the case typed. The
// whole line goes in a multi-line command.
TEST_F(SetupFlowE2E, AManualItemOfAHostScriptGetsItsArgumentsAsTyped) {
  const fs::path bin = tmp_ / "bin";
  fs::create_directories(bin);
  std::ofstream(bin / "showargs.sh")
      << "#!/bin/sh\nfor a in \"$@\"; do printf '[%s] ' \"$a\"; done\n"
         "echo\n";
  fs::permissions(bin / "showargs.sh", fs::perms::owner_all);
  std::string ini = slurp(machine_ / "machine.ini");
  const auto c_line = ini.find("C = drive_c\n");
  ASSERT_NE(c_line, std::string::npos) << ini;
  ini.insert(c_line, "D = " + bin.string() + "\n");
  std::ofstream(machine_ / "machine.ini") << ini;

  boot();
  ASSERT_TRUE(at("B> DIRECTORY LISTING", "\x1bOQ"));  // F2
  ASSERT_TRUE(at("Menu Description", "a"));
  ASSERT_TRUE(at("SETUP-ADD", "m"));
  ASSERT_TRUE(at("Menu Item Description:", "Show Args\r"));
  ASSERT_TRUE(at("Path:", "d:\\\r"));
  ASSERT_TRUE(at("Filename:", "showargs.sh hello \"Two Words\"\r"));
  ASSERT_TRUE(at(kProgramTooLong, ""));
  ASSERT_TRUE(at("Press Enter To Continue", "\r"));
  ASSERT_TRUE(at("Filename:", "showargs.sh Hi \"A b\"\r"));
  ASSERT_TRUE(at("Pause After Application?", "n\r"));
  ASSERT_TRUE(at("Enter Menu Item Password", "\r"));
  ASSERT_TRUE(at(" 10 Show Args", "x"));
  ASSERT_TRUE(gone("SETUP-ADD", "x"));
  ASSERT_TRUE(at("K> SHOW ARGS", "k")) << video_->screen_text();
  ASSERT_TRUE(kpdos_->wait_until([&] {
    return kpdos_->output().find("[Hi] [A b]") != std::string::npos;
  })) << kpdos_->output();
  ASSERT_TRUE(at("K> SHOW ARGS", ""));

  // The whole command line in a multi-line command: its line runs as written.
  ASSERT_TRUE(at("K> SHOW ARGS", "\x1bOQ"));  // F2
  ASSERT_TRUE(at("Menu Description", "r"));
  ASSERT_TRUE(at("SETUP-CREATE", "m"));
  ASSERT_TRUE(at("Title (8 LETTERS", "ARGS\r"));
  ASSERT_TRUE(at("Enter Line 1 (Enter Only To EXIT)", "D:\\showargs.sh hello \"Two Words\"\r"));
  ASSERT_TRUE(at("Enter Line 2 (Enter Only To EXIT)", "\r"));
  ASSERT_TRUE(at("Save Multi-Line Command?", "y\r"));
  ASSERT_TRUE(at("Pause After Application?", "n\r"));
  ASSERT_TRUE(at("Enter Multi-Line Command Password", "\r"));
  ASSERT_TRUE(at(" 11 ARGS", "x"));
  ASSERT_TRUE(at("L> ARGS", "l")) << video_->screen_text();
  ASSERT_TRUE(kpdos_->wait_until([&] {
    return kpdos_->output().find("[hello] [Two Words]") != std::string::npos;
  })) << kpdos_->output();
  ASSERT_TRUE(at("L> ARGS", ""));

  const std::string group = slurp(prog_ / "KP.CFG");
  ASSERT_GE(group.size(), 12 * MenuRecord::kBytes);
  EXPECT_EQ(group.substr(10 * MenuRecord::kBytes, MenuRecord::kBytes),
            encode_menu_record(record("Show Args", "D:\\", "showargs.sh Hi \"A b\"", 0)));
  EXPECT_EQ(slurp(prog_ / "ARGS.BAT"), "D:\\showargs.sh hello \"Two Words\"\r\n");
}

}  // namespace
}  // namespace kp::e2e
