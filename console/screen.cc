// Screen memory and the writer operations over it.
#include "console/screen.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "console/terminal.h"

// Zeroed until ResetScreen runs: each cell then holds character 0 and attribute 0.
ScreenState gScreen;

namespace {

// Marks the screen memory as changed.
void Touch() { gScreen.changes++; }

// Blanks one screen row in the given attribute, columns left to right.
void BlankRow(int row, int left, int right, uint8_t attr) {
  for (int column = left; column <= right; column++)
    gScreen.cells[(row - 1) * kScreenColumns + column - 1] = Cell{' ', attr};
}

}  // namespace

void ResetScreen() {
  for (Cell& cell : gScreen.cells) cell = Cell{' ', 7};
  gScreen.videoMode = 3;
  gScreen.videoSegment = 0xB800;
  gScreen.waitForRetrace = true;
  // Row and column 0 mean not placed yet; PlaceCursor turns them into 1. Hardware row 43 lies
  // below the screen, so the cursor starts hidden.
  gScreen.cursor = CursorState{0, 0, false, 0, 0};
  gScreen.hardware = HardwareCursor{43, 0, 6, 7};
  gScreen.outputRow = 1;
  gScreen.outputColumn = 1;
  gScreen.outputAttr = 7;
  // The count is raised, not zeroed, so that a reader comparing it with an earlier value notices
  // the reset.
  Touch();
}

int GetVideoMode() { return TerminalHasColour() ? 3 : 7; }

void InitVideo() {
  gScreen.videoMode = GetVideoMode();
  gScreen.videoSegment = gScreen.videoMode < 7 ? 0xB800 : 0xB000;
  gScreen.waitForRetrace = gScreen.videoSegment == 0xB800;
}

void SetCursorShape(int startLine, int endLine) {
  gScreen.hardware.startLine = startLine;
  gScreen.hardware.endLine = endLine;
  Touch();
}

void SetCursorPos(int row, int column) {
  gScreen.hardware.row = row;
  gScreen.hardware.column = column;
  Touch();
}

void PlaceCursor(int row, int column, int visible, int startLine, int endLine) {
  CursorState& c = gScreen.cursor;
  // Hiding keeps the remembered place: after PlaceCursor(7, 9, 1, 6, 7) and a hide, showing it
  // with -1 for the rest puts it back on hardware row 6, column 8.
  if (row != -1) c.row = row;
  if (column != -1) c.column = column;
  if (visible != -1) c.visible = visible != 0;
  if (startLine != -1) c.startLine = startLine;
  if (endLine != -1) c.endLine = endLine;
  if (c.row == 0) c.row = 1;
  if (c.column == 0) c.column = 1;
  SetCursorShape(c.startLine, c.endLine);
  // A hidden cursor is parked on BIOS row 43, below the last screen row.
  SetCursorPos(c.visible ? c.row - 1 : 43, c.column - 1);
}

void PutRow(int count, bool wait, const std::string& characters, const std::string& attributes, int offset,
            uint16_t segment, int index) {
  (void)wait;  // no retrace to wait for on a terminal
  (void)segment;
  for (int k = 0; k < count; k++) {
    int cell = index + k;
    // Cells off either end are skipped while the string position moves on, so the rest stay
    // aligned: with offset 0, index -2 and count 5, characters 2 to 4 land in cells 0 to 2. Only
    // the linear index is checked, so a row reaching past column 80 runs on into the next one.
    if (cell < 0 || cell >= kScreenCells) continue;
    size_t at = static_cast<size_t>(offset + k);
    if (at >= characters.size() || at >= attributes.size()) break;
    gScreen.cells[cell] = Cell{static_cast<uint8_t>(characters[at]), static_cast<uint8_t>(attributes[at])};
  }
  Touch();
}

void GetRow(int count, bool wait, std::string& characters, std::string& attributes, int offset, uint16_t segment,
            int index) {
  (void)wait;
  (void)segment;
  // The strings grow but never shrink, and bytes for cells off the screen keep what they held.
  size_t need = static_cast<size_t>(offset + count);
  if (characters.size() < need) characters.resize(need, '\0');
  if (attributes.size() < need) attributes.resize(need, '\0');
  for (int k = 0; k < count; k++) {
    int cell = index + k;
    if (cell < 0 || cell >= kScreenCells) continue;
    characters[offset + k] = static_cast<char>(gScreen.cells[cell].ch);
    attributes[offset + k] = static_cast<char>(gScreen.cells[cell].attr);
  }
}

void SaveBlock(int row, int column, int height, int width, std::string& characters, std::string& attributes) {
  // Rows lie one after another: for height 2 and width 3 at row 4, column 5, the second row starts
  // at string offset 3 and cell 4 * 80 + 4 = 324. Restoring needs the same width.
  characters.assign(static_cast<size_t>(width * height), '\0');
  attributes.assign(static_cast<size_t>(width * height), '\0');
  for (int r = 1; r <= height; r++)
    GetRow(width, gScreen.waitForRetrace, characters, attributes, (r - 1) * width, gScreen.videoSegment,
           (row - 1 + r - 1) * kScreenColumns + column - 1);
}

void RestoreBlock(int row, int column, int height, int width, const std::string& characters,
                  const std::string& attributes) {
  for (int r = 1; r <= height; r++)
    PutRow(width, gScreen.waitForRetrace, characters, attributes, (r - 1) * width, gScreen.videoSegment,
           (row - 1 + r - 1) * kScreenColumns + column - 1);
}

void ScrollWindow(int direction, int top, int bottom, int left, int right, int attribute) {
  if (top < 1) top = 1;
  if (bottom > kScreenRows) bottom = kScreenRows;
  if (left < 1) left = 1;
  if (right > kScreenColumns) right = kScreenColumns;
  // A window that is empty after clipping changes no cell and leaves the change count alone.
  if (top > bottom || left > right) return;
  size_t bytes = static_cast<size_t>(right - left + 1) * sizeof(Cell);
  // Scrolling up copies from the top down, so that each row is read before it is overwritten;
  // scrolling down runs the other way for the same reason. A window of one row is only blanked.
  if (direction == 0) {
    for (int row = top; row < bottom; row++)
      std::memmove(&gScreen.cells[(row - 1) * kScreenColumns + left - 1],
                   &gScreen.cells[row * kScreenColumns + left - 1], bytes);
    BlankRow(bottom, left, right, static_cast<uint8_t>(attribute));
  } else {
    for (int row = bottom; row > top; row--)
      std::memmove(&gScreen.cells[(row - 1) * kScreenColumns + left - 1],
                   &gScreen.cells[(row - 2) * kScreenColumns + left - 1], bytes);
    BlankRow(top, left, right, static_cast<uint8_t>(attribute));
  }
  Touch();
}

void SetColours(int foreground, int background) {
  // Foreground 14 on background 1 gives 0x1E.
  gScreen.outputAttr = static_cast<uint8_t>(((background & 0x0F) << 4) | (foreground & 0x0F));
}

void ClearScreen() {
  for (Cell& cell : gScreen.cells) cell = Cell{' ', gScreen.outputAttr};
  MoveOutput(1, 1);
  Touch();
}

void MoveOutput(int row, int column) {
  gScreen.outputRow = row < 1 ? 1 : (row > kScreenRows ? kScreenRows : row);
  gScreen.outputColumn = column < 1 ? 1 : (column > kScreenColumns ? kScreenColumns : column);
}

void WriteLineBreak() {
  gScreen.outputColumn = 1;
  if (gScreen.outputRow < kScreenRows) {
    gScreen.outputRow++;
  } else {
    // On the last row the position stays and the screen moves up instead, the new line taking the
    // output colours.
    ScrollWindow(0, 1, kScreenRows, 1, kScreenColumns, gScreen.outputAttr);
  }
}

void WriteText(const std::string& text) {
  for (char c : text) {
    // The wrap waits for the next character: after column 80 the column rests at 81, so text that
    // just fills row 25 does not scroll. A newline in the text is stored as a cell like any other
    // character.
    if (gScreen.outputColumn > kScreenColumns) WriteLineBreak();
    gScreen.cells[(gScreen.outputRow - 1) * kScreenColumns + gScreen.outputColumn - 1] =
        Cell{static_cast<uint8_t>(c), gScreen.outputAttr};
    gScreen.outputColumn++;
  }
  Touch();
}

void PutText(int row, int column, const std::string& text, int attr) {
  if (row < 1 || row > kScreenRows || column > kScreenColumns || text.empty()) return;
  // Text starting left of the screen loses its head: column -1 skips 2 characters and begins at
  // column 1.
  size_t skip = column < 1 ? static_cast<size_t>(1 - column) : 0;
  // Has to come before the unsigned subtraction below, which would wrap for a larger skip.
  if (skip >= text.size()) return;
  if (column < 1) column = 1;
  size_t count = std::min(text.size() - skip, static_cast<size_t>(kScreenColumns - column + 1));
  Cell* cell = &gScreen.cells[(row - 1) * kScreenColumns + column - 1];
  for (size_t i = 0; i < count; i++) cell[i] = Cell{static_cast<uint8_t>(text[skip + i]), static_cast<uint8_t>(attr)};
  Touch();
}

// Unlike PutText it checks no range: the caller must pass a row from 1 to 25 and a column from 1
// to 80.
Cell CellAt(int row, int column) { return gScreen.cells[(row - 1) * kScreenColumns + column - 1]; }

// PlaceCursor parks a hidden cursor on row 43, which fails the row test here.
bool CursorShown() {
  return gScreen.hardware.row >= 0 && gScreen.hardware.row < kScreenRows && gScreen.hardware.column >= 0 &&
         gScreen.hardware.column < kScreenColumns;
}
