// Build check: the settings block must stand exactly once in the built menu
// program, found by the same search the supervisor uses. On failure the file
// is removed, so that a broken executable is never left in the build.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "common/settings_block.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: settings_check EXECUTABLE\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  BlockSearch found = FindSettingsBlock(bytes.str());
  if (found.count == 1) return 0;
  fprintf(stderr, "settings_check: %s holds the settings block %d times, not once\n", argv[1], found.count);
  std::remove(argv[1]);
  return 1;
}
