// The user database's record rules.
#include "config/user_records.h"

#include <algorithm>
#include <memory>

#include "data/record_codec.h"
#include "data/selection_sort.h"
#include "platform/dos/dos.h"
#include "platform/dos/errors.h"

namespace kp {

namespace {

// A record that cannot be read is blank, as a record past the end of the file.
UserRecord read_or_blank(Dos& dos, std::string_view dir, int record) {
  if (auto r = read_user_record(dos, dir, record)) return *r;
  return decode_user_record(std::string(UserRecord::kBytes, '\0'));
}

int counted(const UserRecord& header) {
  return std::clamp<int>(header.record_count, 1, kMaxUserRecordCount);
}

std::string blank_reserved_text() {
  return std::string(UserRecord::kReservedTextWidth, ' ');
}

}  // namespace

UserList load_user_list(Dos& dos, std::string_view dir) {
  UserList list;
  UserRecord header = read_or_blank(dos, dir, 1);
  list.stored_count = header.record_count;
  if (header.record_count <= 1) {
    header.record_count = 1;
    write_user_record(dos, dir, 1, header);
    return list;
  }
  list.record_count = counted(header);
  // One open for the whole list; a record that cannot be read is blank.
  std::unique_ptr<DosFile> file;
  try {
    file = dos.open(dos_file_in(dir, kUserDat), OpenMode::Random,
                    static_cast<int>(UserRecord::kBytes));
  } catch (const DosError&) {
  }
  for (int r = 2; r <= list.record_count; ++r) {
    UserRecord user = decode_user_record(std::string(UserRecord::kBytes, '\0'));
    try {
      if (file) user = decode_user_record(file->read_record(r));
    } catch (const DosError&) {
    }
    list.users.push_back({r, std::move(user)});
  }
  file.reset();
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
  UserRecord header = read_or_blank(dos, dir, 1);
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
  write_user_record(dos, dir, n + 1, user);
  header.record_count = static_cast<std::int16_t>(n + 1);
  header.reserved_text = blank_reserved_text();
  write_user_record(dos, dir, 1, header);
  return true;
}

bool edit_user(Dos& dos, std::string_view dir, int record, const UserEdit& edit) {
  const UserRecord header = read_or_blank(dos, dir, 1);
  if (record < 2 || record > counted(header)) return false;
  UserRecord user = read_or_blank(dos, dir, record);
  const std::string old_text = user.user_text;
  const std::string& text = edit.name ? *edit.name : old_text;
  user.user_text =
      user_text_for(std::string_view(text).substr(0, std::min(text.size(), UserRecord::kNameWidth)),
                    edit.group_field);
  if (edit.password) user.password = *edit.password;
  if (edit.level) user.level = static_cast<float>(*edit.level);
  user.reserved_text = blank_reserved_text();
  write_user_record(dos, dir, record, user);
  return true;
}

bool delete_user(Dos& dos, std::string_view dir, int record) {
  UserRecord header = read_or_blank(dos, dir, 1);
  const int n = counted(header);
  if (record < 2 || record > n) return false;
  header.record_count = static_cast<std::int16_t>(n - 1);
  write_user_record(dos, dir, 1, header);
  for (int k = record; k <= n - 1; ++k)
    write_user_record(dos, dir, k, read_or_blank(dos, dir, k + 1));
  return true;
}

}  // namespace kp
