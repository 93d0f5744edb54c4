// The rules that turn settings into shell state: program location, group names, access
// levels and their function keys, the environment text, colours from a damaged setup.dat.
#include "shell/shell_state.h"

#include <gtest/gtest.h>

namespace kp {
namespace {

// The first three fields are what setup2.dat holds; the want_ fields are the location that must be
// derived from them. want_fallback marks the rows whose program directory is unusable.
struct LocationCase {
  const char* program_dir;
  const char* boot_drive;
  const char* main_group;
  const char* want_dir;
  char want_boot;
  const char* want_group;
  bool want_fallback;
};

// A directory that does not begin with a drive letter discards the boot drive with it:
// "1:\KIVOPANE" with drive D gives C:\KIVOPANE and C, and sets fallback. A blank boot drive or
// main group is filled in by itself and leaves fallback false.
TEST(ProgramLocationTest, FromSetup2) {
  const LocationCase cases[] = {
      {"C:\\KIVOPANE", "C", "KP.CFG", "C:\\KIVOPANE", 'C', "KP.CFG", false},
      {"d:\\menu", "d", "WORK.CFG", "D:\\MENU", 'D', "WORK.CFG", false},
      {"D:\\MENU", "", "KP.CFG", "D:\\MENU", 'C', "KP.CFG", false},  // blank boot drive
      {"1:\\KIVOPANE", "D", "KP.CFG", "C:\\KIVOPANE", 'C', "KP.CFG", true},
      {"", "D", "KP.CFG", "C:\\KIVOPANE", 'C', "KP.CFG", true},  // no setup2.dat
      {"\\KIVOPANE", "C", "KP.CFG", "C:\\KIVOPANE", 'C', "KP.CFG", true},
      {"C:\\KIVOPANE", "C", ".CFG", "C:\\KIVOPANE", 'C', "KP.CFG", false},  // blank main group
  };
  for (const auto& c : cases) {
    Setup2Dat setup2;
    setup2.program_dir = c.program_dir;
    setup2.boot_drive = c.boot_drive;
    setup2.main_group = c.main_group;
    const ProgramLocation loc = program_location(setup2);
    EXPECT_EQ(loc.program_dir, c.want_dir) << c.program_dir;
    EXPECT_EQ(loc.boot_drive, c.want_boot) << c.program_dir;
    EXPECT_EQ(loc.main_group_file, c.want_group) << c.program_dir;
    EXPECT_EQ(loc.fallback, c.want_fallback) << c.program_dir;
  }
}

// The first character decides, so "9.CFG" is replaced although DOS would accept it as a file name.
// A blank group name arrives as the bare extension ".CFG". An accepted name keeps its case.
TEST(GroupFileTest, NamesNotStartingWithALetterBecomeTheMainGroup) {
  EXPECT_EQ(group_file_or_default("KP2.CFG"), "KP2.CFG");
  EXPECT_EQ(group_file_or_default("work.cfg"), "work.cfg");
  EXPECT_EQ(group_file_or_default(".CFG"), "KP.CFG");
  EXPECT_EQ(group_file_or_default(""), "KP.CFG");
  EXPECT_EQ(group_file_or_default("9.CFG"), "KP.CFG");
  EXPECT_EQ(group_file_or_default("\\X.CFG"), "KP.CFG");
}

// Each level from 1 to 5 keeps a subset of the keys of the level before it: level 3 has F1 to F6
// and F8, level 4 only F3 to F6. Levels outside that range get no keys, like level 5.
TEST(FunctionKeysTest, PerAccessLevel) {
  const struct {
    int level;
    const char* keys;  // F1..F12, 1 = works
  } cases[] = {
      {1, "111111111111"}, {2, "111111010111"}, {3, "111111010000"}, {4, "001111000000"},
      {5, "000000000000"}, {0, "000000000000"}, {6, "000000000000"},
  };
  for (const auto& c : cases) {
    const FunctionKeys keys = function_keys_for_level(c.level);
    std::string got;
    // Bit f stands for key F(f+1), so the string reads from F1 on the left.
    for (std::size_t f = 0; f < 12; ++f) got += keys.test(f) ? '1' : '0';
    EXPECT_EQ(got, c.keys) << "level " << c.level;
  }
}

// REM counts in upper case only, after any leading spaces. A first line without it gives empty
// text, not an error.
TEST(EnvironmentTextTest, FromFirstLineOfAutoexec) {
  const struct {
    const char* line;
    const char* want;
  } cases[] = {
      {"REM Work PC", "Work PC"},
      {"REM    Office", "Office"},
      {"REM A very long environment name", "A very long"},  // 11 characters
      {"  REM Lab  ", "Lab"},
      {"REM", ""},
      {"@ECHO OFF", ""},
      {"rem lower", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(environment_text_from(c.line), c.want) << c.line;
}

// The name fills 59 characters before the group file, so the cut at 26 keeps ALICE and 21 spaces
// and never reaches "KP2.CFG". Shorter text is not padded: an empty one leaves the digit alone.
TEST(UserIdentityTest, LevelDigitAndFirst26Characters) {
  // Untrimmed, as the key bar's layout expects.
  EXPECT_EQ(user_identity_for(3, "ALICE" + std::string(54, ' ') + "KP2.CFG "),
            "3ALICE" + std::string(21, ' '));
  EXPECT_EQ(user_identity_for(1, std::string(30, 'X')), "1" + std::string(26, 'X'));
  EXPECT_EQ(user_identity_for(2, ""), "2");
}

TEST(ApplySettingsTest, ColoursTheScreenCannotShowReadAsDefaultsBrightBackgroundsAsDark) {
  SetupDat setup;
  setup.colours = {9, 15, 14, -1, 300, 31, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  setup.background = 9;
  ShellState state;
  apply_setup_dat(state, setup);
  EXPECT_EQ(state.colours[0], 0);  // entry 0 is always 0
  EXPECT_EQ(state.colours[1], 15);
  EXPECT_EQ(state.colours[3], kDefaultForeground);
  EXPECT_EQ(state.colours[4], kDefaultForeground);
  EXPECT_EQ(state.colours[5], 31);
  EXPECT_EQ(state.background, 1);  // 9 shows as its dark form
  // Values 8 to 15 lose 8, so 12 gives 4. Others out of range give 0; masking alone would turn -1
  // into 7.
  const struct {
    int stored, background;
  } backgrounds[] = {{0, 0}, {7, 7}, {8, 0}, {12, 4}, {15, 7}, {16, 0}, {-1, 0}};
  for (const auto& c : backgrounds) {
    setup.background = c.stored;
    apply_setup_dat(state, setup);
    EXPECT_EQ(state.background, c.background) << c.stored;
  }
}

// The user number keeps its padding, while the reboot program is trimmed.
TEST(ApplySettingsTest, Setup1Fields) {
  Setup1Dat setup1;
  setup1.floppy_drive = "b";
  setup1.saver_timeout_min = 5;
  setup1.logon_switch = 1;
  setup1.current_group = "KP2.CFG";
  setup1.user_number = "3         ";
  setup1.reboot_program = "BOOT.EXE    ";
  ShellState state;
  apply_setup1_dat(state, setup1);
  EXPECT_EQ(state.floppy_drive, 'b');
  EXPECT_EQ(state.saver_timeout_min, 5);
  EXPECT_EQ(state.logon_switch, 1);
  EXPECT_EQ(state.current_group_file, "KP2.CFG");
  EXPECT_EQ(state.user_number_text, "3         ");
  EXPECT_EQ(state.reboot_program, "BOOT.EXE");
  // The state still holds 'b' here, so an empty drive must reset it to 'A' rather than leave the
  // earlier letter.
  setup1.floppy_drive = "";
  apply_setup1_dat(state, setup1);
  EXPECT_EQ(state.floppy_drive, 'A');
}

}  // namespace
}  // namespace kp
