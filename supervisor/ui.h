// The supervisor's screen pieces: the frame, boxes, writes in the current
// colours, the masked entry and the error screen.
#pragma once

#include <string>
#include <vector>

// Draws the utility's frame: the banner rows and the big box.
void DrawFrame();

// Writes text at a row and column in the current output colours.
void WriteAt(int row, int column, const std::string& text);

// Draws a box of inner width at a row and column in the current colours;
// each line may be followed by blanks.
void DrawBox(int row, int column, int width, const std::vector<std::string>& lines, int trailingBlanks = 0);

// Draws the notice box of rows 8 to 12 with three text lines, cyan on black.
void DrawNotice(const std::string& line1, const std::string& line2, const std::string& line3);

// Writes a screen title into the frame's top line, black on cyan.
void DrawTitle(int column, const std::string& title);

// What ReadMaskedEntry read.
struct MaskedEntry {
  bool escaped;
  std::string text;
};

// Reads up to 8 key presses behind asterisks at a row from a column; the
// position blinks, underscore and blank in the ratio of the two poll counts.
MaskedEntry ReadMaskedEntry(int row, int firstColumn, int underscorePolls, int blankPolls);

// Shows the error screen (the failure in words on row 4) and ends the
// utility.
[[noreturn]] void ShowErrorScreen(int errorCode, int location);

// Clears the screen in a foreground and background colour and ends the utility.
[[noreturn]] void ClearAndEnd(int foreground, int background, int status);
