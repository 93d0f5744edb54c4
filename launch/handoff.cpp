// The hand-off to DOS and the commands run as children.
#include "launch/handoff.h"

#include <array>
#include <vector>

#include "data/record_codec.h"
#include "platform/dos.h"
#include "platform/graphics.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "ui/draw.h"
#include "ui/prompt.h"

namespace kp {

namespace {

HostProgramLookup& host_lookup() {
  static HostProgramLookup lookup;
  return lookup;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool has_extension(std::string_view name) {
  const auto dot = name.rfind('.');
  const auto sep = name.find_last_of("\\:");
  return dot != std::string_view::npos && (sep == std::string_view::npos || dot > sep);
}

// True when a DOS file of that name exists and is not a directory.
bool is_file(Dos& dos, const std::string& path) {
  try {
    if (!dos.exists(path)) return false;
    const auto entry = dos.find_first(path, 0);
    return entry.has_value();
  } catch (const DosError&) {
    return false;  // a name DOS refuses names no program
  }
}

bool found_as_program(Dos& dos, std::string_view base) {
  if (has_extension(base)) return is_file(dos, std::string(base));
  for (const char* ext : {".COM", ".EXE", ".BAT"})
    if (is_file(dos, std::string(base) + ext)) return true;
  return false;
}

// The directories the interpreter searches for a bare name: the current one, then PATH.
std::vector<std::string> search_dirs(Dos& dos) {
  std::vector<std::string> dirs{""};
  std::string path;
  try {
    path = dos.getenv("PATH");
  } catch (const DosError&) {
  }
  std::size_t start = 0;
  while (start <= path.size()) {
    const auto end = path.find(';', start);
    const std::string entry =
        trim(path.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (!entry.empty()) dirs.push_back(entry);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return dirs;
}

}  // namespace

void set_host_program_lookup(HostProgramLookup lookup) {
  host_lookup() = std::move(lookup);
}

bool host_program_available(std::string_view lower_name) {
  return host_lookup() && host_lookup()(lower_name);
}

std::string item_directory(std::string_view path) {
  return trim_right(path);
}

std::string item_command(std::string_view path, std::string_view program) {
  const std::string dir = item_directory(path);
  const std::string sep = dir.size() == 3 ? "" : "\\";
  return dir + sep + trim_right(program);
}

std::optional<std::string> startable_command(Dos& dos, std::string_view command) {
  const std::string line = trim_left(command);
  const auto blank = line.find(' ');
  const std::string word = line.substr(0, blank);
  const std::string rest = blank == std::string::npos ? std::string{} : line.substr(blank);
  if (word.empty()) return std::nullopt;
  const bool has_dir = word.find_first_of("\\:") != std::string::npos;
  if (has_dir) {
    if (found_as_program(dos, word)) return line;
  } else {
    for (const std::string& dir : search_dirs(dos))
      if (found_as_program(dos, dos_file_in(dir, word))) return line;
  }
  // Not in the DOS world: perhaps one of the host's own tools.
  const auto sep = word.find_last_of("\\:");
  const std::string name = lower(sep == std::string::npos ? word : word.substr(sep + 1));
  if (!name.empty() && host_program_available(name)) return name + rest;
  return std::nullopt;
}

void hand_over(Devices& devices, std::string_view drive, std::string_view directory,
               std::string_view command) {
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
  const std::optional<std::string> line = startable_command(dos, command);
  if (!line)
    throw LaunchError(LaunchStage::StartProgram,
                      DosError(ErrorCode::FileNotFound, std::string(command)));
  devices.graphics.ensure_text_mode();
  devices.screen.flush();
  try {
    dos.exec(*line);
  } catch (const DosError& e) {
    throw LaunchError(LaunchStage::StartProgram, e);
  }
  // A Dos whose exec came back without a word is a fault of that Dos, not a hand-over.
  throw LaunchError(LaunchStage::StartProgram, DosError(ErrorCode::IllegalFunctionCall, *line));
}

int run_as_child(Devices& devices, std::string_view command) {
  const std::optional<std::string> line = startable_command(devices.dos, command);
  if (!line)
    throw LaunchError(LaunchStage::StartProgram,
                      DosError(ErrorCode::FileNotFound, std::string(command)));
  devices.screen.flush();
  try {
    return devices.dos.run(*line);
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

std::string cli_command(std::string_view input) {
  return upper_cp437(trim_left(input));
}

std::string parameter_command(std::string_view prompt, std::string_view input) {
  return upper_cp437(pad_text(prompt, kPromptWidth)) + " " + upper_cp437(trim_left(input));
}

std::string ask_command_line(Devices& devices, std::string_view prompt, std::size_t max_len) {
  // A prompt wider than the field still leaves its answer on the row.
  const std::string shown(prompt.substr(0, std::min<std::size_t>(prompt.size(), 60)));
  const std::string field = pad_text(shown, std::max(kPromptWidth, shown.size()));
  // Colour 12 as a background: text mode has 8 background colours, light red shows as red.
  const Ink ink{15, 12 & 7};
  Question question;
  question.row = kPromptRow;
  question.col = kPromptCol;
  question.text = field;
  question.text_ink = ink;
  question.answer_ink = ink;
  question.answer_col = kPromptCol + static_cast<int>(shown.size());
  question.max_len = static_cast<int>(std::min<std::size_t>(max_len, Keyboard::kMaxLineLength));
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
  std::string comspec;
  try {
    comspec = dos.getenv("COMSPEC");
  } catch (const DosError&) {
  }
  if (comspec.empty()) comspec = "COMMAND";
  screen.flush();
  dos.run(comspec);
  screen.cls();
  try {
    dos.set_current_drive(boot_drive);
  } catch (const DosError&) {
  }
  try {
    dos.chdir(program_dir);
  } catch (const DosError&) {
  }
}

}  // namespace kp
