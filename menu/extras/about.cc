// The about screen.
#include "menu/errors.h"
#include "menu/extras/extras.h"
#include "menu/palette.h"

void ShowAbout() {
  // The array must have exactly nine entries to bind to ShowMessageBox, which cuts each at 67
  // characters, so longer wording loses its end.
  const std::string lines[9] = {
      "  The menu system was developed to work on a Novell Network",
      "  to allow each user up to an extra 80K of memory when working",
      "  with applications executed from the menu system.",
      "  ",
      "  The menu system works directly with existing Novell menu ",
      "  scripts, and these do not require modification.",
      " ",
      std::string(18, ' ') + "QX Menu 1.82, 1994 to 2026",
      std::string(18, ' ') + "by the QX Menu team",
  };
  // ShowMessageBox waits for the key and restores the screen, so nothing needs undoing here.
  ShowMessageBox(lines, Attr(gPalette.fgYellow, gPalette.bgGreen));
}
