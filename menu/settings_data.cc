// The settings block as built. It is ordinary initialised data, so its bytes
// lie in the executable file and are mapped from it when the program runs:
// the supervisor rewrites them in the file, and the next start reads the new
// values. It is volatile so that the compiler never folds a value into code.
#include "menu/settings.h"

// The exit password as built is QXEXIT, filled with "#" and scrambled.
extern "C" __attribute__((used, aligned(16))) volatile const unsigned char gSettingsBlock[] =
    "\xb3 Tech Support : <Your Tel. No>"  // header text, 31 bytes
    "No Printer Connected"                // default printer name, 20 bytes
    "QX Menu User                   "     // default user/company name, 31 bytes
    "1BULLETIN"
    "0MENUWRAPOFF"
    "0MONOON"
    "0005SCREENSAVERDELAY"
    "1SCREENSAVERON"
    "\xb0"
    "BACKGROUND"
    "TUHULQ& ";  // exit password, stored form

static_assert(sizeof(gSettingsBlock) == kSettingsBlockSize + 1, "settings block layout");

std::string SettingsBlockBytes() {
  std::string bytes(kSettingsBlockSize, '\0');
  for (size_t i = 0; i < kSettingsBlockSize; i++) bytes[i] = static_cast<char>(gSettingsBlock[i]);
  return bytes;
}
