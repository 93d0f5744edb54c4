// The hand-off to DOS: the shell ending with the command interpreter running a command in
// its place (programs, the calculator, organizer and tracker, the companion, the command
// line), commands run as children while the shell waits (batch items, the DOS shell),
// the one-command batch file KPCLI.BAT, and the command lines of the command-line prompt
// and of replaceable-parameter items.
//
// Before it ends, the shell makes sure the command can start: a command whose program the
// interpreter would not find fails here, while the shell can still say "Program Not
// Found!". Both look with the one program search of the platform
// (platform/dos/program_search.h), so the shell hands over exactly the commands the
// interpreter runs, host programs included where the machine allows them; the command
// is handed over as it is, the interpreter finding the same program again.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/core/errors.h"
#include "platform/devices.h"
#include "platform/dos/program_search.h"

namespace kp {

// Where a launch failed: the shell resumes differently for each.
enum class LaunchStage {
  EnterDirectory,  // the drive or directory of the command cannot be entered
  StartProgram,    // the program is not found or cannot be started
};

class LaunchError : public DosError {
 public:
  LaunchError(LaunchStage stage, const DosError& error) : DosError(error), stage_(stage) {}
  LaunchStage stage() const { return stage_; }

 private:
  LaunchStage stage_;
};

// The directory of an item: its path without trailing blanks.
std::string item_directory(std::string_view path);
// "<directory>\<program>": the separator is left out when the directory has exactly 3
// characters ("C:\"); trailing blanks of both removed.
std::string item_command(std::string_view path, std::string_view program);

// The program the command's first word starts, found as the interpreter finds it from
// the current drive and directory with the DOS PATH; nothing when it names none (a
// built-in command names no program).
std::optional<FoundProgram> command_program(Dos& dos, std::string_view command);

// How a command reaches the interpreter: as given, or in the case command_in_case gives
// it (a command line as stored, such as an item's), worked out by the same search that
// checks that its program is there, from where the command starts.
enum class CommandCase { AsGiven, AsHandedOn };

// Hand over: `drive` ("C:") becomes the current drive; a directory of 4 or more
// characters becomes the current directory; text mode; the screen brought up to date;
// then the interpreter runs the command in place of the shell. Does not return.
// LaunchError EnterDirectory when the drive or directory cannot be entered, StartProgram
// when the program is found nowhere or the interpreter cannot be started.
[[noreturn]] void hand_over(Devices& devices, std::string_view drive, std::string_view directory,
                            std::string_view command, CommandCase how = CommandCase::AsGiven);

// Runs a command through the interpreter as a child and waits: its exit code.
// LaunchError StartProgram when the program is found nowhere.
int run_as_child(Devices& devices, std::string_view command,
                 CommandCase how = CommandCase::AsGiven);

// KPCLI.BAT in the program directory, written afresh: @ECHO OFF, CLS, the command, PAUSE.
inline constexpr char kKpCliBat[] = "KPCLI.BAT";
inline constexpr char kKpCliCommand[] = "KPCLI";
void write_kpcli_bat(Dos& dos, std::string_view program_dir, std::string_view command);

// The command-line prompt (F9): the program directory followed by "> ".
std::string cli_prompt(std::string_view program_dir);
// The prompt of a replaceable-parameter item: its command up to the character before
// the first "@".
std::string parameter_prompt(std::string_view path, std::string_view program);

// The prompt field: shown at row 6, column 20, padded to this width.
inline constexpr int kPromptRow = 6;
inline constexpr int kPromptCol = 20;
inline constexpr std::size_t kPromptWidth = 41;
// The longest command line DOS takes; the answers are kept within it.
inline constexpr std::size_t kMaxCommandLine = 127;

// A command line in the case it is handed over in: as written when its command word is
// a built-in command of the interpreter or a host program, which tells case apart
// ("ls -l /tmp", "echo Hello World"); in upper case when it starts a DOS program or a
// batch file (they read an upper-case command line) or names nothing that would start.
std::string command_in_case(Dos& dos, std::string_view command);
// The command typed at the command-line prompt: left-trimmed, in its case as above.
std::string cli_command(Dos& dos, std::string_view input);
// A parameter item's command: the prompt padded to 41 characters, a space and the answer
// left-trimmed; the whole line in its case as above.
std::string parameter_command(Dos& dos, std::string_view prompt, std::string_view input);
// The same with the program it starts, looked for once (none when nothing would start).
struct ResolvedCommand {
  std::string text;
  std::optional<FoundProgram> program;
};
ResolvedCommand resolve_parameter_command(Dos& dos, std::string_view prompt,
                                          std::string_view input);

// Shows the prompt in colour 15 on 12 and reads the answer after it (at most max_len
// characters).
std::string ask_command_line(Devices& devices, std::string_view prompt, std::size_t max_len);
// Puts the menu back where the prompt was: 50 characters 219 in the background colour.
void erase_prompt(Screen& screen, int background);

// The DOS shell (F7): the notice on a clear screen, the interpreter run interactively as
// a child until EXIT, then the screen cleared, the boot drive and the program directory
// current again.
inline constexpr char kDosShellNotice[] = "Type EXIT To Return To Kivo Pane ";
void dos_shell(Devices& devices, char boot_drive, std::string_view program_dir);

}  // namespace kp
