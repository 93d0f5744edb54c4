// The link files exchanged with the companion Windows program: KPLINK.DAT, which the
// companion leaves for the shell to take over at its next start (a user and an access
// level, so nobody logs on twice), and KPLINK.DOS, which the shell writes for the
// companion. Both hold one line of 22 characters: a double quote, one digit, the user
// name left-aligned and space-padded to 19 characters, a double quote. In KPLINK.DAT the
// digit is the access level; in KPLINK.DOS it is 5 minus the access level.
//
// Anyone who can write KPLINK.DAT could claim any level, so the take-over checks the
// claim against USER.DAT: when users are defined the link is taken only for one of
// them, and never above that user's own level; with no users (where the shell grants
// level 1 anyway) the link's level is taken.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kp {

class Dos;

inline constexpr char kLinkDat[] = "KPLINK.DAT";
inline constexpr char kLinkDos[] = "KPLINK.DOS";
inline constexpr std::size_t kLinkNameWidth = 19;

// A link line as the companion wrote it.
struct LinkClaim {
  int level = 0;     // the digit: 1-5
  std::string name;  // trimmed, upper case; may be empty
  bool operator==(const LinkClaim&) const = default;
};

// The claim of a KPLINK.DAT line; nullopt when the digit is not an access level 1-5.
std::optional<LinkClaim> parse_link_line(std::string_view line);

// The KPLINK.DOS line for a user identity ("2BOB": level 2, name BOB): the digit is 5
// minus the level, the name is characters 2-21 of the identity, trimmed, upper case.
std::string link_dos_line(std::string_view user_identity);

// What the take-over settled.
struct LinkTakeOver {
  int access_level = 1;
  std::string user_identity;  // level digit + name
};

// The check of a claim against USER.DAT in the program directory: with no users
// defined, the claimed level under the claimed name; with users, the user whose name (cut to the
// link's 19 characters) equals the claimed one, at the claimed level or that user's own
// when that is lower (a larger number); nullopt when no user has that name or that
// user's record holds no access level.
std::optional<LinkTakeOver> check_link_claim(Dos& dos, std::string_view program_dir,
                                             const LinkClaim& claim);

// The take-over at start-up: reads the first line of KPLINK.DAT, deletes the file (a
// link is used once, taken or not) and checks the claim. nullopt when there is no file,
// the file is empty, or the claim is refused. DOS errors while opening or reading the
// file propagate (the start-up goes on after the take-over).
std::optional<LinkTakeOver> take_over_link(Dos& dos, std::string_view program_dir);

// Writes KPLINK.DOS in the program directory for the companion hand-off.
void write_link_dos(Dos& dos, std::string_view program_dir, std::string_view user_identity);

}  // namespace kp
