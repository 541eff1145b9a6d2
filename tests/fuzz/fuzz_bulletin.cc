// Fuzz target: the bulletin reader and its box over any bytes in
// BULLETIN.TXT, in a directory of its own; the box takes the one key
// queued for it and puts the screen back as it was.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "console/keys.h"
#include "console/screen.h"
#include "console/terminal.h"
#include "menu/extras/extras.h"
#include "menu/palette.h"
#include "menu/settings.h"
#include "tests/harness/headless_terminal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = [] {
    char pattern[] = "/tmp/qxfuzz-bulletin.XXXXXX";
    if (!mkdtemp(pattern) || chdir(pattern) != 0) abort();
    StartHeadlessConsole(true);
    ReadSettings();
    ChoosePalette(false);
    return true;
  }();
  (void)started;
  std::ofstream("BULLETIN.TXT", std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  Cell before[kScreenCells];
  for (int i = 0; i < kScreenCells; i++) before[i] = gScreen.cells[i];
  gSettings.BULLETIN = 1;
  HeadlessPushKey(' ');
  ShowBulletin();
  if (gSettings.BULLETIN != 0 || !gHeadless.scriptedKeys.empty()) abort();
  for (int i = 0; i < kScreenCells; i++)
    if (gScreen.cells[i].ch != before[i].ch || gScreen.cells[i].attr != before[i].attr) abort();
  return 0;
}
