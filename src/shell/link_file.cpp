// KPLINK.DAT take-over and KPLINK.DOS writing.
#include "shell/link_file.h"

#include <algorithm>

#include "data/record_codec.h"
#include "data/user_file.h"
#include "platform/core/errors.h"
#include "platform/dos/dos.h"
#include "shell/shell_state.h"

namespace kp {

namespace {

// USER.DAT never holds more records in use than this (500 users and the header, with
// one to spare); a damaged count is not followed further.
constexpr std::int64_t kMaxUserRecords = 502;

std::string link_name_of(std::string_view text) {
  return upper_cp437(trim(text.substr(0, std::min(text.size(), kLinkNameWidth))));
}

}  // namespace

std::optional<LinkClaim> parse_link_line(std::string_view line) {
  if (line.size() < 2) return std::nullopt;
  const char digit = line[1];
  if (digit < '1' || digit > '5') return std::nullopt;
  std::string_view name = line.substr(2);
  // A line written without its padding ends in the closing quote right after the name.
  if (const auto quote = name.find('"'); quote != std::string_view::npos)
    name = name.substr(0, quote);
  return LinkClaim{digit - '0', link_name_of(name)};
}

std::string link_dos_line(std::string_view user_identity) {
  int level = user_identity.empty() ? 0 : user_identity.front() - '0';
  if (!is_access_level(level)) level = kLevelExpert;
  std::string_view name =
      user_identity.size() > 1 ? user_identity.substr(1, 20) : std::string_view{};
  std::string line = "\"";
  line += static_cast<char>('0' + (5 - level));
  line += pad_text(upper_cp437(trim(name)), kLinkNameWidth);
  line += '"';
  return line;
}

std::optional<LinkTakeOver> check_link_claim(Dos& dos, std::string_view program_dir,
                                             const LinkClaim& claim) {
  std::int64_t count = 0;
  std::unique_ptr<DosFile> file;
  try {
    file = dos.open(dos_file_in(program_dir, kUserDat), OpenMode::Random,
                    static_cast<int>(UserRecord::kBytes));
    count = decode_user_record(file->read_record(1)).record_count;
  } catch (const DosError&) {
    count = 0;  // an unreadable USER.DAT defines no users
  }
  if (count < 2) {
    // Without users the shell grants level 1 anyway: the link can only lower it.
    return LinkTakeOver{
        claim.level,
        user_identity_for(claim.level, claim.name.empty()
                                           ? std::string_view(kUndefinedIdentity).substr(1)
                                           : std::string_view(claim.name))};
  }
  if (claim.name.empty()) return std::nullopt;
  count = std::min(count, kMaxUserRecords);
  for (std::int64_t r = 2; r <= count; ++r) {
    UserRecord user;
    try {
      user = decode_user_record(file->read_record(r));
    } catch (const DosError&) {
      continue;  // a record that cannot be read names nobody
    }
    if (link_name_of(user_name(user)) != claim.name) continue;
    const int own_level = user_access_level(user);
    if (!is_access_level(own_level)) return std::nullopt;
    const int level = std::max(claim.level, own_level);
    return LinkTakeOver{level, user_identity_for(level, claim.name)};
  }
  return std::nullopt;
}

std::optional<LinkTakeOver> take_over_link(Dos& dos, std::string_view program_dir) {
  const std::string path = dos_file_in(program_dir, kLinkDat);
  if (!dos.exists(path)) return std::nullopt;
  std::string line;
  {
    auto file = dos.open(path, OpenMode::Input);
    if (file->length() == 0) return std::nullopt;
    if (!file->eof()) line = file->read_line();
  }
  try {
    dos.kill(path);
  } catch (const DosError&) {
    // A link that cannot be deleted would be taken again at every start: refuse it.
    return std::nullopt;
  }
  const auto claim = parse_link_line(line);
  if (!claim) return std::nullopt;
  return check_link_claim(dos, program_dir, *claim);
}

void write_link_dos(Dos& dos, std::string_view program_dir, std::string_view user_identity) {
  auto file = dos.open(dos_file_in(program_dir, kLinkDos), OpenMode::Output);
  file->write_line(link_dos_line(user_identity));
}

}  // namespace kp
