// The header rows and the background.
#include "menu/screen/header.h"

#include <cmath>
#include <cstdlib>
#include <ctime>

#include "common/codepage.h"
#include "common/text.h"
#include "console/box.h"
#include "console/screen.h"
#include "menu/palette.h"
#include "menu/settings.h"

namespace {

const char* const kMonths[12] = {"January", "February", "March",     "April",   "May",      "June",
                                 "July",    "August",   "September", "October", "November", "December"};

// An environment value in code page 437, or the default when unset or empty.
std::string EnvironmentOr(const char* name, const std::string& fallback) {
  const char* value = getenv(name);
  if (value == nullptr || *value == '\0') return fallback;
  return FileTextToCp437(value);
}

}  // namespace

std::string DateText(int day, int month, int year) {
  const char* suffix = "th";
  // Whole days are compared, not last digits, so 11, 12 and 13 keep "th".
  if (day == 1 || day == 21 || day == 31) suffix = "st";
  if (day == 2 || day == 22) suffix = "nd";
  if (day == 3 || day == 23) suffix = "rd";
  // The remainder keeps months above 12 inside the table; month must be at least 1.
  return " " + std::to_string(day) + suffix + " " + kMonths[(month - 1) % 12] + " " + std::to_string(year);
}

void DrawHeader() {
  ClearScreen();
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  std::string dateText = DateText(local.tm_mday, local.tm_mon + 1, local.tm_year + 1900);
  // A value of blanks alone is not empty, so it does not bring in the default, and the row then
  // shows no name.
  std::string userName = TrimBlanks(EnvironmentOr("USER", gSettings.defaultUser));
  std::string printerName = TrimBlanks(EnvironmentOr("PRINTER", gSettings.defaultPrinter));
  PlaceCursor(-1, -1, 0, -1, -1);
  int attr = Attr(gPalette.fgBlue, gPalette.bgCyan);
  PutText(1, 1, BoxTop(BOX_SINGLE, 78), attr);
  // This fills the whole row between the frame sides, so the names must be written after it.
  PutText(2, 1, BoxInner(BOX_SINGLE, " QX Menu v1.82 ", 78), attr);
  // Names too long for the row are cut so that they stay on it.
  std::string user = userName.substr(0, 78);
  // Half the length is rounded to the nearest whole: 4 letters start at column 38, 5 at 37 and 78
  // at 1.
  int userColumn = 40 - static_cast<int>(std::floor(user.size() / 2.0 + 0.5));
  PutText(2, std::max(userColumn, 1), user, attr);
  std::string printer = printerName.substr(0, 77);
  // The last letter lands on column 77 whatever the length. Written after the user name, the
  // printer covers it where the two overlap.
  PutText(2, 78 - static_cast<int>(printer.size()), printer, attr);
  // The closing side reaches column 80 only if headerText, which brings its own left side, is 31
  // characters long: 31 + 48 + 1 = 80.
  PutText(3, 1, gSettings.headerText + std::string(48, ' ') + '\xb3', attr);
  // The date goes over the blanks just written and also ends on column 77.
  PutText(3, 78 - static_cast<int>(dateText.size()), dateText, attr);
  PutText(4, 1, BoxBottom(BOX_SINGLE, 78), attr);
}

void DrawBackground() {
  SetColours(gPalette.fgCyan, gPalette.bgBlue);
  PlaceCursor(-1, -1, 0, -1, -1);
  std::string tiles(80, static_cast<char>(gSettings.BACKGROUND));
  int attr = Attr(gPalette.fgCyan, gPalette.bgBlue);
  // Starting at row 5 leaves the four header rows untouched.
  for (int row = 5; row <= 25; row++) PutText(row, 1, tiles, attr);
  MoveOutput(1, 1);
}
