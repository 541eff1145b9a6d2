// Menu windows and the option list.
#include "menu/screen/window.h"

#include <algorithm>
#include <cmath>

#include "common/text.h"
#include "console/box.h"
#include "console/screen.h"
#include "menu/menu_prep.h"
#include "menu/palette.h"
#include "script/script.h"

// Places, paints and repaints the window of the menu in gMenu, and keeps one level per open menu.
// DrawMenuWindow computes the geometry in gWindow, which the other drawing and hit-test functions
// read, so it comes first, once gMenu is measured and its header split. The first visible option
// is not stored but follows from selectedOption and highlightRow, so changing only one of them
// scrolls the list. Each level holds the screen block under its window and, once a submenu is
// entered, the bar's place for the way back.
MenuStack gStack;
MenuWindow gWindow;

namespace {

constexpr char kOptionLine = '\xb3', kArrowUp = '\x18', kArrowDown = '\x19';
const char kVertical = BoxSide(BOX_DOUBLE);

// The width W of the text area.
int W() { return gMenu.menuWidth; }

// The frame rows of the window in one attribute.
void DrawFrameRows(int attr) {
  int w = W();
  PutText(gWindow.windowTop, gWindow.windowLeft, BoxTop(BOX_DOUBLE, w + 3), attr);
  PutText(gWindow.windowTop + 2, gWindow.windowLeft, BoxAcross(BOX_DOUBLE, w + 3), attr);
  PutText(gWindow.windowBottom, gWindow.windowLeft, BoxBottom(BOX_DOUBLE, w + 3), attr);
}

// The bar's field: the option cut to the text area as every other drawing
// of it shows it, and the blank before the frame.
std::string BarField(int option) { return OptionField(option, W()) + " "; }

// The first option shown on the first option row.
int FirstVisibleOption() { return gWindow.selectedOption - (gWindow.highlightRow - gWindow.firstOptionRow); }

// Draws the whole window: frame and title in frameAttr, option lines in
// optionAttr.
void DrawWholeWindow(int frameAttr, int optionAttr) {
  int w = W();
  DrawFrameRows(frameAttr);
  PutText(gWindow.windowTop + 1, gWindow.windowLeft,
          std::string(1, kVertical) + "  " + gWindow.titleField + "  " + kVertical, frameAttr);
  int first = FirstVisibleOption();
  // From windowLeft the columns are: frame, arrow or blank, thin line, w text columns, blank,
  // frame. With w = 11 and windowLeft = 32 the text fills 35 to 45 and the right frame stands at
  // 47.
  for (int row = gWindow.firstOptionRow; row < gWindow.windowBottom; row++) {
    PutText(row, gWindow.windowLeft, std::string(1, kVertical) + " ", frameAttr);
    PutText(row, gWindow.windowLeft + 2, kOptionLine + OptionField(first + row - gWindow.firstOptionRow, w),
            optionAttr);
    PutText(row, gWindow.windowLeft + w + 3, std::string(" ") + kVertical, frameAttr);
  }
}

}  // namespace

int OptionAtCell(int row, int column) {
  if (row < gWindow.firstOptionRow || row >= gWindow.windowBottom) return 0;
  if (column <= gWindow.windowLeft || column >= gWindow.windowLeft + W() + 4) return 0;
  int option = FirstVisibleOption() + row - gWindow.firstOptionRow;
  return option >= 1 && option <= gMenu.optionCount ? option : 0;
}

bool InsideWindow(int row, int column) {
  return row >= gWindow.windowTop && row <= gWindow.windowBottom && column >= gWindow.windowLeft &&
         column <= gWindow.windowLeft + W() + 4;
}

void PrepareMenuStack(int menuCount) {
  // Start-up sizes the stack to menuCount + 1 levels, and there are 11 save slots.
  gStack.maxDepth = std::min(std::max(menuCount, 0) + 1, kSaveSlots);
  // Depth counts from 1, so index 0 stays unused and one more entry is needed: 3 menus give
  // maxDepth 4 and 5 entries.
  gStack.levels.assign(static_cast<size_t>(gStack.maxDepth) + 1, MenuLevel{});
  gStack.depth = 1;
  gStack.returning = false;
}

MenuLevel& TopLevel() { return gStack.levels[static_cast<size_t>(gStack.depth)]; }

std::string TitleField(const std::string& title, int width) {
  size_t fieldWidth = static_cast<size_t>(std::max(width - 1, 0));
  int blanks = std::max(0, (width - static_cast<int>(std::min<size_t>(title.size(), 100000))) / 2);
  std::string field = std::string(static_cast<size_t>(std::min<int>(blanks, static_cast<int>(fieldWidth))), ' ') +
                      title.substr(0, fieldWidth);
  field.resize(fieldWidth, ' ');
  return field;
}

void ComputeGeometry() {
  int w = W();
  int n = gMenu.optionCount;
  gWindow.titleField = TitleField(gMenu.title, w);
  if (gMenu.centreColumn == 0) {
    gWindow.windowLeft = static_cast<int>(std::floor(38 - w / 2.0));
  } else {
    gWindow.windowLeft = gMenu.centreColumn - static_cast<int>(std::floor((w + 2) / 2.0 + 0.5));
    if (w + gWindow.windowLeft + 3 > 78) gWindow.windowLeft = 75 - w;
    if (gWindow.windowLeft < 1) gWindow.windowLeft = 1;
  }
  gWindow.textRight = w + gWindow.windowLeft + 2;
  // Only a centred window of width 75 or 76 gets here with 0; textRight was computed from that 0,
  // so it moves along.
  if (gWindow.windowLeft == 0) {
    gWindow.windowLeft = 1;
    gWindow.textRight++;
  }
  if (gMenu.centreRow == 0) {
    gWindow.windowTop = static_cast<int>(std::floor(13 - n / 2.0));
  } else {
    gWindow.windowTop = gMenu.centreRow - static_cast<int>(std::floor((n + 3) / 2.0 + 0.5));
    // A window too low is raised until its bottom frame is on row 24; the limit below then keeps
    // its top off header rows 1 to 4.
    if (gWindow.windowTop + n + 3 > 24) gWindow.windowTop = 21 - n;
    if (gWindow.windowTop < 5) gWindow.windowTop = 5;
  }
  if (gWindow.windowTop < 5) gWindow.windowTop = 5;
  // A longer list is cut at row 24: 20 centred options give top 5, first option row 8 and 24 - 5 -
  // 3 = 16 visible rows, 8 to 23.
  gWindow.windowBottom = static_cast<int>(std::min<long>(static_cast<long>(gWindow.windowTop) + n + 3, 24));
  gWindow.firstOptionRow = gWindow.windowTop + 3;
  gWindow.visibleRows = gWindow.windowBottom - gWindow.windowTop - 3;
}

std::string OptionField(int option, int width) {
  const MenuOption* o = OptionAt(gMenu.currentMenu, option);
  std::string text(o ? o->optionText.substr(0, static_cast<size_t>(width)) : std::string_view());
  text.resize(static_cast<size_t>(width), ' ');
  return text;
}

void DrawMenuWindow() {
  ComputeGeometry();
  MenuLevel& level = TopLevel();
  int n = gMenu.optionCount;
  // An empty savedSelected marks a level not yet left for a submenu. The clamp to n needs at least
  // one option, since std::clamp requires a low bound not above the high one.
  if (!level.savedSelected.empty()) {
    gWindow.selectedOption = static_cast<int>(std::clamp<long>(CountValue(level.savedSelected), 1, n));
    gWindow.highlightRow = static_cast<int>(
        std::clamp<long>(CountValue(level.savedHighlight), gWindow.firstOptionRow, gWindow.windowBottom - 1));
  } else {
    gWindow.selectedOption = 1;
    gWindow.highlightRow = gWindow.firstOptionRow;
  }
  gWindow.moreAbove = gWindow.moreBelow = false;
  if (n > gWindow.visibleRows) {
    gWindow.moreAbove = FirstVisibleOption() > 1;
    // With 20 options and 16 rows, a page from option 1 ends at 16 and has more below; a page from
    // option 5 ends at 20 and has not.
    gWindow.moreBelow = FirstVisibleOption() + gWindow.visibleRows - 1 < n;
  }
  // The block must be saved before the window is painted over it.
  SaveUnderWindow();
  DrawWholeWindow(Attr(gPalette.fgFrame, gPalette.bgBlue), Attr(gPalette.fgOption, gPalette.bgBlue));
}

void DrawHighlight() {
  PutText(gWindow.highlightRow, gWindow.windowLeft + 3, BarField(gWindow.selectedOption),
          Attr(gPalette.fgBlue, gPalette.bgWhite));
  int arrows = Attr(gPalette.fgOption, gPalette.bgBlue);
  if (gWindow.moreBelow) PutText(gWindow.windowBottom - 1, gWindow.windowLeft + 1, std::string(1, kArrowDown), arrows);
  if (gWindow.moreAbove) PutText(gWindow.firstOptionRow, gWindow.windowLeft + 1, std::string(1, kArrowUp), arrows);
  // A screen reader follows the cursor: in accessible mode it sits on the bar.
  if (gWindow.followBar) PlaceCursor(gWindow.highlightRow, gWindow.windowLeft + 3, 1, -1, -1);
}

// Must run before the selection or the bar's row changes, as it repaints the row that both still
// describe.
void TakeBarOff() { WriteOptionRow(gWindow.highlightRow, gWindow.selectedOption); }

void WriteOptionRow(int row, int option) {
  PutText(row, gWindow.windowLeft + 3, BarField(option), Attr(gPalette.fgOption, gPalette.bgBlue));
}

// Starts at the thin line, so the arrow column stays as it is; the bar is overwritten, and
// DrawHighlight has to draw it again.
void RepaintPage(int firstOption) {
  int attr = Attr(gPalette.fgOption, gPalette.bgBlue);
  for (int i = 0; i < gWindow.visibleRows; i++)
    PutText(gWindow.firstOptionRow + i, gWindow.windowLeft + 2, kOptionLine + OptionField(firstOption + i, W()), attr);
}

void EraseIndicator(int row) { PutText(row, gWindow.windowLeft + 1, " ", Attr(gPalette.fgOption, gPalette.bgBlue)); }

// Keeps the bar's place as text in the current level, repaints the window in one colour with the
// chosen row in the frame's, then opens a fresh level whose request is the option's first command.
// The caller must make sure that depth is still below maxDepth, the last index of levels.
void EnterSubmenu() {
  MenuLevel& level = TopLevel();
  level.savedSelected = std::to_string(gWindow.selectedOption);
  level.savedHighlight = std::to_string(gWindow.highlightRow);
  int one = Attr(gPalette.fgOption, gPalette.bgBlue);
  DrawWholeWindow(one, one);
  PutText(gWindow.highlightRow, gWindow.windowLeft + 3, BarField(gWindow.selectedOption),
          Attr(gPalette.fgFrame, gPalette.bgBlue));
  const MenuOption* option = OptionAt(gMenu.currentMenu, gWindow.selectedOption);
  gStack.depth++;
  TopLevel() = MenuLevel{};
  TopLevel().request = std::string(option ? CommandAt(*option, 1) : std::string_view());
}

void SaveUnderWindow() {
  if (gStack.returning) return;
  MenuLevel& level = TopLevel();
  SaveBlock(gWindow.windowTop, gWindow.windowLeft, gWindow.windowBottom - gWindow.windowTop + 1, W() + 5,
            level.saveChars, level.saveAttrs);
}

void RestoreUnderWindow(const MenuLevel& level) {
  int height = gWindow.windowBottom - gWindow.windowTop + 1;
  int width = W() + 5;
  // A level that saved nothing, or a block of another size than the window now in gWindow, leaves
  // the screen alone.
  if (level.saveChars.size() != static_cast<size_t>(height * width)) return;
  RestoreBlock(gWindow.windowTop, gWindow.windowLeft, height, width, level.saveChars, level.saveAttrs);
}
