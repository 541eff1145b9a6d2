// The menu program's built-in settings.
#include "menu/settings.h"

#include "common/text.h"

// Turns the fixed-offset bytes of a settings block into the working values in gSettings. Start-up
// applies the command-line switches on top of them, so reading the block again undoes those
// switches.
MenuSettings gSettings;

namespace {

// The value of a one-character switch: its digit, or 0 for anything else.
int SwitchValue(char c) { return c >= '0' && c <= '9' ? c - '0' : 0; }

}  // namespace

void ReadSettingsFrom(const std::string& block) {
  // The cast keeps codes above 127 positive: the byte \xb0 becomes 176, where a signed char would
  // give -80.
  gSettings.BACKGROUND = static_cast<unsigned char>(block[kBackgroundOffset]);
  gSettings.SCREENSAVERON = SwitchValue(block[kScreenSaverOnOffset]);
  gSettings.MONOON = SwitchValue(block[kMonoOnOffset]);
  gSettings.MENUWRAPOFF = SwitchValue(block[kMenuWrapOffOffset]);
  gSettings.BULLETIN = SwitchValue(block[kBulletinOffset]);
  gSettings.MOUSEOFF = SettingsBlockSizeAt(block, 0) == kMouseBlockSize ? SwitchValue(block[kMouseOffOffset]) : 0;
  int minutes = NumberValue(block.substr(kScreenSaverDelayOffset, kScreenSaverDelayWidth));
  long seconds = 60L * minutes;
  // The block stores minutes: 0005 becomes 300 seconds, while 0547 gives 32820 and is cut to
  // 32767.
  if (seconds > kLongestScreenSaverDelay) seconds = kLongestScreenSaverDelay;
  if (seconds < 0) seconds = 0;
  gSettings.SCREENSAVERDELAY = static_cast<int>(seconds);
  gSettings.exitPassword = block.substr(kExitPasswordOffset, kExitPasswordWidth);
  gSettings.headerText = block.substr(kHeaderTextOffset, kHeaderTextWidth);
  gSettings.defaultPrinter = block.substr(kPrinterOffset, kPrinterWidth);
  gSettings.defaultUser = block.substr(kUserOffset, kUserWidth);
}

void ReadSettings() { ReadSettingsFrom(SettingsBlockBytes()); }
