// DOS path text: parsing "C:\DIR\FILE.EXT" into drive and names, the 8.3 rule, the DOS
// wildcard match, and the short names under which host names that are not 8.3 appear.
// Pure functions: no file system access here (host_dos.h walks the host directories).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kp {

// The longest current directory DOS keeps for a drive, without the drive and colon
// ("\KIVOPANE\SUB"): 64 characters plus the leading backslash's room, as DOS's own limit.
inline constexpr std::size_t kMaxDosDirLength = 66;

struct DosPath {
  char drive = 0;         // 'A'..'Z' as written; 0 when the path names no drive
  bool absolute = false;  // begins at the drive's root ("\X" or "C:\X")
  // The names in order, upper case, "." and ".." kept; trailing spaces of a name and of
  // its extension removed ("KP  .CFG  " is KP.CFG, as DOS pads its names with spaces).
  std::vector<std::string> parts;
};

// Parses a DOS path. "/" counts as "\" (DOS's kernel takes both); repeated separators
// count once; spaces around the whole path are ignored. Every name is checked by
// check_dos_name; wildcards are allowed in the last name only when allow_wildcards.
// An empty path or a bad name: DosError BadFileName.
DosPath parse_dos_path(std::string_view text, bool allow_wildcards = false);

// The name in canonical form (upper case, trailing spaces of name and extension removed),
// or DosError BadFileName when it breaks the 8.3 rule: 1-8 characters, optionally a dot
// and 1-3 characters, none of them " * + , / : ; < = > ? [ \ ] | space, control
// characters, DEL or codes above 127; "." and ".." are accepted as themselves. With
// allow_wildcards, * and ? may stand in the name and the extension.
std::string check_dos_name(std::string_view name, bool allow_wildcards = false);

// True when the text, as it stands, is a valid 8.3 name (upper or lower case letters).
bool is_valid_83(std::string_view name);

bool has_wildcards(std::string_view name);

// ASCII upper and lower case (names with other codes are refused before they get here);
// other bytes stay as they are.
std::string dos_upper(std::string_view text);
std::string dos_lower(std::string_view text);

// "C:\DIR" + "NAME.EXT" -> "C:\DIR\NAME.EXT"; no backslash is added after a drive ("C:")
// or an ending backslash, and an empty directory gives the name alone.
std::string join_dos_path(std::string_view dir, std::string_view name);

bool is_blank(char c);  // space or tab
std::string_view trim_blanks(std::string_view text);
std::string_view trim_leading_blanks(std::string_view text);
// The words of a line split at blanks, without quoting (machine.ini's command lines are
// plain).
std::vector<std::string> split_at_blanks(std::string_view line);

// "C:\DIR\" of "C:\DIR\*.TXT", "C:" of "C:X.TXT", "" of a bare name.
std::string_view dos_dir_part(std::string_view path);
// "*.TXT" of "C:\DIR\*.TXT".
std::string_view dos_name_part(std::string_view path);

// DOS wildcard match of an 8.3 name against an 8.3 pattern, both compared as the
// 11-character blank-padded name and extension the DOS kernel compares: "*" fills the rest
// of its part with "?", "?" matches any character including the padding. So "*.*"
// matches every name (also "." and ".."), "*" only names without an extension, "A?.TXT"
// also "A.TXT". Case does not matter.
bool dos_wildcard_match(std::string_view pattern, std::string_view name);

// The DOS names of the host names of one directory, in the same order (empty for "."
// and ".." and for names with no visible form). The rule, stable for a given set of
// host names:
//  1. A host name whose upper-case form is a valid 8.3 name appears as that form. When
//     two host names share the form ("a.txt" and "A.TXT"), the one first in byte order
//     keeps it and the other is treated as a long name.
//  2. Every other name, in byte order of the host names: the name part is the name
//     before its last dot (leading dots skipped), the extension the part after it, both
//     upper case with spaces and dots dropped and forbidden characters as "_"; the short
//     name is the first 6 characters of the name part (fewer when the number is longer)
//     plus "~N" with the smallest N from 1 that no other name in the directory uses, and
//     the extension's first 3 characters ("Long name.text" -> "LONGNA~1.TEX").
// So a long name's short name depends only on the host names sharing its first
// characters and extension, not on unrelated files that come and go.
std::vector<std::string> assign_short_names(const std::vector<std::string>& host_names);

// The DOS devices, which are names in every directory.
enum class DosDevice { None, Nul, Con, Prn, Lpt1, Lpt2, Lpt3, Aux, Com1, Com2, Com3, Com4 };

// The device a name (the last name of a path, any case, any extension: "nul", "PRN.TXT")
// stands for; None for an ordinary name.
DosDevice dos_device(std::string_view name);
// "NUL", "LPT2"; "" for None.
std::string dos_device_name(DosDevice device);

}  // namespace kp
