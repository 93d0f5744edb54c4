// The link files of the companion program: the line format both ways, and the take-over
// of KPLINK.DAT checked against USER.DAT.
#include "shell/link_file.h"

#include <gtest/gtest.h>

#include "shell_fixture.h"

namespace kp {
namespace {

using test::pad;
using test::user_record;

TEST(LinkLineTest, Parse) {
  const struct {
    std::string line;
    bool valid;
    int level;
    const char* name;
  } cases[] = {
      {"\"3" + pad("ALICE", 19) + "\"", true, 3, "ALICE"},
      {"\"1bob\"", true, 1, "BOB"},  // unpadded: the closing quote ends the name
      {"\"5" + pad("A LONG NAME CUT AT NINETEEN", 19) + "\"", true, 5, "A LONG NAME CUT AT"},
      {"\"0" + pad("EVE", 19) + "\"", false, 0, ""},
      {"\"9" + pad("EVE", 19) + "\"", false, 0, ""},
      {"\"X" + pad("EVE", 19) + "\"", false, 0, ""},
      {"\"", false, 0, ""},
      {"", false, 0, ""},
      {"\"2\"", true, 2, ""},
  };
  for (const auto& c : cases) {
    const auto claim = parse_link_line(c.line);
    ASSERT_EQ(claim.has_value(), c.valid) << c.line;
    if (!claim) continue;
    EXPECT_EQ(claim->level, c.level) << c.line;
    EXPECT_EQ(claim->name, c.name) << c.line;
  }
}

TEST(LinkLineTest, OutgoingLineHoldsFiveMinusTheLevel) {
  EXPECT_EQ(link_dos_line("2BOB"), "\"3" + pad("BOB", 19) + "\"");
  EXPECT_EQ(link_dos_line("1not defined"), "\"4" + pad("NOT DEFINED", 19) + "\"");
  EXPECT_EQ(link_dos_line("5" + std::string(26, 'z')), "\"0" + std::string(19, 'Z') + "\"");
  EXPECT_EQ(link_dos_line("").size(), 22u);
}

class LinkTakeOverTest : public test::ShellTest {
 protected:
  static std::string link(int level, std::string_view name) {
    return "\"" + std::to_string(level) + pad(name, 19) + "\"\r\n";
  }
  // USER.DAT with a header and these users (name, level).
  void users(std::vector<std::pair<std::string, float>> list) {
    std::string bytes = user_record(static_cast<int>(list.size()) + 1, "", "", "", 0);
    for (const auto& [name, level] : list) bytes += user_record(0, "pw", name, "", level);
    put("USER.DAT", bytes);
  }
};

TEST_F(LinkTakeOverTest, NoFileNoTakeOver) {
  EXPECT_FALSE(take_over_link(*dos, kDir).has_value());
}

TEST_F(LinkTakeOverTest, EmptyFileIsNoTakeOverAndStays) {
  put("KPLINK.DAT", "");
  EXPECT_FALSE(take_over_link(*dos, kDir).has_value());
  EXPECT_TRUE(has("KPLINK.DAT"));
}

TEST_F(LinkTakeOverTest, WithoutUsersTheLinksLevelIsTaken) {
  // With no users the shell grants level 1 anyway: the link can only lower it.
  for (int level = 1; level <= 5; ++level) {
    put("KPLINK.DAT", link(level, "ALICE"));
    const auto taken = take_over_link(*dos, kDir);
    ASSERT_TRUE(taken.has_value()) << level;
    EXPECT_EQ(taken->access_level, level);
    EXPECT_EQ(taken->user_identity, std::to_string(level) + "ALICE");
    EXPECT_FALSE(has("KPLINK.DAT"));
  }
  put("KPLINK.DAT", link(4, ""));
  EXPECT_EQ(take_over_link(*dos, kDir)->user_identity, "4not defined");
}

TEST_F(LinkTakeOverTest, ClaimCheckedAgainstTheUsersLevel) {
  const struct {
    int claimed;
    const char* name;
    bool taken;
    int level;
    const char* identity;
  } cases[] = {
      {3, "ALICE", true, 3, "3ALICE"},  // ALICE is level 2: a lower level is kept
      {1, "ALICE", true, 2, "2ALICE"},  // never above her own level
      {1, "alice", true, 2, "2ALICE"},  // names compare in upper case
      {4, "BOB", true, 4, "4BOB"},      // BOB is level 4
      {1, "MALLORY", false, 0, ""},     // nobody of that name
      {1, "", false, 0, ""},
      {1, "NOLEVEL", false, 0, ""},  // the record holds no access level
  };
  for (const auto& c : cases) {
    users({{"ALICE", 2.0f}, {"BOB", 4.0f}, {"NOLEVEL", 7.5f}});
    put("KPLINK.DAT", link(c.claimed, c.name));
    const auto taken = take_over_link(*dos, kDir);
    EXPECT_FALSE(has("KPLINK.DAT")) << c.name;  // used once, taken or not
    ASSERT_EQ(taken.has_value(), c.taken) << c.name;
    if (!taken) continue;
    EXPECT_EQ(taken->access_level, c.level) << c.name;
    EXPECT_EQ(taken->user_identity, c.identity) << c.name;
  }
}

TEST_F(LinkTakeOverTest, GarbageUserDatDefinesNobodyToMatch) {
  // A header whose count is huge, followed by random bytes: no user matches, no fault.
  std::string bytes = user_record(30000, "", "", "", 0);
  for (int i = 0; i < 300; ++i) bytes += static_cast<char>((i * 37) & 0xFF);
  put("USER.DAT", bytes);
  put("KPLINK.DAT", link(1, "ROOT"));
  EXPECT_FALSE(take_over_link(*dos, kDir).has_value());
}

TEST_F(LinkTakeOverTest, WritesTheOutgoingLink) {
  write_link_dos(*dos, kDir, "2BOB");
  EXPECT_EQ(get("KPLINK.DOS"), "\"3" + pad("BOB", 19) + "\"\r\n");
}

}  // namespace
}  // namespace kp
