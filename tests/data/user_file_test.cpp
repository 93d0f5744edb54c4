// USER.DAT records: the 98-byte layout, the level and user text that start-up takes, and
// files holding garbage.
#include "data/user_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "data/program_dir_fixture.h"

namespace kp {
namespace {

using namespace std::string_literals;
using test::field;
using test::le16;

std::string real_bytes(float value) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  std::string out;
  for (int i = 0; i < 4; ++i) out += static_cast<char>((bits >> (8 * i)) & 0xFF);
  return out;
}

// A user record written out at the offsets of the layout.
std::string user_bytes(int number, int count, std::string_view password, std::string_view name,
                       std::string_view group, float level) {
  const std::string text = field(name, 59) + field(group, 8) + " ";
  return le16(number) + le16(count) + field(password, 13) + text + real_bytes(level) +
         real_bytes(0.0f) + field("", 5);
}

TEST(UserRecordTest, DecodesEachFieldAtItsOffset) {
  const std::string bytes = user_bytes(4, 0, "Secret", "Alice Smith", "KP12.CFG", 3.0f);
  ASSERT_EQ(bytes.size(), 98u);
  const UserRecord r = decode_user_record(bytes);
  EXPECT_EQ(r.user_number, 4);
  EXPECT_EQ(r.record_count, 0);
  EXPECT_EQ(r.password, field("Secret", 13));
  EXPECT_EQ(r.user_text.size(), 68u);
  EXPECT_EQ(r.level, 3.0f);
  EXPECT_EQ(r.reserved, 0.0f);
  EXPECT_EQ(r.reserved_text, "     ");
  EXPECT_EQ(user_name(r), "Alice Smith");
  EXPECT_EQ(user_group_file(r), "KP12.CFG");
  EXPECT_EQ(user_access_level(r), 3);
  EXPECT_EQ(encode_user_record(r), bytes);
}

TEST(UserRecordTest, GroupIsCharacters60To67TrimmedUpperCase) {
  EXPECT_EQ(user_group_file(decode_user_record(user_bytes(1, 0, "p", "Bob", " kp2", 1))), "KP2");
  EXPECT_EQ(user_group_file(decode_user_record(user_bytes(1, 0, "p", "Bob", "", 1))), "");
  // A name of 59 characters ends just before the group.
  const UserRecord full =
      decode_user_record(user_bytes(1, 0, "p", std::string(59, 'N'), "G.CFG", 1));
  EXPECT_EQ(user_name(full), std::string(59, 'N'));
  EXPECT_EQ(user_group_file(full), "G.CFG");
}

TEST(UserRecordTest, OnlyWholeLevelsOneToFiveCount) {
  struct Case {
    float stored;
    int level;
  };
  const Case cases[] = {
      {1.0f, 1},
      {5.0f, 5},
      {0.0f, 0},
      {6.0f, 0},
      {-1.0f, 0},
      {2.5f, 0},
      {std::numeric_limits<float>::quiet_NaN(), 0},
      {std::numeric_limits<float>::infinity(), 0},
      {1e30f, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(user_access_level(decode_user_record(user_bytes(1, 0, "", "", "", c.stored))),
              c.level)
        << c.stored;
  }
}

class UserFileTest : public test::ProgramDirTest {};

TEST_F(UserFileTest, ReadsTheNumberedRecord) {
  put("USER.DAT", user_bytes(0, 3, "", "", "", 0) + user_bytes(1, 0, "one", "First", "", 2) +
                      user_bytes(2, 0, "two", "Second", "SALES", 4));
  const auto header = read_user_record(*dos, kDir, 1);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->record_count, 3);
  const auto second = read_user_record(*dos, kDir, 3);
  ASSERT_TRUE(second);
  EXPECT_EQ(user_name(*second), "Second");
  EXPECT_EQ(user_group_file(*second), "SALES");
  EXPECT_EQ(user_access_level(*second), 4);
}

TEST_F(UserFileTest, MissingFileAndRecordsPastTheEndReadAsZeros) {
  const auto r = read_user_record(*dos, kDir, 5);
  ASSERT_TRUE(r);
  EXPECT_TRUE(has("USER.DAT"));
  EXPECT_EQ(get("USER.DAT"), "");
  EXPECT_EQ(r->record_count, 0);
  EXPECT_EQ(r->user_text, std::string(68, '\0'));
  EXPECT_EQ(user_access_level(*r), 0);
  EXPECT_EQ(user_name(*r), "");
  EXPECT_EQ(user_group_file(*r), "");
}

TEST_F(UserFileTest, GarbageAndTruncatedRecordsAreReadAsTheyCome) {
  std::string garbage;
  for (int i = 0; i < 150; ++i) garbage += static_cast<char>(i * 37 + 11);
  put("USER.DAT", garbage);
  for (std::int64_t n : {1, 2, 3}) {
    const auto r = read_user_record(*dos, kDir, n);
    ASSERT_TRUE(r) << n;
    EXPECT_EQ(r->user_text.size(), 68u);
    const int level = user_access_level(*r);
    EXPECT_TRUE(level >= 0 && level <= 5);
  }
  EXPECT_EQ(get("USER.DAT"), garbage);  // reading changes nothing
}

TEST_F(UserFileTest, BadRecordNumbersAndFailedOpensReadNothing) {
  EXPECT_FALSE(read_user_record(*dos, kDir, 0));
  EXPECT_FALSE(read_user_record(*dos, kDir, -3));
  EXPECT_FALSE(read_user_record(*dos, kDir, std::numeric_limits<std::int64_t>::max()));
  EXPECT_FALSE(read_user_record(*dos, "C:\\NOWHERE", 2));
}

TEST_F(UserFileTest, WriteRecordStoresTheLayout) {
  const std::string bytes = user_bytes(1, 0, "pw", "Carol", "KP3.CFG", 1);
  write_user_record(*dos, kDir, 2, decode_user_record(bytes));
  EXPECT_EQ(get("USER.DAT"), std::string(98, '\0') + bytes);
}

}  // namespace
}  // namespace kp
