// kpdos: the virtual PC. Boots the DOS world on the terminal, and is also the command
// interpreter (COMMAND.COM) run with a batch file or /C command.
#include <cstdio>

int main() {
  std::puts("kpdos: the virtual PC is not built yet");
  return 1;
}
