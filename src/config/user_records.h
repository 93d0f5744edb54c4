// The record rules of the user database: the list of users as the user database shows
// it (sorted by name), and Add, Edit and Delete as they change USER.DAT. Each change moves
// whole records in the file's bytes in memory, step for step, and then takes the file's
// place whole (data/file_commit.h): a program killed at any moment leaves the database as
// it was or as the change leaves it. The byte format is data/user_file.h.
//
// The database holds at most 501 users (records 2 to 502). A file whose header counts
// more is read up to record 502, and a change writes a count within that limit.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/user_file.h"

namespace kp {

class Dos;

inline constexpr int kMaxUsers = 501;
inline constexpr int kMaxUserRecordCount = kMaxUsers + 1;  // the header included
inline constexpr std::size_t kAddNameWidth = 23;
inline constexpr std::size_t kEditNameWidth = 59;

struct ListedUser {
  int record = 0;  // its record number; the list's "#" column shows record - 1
  UserRecord user;
};

struct UserList {
  std::vector<ListedUser> users;  // by user text in upper case (the system's one sort)
  int record_count = 1;           // records in use, the header included, within the limit
  int stored_count = 1;           // the header's count as stored
};

// The users of USER.DAT in the order the list shows them. A header counting no users
// (1 or less, a negative count included) is written back counting 1, which makes a
// valid empty database of a missing or damaged file.
UserList load_user_list(Dos& dos, std::string_view program_dir);

// The user text of a name and a group file name: the name padded or cut to 59
// characters, then the group name's first 8 characters.
std::string user_text_for(std::string_view name, std::string_view group_field);

// The group part of a user's text for a chosen group file. A name of more than 8
// characters does not fit: it gives the blank group, which means the main group, and
// `fits` is false so the caller can say so. The main group itself is written as it is
// named when it fits.
struct GroupField {
  std::string field;
  bool fits = true;
};
GroupField group_field_for(std::string_view group_file);

// Add: the new user at record N + 1 (field 1 = N, field 7 the header's), then the header
// counting N + 1. False when the database already holds 501 users (nothing written).
bool add_user(Dos& dos, std::string_view program_dir, std::string_view name,
              std::string_view password, int level, std::string_view group_field);

// Edit of record `record`: what is given replaces the name (the whole text before the
// group), the password and the level; the group is always replaced. Fields 1, 2 and 6
// stay; field 7 becomes blank. False when the record is not one of the users.
struct UserEdit {
  std::optional<std::string> name;
  std::optional<std::string> password;
  std::optional<int> level;
  std::string group_field;
};
bool edit_user(Dos& dos, std::string_view program_dir, int record, const UserEdit& edit);

// Delete of record `record`: the header counts one less and the records after it move up
// one place, unchanged (their field 1 is not renumbered); the last counted record stays in
// the file behind the count. False when the record is not one of the users.
bool delete_user(Dos& dos, std::string_view program_dir, int record);

}  // namespace kp
