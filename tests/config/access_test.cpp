// The rights of the access levels.
#include "config/access.h"

#include <gtest/gtest.h>

namespace kp {
namespace {

// Runs a table of access levels through the access functions and compares keys, names, summaries,
// setup menus and the other rights row by row. The function keys are checked twice, as a whole
// mask and key by key, so the two lookups cannot drift apart. Levels 0, 6 and -1 must come back
// with no rights and an empty name.
TEST(AccessTest, EachLevelGetsTheRightsOfItsRow) {
  const struct {
    int level;
    const char* name;
    std::vector<int> keys;
    const char* summary;
    SetupMenus setup;
    bool to_saver;
    bool passwords;
  } rows[] = {
      {1,
       "Expert",
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
       "F1-12",
       SetupMenus::Full,
       false,
       true},
      {2,
       "Advanced",
       {1, 2, 3, 4, 5, 6, 8, 10, 11, 12},
       "F1-6 F8 F10-11",
       SetupMenus::Full,
       false,
       false},
      {3, "Standard", {1, 2, 3, 4, 5, 6, 8}, "F1-6 F8", SetupMenus::AddDeleteExit, false, false},
      {4, "Basic", {3, 4, 5, 6}, "F3-6 [EXIT N/A]", SetupMenus::None, true, false},
      {5, "Restricted", {}, " [EXIT N/A]", SetupMenus::None, true, false},
      // Numbers that are no level get nothing.
      {0, "", {}, "", SetupMenus::None, true, false},
      {6, "", {}, "", SetupMenus::None, true, false},
      {-1, "", {}, "", SetupMenus::None, true, false},
  };
  for (const auto& r : rows) {
    std::bitset<12> want;
    // F1 is bit 0, so the bit is the key number less one: F8 of level 3 sets bit 7.
    for (int f : r.keys) want.set(static_cast<std::size_t>(f - 1));
    EXPECT_EQ(live_function_keys(r.level), want) << r.level;
    for (int f = 1; f <= 12; ++f)
      EXPECT_EQ(function_key_live(r.level, f), want.test(static_cast<std::size_t>(f - 1)))
          << r.level << " F" << f;
    EXPECT_EQ(access_level_name(r.level), r.name) << r.level;
    EXPECT_EQ(access_rights(r.level).key_summary, r.summary) << r.level;
    EXPECT_EQ(setup_menus(r.level), r.setup) << r.level;
    EXPECT_EQ(exit_goes_to_saver(r.level), r.to_saver) << r.level;
    EXPECT_EQ(access_rights(r.level).sees_passwords, r.passwords) << r.level;
    // Worked out from the number, not the table: levels 1 to 3 reach CONFIG, while 4, 5 and the
    // invalid numbers do not.
    EXPECT_EQ(reaches_config(r.level), r.level >= 1 && r.level <= 3) << r.level;
  }
  // Level 1 has all twelve keys live, so a false here can come only from the key number being out
  // of range.
  EXPECT_FALSE(function_key_live(1, 0));
  EXPECT_FALSE(function_key_live(1, 13));
}

}  // namespace
}  // namespace kp
