// The supervisor's screen pieces.
#include "supervisor/ui.h"

#include "console/box.h"
#include "console/keys.h"
#include "console/screen.h"
#include "console/terminal.h"
#include "supervisor/exit_status.h"
#include "supervisor/settings_file.h"

namespace {

// The blink is timed: a phase given as a count of keyboard polls lasts this
// many seconds for each poll.
constexpr double kSecondsPerPoll = 0.0002;

// A number as the BASIC runtime printed it: a blank before and after.
std::string Number(int n) { return " " + std::to_string(n) + " "; }

}  // namespace

void WriteAt(int row, int column, const std::string& text) { PutText(row, column, text, gScreen.outputAttr); }

// A box takes two rows more than it has lines: three lines from row 8 end with the bottom border
// on row 12. The width leaves out the borders and the trailing blanks.
void DrawBox(int row, int column, int width, const std::vector<std::string>& lines, int trailingBlanks) {
  std::string tail(static_cast<size_t>(trailingBlanks), ' ');
  WriteAt(row, column, BoxTop(BOX_SINGLE, width) + tail);
  for (size_t i = 0; i < lines.size(); i++)
    WriteAt(row + 1 + static_cast<int>(i), column, BoxInner(BOX_SINGLE, lines[i], width) + tail);
  WriteAt(row + 1 + static_cast<int>(lines.size()), column, BoxBottom(BOX_SINGLE, width) + tail);
}

void DrawFrame() {
  PlaceCursor(-1, -1, 0, -1, -1);
  SetColours(0, 3);
  WriteAt(1, 1, std::string(80, '\xdf'));
  std::string banner = " QX v1.82                   Supervisor Menu Utility";
  // Filling up to 80 carries the banner's colours to the right edge.
  banner.resize(80, ' ');
  WriteAt(2, 1, banner);
  WriteAt(3, 1, std::string(80, '\xdc'));
  SetColours(3, 0);
  // An inner width of 78 and two borders fill the 80 columns. The top is on row 4, the 19 empty
  // lines on 5 to 23 and the bottom on 24.
  DrawBox(4, 1, 78, std::vector<std::string>(19, ""));
}

void DrawNotice(const std::string& line1, const std::string& line2, const std::string& line3) {
  SetColours(3, 0);
  DrawBox(8, 15, 52, {line1, line2, line3});
}

void DrawTitle(int column, const std::string& title) {
  SetColours(0, 3);
  // Row 4 is the frame's top border, so a title has to be written after DrawFrame, which would
  // overwrite it. The title's colours stay set for whatever is drawn next.
  WriteAt(4, column, title);
}

MaskedEntry ReadMaskedEntry(int row, int firstColumn, int underscorePolls, int blankPolls) {
  PlaceCursor(-1, -1, 0, -1, -1);
  MaskedEntry entry{false, ""};
  bool underscoreShowing = false;  // the blank counts as showing at first
  double phaseStart = NowSeconds();
  // n is the position being filled and moves on only when a key is added to the text. The eighth
  // such key ends the entry without Enter.
  for (int n = 1; n <= 8;) {
    double length = (underscoreShowing ? underscorePolls : blankPolls) * kSecondsPerPoll;
    std::string key = ReadKey();
    if (key.empty()) {
      if (NowSeconds() < phaseStart + length) {
        // Waiting until the phase ends keeps the loop from spinning. It then goes back to ReadKey,
        // so a key that cuts the wait short is picked up at once.
        WaitForKeyOrTime(phaseStart + length);
        continue;
      }
      WriteAt(row, firstColumn + n - 1, underscoreShowing ? " " : "_");
      underscoreShowing = !underscoreShowing;
      phaseStart = NowSeconds();
      continue;
    }
    // The asterisk is drawn before the key is looked at, so Escape and Enter leave one too.
    WriteAt(row, firstColumn + n - 1, "*");
    if (key == "\x1b") {
      entry.escaped = true;
      return entry;
    }
    if (key == "\r") return entry;
    // The whole key string is added, so the limit of 8 counts key presses and not bytes.
    entry.text += key;
    n++;
  }
  return entry;
}

void ClearAndEnd(int foreground, int background, int status) {
  SetColours(foreground, background);
  ClearScreen();
  EndProgram(status);
}

void ShowErrorScreen(int errorCode, int location) {
  SetColours(7, 1);
  ClearScreen();
  WriteText("Error opening file : MENUQX.EXE   (" + Number(errorCode) + ")");
  WriteLineBreak();
  // Pads to the next multiple of 14 above the length: " 5 " has 3 characters and becomes 14, and a
  // text of exactly 14 would become 28, so at least one blank follows.
  std::string where = Number(location);
  where.resize(((where.size() / 14) + 1) * 14, ' ');  // the next print zone
  WriteText(where + Number(errorCode));
  WriteLineBreak();
  // Row 4: what went wrong, in words.
  WriteLineBreak();
  WriteText(FailureText(errorCode));
  WriteLineBreak();
  EndProgram(SUP_FAILED);
}
