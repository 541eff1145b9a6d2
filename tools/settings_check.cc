// Build check: the settings block must stand exactly once in the built menu
// program, found by the same search the supervisor uses. On failure the file
// is removed, so that a broken executable is never left in the build.
#include <cstdio>
#include <string>

#include "common/file_io.h"
#include "common/settings_block.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: settings_check EXECUTABLE\n");
    return 2;
  }
  // A file that cannot be read holds no block.
  std::string bytes;
  ReadWholeFile(argv[1], &bytes);
  BlockSearch found = FindSettingsBlock(bytes);
  if (found.count == 1) return 0;
  fprintf(stderr, "settings_check: %s holds the settings block %d times, not once\n", argv[1], found.count);
  std::remove(argv[1]);
  return 1;
}
