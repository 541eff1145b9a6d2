// The 80x25 PC text screen as memory: video mode, cursor, cell rows, saved
// blocks, scrolling, and screen output with a current position and colours.
// The terminal backend shows this memory; the one thing asked of the terminal
// here is whether it shows colours, which decides the video mode.
#pragma once

#include <cstdint>
#include <string>

constexpr int kScreenRows = 25;
constexpr int kScreenColumns = 80;
constexpr int kScreenCells = kScreenRows * kScreenColumns;

// One screen cell: a code-page-437 character and its attribute.
struct Cell {
  uint8_t ch;
  uint8_t attr;
};

// The hardware cursor as the BIOS holds it: row and column from 0 (a row
// past the screen hides it) and the shape's scan lines.
struct HardwareCursor {
  int row;
  int column;
  int startLine;
  int endLine;
};

// Remembered cursor state of PlaceCursor (rows and columns from 1).
struct CursorState {
  int row;
  int column;
  bool visible;
  int startLine;
  int endLine;
};

// The screen memory and the video state of the running program.
struct ScreenState {
  Cell cells[kScreenCells];
  int videoMode;
  uint16_t videoSegment;
  bool waitForRetrace;
  CursorState cursor;
  HardwareCursor hardware;
  // Screen output (the teletype): current position and colours.
  int outputRow;
  int outputColumn;
  uint8_t outputAttr;
  // Bumped on every change of cells or cursor, so the terminal backend can
  // tell that nothing needs flushing.
  uint64_t changes;
};

extern ScreenState gScreen;

// Clears the screen memory to blanks in light grey on black, as at power-on.
void ResetScreen();

// The video mode: 3 on a colour terminal, 7 without colours or with NO_COLOR.
int GetVideoMode();

// Reads the video mode and sets the screen segment and retrace flag.
void InitVideo();

// Sets the cursor shape by its start and end scan lines.
void SetCursorShape(int startLine, int endLine);

// Moves the cursor to a row and column counted from 0.
void SetCursorPos(int row, int column);

// Updates the remembered cursor (-1 keeps a value) and shows or parks it.
void PlaceCursor(int row, int column, int visible, int startLine, int endLine);

// Writes count cells from the two strings, from offset on, at a cell index.
void PutRow(int count, bool wait, const std::string& characters, const std::string& attributes, int offset,
            uint16_t segment, int index);

// Reads count cells at a cell index into the two strings from offset on.
void GetRow(int count, bool wait, std::string& characters, std::string& attributes, int offset, uint16_t segment,
            int index);

// Saves a rectangle of cells as a characters string and an attributes string.
void SaveBlock(int row, int column, int height, int width, std::string& characters, std::string& attributes);

// Writes a rectangle of cells back from the two strings.
void RestoreBlock(int row, int column, int height, int width, const std::string& characters,
                  const std::string& attributes);

// Scrolls a window one line up (direction 0) or down (1), blanking the new line.
void ScrollWindow(int direction, int top, int bottom, int left, int right, int attribute);

// Sets the colours of screen output.
void SetColours(int foreground, int background);

// Fills the screen with blanks in the output colours and homes the output.
void ClearScreen();

// Moves the output position (rows and columns from 1).
void MoveOutput(int row, int column);

// Writes text at the output position in the output colours, wrapping at
// column 80 and scrolling the screen up past row 25.
void WriteText(const std::string& text);

// Moves the output position to the start of the next line, scrolling if needed.
void WriteLineBreak();

// Writes text in one attribute at a row and column, cut at column 80.
void PutText(int row, int column, const std::string& text, int attr);

// Reads the cell at a row and column (from 1).
Cell CellAt(int row, int column);

// True when the hardware cursor is on the screen.
bool CursorShown();
