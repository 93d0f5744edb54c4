// Settings files: each file's bytes field by field, the read conversions, missing,
// truncated and overlong files, the drive-file record helpers and the line tables.
#include "data/settings.h"

#include <gtest/gtest.h>

#include <functional>

#include "data/program_dir_fixture.h"
#include "platform/core/errors.h"

namespace kp {
namespace {

using namespace std::string_literals;
using test::field;
using test::le16;

// --- setup.dat ---------------------------------------------------------------------------

std::string setup_dat_bytes() {
  std::string b;
  for (int i = 1; i <= 15; ++i) b += le16(i + 100);  // colour entries 1-15
  return b + le16(6) + le16(3) + le16(2) + le16(-1) + field("carried", 20);
}

TEST(SetupDatTest, DecodesColourTableAndFieldsAtTheirOffsets) {
  const std::string bytes = setup_dat_bytes();
  ASSERT_EQ(bytes.size(), 58u);
  const SetupDat v = decode_setup_dat(bytes);
  EXPECT_EQ(v.colours[0], 0);
  for (int i = 1; i <= 15; ++i) EXPECT_EQ(v.colours[static_cast<std::size_t>(i)], i + 100);
  EXPECT_EQ(v.video_type, 6);
  EXPECT_EQ(v.printer_type, 3);
  EXPECT_EQ(v.mouse, 2);
  EXPECT_EQ(v.background, -1);
  EXPECT_EQ(v.spare_text, field("carried", 20));
}

TEST(SetupDatTest, EncodesSixtyBytesWithoutEntryZero) {
  SetupDat v = decode_setup_dat(setup_dat_bytes());
  v.colours[0] = 99;  // entry 0 is not stored
  EXPECT_EQ(encode_setup_dat(v), setup_dat_bytes() + "\0\0"s);
}

// --- setup1.dat ---------------------------------------------------------------------------

std::string setup1_bytes(std::string_view floppy, std::string_view group) {
  return field(floppy, 2) + le16(5) + le16(1) + field(group, 8) + field("3", 10) +
         field("REBOOT.COM", 12);
}

TEST(Setup1DatTest, DecodesFieldsAndConvertsFloppyAndGroup) {
  const std::string bytes = setup1_bytes("B", " kp2");
  ASSERT_EQ(bytes.size(), 36u);
  const Setup1Dat v = decode_setup1_dat(bytes);
  EXPECT_EQ(v.floppy_drive, "B");
  EXPECT_EQ(v.saver_timeout_min, 5);
  EXPECT_EQ(v.logon_switch, 1);
  EXPECT_EQ(v.current_group, "KP2.CFG");
  EXPECT_EQ(v.user_number, field("3", 10));
  EXPECT_EQ(v.reboot_program, field("REBOOT.COM", 12));
}

TEST(Setup1DatTest, FloppyReadsAsAOrBAsStoredElseA) {
  const std::pair<std::string, std::string> cases[] = {
      {"A ", "A"}, {"b ", "b"}, {"a:", "a"}, {"X ", "A"}, {"  ", "A"}, {"\0\0"s, "A"},
  };
  for (const auto& [stored, read] : cases) {
    EXPECT_EQ(decode_setup1_dat(stored + std::string(34, ' ')).floppy_drive, read) << stored;
  }
}

TEST(Setup1DatTest, WriteStoresTheGroupNameBeforeItsExtension) {
  Setup1Dat v = decode_setup1_dat(setup1_bytes("B", "KP2"));
  EXPECT_EQ(encode_setup1_dat(v), setup1_bytes("B", "KP2"));
  v.current_group = "SALES.CFG";
  EXPECT_EQ(encode_setup1_dat(v).substr(6, 8), "SALES   ");
  v.current_group = "NOEXT";
  EXPECT_EQ(encode_setup1_dat(v).substr(6, 8), "NOEXT   ");
}

TEST(GroupNameFieldTest, ReadAndWriteConversionsAreInverse) {
  struct Case {
    std::string stored, file, written;
  };
  const Case cases[] = {
      {"kp2     ", "KP2.CFG", "KP2"},
      {"  sales ", "SALES.CFG", "SALES"},
      {"k.p     ", "K.P.CFG", "K.P"},  // a dot of its own survives the round trip
      {"        ", ".CFG", ""},
      {"\x81"
       "ber   ",
       "\x9a"
       "BER.CFG",
       "\x9a"
       "BER"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(group_file_from_field(c.stored), c.file) << c.stored;
    EXPECT_EQ(group_field_from_file(c.file), c.written) << c.file;
  }
  EXPECT_EQ(group_field_from_file("kp3.cfg"), "kp3");
  EXPECT_EQ(group_field_from_file("KP3.BAK"), "KP3");
}

// --- setup2.dat ---------------------------------------------------------------------------

TEST(Setup2DatTest, DecodesAndConvertsEachField) {
  const std::string bytes = field("kp", 8) + field("d", 2) + field(" c:\\kivopane", 40);
  ASSERT_EQ(bytes.size(), 50u);
  const Setup2Dat v = decode_setup2_dat(bytes);
  EXPECT_EQ(v.main_group, "KP.CFG");
  EXPECT_EQ(v.boot_drive, "d");
  EXPECT_EQ(v.program_dir, "C:\\KIVOPANE");
  Setup2Dat w = v;
  w.boot_drive = "C";
  EXPECT_EQ(encode_setup2_dat(w), field("KP", 8) + field("C", 2) + field("C:\\KIVOPANE", 40));
}

TEST(Setup2DatTest, ZeroRecordGivesTheStartUpDefaultsToWorkOn) {
  const Setup2Dat v = decode_setup2_dat(std::string(50, '\0'));
  EXPECT_EQ(v.main_group, ".CFG");
  EXPECT_EQ(v.boot_drive, "C");
  EXPECT_EQ(v.program_dir, "");
  EXPECT_EQ(decode_setup2_dat(std::string(50, ' ')), v);
}

// --- setup3.dat ---------------------------------------------------------------------------

TEST(Setup3DatTest, TopGroupIsTheLastNameOfTheFirstDepthNames) {
  std::string stack;
  for (int i = 1; i <= 10; ++i) stack += field("kp" + std::to_string(i), 8);
  struct Case {
    int depth;
    std::string top;
  };
  const Case cases[] = {
      {1, "KP1.CFG"},      {2, "KP2.CFG"}, {10, "KP10.CFG"}, {11, "KP10.CFG"},
      {32767, "KP10.CFG"}, {0, ""},        {-4, ""},
  };
  for (const Case& c : cases) {
    const std::string bytes = stack + le16(c.depth);
    ASSERT_EQ(bytes.size(), 82u);
    const Setup3Dat v = decode_setup3_dat(bytes);
    EXPECT_EQ(top_group_file(v), c.top) << c.depth;
    EXPECT_EQ(v.depth, c.depth);
    EXPECT_EQ(v.stack, stack);
    EXPECT_EQ(encode_setup3_dat(v), bytes);
  }
}

// --- setup5.dat and setup9.dat: the first-character rules ---------------------------------

TEST(Setup5DatTest, BlankOrNulFirstCharacterMeansTheInternalEditor) {
  EXPECT_EQ(decode_setup5_dat(std::string(50, '\0')).editor, "Internal Line Editor");
  EXPECT_EQ(decode_setup5_dat(std::string(50, ' ')).editor, "Internal Line Editor");
  EXPECT_EQ(decode_setup5_dat(field(" EDIT", 50)).editor, "Internal Line Editor");
  EXPECT_EQ(decode_setup5_dat(field("C:\\DOS\\EDIT.COM", 50)).editor, "C:\\DOS\\EDIT.COM");
  EXPECT_EQ(encode_setup5_dat({"Q.EXE"}), field("Q.EXE", 50));
}

TEST(Setup9DatTest, CompanionDirectoryNeedsFirstCodeFrom65To121) {
  const std::pair<std::string, std::string> cases[] = {
      {"A:\\KIVOWIN", "A:\\KIVOWIN"},  // 65
      {"y:\\w", "y:\\w"},              // 121
      {"z:\\w", ""},                   // 122
      {"@:\\w", ""},                   // 64
      {" C:\\W", ""},
      {"\0C:\\W"s, ""},
  };
  for (const auto& [stored, read] : cases) {
    const std::string bytes = stored + std::string(30 - stored.size(), ' ');
    EXPECT_EQ(decode_setup9_dat(bytes).companion_dir, read) << stored;
  }
}

// --- the files of integers ---------------------------------------------------------------

TEST(IntegerSettingsTest, EachFileKeepsItsIntegersInOrder) {
  const std::string four = le16(1) + le16(-2) + le16(300) + le16(4);
  const Setup8Dat s8 = decode_setup8_dat(four);
  EXPECT_EQ(s8, (Setup8Dat{1, -2, 300, 4}));
  EXPECT_EQ(encode_setup8_dat(s8), four);

  const Setup4Dat s4 = decode_setup4_dat(four);
  EXPECT_EQ(s4, (Setup4Dat{1, -2}));
  EXPECT_EQ(encode_setup4_dat(s4), four.substr(0, 4));

  const Setup6Dat s6 = decode_setup6_dat(four);
  EXPECT_EQ(s6, (Setup6Dat{1, -2}));
  EXPECT_EQ(encode_setup6_dat(s6), four.substr(0, 4));

  const std::string five = four + le16(-32768);
  const ExtOptsDat ext = decode_extopts_dat(five);
  EXPECT_EQ(ext, (ExtOptsDat{1, -2, 300, 4, -32768}));
  EXPECT_EQ(encode_extopts_dat(ext), five);

  const std::string s7_bytes = field("KP3.CFG", 12) + le16(1);
  const Setup7Dat s7 = decode_setup7_dat(s7_bytes);
  EXPECT_EQ(s7.user_group, field("KP3.CFG", 12));
  EXPECT_EQ(s7.in_subgroup, 1);
  EXPECT_EQ(encode_setup7_dat(s7), s7_bytes);
}

// --- file operations ---------------------------------------------------------------------

class SettingsFileTest : public test::ProgramDirTest {};

// Every settings file of the program directory: read from nothing, then written and read
// back, at the size its layout gives.
TEST_F(SettingsFileTest, MissingFilesAreCreatedEmptyAndReadAsZeros) {
  struct Case {
    std::string name;
    std::size_t written_bytes;
    std::function<void()> read;
    std::function<void()> write;
  };
  const std::string d = kDir;
  const std::vector<Case> cases = {
      {"SETUP.DAT", 60,
       [&] { EXPECT_EQ(read_setup_dat(*dos, d), SetupDat{.spare_text = std::string(20, '\0')}); },
       [&] { write_setup_dat(*dos, d, read_setup_dat(*dos, d)); }},
      {"SETUP1.DAT", 36, [&] { EXPECT_EQ(read_setup1_dat(*dos, d).current_group, ".CFG"); },
       [&] { write_setup1_dat(*dos, d, read_setup1_dat(*dos, d)); }},
      {"SETUP3.DAT", 82, [&] { EXPECT_EQ(top_group_file(read_setup3_dat(*dos, d)), ""); },
       [&] { write_setup3_dat(*dos, d, read_setup3_dat(*dos, d)); }},
      {"SETUP4.DAT", 4, [&] { EXPECT_EQ(read_setup4_dat(*dos, d), Setup4Dat{}); },
       [&] {
         write_setup4_dat(*dos, d, {7, 8});
       }},
      {"SETUP5.DAT", 50,
       [&] { EXPECT_EQ(read_setup5_dat(*dos, d).editor, "Internal Line Editor"); },
       [&] { write_setup5_dat(*dos, d, {"E.EXE"}); }},
      {"SETUP6.DAT", 4, [&] { EXPECT_EQ(read_setup6_dat(*dos, d), Setup6Dat{}); },
       [&] {
         write_setup6_dat(*dos, d, {1, 0});
       }},
      {"SETUP7.DAT", 14,
       [&] { EXPECT_EQ(read_setup7_dat(*dos, d).user_group, std::string(12, '\0')); },
       [&] {
         write_setup7_dat(*dos, d, {"KP.CFG", 0});
       }},
      {"SETUP8.DAT", 8, [&] { EXPECT_EQ(read_setup8_dat(*dos, d), Setup8Dat{}); },
       [&] {
         write_setup8_dat(*dos, d, {1, 1230, 1, 0});
       }},
      {"SETUP9.DAT", 30, [&] { EXPECT_EQ(read_setup9_dat(*dos, d).companion_dir, ""); },
       [&] { write_setup9_dat(*dos, d, {"C:\\WIN"}); }},
      {"EXTOPTS.DAT", 10, [&] { EXPECT_EQ(read_extopts_dat(*dos, d), ExtOptsDat{}); },
       [&] {
         write_extopts_dat(*dos, d, {1, 1, 0, 5, 6});
       }},
      {"KP.DAT", 2, [&] { EXPECT_EQ(read_kp_dat(*dos, d), 0); }, [&] { write_kp_dat(*dos, d, 1); }},
      {"X87.DAT", 2, [&] { EXPECT_EQ(read_x87_dat(*dos, d), 0); },
       [&] { write_x87_dat(*dos, d, 1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(has(c.name));
    c.read();
    EXPECT_TRUE(has(c.name));
    EXPECT_EQ(get(c.name), "");
    c.write();
    EXPECT_EQ(get(c.name).size(), c.written_bytes);
  }
}

TEST_F(SettingsFileTest, FilesHoldExactlyTheRecordBytes) {
  write_setup8_dat(*dos, kDir, {1, 1230, 0, 1});
  EXPECT_EQ(get("SETUP8.DAT"), le16(1) + le16(1230) + le16(0) + le16(1));
  write_kp_dat(*dos, kDir, 1);
  EXPECT_EQ(get("KP.DAT"), le16(1));
  write_marker(*dos, kDir, kKpDos);
  EXPECT_EQ(get("KP.DOS"), "\0\0"s);
  write_marker(*dos, kDir, kKpHak);
  EXPECT_EQ(get("KP.HAK"), "\0\0"s);

  put("SETUP1.DAT", setup1_bytes("b", "sales"));
  Setup1Dat s1 = read_setup1_dat(*dos, kDir);
  EXPECT_EQ(s1.current_group, "SALES.CFG");
  s1.user_number = "2";
  write_setup1_dat(*dos, kDir, s1);
  const std::string expected = field("b", 2) + le16(5) + le16(1) + field("SALES", 8) +
                               field("2", 10) + field("REBOOT.COM", 12);
  EXPECT_EQ(get("SETUP1.DAT"), expected);
}

TEST_F(SettingsFileTest, SetupDatWrittenAtSixtyReadsBackAtFiftyEight) {
  put("SETUP.DAT", setup_dat_bytes());
  SetupDat v = read_setup_dat(*dos, kDir);
  v.mouse = 1;
  write_setup_dat(*dos, kDir, v);
  std::string expected = setup_dat_bytes();
  expected.replace(34, 2, le16(1));  // mouse: the 18th integer
  EXPECT_EQ(get("SETUP.DAT"), expected + "\0\0"s);
  EXPECT_EQ(read_setup_dat(*dos, kDir), v);
}

TEST_F(SettingsFileTest, TruncatedAndOverlongFilesReadTheirFirstRecordOnly) {
  put("SETUP1.DAT", setup1_bytes("B", "KP2").substr(0, 9));  // cut inside the group name
  const Setup1Dat cut = read_setup1_dat(*dos, kDir);
  EXPECT_EQ(cut.floppy_drive, "B");
  EXPECT_EQ(cut.saver_timeout_min, 5);
  EXPECT_EQ(cut.current_group, "KP2.CFG");
  EXPECT_EQ(cut.user_number, std::string(10, '\0'));

  put("SETUP1.DAT", setup1_bytes("A", "MAIN") + std::string(500, 'x'));
  const Setup1Dat longer = read_setup1_dat(*dos, kDir);
  EXPECT_EQ(longer.current_group, "MAIN.CFG");
  EXPECT_EQ(longer.reboot_program, field("REBOOT.COM", 12));

  put("KP.DAT", "\x01"s);  // one byte of two
  EXPECT_EQ(read_kp_dat(*dos, kDir), 1);
  put("SETUP3.DAT", std::string(3000, '\xFF'));
  EXPECT_EQ(read_setup3_dat(*dos, kDir).depth, -1);
  EXPECT_EQ(top_group_file(read_setup3_dat(*dos, kDir)), "");
}

TEST_F(SettingsFileTest, Setup2IsReadFromTheCurrentDirectoryAndWrittenToTheProgramDirectory) {
  std::ofstream(root / "SETUP2.DAT", std::ios::binary)
      << field("KP", 8) + field("C", 2) + field("C:\\KIVOPANE", 40);
  dos->chdir("C:\\");
  const Setup2Dat v = read_setup2_dat(*dos);
  EXPECT_EQ(v.program_dir, "C:\\KIVOPANE");
  EXPECT_EQ(v.main_group, "KP.CFG");
  write_setup2_dat(*dos, kDir, v);
  EXPECT_EQ(get("SETUP2.DAT"), field("KP", 8) + field("C", 2) + field("C:\\KIVOPANE", 40));
}

// The files read where they are looked for (setup2.dat, kp1.dat in the current
// directory, setup2.dat in a directory given) read as zeros when missing and are not
// created by the read, there or anywhere.
TEST_F(SettingsFileTest, ReadsInTheCurrentDirectoryCreateNothing) {
  std::filesystem::create_directories(root / "WORK");
  dos->chdir("C:\\WORK");
  EXPECT_EQ(read_setup2_dat(*dos).program_dir, "");
  EXPECT_EQ(read_setup2_dat(*dos, "C:\\WORK").main_group, ".CFG");
  EXPECT_EQ(read_setup2_dat(*dos, kDir).boot_drive, "C");
  EXPECT_EQ(read_kp1_dat(*dos), 0);
  EXPECT_TRUE(std::filesystem::is_empty(root / "WORK"));
  EXPECT_TRUE(std::filesystem::is_empty(dir));
  put("SETUP2.DAT", field("MINE", 8) + field("D", 2) + field("D:\\KP", 40));
  EXPECT_EQ(read_setup2_dat(*dos, kDir).program_dir, "D:\\KP");
}

TEST_F(SettingsFileTest, Kp1ReadsZeroForAnythingButOne) {
  const std::pair<int, int> cases[] = {{1, 1}, {0, 0}, {2, 0}, {-1, 0}, {257, 0}};
  for (const auto& [stored, read] : cases) {
    put("KP1.DAT", le16(stored));
    EXPECT_EQ(read_kp1_dat(*dos), read) << stored;
  }
  write_kp1_dat(*dos, 0);
  EXPECT_EQ(get("KP1.DAT"), le16(0));
}

// --- drive files and line tables -----------------------------------------------------------

TEST_F(SettingsFileTest, DriveRecordsArePaddedToTheirWidth) {
  write_text_record(*dos, kDir, "DRIVES.KP", kDriveListRecordBytes, 1, " 3");
  write_text_record(*dos, kDir, "DRIVES.KP", kDriveListRecordBytes, 2, "C");
  write_text_record(*dos, kDir, "DRIVES.KP", kDriveListRecordBytes, 3, "DEF");
  EXPECT_EQ(get("DRIVES.KP"), " 3C DE");
  EXPECT_EQ(read_text_record(*dos, kDir, "DRIVES.KP", kDriveListRecordBytes, 2), "C ");
  EXPECT_EQ(read_text_record(*dos, kDir, "DRIVES.KP", kDriveListRecordBytes, 9), "\0\0"s);

  write_text_record(*dos, kDir, "C.KP", kDriveTreeRecordBytes, 2, "\\DOS");
  EXPECT_EQ(get("C.KP"), std::string(13, '\0') + field("\\DOS", 13));
  EXPECT_EQ(read_text_record(*dos, kDir, "C.KP", kDriveTreeRecordBytes, 2), field("\\DOS", 13));
}

TEST_F(SettingsFileTest, NamedFilesMustBePlainNames) {
  for (const char* bad : {"..\\DRIVES.KP", "C:\\DRIVES.KP", "SUB\\X.BAT"}) {
    EXPECT_THROW(write_text_record(*dos, kDir, bad, 2, 1, "x"), DosError) << bad;
    EXPECT_THROW(write_lines(*dos, kDir, bad, {"x"}, 1), DosError) << bad;
    EXPECT_THROW(write_marker(*dos, kDir, bad), DosError) << bad;
  }
  EXPECT_FALSE(std::filesystem::exists(root / "DRIVES.KP"));
}

TEST_F(SettingsFileTest, LineTablesWriteTheFirstNLinesAndReadThemBack) {
  const std::vector<std::string> lines = {"@ECHO OFF", "CD \\WP", "WP", "unused"};
  write_lines(*dos, kDir, "WORK.BAT", lines, 3);
  EXPECT_EQ(get("WORK.BAT"), "@ECHO OFF\r\nCD \\WP\r\nWP\r\n");
  EXPECT_EQ(read_lines(*dos, kDir, "WORK.BAT"),
            (std::vector<std::string>{"@ECHO OFF", "CD \\WP", "WP"}));
  write_lines(*dos, kDir, "WORK.BAT", lines, 99);
  EXPECT_EQ(read_lines(*dos, kDir, "WORK.BAT").size(), 4u);
  write_lines(*dos, kDir, "WORK.BAT", lines, 0);
  EXPECT_EQ(get("WORK.BAT"), "");
  EXPECT_TRUE(read_lines(*dos, kDir, "WORK.BAT").empty());
}

TEST_F(SettingsFileTest, ReadLinesStopsAtTheTableSize) {
  std::string text;
  for (int i = 0; i < 2100; ++i) text += "REM " + std::to_string(i) + "\r\n";
  put("LONG.BAT", text);
  const auto lines = read_lines(*dos, kDir, "LONG.BAT");
  ASSERT_EQ(lines.size(), kMaxLineTable);
  EXPECT_EQ(lines.back(), "REM 1999");
  EXPECT_EQ(read_lines(*dos, kDir, "LONG.BAT", 5).size(), 5u);
}

TEST_F(SettingsFileTest, ReadLinesOfAMissingFileIsFileNotFound) {
  try {
    read_lines(*dos, kDir, "NONE.BAT");
    ADD_FAILURE() << "no error";
  } catch (const DosError& e) {
    EXPECT_EQ(e.code(), ErrorCode::FileNotFound);
  }
  EXPECT_FALSE(has("NONE.BAT"));
}

}  // namespace
}  // namespace kp
