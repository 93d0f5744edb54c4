// Menu group files: the 114-byte record, read and write by number, the group loader and
// the item kinds.
#include "data/menu_group.h"

#include <gtest/gtest.h>

#include <map>

#include "data/program_dir_fixture.h"
#include "platform/core/errors.h"

namespace kp {
namespace {

using namespace std::string_literals;
using test::field;
using test::le16;

// A record written out field by field at the offsets of the layout.
std::string record_bytes(std::string_view description, std::string_view path,
                         std::string_view program, int pause, int count,
                         std::string_view password) {
  return field(description, 28) + field(path, 54) + field(program, 20) + le16(pause) + le16(count) +
         field(password, 8);
}

TEST(MenuRecordTest, DecodesEachFieldAtItsOffset) {
  const std::string bytes = record_bytes("Word Processor", "C:\\WP", "WP.EXE", 1, 7, "secret");
  ASSERT_EQ(bytes.size(), 114u);
  const MenuRecord r = decode_menu_record(bytes);
  EXPECT_EQ(r.description, field("Word Processor", 28));
  EXPECT_EQ(r.path, field("C:\\WP", 54));
  EXPECT_EQ(r.program, field("WP.EXE", 20));
  EXPECT_EQ(r.pause, 1);
  EXPECT_EQ(r.count, 7);
  EXPECT_EQ(r.password, field("secret", 8));
  EXPECT_EQ(encode_menu_record(r), bytes);
}

TEST(MenuRecordTest, EncodeCutsEveryTextToItsWidth) {
  MenuRecord r;
  r.description = std::string(40, 'D');
  r.path = std::string(60, 'P');
  r.program = std::string(25, 'R');
  r.pause = -1;
  r.count = 300;
  r.password = "longpassword";
  EXPECT_EQ(encode_menu_record(r), std::string(28, 'D') + std::string(54, 'P') +
                                       std::string(20, 'R') + "\xFF\xFF\x2C\x01"s + "longpass");
}

TEST(MenuRecordTest, ShortInputReadsAsZeros) {
  const MenuRecord r = decode_menu_record("Title");
  EXPECT_EQ(r.description, "Title" + std::string(23, '\0'));
  EXPECT_EQ(r.program, std::string(20, '\0'));
  EXPECT_EQ(r.count, 0);
}

// Records served from a table, for the loader on its own.
MenuGroup load_from(const std::map<std::int64_t, MenuRecord>& records,
                    std::vector<std::int64_t>* asked = nullptr) {
  return load_group_records([&](std::int64_t n) {
    if (asked) asked->push_back(n);
    auto it = records.find(n);
    return it == records.end() ? blank_menu_record() : it->second;
  });
}

MenuRecord header(int count) {
  MenuRecord h = blank_menu_record();
  h.description = field("MAIN MENU", 28);
  h.count = static_cast<std::int16_t>(count);
  return h;
}

TEST(LoadGroupTest, CountDecidesHowManyRecordsAreRead) {
  struct Case {
    int count;
    std::size_t items;
    std::int64_t last_read;
    bool refused;
  };
  const Case cases[] = {
      {0, 0, 1, false},      {1, 0, 1, false},       {2, 1, 2, false},  {-5, 0, 1, false},
      {-32768, 0, 1, false}, {201, 200, 201, false}, {202, 0, 1, true}, {32767, 0, 1, true},
  };
  for (const Case& c : cases) {
    std::vector<std::int64_t> asked;
    const MenuGroup g = load_from({{1, header(c.count)}}, &asked);
    EXPECT_EQ(g.items.size(), c.items) << c.count;
    EXPECT_EQ(asked.back(), c.last_read) << c.count;
    EXPECT_EQ(g.count_refused, c.refused) << c.count;
    EXPECT_EQ(g.record_count, c.count);
    EXPECT_EQ(g.title, field("MAIN MENU", 28));
  }
}

TEST(LoadGroupTest, ItemKIsRecordKPlusOne) {
  MenuRecord a = blank_menu_record();
  a.description = field("First", 28);
  MenuRecord b = blank_menu_record();
  b.description = field("Second", 28);
  const MenuGroup g = load_from({{1, header(3)}, {2, a}, {3, b}, {4, a}});
  ASSERT_EQ(g.items.size(), 2u);  // record 4 lies beyond N and is ignored
  EXPECT_EQ(g.items[0], a);
  EXPECT_EQ(g.items[1], b);
}

class GroupFileTest : public test::ProgramDirTest {};

TEST_F(GroupFileTest, ReadsRecordsOfAHandWrittenFile) {
  put("KP.CFG", record_bytes("MAIN MENU", "", "", 0, 3, "") +
                    record_bytes("Editor", "C:\\DOS", "EDIT.COM", 1, 0, "pw") +
                    record_bytes("Games", "C:\\KIVOPANE", "KP2.CFG", 0, 0, ""));
  GroupFile file(*dos, kDir, "KP.CFG");
  const MenuRecord item = file.read_record(2);
  EXPECT_EQ(item.description, field("Editor", 28));
  EXPECT_EQ(item.path, field("C:\\DOS", 54));
  EXPECT_EQ(item.program, field("EDIT.COM", 20));
  EXPECT_EQ(item.pause, 1);
  EXPECT_EQ(item.password, field("pw", 8));

  const MenuGroup g = file.load_group();
  EXPECT_EQ(g.title, field("MAIN MENU", 28));
  ASSERT_EQ(g.items.size(), 2u);
  EXPECT_EQ(g.items[1].program, field("KP2.CFG", 20));
}

TEST_F(GroupFileTest, WriteRecordPadsAndGrowsTheFile) {
  GroupFile file(*dos, kDir, "KP5.CFG");
  MenuRecord r;
  r.description = "An item whose text is longer than twenty-eight";
  r.path = "C:\\APPS";
  r.program = "APP.EXE";
  r.pause = 1;
  r.password = "x";
  file.write_record(3, r);
  const std::string bytes = get("KP5.CFG");
  ASSERT_EQ(bytes.size(), 3u * 114);
  EXPECT_EQ(bytes.substr(0, 228), std::string(228, '\0'));  // the gap reads as zeros
  EXPECT_EQ(bytes.substr(228),
            record_bytes("An item whose text is longer", "C:\\APPS", "APP.EXE", 1, 0, "x"));

  r.description = "Header";
  r.count = 3;
  file.write_record(1, r);
  EXPECT_EQ(get("KP5.CFG").size(), 3u * 114);
  EXPECT_EQ(file.read_record(1).count, 3);
}

TEST_F(GroupFileTest, MissingFileIsCreatedEmptyAndHasNoItems) {
  GroupFile file(*dos, kDir, "NEW.CFG");
  const MenuGroup g = file.load_group();
  EXPECT_TRUE(has("NEW.CFG"));
  EXPECT_EQ(get("NEW.CFG"), "");
  EXPECT_EQ(g.record_count, 0);
  EXPECT_TRUE(g.items.empty());
  EXPECT_EQ(g.title, std::string(28, '\0'));
}

TEST_F(GroupFileTest, HugeOrNegativeCountsInTheFileAreNotFollowed) {
  for (int count : {-1, 202, 30000}) {
    put("BAD.CFG", record_bytes("BROKEN", "", "", 0, count, ""));
    const MenuGroup g = GroupFile(*dos, kDir, "BAD.CFG").load_group();
    EXPECT_TRUE(g.items.empty()) << count;
    EXPECT_EQ(g.count_refused, count > 201) << count;
    EXPECT_EQ(get("BAD.CFG").size(), 114u) << count;  // reading never grows the file
  }
}

TEST_F(GroupFileTest, TruncatedFileReadsItsMissingRecordsAsZeros) {
  put("CUT.CFG", record_bytes("CUT", "", "", 0, 4, "") +
                     record_bytes("Whole", "C:\\", "A.EXE", 0, 0, "").substr(0, 60));
  const MenuGroup g = GroupFile(*dos, kDir, "CUT.CFG").load_group();
  ASSERT_EQ(g.items.size(), 3u);
  EXPECT_EQ(g.items[0].description, field("Whole", 28));
  EXPECT_EQ(g.items[0].program, std::string(20, '\0'));
  EXPECT_EQ(g.items[2].description, std::string(28, '\0'));
}

TEST_F(GroupFileTest, NamesThatLeaveTheProgramDirectoryAreRefused) {
  std::filesystem::create_directories(root / "OTHER");
  for (std::string name : {"..\\OUT.CFG", "C:\\OUT.CFG", "\\OTHER\\OUT.CFG", "A:OUT.CFG"}) {
    GroupFile file(*dos, kDir, name);
    EXPECT_EQ(file.read_record(1), blank_menu_record()) << name;
    EXPECT_TRUE(file.load_group().items.empty()) << name;
    try {
      file.write_record(1, blank_menu_record());
      ADD_FAILURE() << "wrote " << name;
    } catch (const DosError& e) {
      EXPECT_EQ(e.code(), ErrorCode::BadFileName);
    }
  }
  EXPECT_FALSE(std::filesystem::exists(root / "OUT.CFG"));
  EXPECT_FALSE(std::filesystem::exists(root / "OTHER" / "OUT.CFG"));
}

TEST_F(GroupFileTest, ReadErrorGivesBlankRecord) {
  std::filesystem::create_directories(dir / "DIR.CFG");  // a directory cannot be opened
  GroupFile file(*dos, kDir, "DIR.CFG");
  EXPECT_EQ(file.read_record(1), blank_menu_record());
  EXPECT_EQ(file.read_record(0), blank_menu_record());
}

TEST(ItemKindTest, ProgramFieldDecidesInOrderOfPrecedence) {
  struct Case {
    std::string program;
    ItemKind kind;
  };
  const Case cases[] = {
      {"SUB.CFG             ", ItemKind::SubGroup},
      {"kp2.cfg", ItemKind::SubGroup},
      {"X@.CFG", ItemKind::SubGroup},  // CFG wins over @
      {"EDIT.COM @", ItemKind::Parameter},
      {"**.BAT@", ItemKind::Parameter},  // @ wins over **.
      {"**.NET", ItemKind::BootFiles},
      {"**.BAT", ItemKind::BootFiles},  // **. wins over BAT
      {"RUN.BAT   ", ItemKind::Batch},
      {"run.bat", ItemKind::Batch},
      {"WP.EXE", ItemKind::Program},
      {"CMD.COM", ItemKind::Program},
      {"", ItemKind::Program},
  };
  for (const Case& c : cases) EXPECT_EQ(item_kind(c.program), c.kind) << c.program;
  EXPECT_EQ(boot_extension("**.net   "), "NET");
  EXPECT_EQ(boot_extension("WP.EXE"), "");
}

}  // namespace
}  // namespace kp
