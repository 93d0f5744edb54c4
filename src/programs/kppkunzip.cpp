// PKUNZIP.EXE of the machine: the DOS command line done with the host's archiver.
#include "backup/archiver.h"
#include "programs/programs.h"

int kp::programs::kppkunzip(int argc, char** argv) {
  return kp::archiver_program("PKUNZIP", argc, argv, kp::pkunzip_main);
}
