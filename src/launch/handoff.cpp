// The hand-off to DOS and the commands run as children.
#include "launch/handoff.h"

#include <array>
#include <vector>

#include "data/record_codec.h"
#include "data/tolerant.h"
#include "platform/dos/command_word.h"
#include "platform/dos/dos.h"
#include "platform/dos/program_starter.h"
#include "platform/terminal/keyboard.h"
#include "platform/video/graphics.h"
#include "platform/video/screen.h"
#include "ui/draw.h"
#include "ui/prompt.h"

namespace kp {

namespace {

// The command with the program it starts, in the case it reaches the interpreter in.
ResolvedCommand resolved(Dos& dos, const std::string& command) {
  std::optional<FoundProgram> program = command_program(dos, command);
  const CommandWord word = parse_command_word(command);
  // The interpreter's own commands take their text as typed, as DOS's own do (ECHO
  // prints what it is given); host programs tell "-l" from "-L". DOS programs and
  // batch files read an upper-case command line, and a line that starts nothing is
  // refused the same in any case.
  const bool as_typed = program ? is_host_program(program->kind) : word.builtin || word.drive != 0;
  return ResolvedCommand{as_typed ? command : upper_cp437(command), std::move(program)};
}

// The command as it goes to the interpreter, its program looked for once; LaunchError
// StartProgram when it is found nowhere.
std::string startable(Dos& dos, std::string_view command, CommandCase how) {
  std::string text(command);
  bool found = false;
  if (how == CommandCase::AsHandedOn) {
    ResolvedCommand r = resolved(dos, text);
    found = r.program.has_value();
    text = std::move(r.text);
  } else {
    found = command_program(dos, command).has_value();
  }
  if (!found) throw LaunchError(LaunchStage::StartProgram, DosError(ErrorCode::FileNotFound, text));
  return text;
}

}  // namespace

std::string item_directory(std::string_view path) {
  return trim_right(path);
}

std::string item_command(std::string_view path, std::string_view program) {
  const std::string dir = item_directory(path);
  const std::string sep = dir.size() == 3 ? "" : "\\";
  return dir + sep + trim_right(program);
}

std::optional<FoundProgram> command_program(Dos& dos, std::string_view command) {
  const CommandWord word = parse_command_word(command);
  if (word.name.empty() || word.builtin || word.drive != 0) return std::nullopt;
  const std::string path = read_or_blank([&] { return dos.getenv("PATH"); });
  return find_program(dos, word.name, path, host_programs());
}

void hand_over(Devices& devices, std::string_view drive, std::string_view directory,
               std::string_view command, CommandCase how) {
  Dos& dos = devices.dos;
  try {
    const char letter = drive.empty() ? '\0' : upper_cp437(drive[0]);
    if (letter < 'A' || letter > 'Z')
      throw DosError(ErrorCode::DeviceUnavailable, std::string(drive));
    dos.set_current_drive(letter);
    if (directory.size() >= 4) dos.chdir(directory);
  } catch (const DosError& e) {
    throw LaunchError(LaunchStage::EnterDirectory, e);
  }
  const std::string text = startable(dos, command, how);
  devices.graphics.ensure_text_mode();
  // The shell's screens hide the cursor; a program starts with it shown, as DOS has it.
  devices.screen.show_cursor(true);
  devices.screen.flush();
  try {
    devices.programs.exec(text);
  } catch (const DosError& e) {
    throw LaunchError(LaunchStage::StartProgram, e);
  }
  // A Dos whose exec came back without a word is a fault of that Dos, not a hand-over.
  throw LaunchError(LaunchStage::StartProgram, DosError(ErrorCode::IllegalFunctionCall, text));
}

int run_as_child(Devices& devices, std::string_view command, CommandCase how) {
  const std::string text = startable(devices.dos, command, how);
  devices.screen.show_cursor(true);
  devices.screen.flush();
  try {
    return devices.programs.run(text);
  } catch (const DosError& e) {
    throw LaunchError(LaunchStage::StartProgram, e);
  }
}

void write_kpcli_bat(Dos& dos, std::string_view program_dir, std::string_view command) {
  const std::string file = dos_file_in(program_dir, kKpCliBat);
  if (dos.exists(file)) dos.kill(file);
  auto out = dos.open(file, OpenMode::Output);
  for (std::string_view line :
       {std::string_view("@ECHO OFF"), std::string_view("CLS"), command, std::string_view("PAUSE")})
    out->write_line(line);
}

std::string cli_prompt(std::string_view program_dir) {
  return std::string(program_dir) + "> ";
}

std::string parameter_prompt(std::string_view path, std::string_view program) {
  const std::string command = item_command(path, program);
  return command.substr(0, command.find('@'));
}

std::string command_in_case(Dos& dos, std::string_view command) {
  return resolved(dos, std::string(command)).text;
}

std::string cli_command(Dos& dos, std::string_view input) {
  return resolved(dos, trim_left(input)).text;
}

ResolvedCommand resolve_parameter_command(Dos& dos, std::string_view prompt,
                                          std::string_view input) {
  return resolved(dos, pad_text(prompt, kPromptWidth) + " " + trim_left(input));
}

std::string parameter_command(Dos& dos, std::string_view prompt, std::string_view input) {
  return resolve_parameter_command(dos, prompt, input).text;
}

std::string ask_command_line(Devices& devices, std::string_view prompt, std::size_t max_len) {
  // A prompt wider than the field still leaves its answer on the row.
  const std::string shown(prompt.substr(0, std::min<std::size_t>(prompt.size(), 60)));
  const std::string field = pad_text(shown, std::max(kPromptWidth, shown.size()));
  // Colour 12 as a background: text mode has 8 background colours, light red shows as red.
  const Ink ink{15, 12 & 7};
  // A long command scrolls on the row inside the menu's outer frame (column 80).
  const int answer_col = kPromptCol + static_cast<int>(shown.size());
  const Question question{.row = kPromptRow,
                          .col = kPromptCol,
                          .text = field,
                          .text_ink = ink,
                          .answer_ink = ink,
                          .max_len = static_cast<int>(std::min<std::size_t>(max_len, 255)),
                          .answer_col = answer_col,
                          .width = kCols - answer_col};
  return ask_text(devices.screen, devices.keyboard, question);
}

void erase_prompt(Screen& screen, int background) {
  fill(screen, kPromptRow, kPromptCol, kPromptCol + 49, glyph::kFullBlock,
       make_attr(background, background));
}

void dos_shell(Devices& devices, char boot_drive, std::string_view program_dir) {
  Screen& screen = devices.screen;
  Dos& dos = devices.dos;
  screen.color(10, 0);
  screen.cls();
  screen.locate(1, 1);
  screen.print(kDosShellNotice, true);
  screen.print("", true);
  std::string comspec = read_or_blank([&] { return dos.getenv("COMSPEC"); });
  if (comspec.empty()) comspec = "COMMAND";
  screen.flush();
  devices.programs.run(comspec);
  screen.cls();
  // The next start makes the program directory current again when this fails.
  write_or_skip([&] { dos.set_current_drive(boot_drive); });
  write_or_skip([&] { dos.chdir(program_dir); });
}

}  // namespace kp
