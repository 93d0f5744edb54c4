// The first word of a DOS command line, as the command interpreter reads it: a built-in
// command, a drive change or a program name. The shell asks it too before it hands a
// command over, so both agree on what a line starts.
#pragma once

#include <string>
#include <string_view>

namespace kp {

// The separators DOS allows between a command and its arguments (blank, tab, ',', ';',
// '=').
bool is_dos_delimiter(char c);

// Whether `name` (any case) is one of the interpreter's built-in commands.
bool is_builtin_command(std::string_view name);

// The command word of a line. A built-in name also ends at '.', '\' or ':' ("CD..",
// "CD\", "ECHO."), so `tail` then starts with that character; for any other command
// the word is a program name (path and extension allowed) and `tail` is what follows it.
struct CommandWord {
  std::string name;  // as written ("kivopane", "C:\DOS\EDIT.COM"); empty for a blank line
  std::string tail;  // the rest of the line, starting with the character that ended the name
  bool builtin = false;
  char drive = 0;  // set for a drive change "X:" (name is then "X:")
};
CommandWord parse_command_word(std::string_view line);

}  // namespace kp
