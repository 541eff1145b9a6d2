// Script errors: the message box and a message for each fault of a script.
#include "menu/errors.h"

#include "console/box.h"
#include "console/keys.h"
#include "console/screen.h"
#include "console/terminal.h"
#include "menu/exit.h"
#include "menu/palette.h"
#include "script/script.h"

namespace {

const char kHeading[] = "                   ----- Error Reported -----";
constexpr size_t kLineWidth = 67;

// The nine lines of a box with a heading, line 4, line 6 and line 8.
void FillLines(std::string (&lines)[9], const std::string& line4, const std::string& name, const std::string& line8) {
  for (std::string& line : lines) line.clear();
  lines[0] = kHeading;
  lines[3] = line4;
  lines[5] = std::string(14, ' ') + name;
  lines[7] = line8;
}

// Shows the no-options style of ending: the screen cleared white on black.
[[noreturn]] void EndAfterBox(int status) {
  SetColours(7, 0);
  ClearScreen();
  EndMenuProgram(status);
}

}  // namespace

void ShowMessageBox(const std::string (&messageLines)[9], int attr) {
  std::string chars, attrs;
  SaveBlock(9, 5, 12, 71, chars, attrs);
  if (attr < 0) attr = Attr(gPalette.fgYellow, gPalette.bgRed);
  // Lines longer than the box are cut, so that the box stays whole.
  std::vector<std::string> lines;
  for (const std::string& line : messageLines) lines.push_back(" " + line.substr(0, kLineWidth));
  PutBox(9, 5, static_cast<int>(kLineWidth) + 2, lines, BOX_DOUBLE, attr);
  PlaceCursor(-1, -1, 0, -1, -1);
  WaitForKey();
  RestoreBlock(9, 5, 12, 71, chars, attrs);
}

void ReportMissingSubmenu(const std::string& request) {
  std::string lines[9];
  FillLines(lines, "  The menu system has attempted to find a sub menu called:", request,
            "  This could not be found in menu script " + gScript.scriptName);
  ShowMessageBox(lines);
}

void ReportNoOptions(const std::string& headerLine) {
  std::string lines[9];
  FillLines(lines, "  The menu system has attempted to find a menu called:", headerLine,
            "  No menu options could be found.");
  ShowMessageBox(lines);
  EndAfterBox(EXIT_NO_OPTIONS);
}

void ReportNoMenu() {
  // A script without a header line has no top menu: the sub-menu message
  // names the empty request, then the run ends as for a menu without options.
  std::string lines[9];
  FillLines(lines, "  The menu system has attempted to find a sub menu called:", "",
            "  This could not be found in menu script " + gScript.scriptName);
  ShowMessageBox(lines);
  EndAfterBox(EXIT_NO_OPTIONS);
}

void ReportMissingScript() {
  SetColours(gPalette.fgWhite, gPalette.bgBlack);
  ClearScreen();
  WriteText("Error : menu file not found");
  WriteLineBreak();
  EndMenuProgram(EXIT_NO_SCRIPT);
}
