// The bulletin.
#include <algorithm>

#include "common/codepage.h"
#include "common/text.h"
#include "console/dos_files.h"
#include "console/keys.h"
#include "console/screen.h"
#include "menu/errors.h"
#include "menu/extras/extras.h"
#include "menu/palette.h"
#include "menu/settings.h"
#include "script/script_file.h"

namespace {

// The first 14 lines of the bulletin, each at most 76 characters, with
// control characters shown as blanks; one line that says so when the file
// cannot be read.
std::vector<std::string> BulletinLines() {
  std::string bytes;
  if (!ReadDosFile("bulletin.txt", &bytes)) return {"(BULLETIN.TXT cannot be read)"};
  std::string text = FileTextToCp437(bytes);
  std::vector<std::string> lines = SplitLines(text);
  if (lines.size() > 14) lines.resize(14);
  for (std::string& line : lines) {
    for (char& c : line)
      if (static_cast<unsigned char>(c) < 32) c = ' ';
    line.resize(std::min<size_t>(line.size(), 76));
  }
  return lines;
}

}  // namespace

void ShowBulletin() {
  if (!FileExists("BULLETIN.TXT")) return;
  std::vector<std::string> lines = BulletinLines();
  std::string chars, attrs;
  SaveBlock(6, 1, 16, 80, chars, attrs);
  int attr = Attr(gPalette.fgYellow, gPalette.bgRed);
  PlaceCursor(-1, -1, 0, -1, -1);
  PutText(6, 1, '\xc9' + std::string(78, '\xcd') + '\xbb', attr);
  PutText(6, 34, " USER BULLETIN ", attr);
  for (int i = 0; i < 14; i++) {
    std::string line = i < static_cast<int>(lines.size()) ? lines[static_cast<size_t>(i)] : "";
    line.resize(76, ' ');
    PutText(7 + i, 1, "\xba " + line + " \xba", attr);
  }
  PutText(21, 1, '\xc8' + std::string(78, '\xcd') + '\xbc', attr);
  PutText(21, 48, " Any key to continue . . . ", attr);
  WaitForKey();
  RestoreBlock(6, 1, 16, 80, chars, attrs);
  gSettings.BULLETIN = 0;
}
