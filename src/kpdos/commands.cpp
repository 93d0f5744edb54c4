// The built-in commands of the interpreter and their table.
#include "kpdos/commands.h"

#include <unistd.h>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>

#include <cerrno>
#include <functional>
#include <memory>
#include <vector>

#include "kpdos/dos_text.h"
#include "kpdos/interpreter.h"

namespace kp {

namespace {

// ---- Helpers ----

constexpr const char* kNoEnvironmentSpace = "Out of environment space";

// Formats into a fixed 160-byte buffer, so a result longer than 159 characters is cut there. The
// arguments go through C varargs: strings must be passed as c_str(), and each type must match its
// conversion.
std::string format(const char* fmt, auto... args) {
  char buffer[160];
  std::snprintf(buffer, sizeof buffer, fmt, args...);
  return buffer;
}

struct Arguments {
  std::vector<std::string> words;     // everything that is not a switch
  std::vector<std::string> switches;  // upper case, without the '/'
  // Compares the whole switch, so the caller passes it in upper case without the slash: "/p" is
  // found as "P", but "/P:1" is not.
  bool has(std::string_view s) const {
    return std::find(switches.begin(), switches.end(), s) != switches.end();
  }
};

// Splits a command's tail into words and switches wherever the switches stand: "/w *.TXT" and
// "*.TXT /w" give the same result. Words keep their order and their case.
Arguments parse_arguments(std::string_view tail) {
  Arguments args;
  for (std::string& a : split_arguments(tail)) {
    if (a[0] == '/')
      args.switches.push_back(dos_upper(a.substr(1)));
    else
      args.words.push_back(std::move(a));
  }
  return args;
}

// The text of a command that takes the rest of its line (PATH, PROMPT, SET): what follows
// the name without the blanks (or the one '=') that separate it.
std::string_view line_argument(std::string_view tail) {
  tail = trim_leading_blanks(tail);
  // Takes off one '=' at most: "= C:\DOS" gives "C:\DOS", while "==X" leaves "=X". Trailing blanks
  // stay, and callers that don't want them trim the result.
  if (!tail.empty() && tail[0] == '=') tail = trim_leading_blanks(tail.substr(1));
  return tail;
}

bool is_directory(Dos& dos, std::string_view path) {
  // A wildcard is refused first, since the search below could otherwise answer for some directory
  // that merely matches the pattern.
  if (path.empty() || has_wildcards(path)) return false;
  try {
    const std::string full = dos.full_path(path);
    // The root has no directory entry of its own that a search could return, so a full path of
    // three characters is tested with exists() instead.
    if (full.size() == 3) return dos.exists(full);  // "C:\", the root
    const auto entry = dos.find_first(full, kAttrDirectory);
    // The directory mask widens the search rather than restricting it, so an ordinary file may
    // come back too; the attribute test tells the two apart.
    return entry && (entry->attr & kAttrDirectory) != 0;
  } catch (const DosError&) {
    // A path that cannot be resolved counts as no directory, so callers can test user input
    // without handling errors themselves.
    return false;
  }
}

// The entries matching a pattern; none (or a directory that does not exist) is empty.
std::vector<DirEntry> find_all(Dos& dos, std::string_view pattern, std::uint8_t mask) {
  // The whole list is gathered before the caller acts on it. find_next() takes no argument and
  // continues the last find_first(), so a caller that looked up, renamed or created files during
  // the search could disturb it.
  std::vector<DirEntry> entries;
  try {
    for (auto e = dos.find_first(pattern, mask); e; e = dos.find_next())
      entries.push_back(std::move(*e));
  } catch (const DosError& e) {
    // Other errors, such as a drive that cannot be read, go on to the caller. The commands here
    // call this outside their own try blocks, so such an error leaves the command.
    if (e.code() != ErrorCode::FileNotFound && e.code() != ErrorCode::PathNotFound) throw;
  }
  return entries;
}

// "*.*", "????????.???": a pattern that names every file of a directory.
bool names_every_file(std::string_view name) {
  std::string base, ext;
  split_dos_name(name, base, ext);
  auto all_wild = [](const std::string& part) {
    // A part that starts with '*' counts whatever follows it, because apply_mask likewise ignores
    // the rest of a mask after '*'.
    return !part.empty() && (part[0] == '*' || part.find_first_not_of('?') == std::string::npos);
  };
  // "*" alone names only the files without an extension.
  return name.find('.') != std::string_view::npos && all_wild(base) && all_wild(ext);
}

// A file name made from a name and a wildcard mask ("A.TXT" with "*.BAK" is "A.BAK").
std::string apply_mask(std::string_view name, std::string_view mask) {
  std::string name_base, name_ext, mask_base, mask_ext;
  split_dos_name(name, name_base, name_ext);
  split_dos_name(mask, mask_base, mask_ext);
  auto part = [](const std::string& src, const std::string& m) {
    std::string out;
    for (std::size_t i = 0; i < m.size(); ++i) {
      if (m[i] == '*') {
        // The mask may be longer than the name. Without this test substr() would throw for a start
        // beyond the end; here the mask just adds nothing.
        if (i < src.size()) out += src.substr(i);
        break;
      }
      if (m[i] == '?') {
        if (i < src.size()) out += src[i];
      } else {
        out += m[i];
      }
    }
    return out;
  };
  std::string base = part(name_base, mask_base);
  std::string ext = part(name_ext, mask_ext);
  // An empty extension leaves out the dot as well, so a mask without an extension removes the one
  // the name had.
  return ext.empty() ? base : base + "." + ext;
}

// Compares full paths without regard to case, so a relative and an absolute spelling of one file
// agree. A path that cannot be resolved is taken as different.
bool same_file(Dos& dos, std::string_view a, std::string_view b) {
  try {
    return dos_upper(dos.full_path(a)) == dos_upper(dos.full_path(b));
  } catch (const DosError&) {
    return false;
  }
}

// Sends the bytes of a DOS file to `sink` in pieces, so a file of any size takes the same
// memory; with stop_at_eof_mark, up to its first character 26 (Ctrl+Z).
template <typename Sink>
void stream_file(Dos& dos, std::string_view dos_path, bool stop_at_eof_mark, Sink sink) {
  auto file = dos.open(dos_path, OpenMode::Input);
  // The descriptor belongs to `file`, which must stay open for the whole loop and closes it on
  // return.
  const int fd = file->native_handle();
  if (fd < 0) {
    // A file with no host descriptor behind it is read as its lines.
    while (!file->eof()) sink(file->read_line() + "\r\n");
    return;
  }
  std::vector<char> buf(65536);
  for (;;) {
    dos.long_work_check();
    const ssize_t n = ::read(fd, buf.data(), buf.size());
    // A signal interrupted the read before it delivered anything, so repeating it loses no bytes.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw DosError(ErrorCode::DeviceIoError, std::string(dos_path));
    if (n == 0) return;
    // The piece points into buf, which the next read overwrites; a sink must use or copy the bytes
    // before it returns.
    std::string_view piece(buf.data(), static_cast<std::size_t>(n));
    if (stop_at_eof_mark) {
      // The mark is a single byte and cannot be split between two pieces, so searching each piece
      // by itself is enough.
      const auto mark = piece.find('\x1a');
      if (mark != std::string_view::npos) {
        sink(piece.substr(0, mark));
        return;
      }
    }
    sink(piece);
  }
}

// Lines typed at the keyboard (CON) up to Ctrl+Z or the end of the input, each with CR
// LF, to `sink`.
template <typename Sink>
void read_console(Interpreter& in, Sink sink) {
  // An empty optional is the end of the input and ends the loop just as Ctrl+Z does.
  while (const auto line = in.read_input_line()) {
    const auto mark = line->find('\x1a');
    if (mark != std::string::npos) {
      // The text before the mark is sent without CR LF and the rest of the line is dropped: "abc",
      // Ctrl+Z, "def" sends just "abc".
      sink(std::string_view(*line).substr(0, mark));
      return;
    }
    sink(*line + "\r\n");
  }
}

void copied(Interpreter& in, int count) {
  in.write_line(format("%9d file(s) copied", count));
}

// "12:00p" of "12:00" or "12:00:00"; the DOS listing's twelve-hour clock.
std::string twelve_hour(std::string_view hh_mm, bool with_seconds) {
  int h = 0, m = 0, s = 0;
  // Hours and minutes are required and seconds stay 0 when absent. Text that does not parse is
  // returned as it came, so a listing still shows something.
  if (std::sscanf(std::string(hh_mm).c_str(), "%d:%d:%d", &h, &m, &s) < 2)
    return std::string(hh_mm);
  const char suffix = h >= 12 ? 'p' : 'a';
  // Hours 0 and 12 both show as 12, and the suffix tells them apart: "00:05" gives "12:05a",
  // "12:05" gives "12:05p" and "13:07" gives " 1:07p". The hundredths are a fixed ".00", as the
  // input has none.
  const int h12 = h % 12 == 0 ? 12 : h % 12;
  return with_seconds ? format("%2d:%02d:%02d.00%c", h12, m, s, suffix)
                      : format("%2d:%02d%c", h12, m, suffix);
}

// Date input "mm-dd-yy" (or with '/' or '.'; a four-digit year too).
bool parse_date(std::string_view text, int& year, int& month, int& day) {
  int m = 0, d = 0, y = 0;
  char s1 = 0, s2 = 0;
  char extra = 0;
  const std::string t(trim_blanks(text));
  // The sixth conversion is there to fail: exactly five conversions mean that nothing follows the
  // year, so "3-5-94x" is refused.
  if (std::sscanf(t.c_str(), "%d%c%d%c%d%c", &m, &s1, &d, &s2, &y, &extra) != 5) return false;
  auto sep = [](char c) { return c == '-' || c == '/' || c == '.'; };
  if (!sep(s1) || !sep(s2)) return false;
  // Counts the characters after the last separator, since the number alone cannot tell "94" from
  // "0094". For "3-5-94" that is 6 - 3 - 1 = 2. Two digits from 80 up fall in the 1900s and the
  // others in the 2000s: 80 is 1980, 79 is 2079.
  const std::size_t year_digits = t.size() - t.find_last_of("-/.") - 1;
  if (year_digits == 2)
    y += y >= 80 ? 1900 : 2000;
  else if (year_digits != 4)
    return false;
  // The years DOS accepts for its date; anything outside is refused even when typed with four
  // digits.
  if (y < 1980 || y > 2099) return false;
  const std::chrono::year_month_day ymd{std::chrono::year{y},
                                        std::chrono::month{static_cast<unsigned>(m)},
                                        std::chrono::day{static_cast<unsigned>(d)}};
  if (m < 1 || m > 12 || d < 1 || !ymd.ok()) return false;
  // The results are written only here, after all the checks, so a refused date leaves the caller's
  // values as they were.
  year = y;
  month = m;
  day = d;
  return true;
}

// Time input "hh[:mm[:ss[.hh]]]" with an optional a/p (am/pm).
bool parse_time(std::string_view text, int& hour, int& minute, int& second) {
  std::string t = dos_upper(trim_blanks(text));
  int half = 0;  // 1 = am, 2 = pm
  for (const char* suffix : {"AM", "PM", "A", "P"}) {
    const std::string_view sv(suffix);
    // The size test keeps at least one character in front of the suffix, so a lone "P" is not
    // stripped to nothing and fails as a number instead.
    if (t.size() > sv.size() && t.ends_with(sv)) {
      half = sv[0] == 'A' ? 1 : 2;
      t.resize(t.size() - sv.size());
      break;
    }
  }
  // Trimmed a second time because a blank may have stood before the suffix: "10:30 p" is "10:30 "
  // once the P is gone.
  t = std::string(trim_blanks(t));
  int values[4] = {0, 0, 0, 0};
  int count = 0;
  std::size_t i = 0;
  while (i < t.size() && count < 4) {
    if (t[i] < '0' || t[i] > '9') return false;
    int v = 0;
    std::size_t digits = 0;
    // Stopping after three digits keeps the value small however long the input. A fourth digit is
    // then met where a separator is expected and fails: "1234" reads 123 and stops at '4'.
    while (i < t.size() && t[i] >= '0' && t[i] <= '9' && digits < 3) {
      v = v * 10 + (t[i] - '0');
      ++i;
      ++digits;
    }
    values[count++] = v;
    if (i == t.size()) break;
    const char sep = t[i];
    // A dot is not taken directly after the hour, so "10.30" is refused while "10:30:15.50"
    // passes.
    if (!(sep == ':' || (sep == '.' && count >= 2))) return false;
    ++i;
    // A separator must be followed by another number; "10:" ends here.
    if (i == t.size()) return false;
  }
  // Refuses empty input, and also a fifth field: the loop stops at four values with text still
  // unread.
  if (count == 0 || i != t.size()) return false;
  int h = values[0];
  if (half != 0) {
    if (h < 1 || h > 12) return false;
    // With a suffix the hour runs from 1 to 12, and 12 becomes 0 before the half day is added: 12
    // am is 0, 12 pm is 12, 1 pm is 13.
    h = h % 12 + (half == 2 ? 12 : 0);
  }
  // Hundredths are checked for their range but not handed back, as the caller has no place for
  // them.
  if (h > 23 || values[1] > 59 || values[2] > 59 || values[3] > 99) return false;
  hour = h;
  minute = values[1];
  second = values[2];
  return true;
}

// ---- The commands ----

void cmd_rem(Interpreter&, std::string_view) {}

void cmd_cls(Interpreter& in, std::string_view) {
  // The screen is cleared by the ANSI sequence for erasing the display, sent as ordinary output
  // rather than by a direct call to the screen.
  in.write("\x1b[2J");
}

void cmd_echo(Interpreter& in, std::string_view tail) {
  if (tail.empty()) {
    in.write_line(in.echo_on() ? "ECHO is on" : "ECHO is off");
    return;
  }
  // The tail still holds the character right after the name, and that character decides. After a
  // blank the words ON and OFF are obeyed; after any other, the text is printed as it is, so
  // "ECHO." gives an empty line and "ECHO.ON" prints ON.
  const char separator = tail[0];
  std::string_view text = tail.substr(1);
  if (is_blank(separator)) {
    text = trim_leading_blanks(text);
    const std::string word = dos_upper(trim_blanks(text));
    if (word.empty()) {
      in.write_line(in.echo_on() ? "ECHO is on" : "ECHO is off");
      return;
    }
    if (word == "ON" || word == "OFF") {
      in.set_echo(word == "ON");
      return;
    }
  }
  in.write_line(text);
}

void cmd_pause(Interpreter& in, std::string_view) {
  in.write("Press any key to continue . . .");
  (void)in.read_input_key();
  in.write_line();
}

// Without text the path is shown, a lone ";" clears it, and anything else replaces it in upper
// case. A cleared path reads back as empty and shows as "No Path".
void cmd_path(Interpreter& in, std::string_view tail) {
  const std::string_view text = trim_blanks(line_argument(tail));
  if (text.empty()) {
    const std::string path = dos_env_get(in.environment(), "PATH");
    in.write_line(path.empty() ? std::string("No Path") : "PATH=" + path);
    return;
  }
  if (text == ";") {
    dos_env_set(in.environment(), "PATH", "");
    return;
  }
  if (!dos_env_set(in.environment(), "PATH", dos_upper(text))) in.message(kNoEnvironmentSpace);
}

void cmd_prompt(Interpreter& in, std::string_view tail) {
  // Not trimmed at the end, because a blank after the prompt text is part of the prompt the user
  // wants. Only text that is all blanks resets it.
  const std::string_view text = line_argument(tail);
  if (trim_blanks(text).empty())
    dos_env_set(in.environment(), "PROMPT", "");  // back to the default prompt
  else if (!dos_env_set(in.environment(), "PROMPT", text))
    in.message(kNoEnvironmentSpace);
}

void cmd_set(Interpreter& in, std::string_view tail) {
  const std::string_view text = trim_leading_blanks(tail);
  if (trim_blanks(text).empty()) {
    for (const std::string& entry : in.environment()) in.write_line(entry);
    return;
  }
  // The first '=' divides name and value, so "SET A=B=C" sets A to "B=C". Blanks beside it are not
  // removed: "SET A = B" passes on the name "A " and the value " B". A missing name or '=' is a
  // syntax error.
  const auto eq = text.find('=');
  if (eq == std::string_view::npos || eq == 0) {
    in.message("Syntax error");
    return;
  }
  if (!dos_env_set(in.environment(), text.substr(0, eq), text.substr(eq + 1)))
    in.message(kNoEnvironmentSpace);
}

void cmd_ver(Interpreter& in, std::string_view) {
  in.write_line();
  in.write_line(dos_version_text());
  in.write_line();
}

// "X:" of an argument that names only a drive; 0 otherwise.
char drive_argument(std::string_view arg) {
  // The cast is needed because isalpha() is undefined for negative values, which a char above 127
  // can be. The result is usable as a condition: "c:" gives 'C', "C:\" gives 0.
  if (arg.size() == 2 && arg[1] == ':' && std::isalpha(static_cast<unsigned char>(arg[0])))
    return dos_upper(arg.substr(0, 1))[0];
  return 0;
}

void cmd_vol(Interpreter& in, std::string_view tail) {
  const Arguments args = parse_arguments(tail);
  char drive = in.dos().current_drive();
  if (!args.words.empty()) {
    drive = drive_argument(args.words[0]);
    // Anything but a bare drive, or more than one word, gets the same message as an unknown drive.
    if (drive == 0 || args.words.size() > 1) {
      in.message(dos_error_message(ErrorCode::DeviceUnavailable));
      return;
    }
  }
  // The drive is checked before its label is asked for, so an unknown drive gets a message and not
  // the "has no label" line.
  if (!in.dos().drive_mapped(drive)) {
    in.message(dos_error_message(ErrorCode::DeviceUnavailable));
    return;
  }
  const std::string label = in.dos().volume_label(drive);
  in.write_line();
  in.write_line(label.empty() ? format(" Volume in drive %c has no label", drive)
                              : format(" Volume in drive %c is %s", drive, label.c_str()));
}

void cmd_cd(Interpreter& in, std::string_view tail) {
  const Arguments args = parse_arguments(tail);
  Dos& dos = in.dos();
  if (args.words.empty()) {
    const char drive = dos.current_drive();
    in.write_line(std::string(1, drive) + ":" + dos.current_dir(drive));
    return;
  }
  if (args.words.size() > 1) {
    in.message("Too many parameters - " + args.words[1]);
    return;
  }
  // "CD D:" shows the directory of that drive and changes nothing; neither the current drive nor
  // any directory moves.
  if (const char drive = drive_argument(args.words[0])) {
    if (!dos.drive_mapped(drive)) {
      in.message(dos_error_message(ErrorCode::DeviceUnavailable));
      return;
    }
    in.write_line(std::string(1, drive) + ":" + dos.current_dir(drive));
    return;
  }
  try {
    dos.chdir(args.words[0]);
  } catch (const DosError&) {
    in.message("Invalid directory");
  }
}

// Shared by the commands that take exactly one path. It has already printed the message when it
// returns nothing, so callers simply return. Switches are ignored.
std::optional<std::string> single_path(Interpreter& in, std::string_view tail) {
  const Arguments args = parse_arguments(tail);
  if (args.words.empty()) {
    in.message("Required parameter missing");
    return std::nullopt;
  }
  if (args.words.size() > 1) {
    in.message("Too many parameters - " + args.words[1]);
    return std::nullopt;
  }
  return args.words[0];
}

void cmd_md(Interpreter& in, std::string_view tail) {
  const auto path = single_path(in, tail);
  if (!path) return;
  try {
    in.dos().mkdir(*path);
  } catch (const DosError&) {
    in.message("Unable to create directory");
  }
}

void cmd_rd(Interpreter& in, std::string_view tail) {
  const auto path = single_path(in, tail);
  if (!path) return;
  try {
    in.dos().rmdir(*path);
  } catch (const DosError&) {
    in.message("Invalid path, not directory,");
    in.message("or directory not empty");
  }
}

// Decides by the first character that is not blank, so "yes" and " Y" both agree. The end of the
// input and an empty line both count as no, which keeps files when nobody answers.
bool answered_yes(const std::optional<std::string>& answer) {
  const std::string_view a = answer ? trim_leading_blanks(*answer) : std::string_view{};
  return !a.empty() && (a[0] == 'Y' || a[0] == 'y');
}

void cmd_del(Interpreter& in, std::string_view tail) {
  const Arguments args = parse_arguments(tail);
  if (args.words.empty()) {
    in.message("Required parameter missing");
    return;
  }
  if (args.words.size() > 1) {
    in.message("Too many parameters - " + args.words[1]);
    return;
  }
  Dos& dos = in.dos();
  std::string pattern = args.words[0];
  // Naming a directory means the files in it; the pattern then names every file, so the question
  // further down is asked for it too.
  if (is_directory(dos, pattern)) pattern = join_dos_path(pattern, "*.*");
  // No question about the files of a directory that is not there.
  const std::string_view pattern_dir = dos_dir_part(pattern);
  if (!pattern_dir.empty() && !is_directory(dos, pattern_dir)) {
    in.message("Path not found");
    return;
  }

  if (args.has("P")) {
    // Found entries carry only their names, so the directory part is kept to build a path for each
    // of them.
    const std::string dir(dos_dir_part(pattern));
    // Mask 0 asks for ordinary files, so subdirectories are not offered for deletion.
    const std::vector<DirEntry> entries = find_all(dos, pattern, 0);
    if (entries.empty()) {
      in.message("File not found");
      return;
    }
    for (const DirEntry& e : entries) {
      const std::string file = join_dos_path(dir, e.name);
      in.write(dos.full_path(file) + ",    Delete (Y/N)?");
      if (answered_yes(in.read_input_line())) dos.kill(file);
    }
    return;
  }

  // Asked only without /P, where each file has had its own question. Any answer but yes returns
  // before anything is deleted.
  if (names_every_file(dos_name_part(pattern))) {
    in.write_line("All files in directory will be deleted!");
    in.write("Are you sure (Y/N)?");
    if (!answered_yes(in.read_input_line())) return;
  }
  try {
    dos.kill(pattern);
  } catch (const DosError& e) {
    in.message(e.code() == ErrorCode::FileNotFound ? "File not found"
                                                   : dos_error_message(e.code()));
  }
}

void cmd_ren(Interpreter& in, std::string_view tail) {
  const Arguments args = parse_arguments(tail);
  if (args.words.size() != 2) {
    in.message(args.words.size() < 2 ? "Required parameter missing"
                                     : "Invalid number of parameters");
    return;
  }
  const std::string& from = args.words[0];
  const std::string& to = args.words[1];
  // The new name may not hold a drive or a directory: renaming leaves a file in the directory
  // where it was found.
  if (to.find_first_of("\\:") != std::string::npos) {
    in.message("Invalid parameter");
    return;
  }
  Dos& dos = in.dos();
  const std::string dir(dos_dir_part(from));
  // The list is complete before the first rename, so a file that matches the pattern under its new
  // name as well is not handled twice.
  const std::vector<DirEntry> entries = find_all(dos, from, 0);
  if (entries.empty()) {
    in.message("Duplicate file name or file not found");
    return;
  }
  for (const DirEntry& e : entries) {
    const std::string source = join_dos_path(dir, e.name);
    const std::string target = join_dos_path(dir, apply_mask(e.name, to));
    try {
      // An existing target is refused unless it is the source itself, as when a name is renamed to
      // itself or differs only in case. The error is thrown to reach the handler below, which
      // reports it and lets the loop go on: if B.BAK exists, REN *.TXT *.BAK still renames A.TXT
      // and reports B.TXT.
      if (dos.exists(target) && !same_file(dos, source, target))
        throw DosError(ErrorCode::FileAlreadyExists);
      dos.rename(source, target);
    } catch (const DosError&) {
      in.message("Duplicate file name or file not found");
    }
  }
}

void cmd_type(Interpreter& in, std::string_view tail) {
  const auto path = single_path(in, tail);
  if (!path) return;
  if (has_wildcards(*path)) {
    in.message("Invalid filename or file not found");
    return;
  }
  const auto show = [&](std::string_view bytes) { in.write(bytes); };
  // Typed lines are shown again as they are entered, until Ctrl+Z or the end of the input.
  if (is_console(*path)) {
    read_console(in, show);
    return;
  }
  try {
    // Character 26 (Ctrl+Z) marks the end of a text file.
    stream_file(in.dos(), *path, true, show);
  } catch (const DosError& e) {
    // A missing directory is reported like a missing file. Other errors are passed whole, not as a
    // code, so that a device's own text can be shown.
    in.message(e.code() == ErrorCode::FileNotFound || e.code() == ErrorCode::PathNotFound
                   ? std::string("File not found")
                   : dos_error_message(e));
  }
}

// COPY a+b[+c] [dest]: the sources joined into one file, streamed piece by piece.
void copy_concatenated(Interpreter& in, const std::vector<std::string>& sources, std::string dest) {
  // The sources are resolved to a plain list before the destination is opened, so a newly created
  // destination cannot turn up among the matches of a wildcard. A source that is not found is
  // skipped silently as long as another one remains.
  Dos& dos = in.dos();
  std::vector<std::string> files;
  for (const std::string& s : sources) {
    if (has_wildcards(s)) {
      const std::string dir(dos_dir_part(s));
      for (const DirEntry& e : find_all(dos, s, 0)) files.push_back(join_dos_path(dir, e.name));
    } else if (dos.exists(s) && !is_directory(dos, s)) {
      files.push_back(s);
    }
  }
  if (files.empty()) {
    in.message("File not found");
    copied(in, 0);
    return;
  }
  // Only the name part is used, so the result goes to the current directory. It is an append just
  // when the first source is there as well; otherwise a new file of that name is written.
  if (dest.empty()) dest = std::string(dos_name_part(files[0]));  // appends to the first
  if (is_directory(dos, dest)) dest = join_dos_path(dest, dos_name_part(files[0]));

  // A destination that is the first source is appended to; any other is written anew.
  const bool onto_first = same_file(dos, files[0], dest);
  std::unique_ptr<DosFile> out;
  std::function<void(std::string_view)> sink;
  // For the console no file is opened and `out` stays null. Otherwise the sink refers to `out`,
  // which therefore has to live until the last piece is written.
  if (is_console(dest)) {
    sink = [&](std::string_view bytes) { in.write(bytes); };
  } else {
    out = dos.open(dest, onto_first ? OpenMode::Append : OpenMode::Output);
    sink = [&](std::string_view bytes) { out->write(bytes); };
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    // With "COPY A+B B", B is rewritten from A, and B's own turn brings the message instead of a
    // copy of what was just written.
    if (i > 0 && same_file(dos, files[i], dest)) {
      // The destination would already be overwritten when its turn as a source came.
      in.message("Content of destination lost before copy");
      continue;
    }
    in.write_line(dos_upper(files[i]));
    // Its content is already at the front of the file opened for appending; its name is still
    // listed above.
    if (i == 0 && onto_first) continue;
    // Ctrl+Z does not end a source here: the files are joined with all their bytes.
    stream_file(dos, files[i], false, sink);
  }
  // Closes the destination before success is reported. The count is 1 because one file was made,
  // however many went into it.
  out.reset();
  copied(in, 1);
}

// COPY CON file: the lines typed up to Ctrl+Z; COPY file CON: the file on the console.
bool copy_with_console(Interpreter& in, const std::string& source, const std::string& dest) {
  Dos& dos = in.dos();
  // Returns true when the request was dealt with, including when it failed with a message, and
  // false when the caller should go on with an ordinary copy.
  if (is_console(source)) {
    if (dest.empty()) {
      in.message("File cannot be copied onto itself");
      copied(in, 0);
      return true;
    }
    std::string target = dest;
    // A directory as destination gets the source's name added, as with any copy, so the result is
    // tested again for being the console.
    if (is_directory(dos, dest)) target = join_dos_path(dest, "CON");
    if (is_console(target)) {
      read_console(in, [&](std::string_view bytes) { in.write(bytes); });
    } else {
      auto out = dos.open(target, OpenMode::Output);
      read_console(in, [&](std::string_view bytes) { out->write(bytes); });
    }
    copied(in, 1);
    return true;
  }
  // Wildcards are left to the caller, which passes several files for one name to
  // copy_concatenated; that function has its own console output.
  if (!dest.empty() && is_console(dest) && !has_wildcards(source)) {
    if (!dos.exists(source) || is_directory(dos, source)) {
      in.message("File not found");
      copied(in, 0);
      return true;
    }
    stream_file(dos, source, false, [&](std::string_view bytes) { in.write(bytes); });
    copied(in, 1);
    return true;
  }
  return false;
}

void cmd_copy(Interpreter& in, std::string_view tail) {
  Dos& dos = in.dos();
  // "a + b" and "a+b" are the same: blanks around '+' are dropped before splitting.
  std::string text;
  // Words starting with '/' are dropped here, so switches are accepted without effect.
  for (const std::string& word : split_arguments(tail))
    if (word[0] != '/') text += (text.empty() ? "" : " ") + word;
  std::string compact;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Drops a blank that stands before a '+' or after one already copied. "A + B C" becomes "A+B
    // C", so the second split gives the source list "A+B" and the destination "C".
    if (text[i] == ' ' && ((i + 1 < text.size() && text[i + 1] == '+') ||
                           (!compact.empty() && compact.back() == '+')))
      continue;
    compact += text[i];
  }
  const std::vector<std::string> words = split_arguments(compact);
  if (words.empty()) {
    in.message("Required parameter missing");
    return;
  }
  if (words.size() > 2) {
    in.message("Too many parameters - " + words[2]);
    return;
  }
  std::vector<std::string> sources;
  {
    std::size_t from = 0;
    const std::string& s = words[0];
    // The start may equal the length after a trailing '+'; substr() then gives an empty part.
    // Empty parts are left out, so "A+" is an ordinary copy of A.
    while (from <= s.size()) {
      const auto plus = s.find('+', from);
      const std::string part = s.substr(from, plus == std::string::npos ? plus : plus - from);
      if (!part.empty()) sources.push_back(part);
      if (plus == std::string::npos) break;
      from = plus + 1;
    }
  }
  std::string dest = words.size() > 1 ? words[1] : std::string();
  if (sources.empty()) {
    in.message("Required parameter missing");
    return;
  }
  if (sources.size() > 1) {
    copy_concatenated(in, sources, dest);
    return;
  }
  if (copy_with_console(in, sources[0], dest)) return;

  std::string source = sources[0];
  if (is_directory(dos, source)) source = join_dos_path(source, "*.*");
  // Depends on the pattern, not on how many files match, so a wildcard matching one file is still
  // treated as many. A directory as source counts as well, since it has just become "*.*".
  const bool many = has_wildcards(source);
  const std::string source_dir(dos_dir_part(source));
  // Taken before the first copy, so files created by this command are not picked up as further
  // sources.
  const std::vector<DirEntry> entries = find_all(dos, source, 0);
  if (entries.empty()) {
    in.message("File not found");
    copied(in, 0);
    return;
  }
  // No destination means the current directory. It also makes dest.back() below valid, because an
  // empty name never gets that far.
  const bool dest_is_dir = dest.empty() || is_directory(dos, dest);
  if (!dest_is_dir && (dest.back() == '\\' || dest.back() == ':')) {
    // A name ending in a backslash means a directory; one that is not there gets no file.
    in.message("Path not found");
    copied(in, 0);
    return;
  }
  if (many && !dest_is_dir && !has_wildcards(dest)) {
    // Several files onto one file name: DOS joins them.
    copy_concatenated(in, {source}, dest);
    return;
  }

  int count = 0;
  for (const DirEntry& e : entries) {
    const std::string from = join_dos_path(source_dir, e.name);
    std::string to;
    if (dest_is_dir)
      to = join_dos_path(dest, e.name);
    else if (has_wildcards(dest))
      to = join_dos_path(dos_dir_part(dest), apply_mask(e.name, dos_name_part(dest)));
    else
      to = dest;
    // Skips this file and goes on with the rest; it is not counted.
    if (same_file(dos, from, to)) {
      in.message("File cannot be copied onto itself");
      continue;
    }
    // Names are listed only for a wildcard copy; a single file gets just the count.
    if (many) in.write_line(dos_upper(from));
    try {
      dos.copy(from, to);
      ++count;
    } catch (const DosError& err) {
      in.message(dos_error_message(err));
      // A failed copy ends the command, unlike a file skipped above. If the second of three files
      // fails, the message is followed by a count of 1.
      break;
    }
  }
  copied(in, count);
}

void cmd_dir(Interpreter& in, std::string_view tail) {
  Dos& dos = in.dos();
  const Arguments args = parse_arguments(tail);
  if (args.words.size() > 1) {
    in.message("Too many parameters - " + args.words[1]);
    return;
  }
  std::string pattern = args.words.empty() ? std::string("*.*") : args.words[0];
  // The tests of length and second character keep "." and ".." out, as they are directories and
  // not extensions.
  if (const std::string name(dos_name_part(pattern));
      name.size() > 1 && name[0] == '.' && name[1] != '.') {
    // A name that is only an extension stands for every name with it: DIR .BAT lists
    // *.BAT, as DOS reads it.
    pattern = std::string(dos_dir_part(pattern)) + "*" + name;
  }
  // A bare drive gets no backslash, so "B:" becomes "B:*.*" and lists that drive's current
  // directory, not its root.
  if (drive_argument(pattern) != 0) {
    if (!dos.drive_mapped(drive_argument(pattern))) {
      in.message(dos_error_message(ErrorCode::DeviceUnavailable));
      return;
    }
    pattern += "*.*";
  } else if (!has_wildcards(pattern) && is_directory(dos, pattern)) {
    pattern = join_dos_path(pattern, "*.*");
  } else if (dos_name_part(pattern).find('.') == std::string::npos) {
    pattern += ".*";  // DIR KP lists KP.*, DIR A* lists A*.*
  }
  const std::string full = dos.full_path(pattern);
  const char drive = full[0];
  std::string directory(dos_dir_part(full));
  // The backslash is removed for display, except from a root such as "C:\", which needs it.
  if (directory.size() > 3 && directory.back() == '\\') directory.pop_back();

  const bool wide = args.has("W");
  const bool paged = args.has("P");
  int lines_on_page = 0;
  // The listing goes through this one function so that /P can count it. After 23 lines it waits
  // for a key, which leaves room for the prompt on a 25-line screen, and starts counting again.
  auto line = [&](std::string_view text) {
    in.write_line(text);
    if (paged && ++lines_on_page >= 23) {
      in.write("Press any key to continue . . .");
      (void)in.read_input_key();
      in.write_line();
      lines_on_page = 0;
    }
  };

  const std::string label = dos.volume_label(drive);
  line("");
  line(label.empty() ? format(" Volume in drive %c has no label", drive)
                     : format(" Volume in drive %c is %s", drive, label.c_str()));
  line(" Directory of " + directory);
  line("");

  // The directory mask adds subdirectories to the ordinary files. The heading is already out by
  // now, so "File not found" appears below it.
  std::vector<DirEntry> entries = find_all(dos, pattern, kAttrDirectory);
  // A device answers a search for its name, but a listing shows files only.
  std::erase_if(entries, [](const DirEntry& e) { return (e.attr & kAttrDevice) != 0; });
  if (entries.empty()) {
    in.message("File not found");
    return;
  }
  std::string row;
  int in_row = 0;
  for (const DirEntry& e : entries) {
    std::string base, ext;
    split_dos_name(e.name, base, ext);
    const bool is_dir = (e.attr & kAttrDirectory) != 0;
    if (wide) {
      std::string cell = is_dir ? "[" + e.name + "]" : e.name;
      // Five cells make a row. Four are padded to 16 characters and the last is not: 4 * 16 plus
      // at most 14 for a bracketed 8.3 name is 78, which fits 80 columns.
      if (++in_row == 5) {
        row += cell;
        line(row);
        row.clear();
        in_row = 0;
      } else {
        cell.resize(16, ' ');
        row += cell;
      }
      continue;
    }
    const std::string time = twelve_hour(e.time, false);
    // Both formats put the date in the same column: 8+1+3+1+8+1 characters before it for a
    // directory and 8+1+3+9+1 for a file, 22 each time.
    if (is_dir)
      line(format("%-8s %-3s %-8s %s %6s", base.c_str(), ext.c_str(), "<DIR>", e.date.c_str(),
                  time.c_str()));
    else
      line(format("%-8s %-3s%9lu %s %6s", base.c_str(), ext.c_str(),
                  static_cast<unsigned long>(e.size), e.date.c_str(), time.c_str()));
  }
  // Prints a last row of fewer than five cells without the padding of its final cell; a full row
  // has already been printed and cleared.
  if (!row.empty()) line(std::string(trim_blanks(row)));
  std::uint64_t free_bytes = 0;
  try {
    free_bytes = dos.free_space(drive);
  } catch (const DosError&) {
    // unknown free space shows as 0 bytes free
  }
  // The count takes in the subdirectories listed, not just files.
  line(format("%9d File(s) %10llu bytes free", static_cast<int>(entries.size()),
              static_cast<unsigned long long>(free_bytes)));
}

void cmd_date(Interpreter& in, std::string_view tail) {
  std::string text(trim_blanks(tail));
  if (text.empty()) {
    in.write_line("Current date is " + dos_date_with_weekday(in.dos().date()));
  }
  // A date given on the command line is tried first, without showing the current one. If it is
  // refused, the text is cleared and the next round asks. An empty answer or the end of the input
  // leaves the loop with the clock unchanged.
  while (true) {
    if (text.empty()) {
      in.write("Enter new date (mm-dd-yy): ");
      const auto answer = in.read_input_line();
      if (!answer || trim_blanks(*answer).empty()) return;  // Enter keeps the date
      text = *answer;
    }
    int y = 0, m = 0, d = 0;
    if (parse_date(text, y, m, d)) {
      // Checked after parsing, so a mistyped date is still reported as such where the clock cannot
      // be set.
      if (in.clock_setter() == nullptr) {
        in.message("Unable to set the date");
        return;
      }
      in.clock_setter()->set_date(y, m, d);
      return;
    }
    in.message("Invalid date");
    text.clear();
  }
}

void cmd_time(Interpreter& in, std::string_view tail) {
  std::string text(trim_blanks(tail));
  if (text.empty()) in.write_line("Current time is " + twelve_hour(in.dos().time(), true));
  // Works as in cmd_date: try the text, ask again while it is refused, and stop on an empty answer
  // or the end of the input.
  while (true) {
    if (text.empty()) {
      in.write("Enter new time: ");
      const auto answer = in.read_input_line();
      if (!answer || trim_blanks(*answer).empty()) return;  // Enter keeps the time
      text = *answer;
    }
    int h = 0, m = 0, s = 0;
    if (parse_time(text, h, m, s)) {
      if (in.clock_setter() == nullptr) {
        in.message("Unable to set the time");
        return;
      }
      in.clock_setter()->set_time(h, m, s);
      return;
    }
    in.message("Invalid time");
    text.clear();
  }
}

void cmd_exit(Interpreter& in, std::string_view tail) {
  const std::string_view text = trim_blanks(tail);
  // Without a usable number the last errorlevel is passed on, so a plain EXIT keeps the result of
  // the command before it.
  int code = in.errorlevel();
  // Three digits at most keep stoi() from overflowing, and the mask keeps the code in one byte:
  // EXIT 256 gives 0, EXIT 300 gives 44. Longer or other text is ignored.
  if (!text.empty() && text.size() <= 3 &&
      text.find_first_not_of("0123456789") == std::string_view::npos)
    code = std::stoi(std::string(text)) & 255;
  in.request_exit(code);
}

// This and the next four hand their work to the interpreter and pass any tail unsplit, since it
// does the parsing itself.
void cmd_goto(Interpreter& in, std::string_view tail) {
  in.goto_label(tail);
}
void cmd_shift(Interpreter& in, std::string_view) {
  in.shift();
}
void cmd_call(Interpreter& in, std::string_view tail) {
  in.call(tail);
}
void cmd_if(Interpreter& in, std::string_view tail) {
  in.run_if(tail);
}
void cmd_for(Interpreter& in, std::string_view tail) {
  in.run_for(tail);
}

// Names must be in upper case, because find_builtin turns the typed name to upper case and
// compares exactly. A second name for a command is a second entry with the same function.
constexpr std::array kCommands = {
    BuiltinCommand{"CALL", cmd_call},     BuiltinCommand{"CD", cmd_cd},
    BuiltinCommand{"CHDIR", cmd_cd},      BuiltinCommand{"CLS", cmd_cls},
    BuiltinCommand{"COPY", cmd_copy},     BuiltinCommand{"DATE", cmd_date},
    BuiltinCommand{"DEL", cmd_del},       BuiltinCommand{"DIR", cmd_dir},
    BuiltinCommand{"ECHO", cmd_echo},     BuiltinCommand{"ERASE", cmd_del},
    BuiltinCommand{"EXIT", cmd_exit},     BuiltinCommand{"FOR", cmd_for},
    BuiltinCommand{"GOTO", cmd_goto},     BuiltinCommand{"IF", cmd_if},
    BuiltinCommand{"MD", cmd_md},         BuiltinCommand{"MKDIR", cmd_md},
    BuiltinCommand{"PATH", cmd_path},     BuiltinCommand{"PAUSE", cmd_pause},
    BuiltinCommand{"PROMPT", cmd_prompt}, BuiltinCommand{"RD", cmd_rd},
    BuiltinCommand{"REM", cmd_rem},       BuiltinCommand{"REN", cmd_ren},
    BuiltinCommand{"RENAME", cmd_ren},    BuiltinCommand{"RMDIR", cmd_rd},
    BuiltinCommand{"SET", cmd_set},       BuiltinCommand{"SHIFT", cmd_shift},
    BuiltinCommand{"TIME", cmd_time},     BuiltinCommand{"TYPE", cmd_type},
    BuiltinCommand{"VER", cmd_ver},       BuiltinCommand{"VOL", cmd_vol},
};

}  // namespace

// The table is a constant with static lifetime, so the span, and the pointers find_builtin
// returns, stay valid for the whole run.
std::span<const BuiltinCommand> builtin_commands() {
  return kCommands;
}

const BuiltinCommand* find_builtin(std::string_view name) {
  const std::string upper = dos_upper(name);
  for (const BuiltinCommand& c : kCommands)
    if (c.name == upper) return &c;
  return nullptr;
}

std::string dos_error_message(const DosError& error) {
  // A device error brings its own text, which wins over the one for its code. It is recognised by
  // its dynamic type, so callers must pass the caught object by reference rather than a copy as
  // DosError.
  if (const auto* device = dynamic_cast<const DosDeviceError*>(&error)) return device->text();
  return dos_error_message(error.code());
}

std::string dos_error_message(ErrorCode code) {
  switch (code) {
    case ErrorCode::FileNotFound:
      return "File not found";
    case ErrorCode::PathNotFound:
      return "Path not found";
    case ErrorCode::PermissionDenied:
    case ErrorCode::PathFileAccessError:
      return "Access denied";
    case ErrorCode::DiskFull:
      return "Insufficient disk space";
    case ErrorCode::BadFileName:
      return "Invalid path or file name";
    case ErrorCode::DeviceUnavailable:
      // DOS's own words for a drive letter it does not know; every place that refuses a
      // drive uses this one text.
      return "Invalid drive specification";
    case ErrorCode::DiskNotReady:
      return "Drive not ready";
    case ErrorCode::FileAlreadyExists:
      return "Duplicate file name or file not found";
    case ErrorCode::RenameAcrossDisks:
      return "Not same device";
    case ErrorCode::TooManyFiles:
      return "Too many files open";
    case ErrorCode::DeviceIoError:
    case ErrorCode::DeviceFault:
      return "General failure";
    // Codes without a DOS wording here fall back to the general text for the code.
    default:
      return error_text(code);
  }
}

std::string dos_version_text() {
  return "Kivo Pane kpdos Version 6.00";
}

std::string dos_date_with_weekday(std::string_view mm_dd_yyyy) {
  int m = 0, d = 0, y = 0;
  // Text that is not three numbers is returned unchanged, so the caller still has something to
  // show.
  if (std::sscanf(std::string(mm_dd_yyyy).c_str(), "%d-%d-%d", &m, &d, &y) != 3)
    return std::string(mm_dd_yyyy);
  const std::chrono::year_month_day ymd{std::chrono::year{y},
                                        std::chrono::month{static_cast<unsigned>(m)},
                                        std::chrono::day{static_cast<unsigned>(d)}};
  if (m < 1 || d < 1 || !ymd.ok()) return std::string(mm_dd_yyyy);
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  const std::chrono::weekday wd{std::chrono::sys_days{ymd}};
  // c_encoding() counts from Sunday as 0, which is the order of kDays: "01-02-1994" becomes "Sun
  // 01-02-1994".
  return std::string(kDays[wd.c_encoding()]) + " " + std::string(mm_dd_yyyy);
}

}  // namespace kp
