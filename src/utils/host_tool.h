// The calculator (CALC.EXE) and the organizer (ORG.EXE): each starts the host program
// that machine.ini names for it ([programs] calculator, organizer), with the terminal
// handed over, and comes back when it ends. A program the host does not have is named on
// the screen with the Debian package that brings it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kp {

class Screen;
class Keyboard;

// The Debian package of a host program the system knows ("bc" -> "bc", "calcurse" ->
// "calcurse", "qalc" -> "qalc"); the program's own name for any other.
std::string debian_package_of(std::string_view program);

// The line shown at the top before the program starts: what runs and how to come back
// ("Calculator: bc -q  (type quit to go back to Kivo Pane)"). A program that starts
// without a word of its own (bc -q) would otherwise leave a blank screen.
std::string host_tool_banner(std::string_view what, std::string_view command_line);

// The screen shown when the program is missing, then a wait for any key.
void show_missing_program(Screen& screen, Keyboard& keyboard, std::string_view what,
                          std::string_view program);

}  // namespace kp

namespace kp {
class Pc;
// The whole program: the host program of `command_line` started with the terminal
// handed over (found on the host PATH, or an absolute path to it), or the
// missing-program screen. The exit code.
int run_host_tool(Pc& pc, std::string_view what, std::string_view command_line);
}  // namespace kp
