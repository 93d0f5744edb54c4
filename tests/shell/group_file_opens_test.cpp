// How often the shell's file layer opens a group file: the whole group is loaded through
// one open, however many items it holds, since every restart loads it again.
#include <gtest/gtest.h>

#include <string>

#include "data/menu_group.h"
#include "data/record_codec.h"
#include "tests/shell/shell_fixture.h"

namespace kp::test {
namespace {

class GroupFileOpensTest : public ShellTest {};

TEST_F(GroupFileOpensTest, AWholeGroupIsLoadedThroughOneOpen) {
  for (int items : {0, 1, 20, kMaxGroupItems}) {
    MenuRecord header = blank_menu_record();
    header.description = "Main Menu";
    header.count = static_cast<std::int16_t>(items + 1);
    std::string bytes = encode_menu_record(header);
    for (int i = 1; i <= items; ++i) {
      MenuRecord item = blank_menu_record();
      item.description = "Item " + std::to_string(i);
      bytes += encode_menu_record(item);
    }
    put("KP.CFG", bytes);
    int opens = 0;
    dos->on_open = [&](std::string_view, OpenMode) { ++opens; };
    const MenuGroup group = GroupFile(*dos, kDir, "KP.CFG").load_group();
    dos->on_open = nullptr;
    EXPECT_EQ(opens, 1) << items;
    ASSERT_EQ(group.items.size(), static_cast<std::size_t>(items));
    if (items > 0) {
      EXPECT_EQ(trim_right(group.items.back().description), "Item " + std::to_string(items));
    }
  }
}

}  // namespace
}  // namespace kp::test
