// The user database's record rules.
#include "config/user_records.h"

#include <algorithm>
#include <memory>

#include "data/file_commit.h"
#include "data/record_codec.h"
#include "data/selection_sort.h"
#include "platform/core/errors.h"
#include "platform/dos/dos.h"

namespace kp {

namespace {

// USER.DAT's bytes in memory: each change is made there record by record, exactly as the
// steps would make it on the file, and then takes the file's place whole, so a program
// killed at any moment leaves the old database or the new one.
class UserImage {
 public:
  // A missing file is created empty, as every record read does; one that cannot be read
  // is a DosError, and nothing is written over it.
  UserImage(Dos& dos, std::string_view dir)
      : dos_(dos),
        dir_(dir),
        bytes_(load_record_file(dos, dir, kUserDat, static_cast<int>(UserRecord::kBytes))),
        loaded_(bytes_.bytes()) {}
  UserRecord read(int record) const { return decode_user_record(bytes_.read(record)); }
  void write(int record, const UserRecord& value) {
    bytes_.write(record, encode_user_record(value));
  }
  // The new bytes in the file's place; nothing is written when they are the file's own.
  void commit() {
    if (bytes_.bytes() != loaded_) commit_file(dos_, dir_, kUserDat, bytes_.bytes());
  }

 private:
  Dos& dos_;
  std::string dir_;
  RecordBytes bytes_;
  std::string loaded_;
};

int counted(const UserRecord& header) {
  return std::clamp<int>(header.record_count, 1, kMaxUserRecordCount);
}

std::string blank_reserved_text() {
  return std::string(UserRecord::kReservedTextWidth, ' ');
}

}  // namespace

UserList load_user_list(Dos& dos, std::string_view dir) {
  UserList list;
  UserImage image(dos, dir);
  UserRecord header = image.read(1);
  list.stored_count = header.record_count;
  if (header.record_count <= 1) {
    header.record_count = 1;
    image.write(1, header);
    image.commit();
    return list;
  }
  list.record_count = counted(header);
  for (int r = 2; r <= list.record_count; ++r) list.users.push_back({r, image.read(r)});
  selection_sort(list.users, [](const ListedUser& u) { return upper_cp437(u.user.user_text); });
  return list;
}

std::string user_text_for(std::string_view name, std::string_view group_field) {
  const std::string group = trim_right(
      group_field.substr(0, std::min<std::size_t>(group_field.size(), UserRecord::kGroupWidth)));
  return pad_text(pad_text(name, UserRecord::kNameWidth) + group, UserRecord::kUserTextWidth);
}

GroupField group_field_for(std::string_view group_file) {
  const std::string name = trim(group_file);
  if (name.size() > UserRecord::kGroupWidth) return {"", false};
  return {name, true};
}

bool add_user(Dos& dos, std::string_view dir, std::string_view name, std::string_view password,
              int level, std::string_view group_field) {
  UserImage image(dos, dir);
  UserRecord header = image.read(1);
  const int n = counted(header);
  if (n >= kMaxUserRecordCount) return false;
  UserRecord user;
  user.user_number = static_cast<std::int16_t>(n);
  user.record_count = 0;
  user.password = std::string(password);
  user.user_text = user_text_for(name.substr(0, std::min(name.size(), kAddNameWidth)), group_field);
  user.level = static_cast<float>(level);
  user.reserved = 0;
  user.reserved_text = header.reserved_text;
  image.write(n + 1, user);
  header.record_count = static_cast<std::int16_t>(n + 1);
  header.reserved_text = blank_reserved_text();
  image.write(1, header);
  image.commit();
  return true;
}

bool edit_user(Dos& dos, std::string_view dir, int record, const UserEdit& edit) {
  UserImage image(dos, dir);
  if (record < 2 || record > counted(image.read(1))) return false;
  UserRecord user = image.read(record);
  const std::string old_text = user.user_text;
  const std::string& text = edit.name ? *edit.name : old_text;
  user.user_text =
      user_text_for(std::string_view(text).substr(0, std::min(text.size(), UserRecord::kNameWidth)),
                    edit.group_field);
  if (edit.password) user.password = *edit.password;
  if (edit.level) user.level = static_cast<float>(*edit.level);
  user.reserved_text = blank_reserved_text();
  image.write(record, user);
  image.commit();
  return true;
}

bool delete_user(Dos& dos, std::string_view dir, int record) {
  UserImage image(dos, dir);
  UserRecord header = image.read(1);
  const int n = counted(header);
  if (record < 2 || record > n) return false;
  header.record_count = static_cast<std::int16_t>(n - 1);
  image.write(1, header);
  for (int k = record; k <= n - 1; ++k) image.write(k, image.read(k + 1));
  image.commit();
  return true;
}

}  // namespace kp
