// Prints its arguments, one per line between brackets, for the test of how commands pass them on.
#include <cstdio>

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) std::printf("[%s]\n", argv[i]);
  return argc - 1;
}
