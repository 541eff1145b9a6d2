// The cheapest bytes that take the terminal's cursor from one cell to
// another, out of the moves the terminal description offers. No I/O here.
#pragma once

#include <string>

// The cursor motions of a terminal description; an empty one is missing.
struct CursorCaps {
  std::string cup;   // to row and column (from 0)
  std::string cr;    // to column 0
  std::string cuu1;  // up one
  std::string cud1;  // down one (a line feed: the terminal must not add a return)
  std::string cub1;  // left one
  std::string cuf1;  // right one
  std::string ri;    // up one, scrolling only at the top
  std::string cuu;   // up n
  std::string cud;   // down n
  std::string cub;   // left n
  std::string cuf;   // right n
  std::string hpa;   // to a column (from 0)
  std::string vpa;   // to a row (from 0)
};

// The motions of xterm and its kin, for the headless backend and as the
// fallback of a description without them.
void DefaultCursorCaps(CursorCaps& caps);

// The bytes that move the cursor from (fromRow, fromColumn) to (row, column);
// a from position of -1 is unknown, and only an absolute move will do.
std::string CursorMove(const CursorCaps& caps, int fromRow, int fromColumn, int row, int column);
