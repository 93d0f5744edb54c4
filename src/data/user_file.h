// USER.DAT, the user database: a random-access file of 98-byte records in the program
// directory. Record 1 is the header (its second integer is the record count N, header
// included); records 2 to N are the users. The record bytes, and the read that start-up
// and log-on need: the user text (name and own group) and the access level. The file is
// shared by users who edit it by hand or by tools, so every field is read as it comes:
// garbage gives odd texts or "no level", never a fault.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kp {

class Dos;

inline constexpr char kUserDat[] = "USER.DAT";

struct UserRecord {
  static constexpr std::size_t kBytes = 98;
  static constexpr std::size_t kPasswordWidth = 13;
  static constexpr std::size_t kUserTextWidth = 68;
  static constexpr std::size_t kReservedTextWidth = 5;
  static constexpr std::size_t kNameWidth = 59;    // user text characters 1-59
  static constexpr std::size_t kGroupColumn = 60;  // user text characters 60-67
  static constexpr std::size_t kGroupWidth = 8;

  std::int16_t user_number = 0;   // header: carried along
  std::int16_t record_count = 0;  // header: N; users: 0
  std::string password;           // 13 characters as stored (case kept)
  std::string user_text;          // 68 characters as stored
  float level = 0;                // access level 1.0 to 5.0
  float reserved = 0;
  std::string reserved_text;  // 5 characters as stored

  bool operator==(const UserRecord&) const = default;
};

UserRecord decode_user_record(std::string_view bytes);
std::string encode_user_record(const UserRecord& record);

// The access level 1-5 the stored level stands for, or 0 when it stands for none (any
// value that is not exactly 1.0, 2.0, 3.0, 4.0 or 5.0, NaN and infinities included).
int user_access_level(const UserRecord& record);
// The user's name: characters 1-59 of the user text, trailing blanks removed.
std::string user_name(const UserRecord& record);
// The user's own main group file: characters 60-67 of the user text, trimmed, upper case;
// empty when there is none.
std::string user_group_file(const UserRecord& record);

// Reads record `record` of USER.DAT. A missing file is created empty and a record past
// the end reads as zero bytes. nullopt when the read fails (a DOS error, or a record
// number below 1): the caller keeps what it had, as if nothing was read.
std::optional<UserRecord> read_user_record(Dos& dos, std::string_view program_dir,
                                           std::int64_t record);
void write_user_record(Dos& dos, std::string_view program_dir, std::int64_t record,
                       const UserRecord& value);

}  // namespace kp
