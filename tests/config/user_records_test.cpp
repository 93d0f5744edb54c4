// The user database's record rules on USER.DAT.
#include "config/user_records.h"

#include <gtest/gtest.h>

#include "data/file_commit.h"
#include "tests/config/user_fixture.h"
#include "tests/step_dos.h"

namespace kp::test {
namespace {

class UserRecordsTest : public UserTest {
 protected:
  std::vector<std::string> listed_names() {
    std::vector<std::string> out;
    for (const ListedUser& u : load_user_list(*dos, kDir).users)
      out.push_back(trim_right(u.user.user_text) + "#" + std::to_string(u.record - 1));
    return out;
  }
};

TEST_F(UserRecordsTest, AnEmptyOrDamagedHeaderMakesAValidEmptyDatabase) {
  for (int count : {0, 1, -1, -32768}) {
    put("USER.DAT", user_bytes(7, count, "", "", "", 0) + user_bytes(1, 0, "pw", "GHOST", "", 1));
    const UserList list = load_user_list(*dos, kDir);
    EXPECT_TRUE(list.users.empty()) << count;
    EXPECT_EQ(record_count(), 1) << count;
    EXPECT_EQ(record(1).user_number, 7) << count;  // carried along
  }
  std::filesystem::remove(dir / "USER.DAT");
  EXPECT_TRUE(load_user_list(*dos, kDir).users.empty());
  EXPECT_EQ(get("USER.DAT").size(), UserRecord::kBytes);
  EXPECT_EQ(record_count(), 1);
}

TEST_F(UserRecordsTest, TheListIsSortedByNameEqualNamesInReverseFileOrder) {
  users({{"carol", "1", 1}, {"ALICE", "2", 1}, {"Bob", "3", 1}, {"alice", "4", 1}});
  EXPECT_EQ(listed_names(), (std::vector<std::string>{"alice#4", "ALICE#2", "Bob#3", "carol#1"}));
}

TEST_F(UserRecordsTest, AHeaderCountingSixHundredUsersIsReadUpToTheLimit) {
  std::string bytes = user_bytes(0, 600, "", "", "", 0);
  for (int i = 1; i <= 599; ++i)
    bytes += user_bytes(i, 0, "p" + std::to_string(i), "U" + std::to_string(1000 + i), "", 3);
  put("USER.DAT", bytes);
  const UserList list = load_user_list(*dos, kDir);
  EXPECT_EQ(list.users.size(), 501u);
  EXPECT_EQ(list.record_count, 502);
  EXPECT_EQ(list.stored_count, 600);
  EXPECT_FALSE(add_user(*dos, kDir, "NEW", "pw", 1, ""));
  EXPECT_EQ(record_count(), 600);
  // A delete writes a count within the limit.
  EXPECT_TRUE(delete_user(*dos, kDir, 2));
  EXPECT_EQ(record_count(), 501);
  EXPECT_TRUE(add_user(*dos, kDir, "NEW", "pw", 1, ""));
  EXPECT_EQ(record_count(), 502);
  EXPECT_FALSE(add_user(*dos, kDir, "NEWER", "pw", 1, ""));
}

TEST_F(UserRecordsTest, AddWritesTheNewUserThenTheHeader) {
  UserRecord header = decode_user_record(user_bytes(9, 2, "", "", "", 0));
  header.reserved_text = "RSVD!";
  put("USER.DAT", encode_user_record(header) + user_bytes(1, 0, "a", "ALICE", "", 1));
  ASSERT_TRUE(add_user(*dos, kDir, std::string(30, 'N'), "Pw", 4, "KP12.CFG"));
  const UserRecord u = record(3);
  EXPECT_EQ(u.user_number, 2);
  EXPECT_EQ(u.record_count, 0);
  EXPECT_EQ(u.password, pad_text("Pw", 13));
  EXPECT_EQ(u.user_text, pad_text(std::string(23, 'N'), 59) + "KP12.CFG ");
  EXPECT_EQ(u.level, 4.0f);
  EXPECT_EQ(u.reserved, 0.0f);
  EXPECT_EQ(u.reserved_text, "RSVD!");
  EXPECT_EQ(record_count(), 3);
  EXPECT_EQ(record(1).user_number, 9);
  EXPECT_EQ(record(1).reserved_text, "     ");
}

TEST_F(UserRecordsTest, EditReplacesWhatIsGivenAndAlwaysTheGroup) {
  users({{"ALICE", "old", 2, "KP2.CFG"}});
  UserRecord before = record(2);
  before.reserved = 1.5f;
  before.reserved_text = "xxxxx";
  put("USER.DAT", get("USER.DAT").substr(0, 98) + encode_user_record(before));
  // Nothing but the group given: name, password and level stay.
  ASSERT_TRUE(edit_user(*dos, kDir, 2, UserEdit{{}, {}, {}, "KP7.CFG"}));
  UserRecord u = record(2);
  EXPECT_EQ(trim_right(u.user_text), pad_text("ALICE", 59) + "KP7.CFG");
  EXPECT_EQ(trim_right(u.password), "old");
  EXPECT_EQ(u.level, 2.0f);
  EXPECT_EQ(u.user_number, 1);
  EXPECT_EQ(u.reserved, 1.5f);
  EXPECT_EQ(u.reserved_text, "     ");
  // A new name of up to 59 characters, a new password and level.
  const std::string long_name(62, 'L');
  ASSERT_TRUE(edit_user(*dos, kDir, 2, UserEdit{long_name, "new", 5, ""}));
  u = record(2);
  EXPECT_EQ(u.user_text, std::string(59, 'L') + std::string(9, ' '));
  EXPECT_EQ(trim_right(u.password), "new");
  EXPECT_EQ(u.level, 5.0f);
  for (int r : {0, 1, 3, -5}) EXPECT_FALSE(edit_user(*dos, kDir, r, UserEdit{}));
}

TEST_F(UserRecordsTest, DeleteMovesTheLaterUsersUpWithoutRenumberingThem) {
  users({{"ONE", "1", 1}, {"TWO", "2", 2}, {"THREE", "3", 3}});
  const UserRecord three = record(4);
  ASSERT_TRUE(delete_user(*dos, kDir, 2));
  EXPECT_EQ(record_count(), 3);
  EXPECT_EQ(trim_right(record(2).user_text), "TWO");
  EXPECT_EQ(record(2).user_number, 2);
  EXPECT_EQ(record(3), three);
  EXPECT_EQ(record(4), three);  // the stale copy behind the count
  EXPECT_EQ(listed_names(), (std::vector<std::string>{"THREE#2", "TWO#1"}));
  for (int r : {1, 4, 0}) EXPECT_FALSE(delete_user(*dos, kDir, r));
  EXPECT_EQ(record_count(), 3);
}

// Every change of USER.DAT, stopped after each of its writes in turn (a program killed at
// that moment): the file is always the old database or the new one, and the finished
// change leaves exactly the bytes its record steps give, one record written at a time
// (a short last record of the file kept as it is).
TEST_F(UserRecordsTest, AKillAtAnyStepLeavesTheOldOrTheNewDatabase) {
  users({{"ONE", "1", 1}, {"TWO", "2", 2}, {"THREE", "3", 3}});
  const std::string three_users = get("USER.DAT") + std::string(37, 'z');
  const std::string empty_header = user_bytes(5, 0, "", "", "", 0);
  const auto header_with = [](const std::string& bytes, int count, bool blank_reserved) {
    UserRecord h = decode_user_record(bytes.substr(0, UserRecord::kBytes));
    h.record_count = static_cast<std::int16_t>(count);
    if (blank_reserved) h.reserved_text = "     ";
    return h;
  };
  const struct {
    const char* name;
    std::string before;
    std::function<bool(Dos&)> change;
    // The record steps, each write_user_record one write of one record.
    std::function<void(Dos&, const std::string&)> steps;
  } changes[] = {
      {"delete the first of three", three_users, [](Dos& d) { return delete_user(d, kDir, 2); },
       [&](Dos& d, const std::string& b) {
         write_user_record(d, kDir, 1, header_with(b, 3, false));
         write_user_record(d, kDir, 2, decode_user_record(b.substr(2 * 98, 98)));
         write_user_record(d, kDir, 3, decode_user_record(b.substr(3 * 98, 98)));
       }},
      {"delete the last", three_users, [](Dos& d) { return delete_user(d, kDir, 4); },
       [&](Dos& d, const std::string& b) {
         write_user_record(d, kDir, 1, header_with(b, 3, false));
       }},
      {"add", three_users, [](Dos& d) { return add_user(d, kDir, "FOUR", "4", 4, "KP4.CFG"); },
       [&](Dos& d, const std::string& b) {
         UserRecord u;
         u.user_number = 4;
         u.password = "4";
         u.user_text = user_text_for("FOUR", "KP4.CFG");
         u.level = 4;
         u.reserved_text = header_with(b, 4, false).reserved_text;
         write_user_record(d, kDir, 5, u);
         write_user_record(d, kDir, 1, header_with(b, 5, true));
       }},
      {"edit", three_users,
       [](Dos& d) {
         return edit_user(d, kDir, 3, UserEdit{"DEUX", "2b", 5, "KP2.CFG"});
       },
       [&](Dos& d, const std::string& b) {
         UserRecord u = decode_user_record(b.substr(2 * 98, 98));
         u.user_text = user_text_for("DEUX", "KP2.CFG");
         u.password = "2b";
         u.level = 5;
         u.reserved_text = "     ";
         write_user_record(d, kDir, 3, u);
       }},
      {"an empty database's header", empty_header,
       [](Dos& d) {
         load_user_list(d, kDir);
         return true;
       },
       [&](Dos& d, const std::string& b) {
         write_user_record(d, kDir, 1, header_with(b, 1, false));
       }},
  };
  StepDos stepped(make_test_dos(root, clock));
  stepped.chdir(kDir);
  for (const auto& c : changes) {
    SCOPED_TRACE(c.name);
    put("USER.DAT", c.before);
    c.steps(*dos, c.before);
    const std::string after = get("USER.DAT");
    ASSERT_NE(after, c.before);
    bool finished = false;
    for (int stop = 0; !finished; ++stop) {
      put("USER.DAT", c.before);
      stepped.steps = 0;
      stepped.stop_after = stop;
      try {
        EXPECT_TRUE(c.change(stepped));
        finished = true;
      } catch (const Stopped&) {
      }
      stepped.stop_after = -1;
      const std::string now = get("USER.DAT");
      EXPECT_TRUE(now == c.before || now == after) << "stopped at " << stop;
      ASSERT_LT(stop, 20);
    }
    EXPECT_EQ(get("USER.DAT"), after);
    EXPECT_FALSE(has(kCommitTempFile));
  }
}

// A database that cannot be read is not written over: each change fails, the file as it
// was.
TEST_F(UserRecordsTest, AnUnreadableDatabaseIsLeftAsItIs) {
  struct UnreadableDos final : ForwardingDos {
    using ForwardingDos::ForwardingDos;
    std::unique_ptr<DosFile> open(std::string_view p, OpenMode mode, int length) override {
      if (mode == OpenMode::Random) throw DosError(ErrorCode::DiskNotReady, std::string(p));
      return inner_->open(p, mode, length);
    }
  } unreadable(make_test_dos(root, clock));
  unreadable.chdir(kDir);
  users({{"ONE", "1", 1}, {"TWO", "2", 2}});
  const std::string before = get("USER.DAT");
  const std::function<void()> changes[] = {
      [&] { add_user(unreadable, kDir, "NEW", "pw", 1, ""); },
      [&] {
        edit_user(unreadable, kDir, 2, UserEdit{"X", {}, {}, ""});
      },
      [&] { delete_user(unreadable, kDir, 2); },
      [&] { load_user_list(unreadable, kDir); },
  };
  for (const auto& change : changes) EXPECT_EQ(error_of(change), ErrorCode::DiskNotReady);
  EXPECT_EQ(get("USER.DAT"), before);
  EXPECT_FALSE(has(kCommitTempFile));
}

TEST_F(UserRecordsTest, GroupFieldsFitEightCharacters) {
  EXPECT_EQ(group_field_for("KP12.CFG").field, "KP12.CFG");
  EXPECT_TRUE(group_field_for("KP12.CFG").fits);
  // KP123.CFG cut to "KP123.CF" would name no file: it gives the main group instead.
  EXPECT_EQ(group_field_for("KP123.CFG").field, "");
  EXPECT_FALSE(group_field_for("KP123.CFG").fits);
  EXPECT_EQ(user_text_for("BOB", "KP12.CFG"), pad_text("BOB", 59) + "KP12.CFG ");
  EXPECT_EQ(user_text_for("BOB", "").size(), 68u);
}

}  // namespace
}  // namespace kp::test
