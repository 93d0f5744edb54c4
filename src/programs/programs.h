// The programs of the machine, all in one executable that acts by the name it is started
// under: bin/kpdos, bin/kivopane ... are links to it, so every program of the machine
// shares one image in the page cache, and a start maps pages that are already there.
// Each program's entry point takes the arguments main() would.
#pragma once

#include <string_view>

namespace kp::programs {

int kpdos(int argc, char** argv);      // the virtual PC and COMMAND.COM
int kpreboot(int argc, char** argv);   // REBOOT.COM
int kivopane(int argc, char** argv);   // KIVOPANE.EXE, the menu shell
int install(int argc, char** argv);    // INSTALL.EXE
int kp1(int argc, char** argv);        // KP1.EXE, the start picture
int kpview(int argc, char** argv);     // KPVIEW.EXE, the text viewer
int kppkzip(int argc, char** argv);    // PKZIP.EXE
int kppkunzip(int argc, char** argv);  // PKUNZIP.EXE
int kplha(int argc, char** argv);      // LHA.EXE
int probe87(int argc, char** argv);    // PROBE87.EXE
int kpo(int argc, char** argv);        // KPO.EXE, the marker cleanup
int kpcalc(int argc, char** argv);     // CALC.EXE
int kporg(int argc, char** argv);      // ORG.EXE
int kptracker(int argc, char** argv);  // TRACKER.EXE

struct Program {
  std::string_view name;  // the name it is started under (a link in bin/)
  int (*run)(int argc, char** argv);
};

// Runs the program named by the last part of argv[0], as the program file's main() does
// (also for a start of this program file in a process's own place, process.h).
int run_named(int argc, char** argv);

// Every program, by name.
inline constexpr Program kPrograms[] = {
    {"kpdos", kpdos}, {"kpreboot", kpreboot},   {"kivopane", kivopane}, {"install", install},
    {"kp1", kp1},     {"kpview", kpview},       {"kppkzip", kppkzip},   {"kppkunzip", kppkunzip},
    {"kplha", kplha}, {"probe87", probe87},     {"kpo", kpo},           {"kpcalc", kpcalc},
    {"kporg", kporg}, {"kptracker", kptracker},
};

}  // namespace kp::programs
