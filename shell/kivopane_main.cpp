// kivopane: the menu shell.
#include <cstdio>

int main() {
  std::puts("kivopane: the menu shell is not built yet");
  return 1;
}
