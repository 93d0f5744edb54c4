/*
 * Turns DOS path text into checked names, matches wildcards and gives host names 8.3 aliases.
 * parse_dos_path cuts a path at its separators and sends each name through check_dos_name, which
 * throws DosError for a bad one. The character rule in forbidden_char also decides what
 * is_valid_83 accepts and what short_part replaces. Nothing is remembered between calls, and
 * functions returning a view point into the caller's text, which has to outlive the result.
 */
#include "platform/core/dos_path.h"

#include <algorithm>
#include <charconv>
#include <numeric>
#include <unordered_map>
#include <unordered_set>

#include "platform/core/errors.h"

namespace kp {

namespace {

bool forbidden_char(unsigned char c) {
  // The parameter is unsigned so that bytes above 127 land in the upper range rather than turning
  // negative where char is signed.
  if (c < 0x20 || c >= 0x7F) return true;
  switch (c) {
    case '"':
    case '*':
    case '+':
    case ',':
    case '/':
    case ':':
    case ';':
    case '<':
    case '=':
    case '>':
    case '?':
    case '[':
    case '\\':
    case ']':
    case '|':
    case ' ':
    case '.':
      return true;
    default:
      return false;
  }
}

bool is_wild(char c) {
  return c == '*' || c == '?';
}

std::string_view trim_spaces_right(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// Checks one part (name or extension) of at most max_len characters.
bool valid_part(std::string_view part, std::size_t max_len, bool allow_wildcards) {
  // An empty part passes, so callers test for emptiness where it matters.
  if (part.size() > max_len) return false;
  for (unsigned char c : part) {
    if (allow_wildcards && is_wild(static_cast<char>(c))) continue;
    if (forbidden_char(c)) return false;
  }
  return true;
}

// The 11-character blank-padded form of a name or pattern.
std::string fcb_form(std::string_view text) {
  std::string out(11, ' ');
  std::string_view base = text;
  std::string_view ext;
  // Splitting "." at its dot would leave eleven blanks, so both directory names stay whole in the
  // name columns.
  if (text != "." && text != "..") {
    const auto dot = text.rfind('.');
    if (dot != std::string_view::npos) {
      base = text.substr(0, dot);
      ext = text.substr(dot + 1);
    }
  }
  auto fill = [&out](std::string_view part, std::size_t at, std::size_t width) {
    for (std::size_t i = 0; i < width && i < part.size(); ++i) {
      const char c = part[i];
      if (c == '*') {
        for (std::size_t j = i; j < width; ++j) out[at + j] = '?';
        return;
      }
      out[at + i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    }
  };
  fill(base, 0, 8);
  fill(ext, 8, 3);
  return out;
}

// Upper case with spaces and dots dropped and other forbidden characters as "_"; at most
// `max_len` characters of it.
std::string short_part(std::string_view text, std::size_t max_len) {
  std::string out;
  for (unsigned char c : text) {
    // The limit counts characters kept, so dropped spaces and dots use none of it: "My file" cut
    // to 6 gives "MYFILE".
    if (out.size() == max_len) break;
    if (c == ' ' || c == '.') continue;
    if (forbidden_char(c) || is_wild(static_cast<char>(c)))
      out += '_';
    else
      out += static_cast<char>((c >= 'a' && c <= 'z') ? c - 32 : c);
  }
  return out;
}

}  // namespace

std::string dos_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

std::vector<std::string> split_at_blanks(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  for (char c : line) {
    if (is_blank(c)) {
      if (!word.empty()) words.push_back(std::move(word));
      // A moved-from string has an unspecified value, so it is emptied before the next word; runs
      // of blanks add no empty words.
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

std::string_view trim_leading_blanks(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && is_blank(text[i])) ++i;
  return text.substr(i);
}

std::string_view trim_blanks(std::string_view text) {
  text = trim_leading_blanks(text);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view dos_dir_part(std::string_view path) {
  const auto slash = path.find_last_of("\\:");
  return slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash + 1);
}

std::string_view dos_name_part(std::string_view path) {
  return path.substr(dos_dir_part(path).size());
}

std::string join_dos_path(std::string_view dir, std::string_view name) {
  std::string out(dir);
  if (!out.empty() && out.back() != '\\' && out.back() != ':') out += '\\';
  out += name;
  return out;
}

std::string dos_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

bool has_wildcards(std::string_view name) {
  return name.find_first_of("*?") != std::string_view::npos;
}

bool is_valid_83(std::string_view name) {
  if (name.empty()) return false;
  const auto dot = name.find('.');
  if (dot == std::string_view::npos) return valid_part(name, 8, false);
  const auto base = name.substr(0, dot);
  const auto ext = name.substr(dot + 1);
  // A dot demands characters on both sides here, while check_dos_name accepts "FILE." and returns
  // "FILE".
  return !base.empty() && !ext.empty() && valid_part(base, 8, false) && valid_part(ext, 3, false);
}

std::string check_dos_name(std::string_view name, bool allow_wildcards) {
  std::string shown(name);
  if (name == "." || name == "..") return shown;
  const auto dot = name.find('.');
  std::string_view base = trim_spaces_right(name.substr(0, dot));
  std::string_view ext;
  if (dot != std::string_view::npos) {
    ext = trim_spaces_right(name.substr(dot + 1));
    if (ext.find('.') != std::string_view::npos) throw DosError(ErrorCode::BadFileName, shown);
  }
  // An empty extension is fine, but ".TXT" fails for want of a name.
  if (base.empty() || !valid_part(base, 8, allow_wildcards) || !valid_part(ext, 3, allow_wildcards))
    throw DosError(ErrorCode::BadFileName, shown);
  std::string out = dos_upper(base);
  if (!ext.empty()) {
    out += '.';
    out += dos_upper(ext);
  }
  return out;
}

DosPath parse_dos_path(std::string_view text, bool allow_wildcards) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  text = trim_spaces_right(text);
  if (text.empty()) throw DosError(ErrorCode::BadFileName, "empty path");
  DosPath path;
  if (text.size() >= 2 && text[1] == ':') {
    const char d = dos_upper(text.substr(0, 1))[0];
    if (d < 'A' || d > 'Z') throw DosError(ErrorCode::BadFileName, std::string(text));
    path.drive = d;
    text.remove_prefix(2);
  }
  // Tested after the drive is gone, so "C:\X" and "\X" are both absolute and "C:X" is not. A lone
  // "\" gives an absolute path with no parts.
  if (!text.empty() && (text.front() == '\\' || text.front() == '/')) path.absolute = true;
  std::vector<std::string_view> names;
  std::size_t start = 0;
  // Running one step past the end closes the last name; an empty stretch between separators is
  // skipped.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\\' || text[i] == '/') {
      if (i > start) names.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    const bool last = i + 1 == names.size();
    path.parts.push_back(check_dos_name(names[i], allow_wildcards && last));
  }
  return path;
}

bool dos_wildcard_match(std::string_view pattern, std::string_view name) {
  const std::string p = fcb_form(pattern);
  const std::string n = fcb_form(name);
  for (std::size_t i = 0; i < 11; ++i)
    if (p[i] != '?' && p[i] != n[i]) return false;
  return true;
}

std::vector<std::string> assign_short_names(const std::vector<std::string>& host_names) {
  // Byte order of the host names; a listing usually comes sorted already.
  std::vector<std::size_t> order(host_names.size());
  std::iota(order.begin(), order.end(), 0);
  // Sorting indexes instead of names lets each result go back to its host name's position.
  if (!std::is_sorted(host_names.begin(), host_names.end()))
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return host_names[a] < host_names[b]; });

  std::vector<std::string> dos(host_names.size());
  std::unordered_set<std::string> taken;
  taken.reserve(host_names.size() * 2);
  std::vector<std::size_t> long_names;
  // Plain 8.3 names claim their forms before any number is given out, so a host file really called
  // "LONGNA~1.TEX" keeps that name and a long one moves on to ~2.
  for (std::size_t i : order) {
    const std::string& h = host_names[i];
    if (h == "." || h == "..") continue;
    // 12 characters ("NAME1234.EXT") is the longest an 8.3 name can be.
    if (h.size() <= 12 && is_valid_83(h)) {
      std::string upper = dos_upper(h);
      if (taken.insert(upper).second) {
        dos[i] = std::move(upper);
        continue;
      }
    }
    long_names.push_back(i);
  }
  // The candidate for number N depends only on the first 6 characters of the name part,
  // the extension and N, and the names taken only grow, so the smallest free N of one
  // (prefix, extension) pair never goes down: each pair goes on from where it stopped.
  std::unordered_map<std::string, int> next_number;
  for (std::size_t i : long_names) {
    std::string_view h = host_names[i];
    while (!h.empty() && h.front() == '.') h.remove_prefix(1);
    // With leading dots gone, ".profile" has no dot left and becomes "PROFIL~1" without an
    // extension.
    const auto dot = h.rfind('.');
    std::string base = short_part(h.substr(0, dot), 6);
    std::string ext =
        dot == std::string_view::npos ? std::string() : short_part(h.substr(dot + 1), 3);
    // A name part of only spaces or dots drops to nothing; "_" keeps one character before the
    // number.
    if (base.empty()) base.assign(1, '_');
    // n refers to the counter inside the map, so advancing it carries over to the next name with
    // this pair.
    int& n = next_number.try_emplace(base + '.' + ext, 1).first->second;
    // The bound keeps the tail within 7 characters, "~999999", leaving one for the prefix; a name
    // that finds no free number keeps an empty entry.
    for (; n < 1000000; ++n) {
      char tail[12] = {'~'};
      const int tail_len =
          static_cast<int>(std::to_chars(tail + 1, tail + sizeof tail, n).ptr - tail);
      // For n = 12 the tail "~12" leaves 5 characters, so "LONGNA" gives "LONGN~12". Prefixes
      // differing only in the sixth character then meet on one candidate, and the check against
      // taken separates them.
      std::string candidate = base.substr(0, std::min<std::size_t>(base.size(), 8 - tail_len));
      candidate.append(tail, static_cast<std::size_t>(tail_len));
      if (!ext.empty()) {
        candidate += '.';
        candidate += ext;
      }
      if (taken.insert(candidate).second) {
        dos[i] = std::move(candidate);
        // The break skips the loop's own increment, so the used number is passed over here.
        ++n;
        break;
      }
    }
  }
  return dos;
}

namespace {

// Both lookups below read this table; dos_device first rejects lengths other than 3 and 4, so a
// longer name added here needs that test widened.
constexpr std::pair<DosDevice, std::string_view> kDevices[] = {
    {DosDevice::Nul, "NUL"},   {DosDevice::Con, "CON"},   {DosDevice::Prn, "PRN"},
    {DosDevice::Lpt1, "LPT1"}, {DosDevice::Lpt2, "LPT2"}, {DosDevice::Lpt3, "LPT3"},
    {DosDevice::Aux, "AUX"},   {DosDevice::Com1, "COM1"}, {DosDevice::Com2, "COM2"},
    {DosDevice::Com3, "COM3"}, {DosDevice::Com4, "COM4"},
};

}  // namespace

DosDevice dos_device(std::string_view name) {
  // Cut at the first dot, so "NUL.A.B" is still NUL; the spaces before the dot go too, as in "PRN
  // .TXT".
  std::string_view base = name.substr(0, name.find('.'));
  base = trim_spaces_right(base);
  if (base.size() < 3 || base.size() > 4) return DosDevice::None;
  const std::string upper = dos_upper(base);
  for (const auto& [device, text] : kDevices)
    if (upper == text) return device;
  return DosDevice::None;
}

std::string dos_device_name(DosDevice device) {
  for (const auto& [d, text] : kDevices)
    if (d == device) return std::string(text);
  return {};
}

}  // namespace kp
