// The bulletin.
#include <algorithm>

#include "common/codepage.h"
#include "common/text.h"
#include "console/box.h"
#include "console/keys.h"
#include "console/screen.h"
#include "menu/errors.h"
#include "menu/extras/extras.h"
#include "menu/palette.h"
#include "menu/settings.h"
#include "names/dos_files.h"
#include "script/script_file.h"

namespace {

// The most of the bulletin read: what 14 lines of 76 characters take, with
// room for long lines, and never the whole of a huge (or sparse) file that
// anyone with the right to write in the menu directory may put there.
constexpr size_t kBulletinBytes = 65536;

// The first 14 lines of the bulletin, each at most 76 characters, with
// control characters shown as blanks; one line that says so when the file
// cannot be read.
std::vector<std::string> BulletinLines() {
  std::string bytes;
  if (!ReadDosFile("bulletin.txt", &bytes, kBulletinBytes)) return {"(BULLETIN.TXT cannot be read)"};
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
  std::vector<std::string> rows(14);
  for (size_t i = 0; i < rows.size(); i++) rows[i] = " " + (i < lines.size() ? lines[i] : "");
  PutBox(6, 1, 78, rows, BOX_DOUBLE, attr);
  PutText(6, 34, " USER BULLETIN ", attr);
  PutText(21, 48, " Any key to continue . . . ", attr);
  WaitForKey();
  RestoreBlock(6, 1, 16, 80, chars, attrs);
  gSettings.BULLETIN = 0;
}
