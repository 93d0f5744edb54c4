// The calculator and organizer's pieces.
#include "utils/host_tool.h"

#include <array>
#include <cctype>
#include <utility>

#include "platform/core/dos_path.h"
#include "platform/terminal/keyboard.h"
#include "platform/video/screen.h"
#include "ui/draw.h"
#include "ui/message.h"

namespace kp {

// Runs a program of the host, such as a calculator, in the shell's terminal and takes the terminal
// back afterwards. run_host_tool splits the command line and looks for the program; if there is
// none, it shows how to install one and returns. Otherwise it shows a banner, gives up the mouse
// and the terminal, waits for the child, and then reacquires the terminal. The order matters: the
// banner must be presented before the terminal is released, and the screen marked unknown after
// the child has drawn on it.
std::string debian_package_of(std::string_view program) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kPackages{{
      {"bc", "bc"},
      {"dc", "dc"},
      {"calcurse", "calcurse"},
      {"qalc", "qalc"},
      {"when", "when"},
      {"remind", "remind"},
  }};
  for (const auto& [name, package] : kPackages)
    if (name == program) return std::string(package);
  // A program outside the table is taken to have a package of its own name.
  return std::string(program);
}

// For "calculator" and "bc -l" the result is "Calculator: bc -l  (type quit to go back to Kivo
// Pane)"; a program without a known ending gets "end it".
std::string host_tool_banner(std::string_view what, std::string_view command_line) {
  // How the line-reading calculators are ended; full-screen programs show their own keys.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kEndings{{
      {"bc", "type quit"},
      {"dc", "type q"},
      {"qalc", "type quit"},
  }};
  const std::vector<std::string> words = split_at_blanks(command_line);
  std::string ending = "end it";
  if (!words.empty()) {
    // Drops the directory, so "/usr/bin/bc" matches as "bc". Without a slash rfind returns npos,
    // and adding 1 wraps it to 0, which keeps the whole word.
    const std::string_view name = std::string_view(words[0]).substr(words[0].rfind('/') + 1);
    for (const auto& [program, how] : kEndings)
      if (program == name) ending = std::string(how);
  }
  std::string title(what);
  if (!title.empty())
    title[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(title[0])));
  std::string line = title + ": ";
  for (std::size_t i = 0; i < words.size(); ++i) line += (i ? " " : "") + words[i];
  line += "  (" + ending + " to go back to Kivo Pane)";
  return line.substr(0, kCols - 1);  // one row, the cursor below it
}

void show_missing_program(Screen& screen, Keyboard& keyboard, std::string_view what,
                          std::string_view program) {
  screen.color(15, 1);
  screen.cls();
  const std::uint8_t attr = make_attr(15, 1);
  const std::uint8_t hot = make_attr(14, 1);
  const std::string line1 =
      "The " + std::string(what) + " program \"" + std::string(program) + "\" is not installed.";
  const std::string line2 = "Install it with:  sudo apt install " + debian_package_of(program);
  const std::string line3 = "or name another program in machine.ini ([programs]).";
  put_text(screen, 10, centred_col(static_cast<int>(line1.size())), line1, attr);
  put_text(screen, 12, centred_col(static_cast<int>(line2.size())), line2, hot);
  put_text(screen, 14, centred_col(static_cast<int>(line3.size())), line3, attr);
  wait_prompt(screen, keyboard, 24);
}

}  // namespace kp

#include <unistd.h>

#include <cstdlib>

#include "platform/core/errors.h"
#include "platform/core/process.h"
#include "platform/core/video_memory.h"
#include "platform/dos/dos.h"
#include "platform/dos/program_search.h"
#include "platform/pc.h"
#include "platform/peripherals/mouse.h"
#include "platform/terminal/terminal_session.h"

extern char** environ;

namespace kp {

int run_host_tool(Pc& pc, std::string_view what, std::string_view command_line) {
  const std::vector<std::string> words = split_at_blanks(command_line);
  std::optional<std::filesystem::path> file;
  if (!words.empty() && words[0].find('/') != std::string::npos) {
    // A path names the program itself.
    std::error_code ec;
    // Only an absolute path is accepted; a relative one such as "./bc" counts as not found. The
    // file type is tested as well because a directory can also pass the X_OK check.
    if (words[0].front() == '/' && std::filesystem::is_regular_file(words[0], ec) &&
        ::access(words[0].c_str(), X_OK) == 0)
      file = std::filesystem::path(words[0]);
  } else if (!words.empty()) {
    file = find_host_program(words[0], host_search_path());
  }
  if (!file) {
    show_missing_program(pc.screen(), pc.keyboard(), what, words.empty() ? "" : words[0]);
    pc.screen().color(7, 0);
    pc.screen().cls();
    pc.present();
    // The same code as for a child that could not be started, so the caller cannot tell the two
    // apart by the result.
    return 1;
  }
  Dos& dos = pc.dos();
  ChildProgram child;
  child.file = *file;
  child.argv = words;
  // The child starts in the host directory behind the DOS current drive and directory, so relative
  // file names in its arguments refer to the place the user is working in.
  child.cwd = dos.host_path(std::string(1, dos.current_drive()) + ":" + dos.current_dir());
  for (char** e = environ; e && *e; ++e) child.env.emplace_back(*e);
  // The program gets the terminal as a person's shell would hand it over.
  pc.screen().color(7, 0);
  pc.screen().cls();
  pc.screen().print(host_tool_banner(what, command_line), true);
  pc.present();
  pc.mouse().release();
  TerminalSession* session = pc.session();
  // Without a session there is no terminal to hand over, and the child is simply run.
  if (session) {
    // The program writes from the PC's cursor, inside the PC's rows.
    session->output().write_raw(
        hand_over_bytes(session->size(), pc.screen().cursor_row(), pc.video().state().cursor_col));
    session->release(TerminalSession::Leave::StayInAlternate);
  }
  int code = 0;
  // A failed start must not leave this function early, or the terminal released above would not be
  // reacquired.
  try {
    code = run_child(child).code;
  } catch (const DosError&) {
    code = 1;
  }
  if (session) {
    try {
      session->acquire();
      session->output().write_raw(take_back_bytes(session->size()));
      // The child has moved the cursor, so a position remembered from before the handover no
      // longer holds.
      session->output().forget_cursor();
    } catch (const TerminalError&) {
      // the terminal has gone: nothing to take back
    }
  }
  // What the program drew is no screen of ours: the shell draws its own in full.
  pc.video().mark_unknown();
  return code;
}

}  // namespace kp
