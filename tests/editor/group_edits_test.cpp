// The menu editor's record algorithms on a group file's bytes, and the commit that makes
// every change all-or-nothing on disk.
#include "editor/group_edits.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "data/record_codec.h"
#include "editor/editor_fixture.h"

namespace kp::test {
namespace {

// A group of items named by single letters (description = program = letter).
RecordImage group_of(std::string_view letters, std::string_view title = "MAIN") {
  RecordImage image;
  image.write(1, header_record(title, static_cast<std::int64_t>(letters.size()) + 1));
  for (std::size_t i = 0; i < letters.size(); ++i) {
    const std::string l(1, letters[i]);
    image.write(static_cast<std::int64_t>(i) + 2, item(l, "C:\\" + l, l + ".EXE"));
  }
  return image;
}

std::string order_of(const RecordImage& image) {
  std::string out;
  for (int i = 1; i <= item_count(image); ++i) out += trim_right(image.read(i + 1).description);
  return out;
}

TEST(GroupEdits, MoveFollowsTheThreeSteps) {
  const struct {
    int from, to;
    const char* order;
    std::size_t records;  // the file grows as the record steps write past the end
  } cases[] = {
      {1, 3, "BCA", 6},
      {3, 1, "CAB", 6},
      {2, 3, "ACB", 6},
      {2, 1, "BAC", 6},
  };
  for (const auto& c : cases) {
    RecordImage image = group_of("ABC");
    ASSERT_TRUE(move_item(image, c.from, c.to));
    EXPECT_EQ(order_of(image), c.order) << c.from << " -> " << c.to;
    EXPECT_EQ(image.bytes().size(), c.records * MenuRecord::kBytes) << c.from << " -> " << c.to;
    EXPECT_EQ(image.read(1).count, 4);
  }
  // Moving item 1 to 3: record 5 keeps the moved record, record 6 the zeros of old 5.
  RecordImage image = group_of("ABC");
  move_item(image, 1, 3);
  EXPECT_EQ(trim_right(image.read(5).description), "A");
  EXPECT_EQ(image.raw(6), std::string(MenuRecord::kBytes, '\0'));
  // Out of range or onto itself: nothing changes.
  for (auto [f, t] : {std::pair{0, 1}, {1, 4}, {2, 2}, {4, 1}}) {
    RecordImage same = group_of("ABC");
    EXPECT_FALSE(move_item(same, f, t));
    EXPECT_EQ(same, group_of("ABC"));
  }
}

TEST(GroupEdits, DeleteInsertAppendAndCopy) {
  RecordImage image = group_of("ABC");
  ASSERT_TRUE(delete_item(image, "MAIN", 1));
  EXPECT_EQ(order_of(image), "BC");
  EXPECT_EQ(image.bytes().size(), 4 * MenuRecord::kBytes);  // the file keeps its size
  // Deleting the last item blanks its record.
  ASSERT_TRUE(delete_item(image, "MAIN", 2));
  EXPECT_EQ(order_of(image), "B");
  EXPECT_EQ(image.raw(3), encode_menu_record(item("", "", "")));
  EXPECT_EQ(image.raw(1), encode_menu_record(header_record("MAIN", 2)));

  ASSERT_TRUE(insert_item(image, "MAIN", 1, item("Z", "C:\\", "Z.EXE")));
  ASSERT_TRUE(insert_item(image, "MAIN", 3, item("Y", "C:\\", "Y.EXE")));  // at the end
  EXPECT_FALSE(insert_item(image, "MAIN", 5, item("W", "", "")));
  EXPECT_EQ(order_of(image), "ZBY");
  append_item(image, "MAIN", item("X", "C:\\", "X.EXE"));
  ASSERT_TRUE(copy_item(image, 2));
  EXPECT_EQ(order_of(image), "ZBYXB");
  EXPECT_EQ(image.read(1).count, 6);

  // A new, empty file (count 0) takes its first item as record 2.
  RecordImage empty;
  append_item(empty, "NEW", item("A", "C:\\", "A.EXE"));
  EXPECT_EQ(empty.read(1).count, 2);
  EXPECT_EQ(order_of(empty), "A");
}

TEST(GroupEdits, TheTwoHundredAndFirstItemIsRefused) {
  RecordImage image;
  image.write(1, header_record("FULL", 1));
  for (int i = 0; i < kMaxGroupItems; ++i) append_item(image, "FULL", item("I", "C:\\", "I.EXE"));
  const RecordImage before = image;
  EXPECT_THROW(append_item(image, "FULL", item("J", "", "")), GroupFull);
  EXPECT_THROW(insert_item(image, "FULL", 1, item("J", "", "")), GroupFull);
  EXPECT_THROW(copy_item(image, 1), GroupFull);
  EXPECT_EQ(image, before);
  EXPECT_EQ(item_count(image), 200);
  // A header that counts more than 200 items is a full group too.
  RecordImage over = before;
  over.write(1, header_record("FULL", 500));
  EXPECT_EQ(item_count(over), 200);
  EXPECT_THROW(append_item(over, "FULL", item("J", "", "")), GroupFull);
}

TEST(GroupEdits, SortKeysAndOrder) {
  RecordImage image;
  image.write(1, header_record("T", 6));
  image.write(2, item("b", "C:\\X", "B.EXE", 1));             // DX
  image.write(3, item("a", "C:\\X", "A.EXE", 0, "PW"));       // DP
  image.write(4, item("same", "C:\\S", "S.EXE"));             // D
  image.write(5, item("SAME", "C:\\S", "S.EXE"));             // D, equal key to item 3
  image.write(6, item("sub", "C:\\KIVOPANE", "KP2.CFG", 1));  // S (no X)
  const auto letters = [&](SortKey key) {
    std::string out;
    for (int i : sort_order(image, key, "C:\\KIVOPANE")) out += std::to_string(i);
    return out;
  };
  // Equal keys end in the reverse of their former order; case does not matter.
  EXPECT_EQ(letters(SortKey::Description), "21435");
  // D before DP before DX (a space sorts before the letters), then S.
  EXPECT_EQ(letters(SortKey::Type), "43215");
  EXPECT_EQ(sort_key(SortKey::Filename, image.read(2), ""),
            "B.EXE" + std::string(15, ' ') + "C:\\X" + std::string(50, ' ') + "B");
  EXPECT_EQ(sort_key(SortKey::Type, image.read(6), "C:\\KIVOPANE").substr(0, 4), "S   ");

  const RecordImage before = image;
  apply_order(image, before, sort_order(before, SortKey::Description, ""));
  EXPECT_EQ(order_of(image), "abSAMEsamesub");
  EXPECT_EQ(trim_right(image.read(2).description), "a");
  EXPECT_EQ(trim_right(image.read(4).description), "SAME");
  EXPECT_EQ(image.bytes().size(), before.bytes().size());
}

TEST(GroupEdits, TypeCodes) {
  const struct {
    MenuRecord item;
    const char* code;
  } cases[] = {
      {item("", "C:\\DOS", "EDIT.COM"), "D"},
      {item("", "C:\\KIVOPANE", "RUN.BAT", 1), "MX"},
      {item("", "C:\\OTHER", "RUN.BAT"), "D"},
      {item("", "C:\\BOOT", "**.NET", 0, "X"), "BP"},
      {item("", "C:\\KIVOPANE", "KP2.CFG", 1, "PW"), "SP"},
      {item("", "c:\\kivopane\\sub", "run.bat  "), "M"},
      // Program fields stored as typed: compared in upper case.
      {item("", "C:\\KIVOPANE", "tools.cfg", 1), "S"},
      {item("", "C:\\BOOT", "**.net"), "B"},
      {item("", "D:\\", "showargs.sh -x", 1), "DX"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(item_type_code(c.item, "C:\\KIVOPANE"), c.code) << c.item.program;
}

TEST(GroupEdits, JustifyToggles) {
  const std::string full(28, 'x');
  const struct {
    const char* stored;
    std::string result;
  } cases[] = {
      {"Word", std::string(24, ' ') + "droW"},
      {"                        droW", "Word"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_right(justified_description(c.stored)), c.result);
  EXPECT_EQ(justified_description(full), full);  // exactly 28: no blanks added
  EXPECT_EQ(trim_right(justified_description(justified_description("Ab c"))), "Ab c");
}

TEST(GroupEdits, NewAndCopiedGroups) {
  const RecordImage fresh = new_group_image("Games and more, a long title cut");
  EXPECT_EQ(fresh.bytes().size(), 200 * MenuRecord::kBytes);
  EXPECT_EQ(fresh.raw(1), encode_menu_record(header_record("Games and more, a long title", 1)));
  EXPECT_EQ(fresh.raw(200), encode_menu_record(item("", "", "")));
}

// A copy holds every record the source counts, then blank records (spaces and zeros, as
// Create writes them) up to 200: a short source file, a full group of 200 items, and a
// header that counts more than a group holds (its first 200 items, the count cut to 201).
TEST(GroupEdits, CopiedGroupsKeepEveryItemAndBlankTheRest) {
  const std::string letters(200, 'I');
  RecordImage over = group_of(letters + "XY", "OVER");
  over.write(1, header_record("OVER", 500));
  const struct {
    const char* name;
    RecordImage source;
    int count;  // the copy's header count
  } cases[] = {
      {"short", group_of("AB", "OLD"), 3},
      {"full", group_of(letters, "FULL"), 201},
      {"over", over, 201},
  };
  const std::string blank = encode_menu_record(item("", "", ""));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RecordImage copy = copied_group_image(c.source, "NEW");
    const std::int64_t records = std::max(c.count, 200);
    EXPECT_EQ(copy.bytes().size(), static_cast<std::size_t>(records) * MenuRecord::kBytes);
    EXPECT_EQ(trim_right(copy.read(1).description), "NEW");
    EXPECT_EQ(copy.read(1).count, c.count);
    for (int r = 2; r <= c.count; ++r) EXPECT_EQ(copy.raw(r), c.source.raw(r)) << r;
    for (int r = c.count + 1; r <= 200; ++r) EXPECT_EQ(copy.raw(r), blank) << r;
  }
}

TEST(GroupEdits, BatchNamesFromTitles) {
  const struct {
    const char* title;
    const char* file;
  } cases[] = {
      {"abcdefghij", "ABCDEFGH.BAT"},
      {"backup  ", "BACKUP.BAT"},
      {"..\\..\\X", ""},
      {"my cmd", ""},
      {"a.b", ""},
      {"C:X", ""},
      {"CON", ""},
      {"nul", ""},
      {" lead", ""},
      {"A/B", ""},
      {"r2-d2_", "R2-D2_.BAT"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(batch_file_for_title(c.title), c.file) << c.title;
}

class GroupStoreTest : public EditorTest {};

// Every command that moves records, stopped after each of its writes in turn: the group
// file is always either as it was or as the finished command leaves it.
TEST_F(GroupStoreTest, AKillAtAnyStepLeavesTheOldOrTheNewFile) {
  const std::vector<MenuRecord> items{item("One", "C:\\A", "ONE.EXE"),
                                      item("Two", "C:\\B", "TWO.EXE"),
                                      item("Three", "C:\\C", "THREE.EXE")};
  const struct {
    const char* name;
    std::function<bool(RecordImage&)> edit;
    const char* temp;
  } commands[] = {
      {"add",
       [](RecordImage& i) {
         append_item(i, "MAIN", item("New", "C:\\", "N.EXE"));
         return true;
       },
       GroupStore::kTempFile},
      {"delete", [](RecordImage& i) { return delete_item(i, "MAIN", 1); }, GroupStore::kTempFile},
      {"insert", [](RecordImage& i) { return insert_item(i, "MAIN", 2, item("Ins", "", "I.EXE")); },
       GroupStore::kTempFile},
      {"move", [](RecordImage& i) { return move_item(i, 1, 3); }, GroupStore::kTempFile},
      {"copy item", [](RecordImage& i) { return copy_item(i, 2); }, GroupStore::kTempFile},
      {"sort",
       [](RecordImage& i) {
         const RecordImage before = i;
         apply_order(i, before, sort_order(before, SortKey::Description, ""));
         return true;
       },
       "TMP.CFG"},
  };
  for (const auto& c : commands) {
    write_group("KP.CFG", "MAIN", items);
    const std::string old_bytes = get("KP.CFG");
    RecordImage expected(old_bytes);
    ASSERT_TRUE(c.edit(expected));
    ASSERT_NE(expected.bytes(), old_bytes) << c.name;
    bool finished = false;
    for (int stop = 0; !finished; ++stop) {
      put("KP.CFG", old_bytes);
      dos->steps = 0;
      dos->stop_after = stop;
      try {
        GroupStore store(*dos, kDir, "KP.CFG");
        RecordImage image = store.load();
        c.edit(image);
        store.commit(image, c.temp);
        finished = true;
      } catch (const Stopped&) {
      }
      dos->stop_after = -1;
      const std::string now = get("KP.CFG");
      EXPECT_TRUE(now == old_bytes || now == expected.bytes()) << c.name << ", stopped at " << stop;
      if (finished) {
        EXPECT_EQ(now, expected.bytes()) << c.name;
        EXPECT_FALSE(has(c.temp)) << c.name;
      }
      ASSERT_LT(stop, 50) << c.name;
    }
  }
}

TEST_F(GroupStoreTest, ANewGroupFileIsWholeOrAbsent) {
  const RecordImage fresh = new_group_image("GAMES");
  for (int stop = 0;; ++stop) {
    std::filesystem::remove(dir / "KP3.CFG");
    dos->steps = 0;
    dos->stop_after = stop;
    bool finished = false;
    try {
      GroupStore(*dos, kDir, "KP3.CFG").write_new(fresh);
      finished = true;
    } catch (const Stopped&) {
    }
    dos->stop_after = -1;
    if (has("KP3.CFG")) {
      EXPECT_EQ(get("KP3.CFG"), fresh.bytes()) << "stopped at " << stop;
    }
    if (finished) {
      EXPECT_TRUE(has("KP3.CFG"));
      break;
    }
  }
}

TEST_F(GroupStoreTest, LoadKeepsTheBytesAndAReadOnlyFileIsNotChanged) {
  put("ODD.CFG", std::string(MenuRecord::kBytes + 5, 'x'));
  EXPECT_EQ(GroupStore(*dos, kDir, "ODD.CFG").load().bytes().size(), MenuRecord::kBytes + 5);
  EXPECT_EQ(GroupStore(*dos, kDir, "NEW.CFG").load().bytes(), "");
  EXPECT_THROW(GroupStore(*dos, kDir, "..\\X.CFG"), DosError);

  write_group("KP.CFG", "MAIN", {item("One", "C:\\", "ONE.EXE")});
  const std::string before = get("KP.CFG");
  std::filesystem::permissions(dir / "KP.CFG", std::filesystem::perms::owner_read);
  GroupStore store(*dos, kDir, "KP.CFG");
  RecordImage image = store.load();
  append_item(image, "MAIN", item("Two", "C:\\", "TWO.EXE"));
  EXPECT_EQ(error_of([&] { store.commit(image); }), ErrorCode::PermissionDenied);
  EXPECT_EQ(get("KP.CFG"), before);
  EXPECT_FALSE(has(GroupStore::kTempFile));
}

}  // namespace
}  // namespace kp::test
