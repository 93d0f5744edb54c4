/*
 * Splits a command line into its first word and the rest, telling a drive change, a built-in
 * command and a program name apart. parse_command_word skips leading delimiters, tries the drive
 * form, then a built-in name cut short at a dot or backslash, and takes the whole word as a
 * program name when neither fits. No state is kept, and a line of delimiters alone gives an empty
 * CommandWord, not an error.
 */
#include "platform/dos/command_word.h"

#include <array>

#include "platform/core/dos_path.h"

namespace kp {

namespace {

// The interpreter's built-in commands (its command table holds the same names).
constexpr std::array<std::string_view, 30> kBuiltinCommands = {
    "CALL", "CD",  "CHDIR",  "CLS",   "COPY", "DATE",  "DEL",  "DIR",   "ECHO",   "ERASE",
    "EXIT", "FOR", "GOTO",   "IF",    "MD",   "MKDIR", "PATH", "PAUSE", "PROMPT", "RD",
    "REM",  "REN", "RENAME", "RMDIR", "SET",  "SHIFT", "TIME", "TYPE",  "VER",    "VOL",
};

}  // namespace

bool is_dos_delimiter(char c) {
  return c == ' ' || c == '\t' || c == ',' || c == ';' || c == '=';
}

bool is_builtin_command(std::string_view name) {
  const std::string upper = dos_upper(name);
  for (std::string_view builtin : kBuiltinCommands)
    if (builtin == upper) return true;
  return false;
}

namespace {

// Dot, backslash and colon do not end the word, so C:\DOS\EDIT.COM stays in one piece.
bool ends_command_word(char c) {
  return is_dos_delimiter(c) || c == '/' || c == '+' || c == '"' || c == '<' || c == '>' ||
         c == '|';
}

bool is_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

CommandWord parse_command_word(std::string_view line) {
  CommandWord word;
  std::size_t start = 0;
  while (start < line.size() && is_dos_delimiter(line[start])) ++start;
  line = line.substr(start);
  if (line.empty()) return word;

  // "X:" alone changes the current drive.
  if (line.size() >= 2 && is_letter(line[0]) && line[1] == ':' &&
      line.substr(2).find_first_not_of(" \t") == std::string_view::npos) {
    word.name = std::string(line.substr(0, 2));
    word.drive = dos_upper(line.substr(0, 1))[0];
    return word;
  }

  std::size_t end = 0;
  while (end < line.size() && !ends_command_word(line[end])) ++end;
  const std::string_view whole = line.substr(0, end);
  // A built-in name may be followed directly by '.' or '\' ("CD..", "ECHO.", "CD\").
  std::size_t prefix = 0;
  while (prefix < whole.size() && whole[prefix] != '.' && whole[prefix] != '\\' &&
         whole[prefix] != ':')
    ++prefix;
  // A name cut at ':' does not count as built-in: "C:\DOS\EDIT" stops with prefix 1 and goes on as
  // a program name. "CD.." stops at the dot with prefix 2, giving name "CD" and tail "..".
  const bool plain_end = prefix == whole.size() || whole[prefix] != ':';
  if (prefix > 0 && plain_end && is_builtin_command(whole.substr(0, prefix))) {
    word.name = dos_upper(whole.substr(0, prefix));
    word.tail = std::string(line.substr(prefix));
    word.builtin = true;
    return word;
  }
  word.name = std::string(whole);
  word.tail = std::string(line.substr(end));
  return word;
}

}  // namespace kp
