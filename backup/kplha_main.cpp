// LHA.EXE of the machine: the DOS command line done with the host's archiver.
#include "backup/archiver.h"

int main(int argc, char** argv) {
  return kp::archiver_program("LHA", argc, argv, kp::lha_main);
}
