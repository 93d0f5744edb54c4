// The one executable of the machine's programs: runs the program named by the last part of
// the name it was started under. A login shell's leading '-' ("-kpdos") is not part of it.
#include <cstdio>
#include <string_view>

#include "programs/programs.h"

int kp::programs::run_named(int argc, char** argv) {
  std::string_view name = argc > 0 && argv[0] != nullptr ? argv[0] : "";
  if (const auto slash = name.rfind('/'); slash != std::string_view::npos)
    name.remove_prefix(slash + 1);
  if (name.starts_with('-')) name.remove_prefix(1);
  for (const Program& program : kPrograms)
    if (program.name == name) return program.run(argc, argv);
  std::fprintf(stderr,
               "This is the program file of Kivo Pane's machine; it runs as one of its names\n"
               "(kpdos, kivopane, install ...). Start the system with: kpdos\n");
  return 2;
}

int main(int argc, char** argv) {
  return kp::programs::run_named(argc, argv);
}
