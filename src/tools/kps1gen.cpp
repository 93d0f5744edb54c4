// kps1gen: writes the start picture KPS1.DAT (a 320x200 256-colour PCX file) to the file
// named on the command line, or to standard output.
#include <cstdio>
#include <fstream>
#include <iostream>

#include "logo/start_picture.h"

int main(int argc, char** argv) {
  const std::string bytes = kp::start_picture_file();
  if (argc < 2) {
    std::cout.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return std::cout ? 0 : 1;
  }
  std::ofstream out(argv[1], std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "kps1gen: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
