// LHA.EXE of the machine: the DOS command line done with the host's archiver.
#include "backup/archiver.h"
#include "programs/programs.h"

int kp::programs::kplha(int argc, char** argv) {
  return kp::archiver_program("LHA", argc, argv, kp::lha_main);
}
