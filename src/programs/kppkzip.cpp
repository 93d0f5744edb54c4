// PKZIP.EXE of the machine: the DOS command line done with the host's archiver.
#include "backup/archiver.h"
#include "programs/programs.h"

int kp::programs::kppkzip(int argc, char** argv) {
  return kp::archiver_program("PKZIP", argc, argv, kp::pkzip_main);
}
