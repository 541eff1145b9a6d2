// The exit password.
#include <cstring>

#include "common/settings_block.h"
#include "common/text.h"
#include "console/box.h"
#include "console/keys.h"
#include "console/screen.h"
#include "console/terminal.h"
#include "menu/audit.h"
#include "menu/exit.h"
#include "menu/extras/extras.h"
#include "menu/palette.h"
#include "menu/screen/header.h"
#include "menu/screen/window.h"
#include "menu/settings.h"

namespace {

// Overwrites a text that held a password before it is freed.
void Wipe(std::string& text) {
  // Through a volatile pointer the compiler may not drop these writes, though the text is never
  // read again.
  volatile char* p = text.data();
  for (size_t i = 0; i < text.size(); i++) p[i] = 0;
  text.clear();
}

}  // namespace

void AskExitPassword() {
  std::string working = gSettings.exitPassword;
  DrawBackground();
  int attr = Attr(gPalette.fgFrame, gPalette.bgBlue);
  PutBox(10, 27, 21, {" Password : ________ "}, BOX_DOUBLE, attr);
  PlaceCursor(-1, -1, 0, -1, -1);
  std::string typed;
  // At most eight keys; n from 1 to 8 puts the asterisks in columns 40 to 47, over the underscores
  // of the box.
  for (int n = 1; n <= 8; n++) {
    if (gWindow.followBar) PlaceCursor(11, 39 + n, 1, -1, -1);
    std::string key = WaitForKey();
    while (IsMouseKey(key)) key = WaitForKey();  // a click types nothing
    PutText(11, 39 + n, "*", attr);
    if (key == "\r") break;
    typed += key;
  }
  while (typed.size() < 8) typed += '#';
  // The stored password is filled with '#' to eight as well, so a stored "abc" and a typed "abc"
  // meet as "abc#####".
  std::string plain = UnscramblePassword(working);
  bool equal = UpperCase(typed) == UpperCase(plain);
  // Wiped before the result is acted on: EndMenuProgram does not return, so nothing after it could
  // do so.
  Wipe(plain);
  Wipe(typed);
  Wipe(working);
  if (!equal) {
    RecordWrongExitPassword();
    return;
  }
  SetColours(7, 0);
  ClearScreen();
  EndMenuProgram(EXIT_PASSWORD);
}
