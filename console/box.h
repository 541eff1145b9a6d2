// Box frames on the screen grid, in the code-page-437 line characters.
#pragma once

#include <string>
#include <vector>

// The lines a frame is drawn with.
enum BoxLine {
  BOX_SINGLE,  // ┌─┐ │ └─┘
  BOX_DOUBLE,  // ╔═╗ ║ ╚═╝, with ╠═╣ across
};

// The character of a frame's sides, for a row whose parts differ in colour.
char BoxSide(BoxLine line);

// The top row of a frame: a corner, innerWidth horizontals, a corner.
std::string BoxTop(BoxLine line, int innerWidth);

// A row across a frame, from one side to the other (tees at both ends).
std::string BoxAcross(BoxLine line, int innerWidth);

// The bottom row of a frame.
std::string BoxBottom(BoxLine line, int innerWidth);

// An inner row: the two sides with text between them, cut or filled with
// blanks to innerWidth.
std::string BoxInner(BoxLine line, const std::string& text, int innerWidth);

// Draws a whole box in attr with its top left corner at row and column:
// one inner row for each of lines, between sides innerWidth columns apart.
void PutBox(int row, int column, int innerWidth, const std::vector<std::string>& lines, BoxLine line, int attr);
